/*
 * Burns discs on the virtual recorder and checks what comes back through the same interface. Burns
 * follow the order CreateCD, CreateSession, tracks, CloseSession, CloseCD, mostly through fixture
 * helpers, and then info(), reads or the disc's own files show the outcome. Start addresses are
 * worked out from track lengths, pre-gaps, run-out blocks and the gap between sessions. Several
 * tests take a disc through more than one burn, so later numbers build on the earlier ones. StopCD
 * before CloseCD ends a burn that is not to be finished.
 */
#include "disclibs/ferrowex/virtual_recorder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "disclibs/discimage/block_arithmetic.h"
#include "disclibs/ferrow/cd_sector.h"
#include "disclibs/ferrowex/tests/virtual_fixture.h"
#include "sonwick/sonwick.h"

namespace ferrowex::testing {
namespace {

using R = DISC_SESSION_TRACK_INFO;
namespace fs = std::filesystem;

uint8_t discState(const R& i) {
    return i.Status() & R::kDiscStateMask;
}
// The expectations below read 1 as a last session still open and 3 as a closed one.
uint8_t lastSessionState(const R& i) {
    return (i.Status() & R::kLastSessionStateMask) >> R::kLastSessionStateShift;
}

// Maps each file name to its bytes, so two snapshots are equal only when no file was added,
// removed or altered. It does not go into subfolders.
std::map<std::string, std::string> folderContents(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
        out[e.path().filename().string()] = platform::testing::ReadFile(e.path());
    return out;
}

using VirtualRecorder = VirtualFixture;

// The addresses follow from the lengths: 300 data blocks and 2 run-out blocks end at 302, the
// audio track's 150-block pre-gap moves its start to 452, and its 300 blocks put the lead-out at
// 752.
TEST_F(VirtualRecorder, TrackAtOnceDataAndAudioReadBackWithRunOut) {
    insertBlank();
    const auto data = pattern(300, 2048, 1);
    const auto audio = pattern(300, 2352, 9);
    ASSERT_EQ(createCD(0), 0u);
    ASSERT_EQ(createSession(1, 12345), 0u);  // track-at-once ignores the start
    track(1, 2048, 0, data);
    track(0, 2352, 150, audio, true);
    ASSERT_EQ(recorder_->CloseSession(), 0u);
    ASSERT_EQ(recorder_->CloseCD(), 0u);

    R i = info();
    ASSERT_EQ(i.TrackCount(), 2);
    EXPECT_EQ(i.TrackStart(0), 0u);
    EXPECT_EQ(i.TrackLength(0), 302u);  // the run-out counts
    EXPECT_EQ(i.TrackMode(0), 1);
    EXPECT_EQ(i.TrackStart(1), 452u);
    EXPECT_EQ(i.TrackLength(1), 300u);
    // The index just past the last track holds the lead-out entry.
    EXPECT_EQ(i.TrackNumber(2), R::kLeadOut);
    EXPECT_EQ(i.TrackStart(2), 752u);
    EXPECT_EQ(discState(i), 1);
    EXPECT_EQ(lastSessionState(i), 3);

    std::vector<uint8_t> got(300 * 2352);
    ASSERT_EQ(recorder_->Read(0, got.data(), 300, 2048, nullptr), 0u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), got.begin()));
    // Two blocks from 299 take in block 300, the first run-out block, which cannot be read as
    // data. One unreadable block fails the whole read.
    EXPECT_EQ(recorder_->Read(299, got.data(), 2, 2048, nullptr), ferrow::kReadError);
    EXPECT_EQ(recorder_->Read(301, got.data(), 1, 2048, nullptr), ferrow::kReadError);
    ASSERT_EQ(recorder_->ReadCDDA(452, got.data(), 300, 2352, 0, nullptr), 0u);
    EXPECT_TRUE(std::equal(audio.begin(), audio.end(), got.begin()));

    // A raw read gives the complete sector with its header and EDC.
    ASSERT_EQ(recorder_->Read(7, got.data(), 1, 2352, nullptr), 0u);
    EXPECT_EQ(ferrow::DecodeSectorAddress(got.data()), 7u);
    // Larger than the 2048 bytes a mode 1 sector gives.
    std::vector<uint8_t> user(2324);
    ASSERT_EQ(ferrow::ExtractUserData(got.data(), user.data()), 2048u);
    EXPECT_EQ(std::memcmp(user.data(), data.data() + 7 * 2048, 2048), 0);
    // The EDC is stored after the 16 bytes of sync and header and the 2048 bytes of user data, and
    // covers those 2064 bytes.
    EXPECT_EQ(platform::bytes::GetLe32(got.data() + 2064), ferrow::SectorEdc(got.data(), 2064));

    // The copy arithmetic takes the run-out back off.
    AdjustTrackEndsForRunOut(&i, 0);
    EXPECT_EQ(i.TrackLength(0), 300u);
}

// Takes one CD-R from blank through an open session and a closed session to a complete disc, and
// checks at each stage which recording methods are still accepted.
TEST_F(VirtualRecorder, DiscStatesAndRefusals) {
    insertBlank(Medium::CdR);
    uint16_t status = 0;
    int rewritable = 1;
    ASSERT_EQ(recorder_->GetDiscStatus(&status, &rewritable), 0u);
    // GetDiscStatus answers 1 for this blank disc, whereas in the status bits read by discState 1
    // is an appendable disc. The two numberings must not be mixed.
    EXPECT_EQ(status, 1);
    EXPECT_EQ(rewritable, 0);
    EXPECT_EQ(recorder_->Blank(1, 0, 4, 1, nullptr), kIllegalRequest);  // a CD-R

    // A session left open.
    ASSERT_EQ(createCD(0), 0u);
    // With 0 as the third argument, CloseSession stores the track but leaves the session open,
    // which lastSessionState then shows as 1.
    ASSERT_EQ(createSession(0, 0, 0), 0u);
    track(0, 2352, 150, pattern(300, 2352, 1));
    ASSERT_EQ(recorder_->CloseSession(), 0u);
    ASSERT_EQ(recorder_->CloseCD(), 0u);
    R i = info();
    EXPECT_EQ(discState(i), 1);
    EXPECT_EQ(lastSessionState(i), 1);

    // Methods 3 and 4 are both refused while the last session is open; method 0 below is the one
    // that can go on with it.
    struct Refusal {
        int method;
        uint32_t result;
    } refusals[] = {{3, kMethodNotSupported}, {4, kMethodNotSupported}};
    for (const Refusal& r : refusals) EXPECT_EQ(createCD(r.method), r.result) << r.method;

    // Track-at-once adds a track to the open session.
    ASSERT_EQ(createCD(0), 0u);
    ASSERT_EQ(createSession(0, 0, 0), 0u);
    track(0, 2352, 150, pattern(300, 2352, 2));
    ASSERT_EQ(recorder_->CloseSession(), 0u);
    ASSERT_EQ(recorder_->CloseCD(), 0u);
    i = info();
    EXPECT_EQ(i.SessionCount(), 1);
    EXPECT_EQ(i.TrackCount(), 2);
    EXPECT_EQ(i.TrackStart(1), 450u);  // after its pre-gap at the open session's end
    EXPECT_EQ(lastSessionState(i), 1);

    // Called outside a burn, CloseSession acts on the disc itself: a second argument of 0 closes
    // the open session, and 1 further down completes the disc.
    ASSERT_EQ(recorder_->CloseSession(0, 0, nullptr), 0u);
    i = info();
    EXPECT_EQ(lastSessionState(i), 3);
    EXPECT_EQ(discState(i), 1);
    uint8_t nextTrack = 0;
    uint32_t next = 0;
    ASSERT_EQ(recorder_->GetNextWritableAddress(&nextTrack, &next), 0u);
    EXPECT_EQ(nextTrack, 3);
    // The second track runs from 450 to 750, and the gap after a first session is 11400 blocks, so
    // the next session starts at 12150.
    EXPECT_EQ(next, 750u + 11400u);
    EXPECT_EQ(createCD(3), kMethodNotSupported);  // disc-at-once needs a blank disc

    ASSERT_EQ(recorder_->CloseSession(0, 1, nullptr), 0u);
    i = info();
    EXPECT_EQ(discState(i), 2);
    EXPECT_EQ(i.FreeBlocks(), 0u);
    // On a complete disc kDiscClosed comes before the method checks, so methods 3 and 4 no longer
    // give kMethodNotSupported.
    for (int method : {0, 3, 4}) EXPECT_EQ(createCD(method), kDiscClosed) << method;
}

// The recorder is started again with the flag off, before the disc goes in. Method 4 is then
// refused even on a blank disc, while method 0 still works and needs no StopCD after the refusal.
TEST_F(VirtualRecorder, SessionAtOnceNeedsTheDrivesFlag) {
    start(0, false);
    insertBlank();
    EXPECT_EQ(createCD(4), kMethodNotSupported);
    EXPECT_EQ(createCD(0), 0u);
    EXPECT_EQ(recorder_->StopCD(0), 0u);
    EXPECT_EQ(recorder_->CloseCD(), 0u);
}

TEST_F(VirtualRecorder, NoDiscAndDiscAtOnceStartMustMatch) {
    uint32_t id = 0;
    EXPECT_EQ(recorder_->GetDiscID(&id), kMediumNotPresent);
    EXPECT_EQ(createCD(0), kMediumNotPresent);
    insertBlank();
    ASSERT_EQ(createCD(3, 450), 0u);
    // Disc-at-once accepts only the start 0 here, unlike track-at-once, which ignores the value.
    // The refusal leaves the burn usable, so the next createSession with 0 succeeds.
    EXPECT_EQ(createSession(0, 150), kInvalidParameter);
    ASSERT_EQ(createSession(0, 0), 0u);
    recorder_->StopCD(0);
    recorder_->CloseCD();
}

TEST_F(VirtualRecorder, EjectAndSwapDiscs) {
    insertBlank(Medium::CdRw, 5000);
    const fs::path first = disc();
    ASSERT_EQ(createCD(0), 0u);
    ASSERT_EQ(createSession(0), 0u);
    track(0, 2352, 150, pattern(300, 2352, 1));
    ASSERT_EQ(recorder_->CloseSession(), 0u);
    ASSERT_EQ(recorder_->CloseCD(), 0u);

    backend_->Eject();
    uint32_t id = 0;
    EXPECT_EQ(recorder_->GetDiscID(&id), kMediumNotPresent);
    EXPECT_EQ(recorder_->TestUnitReady(0), kMediumNotPresent);

    // Another folder holds no disc.
    ASSERT_EQ(backend_->Insert(dir_.path() / "other"), kMediumNotPresent);
    // A disc kept in another folder goes in; a fresh blank CD-R then goes
    // into the drive's own folder and leaves the kept disc as it was.
    const fs::path kept = dir_.path() / "kept";
    fs::copy(first, kept, fs::copy_options::recursive);
    ASSERT_EQ(backend_->Insert(kept), 0u);
    EXPECT_EQ(info().TrackCount(), 1);
    // The snapshot is taken before InsertBlank, so a blank written into the folder of the inserted
    // disc would show up in the comparison.
    const auto keptFiles = folderContents(kept);
    ASSERT_EQ(backend_->InsertBlank(Medium::CdR, 8000), 0u);
    // The blank replaces the disc in the drive's own folder, where the first burn was, and not the
    // one in the folder last inserted.
    EXPECT_EQ(backend_->Folder(), first);
    EXPECT_EQ(folderContents(kept), keptFiles);
    int changed = 0;
    R i;
    ASSERT_EQ(recorder_->GetDiscSessionTrackInfo(&i, nullptr, nullptr, changed, 1), 0u);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(i.TrackCount(), 0);
    // On a blank disc the free blocks are the whole capacity.
    EXPECT_EQ(i.FreeBlocks(), 8000u);
    EXPECT_EQ(recorder_->IsCdrwDiscPresent(), 0);

    ASSERT_EQ(backend_->Insert(kept), 0u);
    EXPECT_EQ(info().TrackCount(), 1);
    EXPECT_EQ(recorder_->IsCdrwDiscPresent(), 1);
}

// One CreateCD spans two sessions: the second createSession follows the first CloseSession with no
// CloseCD between them.
TEST_F(VirtualRecorder, SessionClosesAfterTheDrivesDelay) {
    insertBlank();
    backend_->SetSessionCloseDelay(std::chrono::milliseconds(3000));
    ASSERT_EQ(
        recorder_->CreateCD(0, 8, 0, 2, 0, 0, 0, &IgnoreStatus, nullptr, nullptr, nullptr, 0, 1),
        0u);
    ASSERT_EQ(createSession(0), 0u);
    EXPECT_EQ(recorder_->IsCurrentSessionClosed(), 0);
    track(0, 2352, 150, pattern(300, 2352, 1));
    ASSERT_EQ(recorder_->CloseSession(), 0u);
    // CloseSession has already returned success, but the session counts as closed only once the
    // 3000 ms have passed. The fixture's clock is moved by hand, so the test does not wait.
    EXPECT_EQ(recorder_->IsCurrentSessionClosed(), 0);
    clock_.advance(std::chrono::milliseconds(3000));
    EXPECT_EQ(recorder_->IsCurrentSessionClosed(), 1);
    uint8_t nextTrack = 0;
    uint32_t next = 0;
    ASSERT_EQ(recorder_->GetNextWritableAddress(&nextTrack, &next), 0u);
    EXPECT_EQ(next, 300u + 11400u);
    ASSERT_EQ(createSession(1, next), 0u);
    track(1, 2048, 150, pattern(300, 2048, 4));
    ASSERT_EQ(recorder_->CloseSession(), 0u);
    ASSERT_EQ(recorder_->CloseCD(), 0u);
    const R i = info();
    ASSERT_EQ(i.SessionCount(), 2);
    // The session starts at its first track, 11700, and the 150-block pre-gap lies before that,
    // inside the gap of 11400.
    EXPECT_EQ(i.SessionStart(1), 11700u);
    EXPECT_EQ(i.TrackPregap(1), 150u);
    EXPECT_EQ(i.TrackNumber(2), R::kLeadOut);
    // The data track's 300 blocks and 2 run-out blocks put the lead-out at 12002.
    EXPECT_EQ(i.TrackStart(2), 11700u + 302u);
    std::vector<uint8_t> got(2352);
    // The session's first pre-gap is not held in its BIN: it reads as zeros.
    ASSERT_EQ(recorder_->Read(11700 - 150, got.data(), 1, 2352, nullptr), 0u);
    EXPECT_EQ(got, std::vector<uint8_t>(2352, 0));
    ASSERT_EQ(recorder_->Read(11700, got.data(), 1, 2352, nullptr), 0u);
    // The header holds the address on the disc, although this is the first sector in the second
    // session's BIN.
    EXPECT_EQ(ferrow::DecodeSectorAddress(got.data()), 11700u);
    // Block 5000 lies between the first lead-out at 300 and the second session's pre-gap at 11550.
    // No track covers it, so the request itself is refused instead of giving a read error.
    EXPECT_EQ(recorder_->Read(5000, got.data(), 1, 2048, nullptr), kIllegalRequest);
}

TEST_F(VirtualRecorder, DiscSurvivesARescanAndDamageGivesMediumError) {
    insertBlank(Medium::CdRw, 10000);
    ASSERT_EQ(createCD(3, 150 + 600, 1), 0u);
    const uint8_t cue[] = {1, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0,    0, 0, 1, 1, 1,  0,
                           0, 0, 2, 0, 1, 1, 2, 0, 0, 0, 6, 0, 1, 0xAA, 1, 1, 0, 0, 10, 0};
    ASSERT_EQ(createSession(0, 0, 1, cue, sizeof cue), 0u);
    ASSERT_EQ(recorder_->CreateTrack(0, 0, 2352, 0, 0, 0, 0, 150, "1234567890123", "DEA123456789",
                                     nullptr),
              0u);
    // The pre-gap is counted as written without sending data for it. With the 600 audio blocks it
    // makes up the 750 announced to createCD.
    ASSERT_EQ(recorder_->AddCurWrittenBlks(150), 0u);
    const auto audio = pattern(600, 2352, 3);
    ASSERT_EQ(recorder_->WriteCD(audio.data(), 600, 2352), 0u);
    ASSERT_EQ(recorder_->CloseTrack(), 0u);
    ASSERT_EQ(recorder_->CloseSession(), 0u);
    ASSERT_EQ(recorder_->CloseCD(), 0u);
    uint32_t id = 0;
    ASSERT_EQ(recorder_->GetDiscID(&id), 0u);
    const R before = info();
    EXPECT_EQ(discState(before), 2);
    EXPECT_EQ(before.Catalogue(), "1234567890123");
    EXPECT_EQ(before.TrackIsrc(0), "DEA123456789");

    // Starting again makes the recorder load the disc from its folder, so an equal ID and equal
    // track information show that the saved state is complete.
    start();
    uint32_t again = 0;
    ASSERT_EQ(recorder_->GetDiscID(&again), 0u);
    EXPECT_EQ(again, id);
    const R after = info();
    EXPECT_EQ(after.bytes, before.bytes);
    std::vector<uint8_t> got(600 * 2352);
    ASSERT_EQ(recorder_->ReadCDDA(0, got.data(), 600, 2352, 0, nullptr), 0u);
    EXPECT_EQ(got, audio);

    const std::string state = platform::testing::ReadFile(disc() / kDiscStateFile);
    const std::string bin = platform::testing::ReadFile(disc() / "session-1.bin");
    // Each case pairs a state text with BIN bytes and spoils one of them. 250 tracks is a valid
    // number but over the limit of 99, and the short BIN lacks exactly one raw sector.
    struct Damage {
        const char* what;
        std::string stateText;
        std::string binBytes;
    } damages[] = {
        {"truncated state", state.substr(0, state.size() / 2), bin},
        {"garbled count", std::string(state).replace(state.find("Tracks=1"), 8, "Tracks=x"), bin},
        {"too many tracks", std::string(state).replace(state.find("Tracks=1"), 8, "Tracks=250"),
         bin},
        {"short BIN", state, bin.substr(0, bin.size() - 2352)},
    };
    // Both files are written each time, so damage from one case does not carry over into the next.
    for (const Damage& d : damages) {
        platform::testing::WriteFile(disc() / kDiscStateFile, d.stateText);
        platform::testing::WriteFile(disc() / "session-1.bin", d.binBytes);
        start();
        // The state file is still there, so the answer is a medium error and not a missing disc.
        EXPECT_EQ(recorder_->GetDiscID(&again), kMediumError) << d.what;
        EXPECT_EQ(createCD(0), kMediumError) << d.what;
    }
}

TEST_F(VirtualRecorder, WriteErrorLeavesTheDiscAsItWas) {
    insertBlank();
    ASSERT_EQ(createCD(0), 0u);
    ASSERT_EQ(createSession(0, 0, 0), 0u);
    track(0, 2352, 150, pattern(300, 2352, 1));
    ASSERT_EQ(recorder_->CloseSession(), 0u);
    ASSERT_EQ(recorder_->CloseCD(), 0u);
    const auto before = folderContents(disc());
    uint32_t id = 0;
    ASSERT_EQ(recorder_->GetDiscID(&id), 0u);

    // The fault is set inside the 300-block write, so WriteCD fails after the burn has begun.
    RecorderTestControl::instance().failAtBlock("", 200, kWriteError);
    ASSERT_EQ(createCD(0), 0u);
    ASSERT_EQ(createSession(0, 0, 1), 0u);
    ASSERT_EQ(recorder_->CreateTrack(0, 0, 2352, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr), 0u);
    const auto audio = pattern(300, 2352, 5);
    EXPECT_EQ(recorder_->WriteCD(audio.data(), 300, 2352), kWriteError);
    EXPECT_EQ(recorder_->StopCD(0), 0u);
    EXPECT_EQ(recorder_->CloseCD(), 0u);
    // Compared after CloseCD, so a file left behind by the failed burn counts as a difference,
    // just as a changed one would.
    EXPECT_EQ(folderContents(disc()), before);
    uint32_t again = 0;
    ASSERT_EQ(recorder_->GetDiscID(&again), 0u);
    EXPECT_EQ(again, id);
}

// Owns its nodes: they are made with new here, and the destructor has RemoveFreeAll delete them.
// The numbers given are track lengths in blocks.
struct VirtualOwnedList : CAudioNodeList {
    explicit VirtualOwnedList(std::initializer_list<uint32_t> lengths) {
        for (uint32_t s : lengths) AddTail(new CAudioNode("t", nullptr, 0, 0, 0, 0, s, 0, 2));
    }
    ~VirtualOwnedList() override { RemoveFreeAll(); }
};

TEST_F(VirtualRecorder, SecondCueFormFromSonwickIsCheckedOnChipset51) {
    start(51);
    VirtualOwnedList list{1000, 2000, 3000};
    SetAudioCDPauseLength(&list, 150, 0);
    char* sheet = nullptr;
    uint32_t bytes = 0;
    ASSERT_EQ(PrepareAudioCDCueSheet(recorder_, &list, 1, 0, 0, sheet, bytes), 0u);
    // Three tracks in 60 bytes make 20 bytes an entry, which is where the offset of the second
    // entry below comes from.
    ASSERT_EQ(bytes, 60u);
    // Copied before the sheet is freed, because both burns below use it.
    std::vector<uint8_t> good(sheet, sheet + bytes);
    FreeAudioCDCueSheet(sheet, bytes);

    insertBlank();
    ASSERT_EQ(createCD(3, 150 + 6000), 0u);
    ASSERT_EQ(createSession(0, 0, 1, good.data(), bytes), 0u);
    // The tracks repeat the lengths and pauses the sheet was made from: 150 blocks before the
    // first and none before the others.
    track(0, 2352, 150, pattern(1000, 2352, 1), true);
    track(0, 2352, 0, pattern(2000, 2352, 2));
    track(0, 2352, 0, pattern(3000, 2352, 3));
    EXPECT_EQ(recorder_->CloseSession(), 0u);
    ASSERT_EQ(recorder_->CloseCD(), 0u);
    EXPECT_EQ(info().TrackStart(2), 3000u);

    // A fresh blank is needed, since disc-at-once is refused on a disc that holds a session.
    insertBlank();
    std::vector<uint8_t> off = good;
    // Track 2 has to begin where the first track's 1000 blocks end, so 1001 is wrong by a single
    // block. createSession must notice this before any audio is sent.
    platform::bytes::PutBe32(off.data() + 20 + 12, 1001);  // the second entry's start
    ASSERT_EQ(createCD(3, 150 + 6000), 0u);
    EXPECT_EQ(createSession(0, 0, 1, off.data(), bytes), kInvalidParameter);
    recorder_->StopCD(0);
    recorder_->CloseCD();
}

}  // namespace
}  // namespace ferrowex::testing
