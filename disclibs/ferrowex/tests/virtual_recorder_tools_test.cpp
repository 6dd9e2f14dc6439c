// Discs written by the virtual recorder, read by tools no one here wrote:
// cd-info and cdrdao read each session's CUE, bchunk cuts tracks out of its
// BIN, isoinfo lists a later data session, libburn reads the CD-Text packs.
#include <gtest/gtest.h>
#include <libburn.h>

#include <map>
#include <regex>
#include <sstream>

#include "disclibs/ferrowex/tests/disc_tool_output.h"
#include "disclibs/ferrowex/tests/virtual_fixture.h"
#include "sonwick/sonwick.h"

namespace ferrowex::testing {
namespace {

namespace fs = std::filesystem;
using platform::testing::FindProgram;
using platform::testing::ReadFile;
using platform::testing::RunProgram;

// Rounds up to whole blocks and fills with zeros: 5000 bytes in blocks of 2048 become 3 blocks or
// 6144 bytes, or more if the minimum is higher. Data that already fits is left unchanged.
std::string PadToBlocks(std::string data, size_t blockSize, size_t minimumBlocks) {
    const size_t blocks = std::max((data.size() + blockSize - 1) / blockSize, minimumBlocks);
    data.resize(blocks * blockSize, '\0');
    return data;
}
// Rounds down, so it expects data that PadToBlocks has already filled; a partial block at the end
// would not be counted.
uint32_t Blocks(const std::string& data, uint32_t blockSize) {
    return static_cast<uint32_t>(data.size() / blockSize);
}

// Owns the nodes that add() makes and frees them in its destructor. Title and performer are set on
// the node because CreateCDTextData takes the track texts from the list.
struct VirtualToolsOwnedList : CAudioNodeList {
    ~VirtualToolsOwnedList() override { RemoveFreeAll(); }
    void add(uint32_t blocks, const std::string& title, const std::string& performer) {
        auto* n = new CAudioNode("t", nullptr, 0, 0, 0, 0, blocks, 0, 2);
        n->m_cdTextTitle = title;
        n->m_cdTextPerformer = performer;
        AddTail(n);
    }
};

// Makes the audio sources once for the suite and shares them through static members. Each test
// still gets its own recorder and disc from VirtualFixture.
class VirtualRecorderTools : public VirtualFixture {
  protected:
    static void SetUpTestSuite() {
        // The first tool not found is noted in missing_ and the setup stops there. SetUp then
        // skips each test with that reason, so a machine without the tools reports skips and not
        // failures.
        for (const char* tool : {"cdrdao", "cd-info", "bchunk", "genisoimage", "isoinfo", "sox"})
            if (FindProgram(tool).empty()) {
                missing_ = std::string(tool) + " is not installed";
                return;
            }
        sources_ = std::make_unique<platform::testing::TempDir>("virtual-sources");
        const fs::path d = sources_->path();
        std::string out;
        // Raw 16-bit signed little-endian stereo at 44100 Hz is the form of CD audio, so these
        // bytes can be written and compared without conversion. At 176400 bytes a second, 4.2 s
        // are 740880 bytes or exactly 315 blocks, and 5 s are 375.
        for (auto [name, tone, seconds] :
             {std::tuple{"a.raw", "440", "4.2"}, {"b.raw", "660", "5"}})
            ASSERT_EQ(RunProgram({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", "-e",
                                  "signed-integer", "-L", (d / name).string(), "synth", seconds,
                                  "sine", tone},
                                 &out),
                      0)
                << out;
        audioA_ = PadToBlocks(ReadFile(d / "a.raw"), 2352, 300);
        audioB_ = PadToBlocks(ReadFile(d / "b.raw"), 2352, 300);
    }
    static void TearDownTestSuite() { sources_.reset(); }
    void SetUp() override {
        // Skips before the base class sets up a recorder.
        if (!missing_.empty()) GTEST_SKIP() << missing_;
        VirtualFixture::SetUp();
    }

    // Writes one whole track of a session that is already open. A failed ASSERT leaves only this
    // helper, so the calling test goes on to its next step.
    void writeTrack(int mode, uint32_t blockSize, uint32_t pregap, const std::string& data) {
        ASSERT_EQ(recorder_->CreateTrack(0, mode, blockSize, 0, 0, 0, 0, pregap, nullptr, nullptr,
                                         nullptr),
                  0u);
        // The pre-gap is counted as written but carries no data, and it has to be counted before
        // the first block goes out.
        if (pregap) {
            ASSERT_EQ(recorder_->AddCurWrittenBlks(pregap), 0u);
        }
        const uint32_t blocks = Blocks(data, blockSize);
        // Sends at most 27 blocks at a time, so a track arrives in several writes. 315 blocks go
        // out as 11 writes of 27 and a last one of 18.
        for (uint32_t at = 0; at < blocks; at += 27) {
            const uint32_t n = std::min(27u, blocks - at);
            ASSERT_EQ(recorder_->WriteCD(data.data() + size_t{at} * blockSize, n, blockSize), 0u);
        }
        ASSERT_EQ(recorder_->CloseTrack(), 0u);
    }
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. A failing tool
    // is recorded with its output, and the test continues with that text.
    std::string run(std::vector<std::string> args) {
        std::string out;
        const int rc = RunProgram(args, &out);
        EXPECT_EQ(rc, 0) << args[0] << ":\n" << out;
        return out;
    }
    // An ISO of one small file, placed for a session at `next`.
    std::string iso(const std::string& volume, uint32_t next) {
        const fs::path d = dir_.path() / volume;
        fs::create_directories(d / "tree");
        platform::testing::WriteFile(d / "tree" / (volume + ".txt"), volume + "\n");
        // The second number after -C makes the block addresses inside the image count from the
        // session's start on the disc. The image can therefore be built only once that start is
        // known, and isoinfo later needs the same number.
        run({"genisoimage", "-quiet", "-R", "-V", volume, "-C", "0," + std::to_string(next), "-o",
             (d / "image.iso").string(), (d / "tree").string()});
        // The image is tiny, so the minimum of 300 blocks brings it up to a usual track length.
        return PadToBlocks(ReadFile(d / "image.iso"), 2048, 300);
    }

    static inline std::string missing_;
    static inline std::unique_ptr<platform::testing::TempDir> sources_;
    static inline std::string audioA_, audioB_;
};

// One disc-at-once burn is checked from several sides: through the recorder's own reads, through
// the CUE, through tracks cut from the BIN, and through the stored CD-Text packs.
TEST_F(VirtualRecorderTools, DiscAtOnceAudioWithCdText) {
    insertBlank();
    const uint32_t aBlocks = Blocks(audioA_, 2352), bBlocks = Blocks(audioB_, 2352);
    VirtualToolsOwnedList list;
    list.add(aBlocks, "First Song", "Anna Example");
    list.add(bBlocks, "Second Song", "Bert Example");
    SetAudioCDPauseLength(&list, 150, 0);
    char* sheet = nullptr;
    uint32_t sheetBytes = 0;
    ASSERT_EQ(PrepareAudioCDCueSheet(recorder_, &list, 1, 0, 1, sheet, sheetBytes), 0u);
    uint32_t textBytes = 0;
    uint8_t* text = CreateCDTextData(9, &list, "Test Album", "The Examples", "", "", "", textBytes);
    ASSERT_NE(text, nullptr);
    // The announced length is the first track's pre-gap and both tracks; the second track has no
    // pause of its own.
    ASSERT_EQ(createCD(3, 150 + aBlocks + bBlocks, 1), 0u);
    ASSERT_EQ(createSession(0, 0, 1, sheet, sheetBytes, text, textBytes), 0u);
    // Both buffers are freed before the first track is written, so the session must have taken
    // what it needs from them by then.
    FreeAudioCDCueSheet(sheet, sheetBytes);
    FreeCDTextData(text, textBytes);
    writeTrack(0, 2352, 150, audioA_);
    writeTrack(0, 2352, 0, audioB_);
    ASSERT_EQ(recorder_->CloseSession(), 0u);
    ASSERT_EQ(recorder_->CloseCD(), 0u);

    // Through the drive.
    const DISC_SESSION_TRACK_INFO i = info();
    ASSERT_EQ(i.TrackCount(), 2);
    EXPECT_EQ(i.TrackStart(0), 0u);
    EXPECT_EQ(i.TrackStart(1), aBlocks);
    EXPECT_EQ(i.TrackLength(1), bBlocks);
    std::string got(audioA_.size(), '\0');
    ASSERT_EQ(recorder_->ReadCDDA(0, got.data(), aBlocks, 2352, 0, nullptr), 0u);
    EXPECT_TRUE(got == audioA_);
    got.assign(audioB_.size(), '\0');
    ASSERT_EQ(recorder_->ReadCDDA(aBlocks, got.data(), bBlocks, 2352, 0, nullptr), 0u);
    EXPECT_TRUE(got == audioB_);
    CD_TEXT_INFO texts;
    ASSERT_EQ(recorder_->ReadCDTextInfo(&texts), 0u);
    EXPECT_EQ(texts.TrackCount(), 2);
    // Entry 0 holds the texts of the album and entry n those of track n.
    EXPECT_EQ(texts.Text(0, CD_TEXT_INFO::Title), "Test Album");
    EXPECT_EQ(texts.Text(0, CD_TEXT_INFO::Performer), "The Examples");
    EXPECT_EQ(texts.Text(1, CD_TEXT_INFO::Title), "First Song");
    EXPECT_EQ(texts.Text(2, CD_TEXT_INFO::Performer), "Bert Example");

    // cd-info and cdrdao agree on the session's CUE.
    const fs::path cue = disc() / "session-1.cue";
    const auto infoTracks =
        CdInfoTracks(run({"cd-info", "--no-device-info", "--no-cddb", "--cue-file", cue.string()}));
    // cdrdao finds the BIN from the folder it runs in.
    const auto tocTracks = CdrdaoTracks(
        run({"sh", "-c", "cd \"$0\" && cdrdao show-toc session-1.cue", disc().string()}));
    // Maps each track number to its start and length. With sources of 315 and 375 blocks that is 0
    // and 315 for track 1, and 315 and 375 for track 2.
    const std::map<int, Shown> expected = {{1, {0, int(aBlocks)}},
                                           {2, {int(aBlocks), int(bBlocks)}}};
    EXPECT_EQ(infoTracks, expected);
    EXPECT_EQ(tocTracks, expected);

    // bchunk cuts the tracks out as wave files equal to the sources.
    const fs::path out = dir_.path() / "cut";
    // The last argument is a prefix and not a folder: bchunk adds a two-digit track number and the
    // extension, which gives cut01.wav and cut02.wav.
    run({"bchunk", "-w", (disc() / "session-1.bin").string(), cue.string(), out.string()});
    for (auto [n, source] : {std::pair{1, &audioA_}, {2, &audioB_}}) {
        const fs::path wav = dir_.path() / ("cut0" + std::to_string(n) + ".wav");
        const fs::path raw = dir_.path() / ("cut0" + std::to_string(n) + ".raw");
        // Turns the wave file back into bare samples, so that its header does not get into the
        // comparison.
        run({"sox", wav.string(), "-t", "raw", "-e", "signed-integer", "-b", "16", "-L",
             raw.string()});
        EXPECT_TRUE(ReadFile(raw) == *source) << n;
    }

    // libburn reads the packs back to the same texts.
    const std::string packText = CdTextSheet((disc() / "session-1.cdt").string());
    ASSERT_FALSE(packText.empty());
    EXPECT_EQ(SheetValue(packText, "Album Title"), "Test Album") << packText;
    EXPECT_EQ(SheetValue(packText, "Track 01 Title"), "First Song") << packText;
    EXPECT_EQ(SheetValue(packText, "Track 02 Artist"), "Bert Example") << packText;
}

// The first session is recorded track-at-once and two data sessions follow with method 4. The
// checks cover the gaps between the sessions and whether other tools can find the ISO in a session
// that does not start at block 0.
TEST_F(VirtualRecorderTools, ThreeSessionsAudioThenTwoDataSessions) {
    insertBlank(Medium::CdR, 359849);
    const uint32_t aBlocks = Blocks(audioA_, 2352);
    ASSERT_EQ(
        recorder_->CreateCD(0, 8, 0, 1, 0, 0, 0, &IgnoreStatus, nullptr, nullptr, nullptr, 0, 1),
        0u);
    ASSERT_EQ(createSession(0), 0u);
    writeTrack(0, 2352, 150, audioA_);
    ASSERT_EQ(recorder_->CloseSession(), 0u);
    ASSERT_EQ(recorder_->CloseCD(), 0u);

    uint32_t starts[2] = {};
    uint32_t leadOuts[2] = {aBlocks, 0};
    for (int k = 0; k < 2; ++k) {
        uint8_t nextTrack = 0;
        ASSERT_EQ(recorder_->GetNextWritableAddress(&nextTrack, &starts[k]), 0u);
        // Each session holds one track, so the next number is 2 in the first round and 3 in the
        // second.
        EXPECT_EQ(nextTrack, k + 2);
        const std::string volume = k == 0 ? "SECOND_SESSION" : "THIRD_SESSION";
        // Built inside the loop because the image depends on the address just asked for.
        const std::string data = iso(volume, starts[k]);
        ASSERT_EQ(createCD(4, 150 + Blocks(data, 2048)), 0u);
        ASSERT_EQ(createSession(1, starts[k]), 0u);
        writeTrack(1, 2048, 150, data);
        ASSERT_EQ(recorder_->CloseSession(), 0u);
        ASSERT_EQ(recorder_->CloseCD(), 0u);
        // Method 4 adds no run-out blocks, so the lead-out is simply the start and the length of
        // the data.
        if (k == 0) leadOuts[1] = starts[0] + Blocks(data, 2048);
        // The disc's name is the last data session's.
        EXPECT_EQ(recorder_->GetVolumeName(), volume);
    }
    // The gap is 11400 blocks after the first session and 6900 after a later one. An audio track
    // of 315 blocks puts the second session at 11715; with 300 blocks of data there, the third
    // starts at 12015 + 6900 = 18915.
    EXPECT_EQ(starts[0], leadOuts[0] + 11400);
    EXPECT_EQ(starts[1], leadOuts[1] + 6900);
    const DISC_SESSION_TRACK_INFO i = info();
    ASSERT_EQ(i.SessionCount(), 3);
    EXPECT_EQ(i.SessionStart(1), starts[0]);
    EXPECT_EQ(i.SessionStart(2), starts[1]);

    const std::string label = run({"cd-info", "--no-device-info", "--no-cddb", "--iso9660",
                                   "--cue-file", (disc() / "session-2.cue").string()});
    EXPECT_NE(label.find("SECOND_SESSION"), std::string::npos) << label;

    const fs::path out = dir_.path() / "third";
    // The track comes out as number 01 although it is the disc's third, because each session's CUE
    // counts its tracks from 1.
    run({"bchunk", (disc() / "session-3.bin").string(), (disc() / "session-3.cue").string(),
         out.string()});
    // The cut image begins at its own block 0, but the addresses in it count from the disc's
    // start. -N gives isoinfo the offset to take off; without it the directory would be looked for
    // far past the end of the file.
    const std::string listing = run({"isoinfo", "-l", "-N", std::to_string(starts[1]), "-i",
                                     (dir_.path() / "third01.iso").string()});
    // The plain ISO 9660 name has at most eight characters before the dot, so THIRD_SESSION.txt is
    // listed in this shortened form.
    EXPECT_NE(listing.find("THIRD_SE.TXT"), std::string::npos) << listing;
    const std::string descriptor = run({"isoinfo", "-d", "-N", std::to_string(starts[1]), "-i",
                                        (dir_.path() / "third01.iso").string()});
    // The line break at the end makes the whole name match, not just its beginning.
    EXPECT_NE(descriptor.find("Volume id: " + recorder_->GetVolumeName() + "\n"),
              std::string::npos)
        << descriptor;
}

}  // namespace
}  // namespace ferrowex::testing
