// The audio-disc writing process on the image-file recorder, checked
// against the recorder journal.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "disclibs/ferrow/drive_list.h"
#include "disclibs/ferrow/drive_test_control.h"
#include "disclibs/ferrowex/image_recorder.h"
#include "platform/audio/riff.h"
#include "platform/testing/testing.h"
#include "sonwick/sonwick.h"
#include "sonwick/tests/test_util.h"

namespace {

using ferrow::DriveTestControl;

// Shared state between a test and StatusProc. A test sets answerTo22 and answerAfter before it
// burns and reads codes afterwards. With the defaults the answer is 0, so the callback just
// records.
struct Seen {
    std::vector<uint16_t> codes;
    uint32_t answerTo22 = 0;
    int answerAfter = 0;  // the answer applies from this status 22 on (1 = the first)
    int count22 = 0;
};
// StatusProc ignores its last three arguments, so its record lives at file scope. SetUp assigns a
// fresh Seen, which keeps codes and counts from leaking between tests.
Seen gSeen;

uint32_t StatusProc(uint16_t code, void*, uint32_t, uint32_t) {
    gSeen.codes.push_back(code);
    // The short circuit keeps count22 to buffer statuses alone. With answerAfter = 2, the first
    // such status falls through to 0 and the second and later ones get answerTo22.
    if (code == cdwr::StatusBufferWritten && ++gSeen.count22 >= gSeen.answerAfter)
        return gSeen.answerTo22;
    return 0;
}

// Interleaved 16-bit samples that differ from byte to byte.
std::vector<uint8_t> Pattern(size_t bytes, uint8_t seed) {
    std::vector<uint8_t> v(bytes);
    // The i / 251 term keeps 256-byte blocks from repeating, since i * 7 alone wraps to the same
    // byte after 256 steps. With seed 1, byte 0 is 1 and byte 256 is 1792 + 1 + 1, cut to 2.
    for (size_t i = 0; i < bytes; ++i) v[i] = uint8_t(i * 7 + seed + i / 251);
    return v;
}

// Fixture for one image-file recorder whose calls go into a journal. Tests build layout_ with
// wave() and add(), run burn(), then compare the return code, the journal and gSeen.
class AudioWriterTest : public ::testing::Test {
  protected:
    // The order matters: the list is emptied, given its own configuration path and the recorder
    // before Acquire, and the journal starts last, so that it holds just the calls of the test
    // itself. The ASSERT stops before Writer(0) is taken from a list without exactly one writer.
    void SetUp() override {
        auto& list = ferrow::DriveList::instance();
        list.ResetForTesting();
        list.SetConfigurationPath(dir_.path() / "drives.ini");
        ferrowex::RegisterImageFileRecorder(list);
        list.Acquire();
        ASSERT_EQ(list.WriterCount(), 1);
        recorder_ = list.Writer(0);
        DriveTestControl::instance().reset();
        DriveTestControl::instance().setJournal(true);
        gSeen = Seen{};
        image_ = (dir_.path() / "disc.qzd").string();
    }
    // Runs after tests that have already called Deinit themselves and after ones that never called
    // Init, so Deinit has to bear both. RemoveFreeAll then frees the nodes that add() allocated.
    void TearDown() override {
        CDWriter_AudioCDDeinit();
        layout_.RemoveFreeAll();
        DriveTestControl::instance().reset();
        ferrow::DriveList::instance().ResetForTesting();
    }

    // Writes a 16-bit stereo file at 44,100 Hz into the temporary directory and returns its path.
    // A second call with the same name replaces the file, which is how a test changes a source
    // behind a node's back. With chunkAfter, 64 bytes of 0x55 follow the samples, so reading past
    // the data chunk would show.
    std::string wave(const std::string& name, const std::vector<uint8_t>& data,
                     bool chunkAfter = false) {
        std::vector<std::pair<std::string, std::vector<uint8_t>>> chunks = {
            {"fmt ", testutil::pcmFormat(1, 2, 44100, 16)}, {"data", data}};
        if (chunkAfter) chunks.push_back({"LIST", std::vector<uint8_t>(64, 0x55)});
        const std::string path = (dir_.path() / name).string();
        testutil::writeFile(path, platform::audio::buildRiff("WAVE", chunks));
        return path;
    }
    // The file must exist already, because the node is built from its directory entry. The list
    // keeps the node until RemoveFreeAll, so the returned pointer is for adjusting it and must not
    // be deleted by the test. Nodes are renumbered after each addition, as the writers look at the
    // node number.
    CAudioNode* add(const std::string& path, uint8_t type, uint32_t lba = 0) {
        WIN32_FIND_DATAA entry;
        EXPECT_TRUE(Sonwick_FindFileData(path.c_str(), &entry));
        auto* node = new CAudioNode(&entry, lba, path.c_str(), type);
        layout_.AddTail(node);
        layout_.RenumberNodeNum();
        return node;
    }
    // Fixes the arguments that the tests don't vary. The default of 333000 free blocks is far
    // above the few hundred sectors laid out here, so the space check matters just where a test
    // lowers it or leaves the layout empty.
    uint32_t burn(int method, uint32_t freeBlocks = 333000, int test = 1, int index = 0,
                  int cdText = 0) {
        return CDWriter_AudioCDBurnProcess(
            test, index, method, 4, 0, 0, 1, 0, cdText, 9, (char*)"Album", (char*)"Performer",
            (char*)"Songwriter", (char*)"Composer", (char*)"Arranger", &layout_, (char*)"/tmp",
            &StatusProc, nullptr, 0, 1, 0, freeBlocks, image_.data());
    }
    // Journal entries in call order without the two queries, so that an expected sequence doesn't
    // depend on how often the process asks for the state of drive or disc.
    std::vector<std::string> operations() const {
        std::vector<std::string> out;
        for (const auto& e : DriveTestControl::instance().journal())
            if (e.operation != "GetDriveInfo" && e.operation != "GetDiscStatus")
                out.push_back(e.operation);
        return out;
    }

    // Declared first and therefore destroyed last, after the other members.
    platform::testing::TempDir dir_;
    // Borrowed from the drive list, which is reset in TearDown; the fixture doesn't free it.
    CDriveEx* recorder_ = nullptr;
    CAudioNodeList layout_;
    // Kept as a member because the burn process takes a writable char pointer, which data() gives.
    std::string image_;
};

// The initialisation check comes before the layout check: the first burn has an empty layout and
// still reports NotInitialised.
TEST_F(AudioWriterTest, BurnNeedsInitAndAValidRecorder) {
    EXPECT_EQ(burn(0), cdwr::NotInitialised);
    ASSERT_EQ(CDWriter_AudioCDInit(nullptr, nullptr, nullptr, nullptr, 0), 0u);
    add(wave("a.wav", Pattern(300 * 2352, 1)), audiotype::Wave);
    // A good track is in the layout by now, so the index alone can cause the refusal. The empty
    // journal shows that the recorder isn't touched, not even for a query.
    for (int index : {27, 1, -1}) {  // 1 equals the recorder count
        DriveTestControl::instance().reset();
        DriveTestControl::instance().setJournal(true);
        EXPECT_EQ(burn(0, 333000, 1, index), cdwr::NoRecorder) << index;
        EXPECT_TRUE(DriveTestControl::instance().journal().empty()) << index;
    }
    CDWriter_AudioCDDeinit();
    EXPECT_EQ(burn(0), cdwr::NotInitialised);
}

TEST_F(AudioWriterTest, FreeBlockCheck) {
    ASSERT_EQ(CDWriter_AudioCDInit(nullptr, nullptr, nullptr, nullptr, 0), 0u);
    // An empty layout is refused, with the recording ended.
    EXPECT_EQ(burn(0), cdwr::TooFewFreeBlocks);
    // Neither CreateCD nor a track call appears, so the refusal comes before the disc is started.
    EXPECT_EQ(operations(), (std::vector<std::string>{"StopCD", "CloseCD"}));

    add(wave("a.wav", Pattern(300 * 2352, 1)), audiotype::Wave)->SetPauseLength(150);
    const uint32_t total = layout_.GetTotalSectors();
    // 300 sectors of samples plus the pause of 150.
    ASSERT_EQ(total, 450u);
    // The check allows 150 blocks less than the total: 299 free blocks are refused and 300 are
    // enough for a layout of 450.
    EXPECT_EQ(burn(0, total - 151), cdwr::TooFewFreeBlocks);
    EXPECT_EQ(burn(0, total - 150), 0u);
}

TEST_F(AudioWriterTest, TrackAtOnceWritesEveryWaveAndClosesInOrder) {
    ASSERT_EQ(CDWriter_AudioCDInit(nullptr, nullptr, nullptr, nullptr, 0), 0u);
    // The 5 extra bytes don't fill a sector, so this wave needs a 301st one.
    add(wave("a.wav", Pattern(300 * 2352 + 5, 1)), audiotype::Wave)->SetPauseLength(150);
    add(wave("b.wav", Pattern(400 * 2352, 2)), audiotype::Wave)->SetPauseLength(75);
    EXPECT_EQ(burn(0), 0u);
    const std::vector<std::string> ops = operations();
    ASSERT_GE(ops.size(), 4u);
    // The image file name has to reach the recorder before the disc is created, and the session
    // follows the disc.
    EXPECT_EQ(ops[0], "SetCDImageFileName");
    EXPECT_EQ(ops[1], "CreateCD");
    EXPECT_EQ(ops[2], "CreateSession");
    EXPECT_EQ(ops.back(), "CloseCD");
    // Pauses are only counted on the image-file recorder.
    const auto pauses = DriveTestControl::instance().journal("AddCurWrittenBlks");
    // One entry for each track, in layout order. Method 0 leaves the pause lengths as the nodes
    // had them.
    ASSERT_EQ(pauses.size(), 2u);
    EXPECT_EQ(pauses[0].arguments, "150");
    EXPECT_EQ(pauses[1].arguments, "75");
    EXPECT_TRUE(DriveTestControl::instance().journal("WriteCDEmptySectors").empty());
    // 301 sectors (the last one padded) and 400.
    uint32_t sectors = 0;
    // The sector count is the second argument. For "ptr, 27, 2352" the substring starts at "27,
    // 2352" and stoul stops at the comma, giving 27.
    for (const auto& e : DriveTestControl::instance().journal("WriteCD"))
        sectors += uint32_t(std::stoul(e.arguments.substr(e.arguments.find(", ") + 2)));
    EXPECT_EQ(sectors, 701u);
    EXPECT_EQ(gSeen.codes.front(), cdwr::StatusStart);
}

// Method 3 rewrites the pauses in the nodes themselves: 2 becomes 150 for the first track and 40
// becomes 0 for the second.
TEST_F(AudioWriterTest, DiscAtOnceSetsPausesAndCutsAChangedWave) {
    ASSERT_EQ(CDWriter_AudioCDInit(nullptr, nullptr, nullptr, nullptr, 0), 0u);
    const std::string a = wave("a.wav", Pattern(310 * 2352, 1));
    add(a, audiotype::Wave)->SetPauseLength(2);
    add(wave("b.wav", Pattern(320 * 2352, 2)), audiotype::Wave)->SetPauseLength(40);
    // The first file loses ten sectors after it was added.
    wave("a.wav", Pattern(300 * 2352, 1));
    // The node still counts 310 sectors while the file now holds 300. The burn succeeds and makes
    // up the difference, since the positions of a disc-at-once layout are fixed beforehand.
    EXPECT_EQ(burn(3), 0u);
    const auto nodes = layout_.Nodes();
    EXPECT_EQ(nodes[0]->GetPauseLength(), 150);
    EXPECT_EQ(nodes[1]->GetPauseLength(), 0);
    const auto silence = DriveTestControl::instance().journal("WriteCDEmptySectors");
    // The image-file recorder just counts pauses, so the one entry here is the filling for the
    // shortened wave: 310 - 300 = 10 sectors.
    ASSERT_EQ(silence.size(), 1u);
    EXPECT_NE(silence[0].arguments.find(", 10, 2352"), std::string::npos) << silence[0].arguments;
}

TEST_F(AudioWriterTest, CdTextBeyondOneBlockEndsTheBurn) {
    ASSERT_EQ(CDWriter_AudioCDInit(nullptr, nullptr, nullptr, nullptr, 0), 0u);
    add(wave("a.wav", Pattern(300 * 2352, 1)), audiotype::Wave);
    // With its terminator this title alone needs 4001 / 12, rounded up to 334 packs, where one
    // block holds 256 including the size packs.
    std::string longText(4000, 'x');
    EXPECT_EQ(CDWriter_AudioCDBurnProcess(1, 0, 0, 4, 0, 0, 1, 0, 1, 9, longText.data(),
                                          longText.data(), nullptr, nullptr, nullptr, &layout_,
                                          nullptr, &StatusProc, nullptr, 0, 1, 0, 333000,
                                          image_.data()),
              cdwr::StringTooLong);
    // The text is built before CreateCD, so the failure leaves no disc begun; stopping and closing
    // are still done.
    EXPECT_EQ(operations(), (std::vector<std::string>{"StopCD", "CloseCD"}));
    // Not even StatusStart is reported.
    EXPECT_TRUE(gSeen.codes.empty());
}

TEST_F(AudioWriterTest, CallersBufferIsUsedInWholeSectors) {
    // 27 sectors and a bit: the bit is never written.
    std::vector<char> b1(27 * 2352 + 100, char(0x5A)), b2(b1.size());
    // The caller keeps both buffers, which must outlive the burns that use them. The size is
    // rounded down to whole sectors: 27 here, with 100 bytes left over.
    ASSERT_EQ(CDWriter_AudioCDInit(nullptr, nullptr, b1.data(), b2.data(), uint32_t(b1.size())),
              0u);
    add(wave("a.wav", Pattern(300 * 2352, 1)), audiotype::Wave);
    EXPECT_EQ(burn(0), 0u);
    const auto writes = DriveTestControl::instance().journal("WriteCD");
    ASSERT_EQ(writes.size(), 12u);  // 11 x 27 + 3
    EXPECT_EQ(writes.front().arguments, "ptr, 27, 2352");
    EXPECT_EQ(writes.back().arguments, "ptr, 3, 2352");
    // The fill value survives behind the last whole sector, so nothing was read into the odd
    // bytes.
    for (size_t i = 27 * 2352; i < b1.size(); ++i) ASSERT_EQ(b1[i], char(0x5A));
    CDWriter_AudioCDDeinit();
    // Less than 27 whole sectors: the library's own buffers.
    ASSERT_EQ(CDWriter_AudioCDInit(nullptr, nullptr, b1.data(), b2.data(), 27 * 2352 - 1), 0u);
    DriveTestControl::instance().reset();
    DriveTestControl::instance().setJournal(true);
    EXPECT_EQ(burn(0), 0u);
    // One byte short of 27 sectors makes the library use its own larger buffers, and the 300
    // sectors go out in a single write. substr(5) skips "ptr, ".
    EXPECT_EQ(DriveTestControl::instance().journal("WriteCD").front().arguments.substr(5),
              "300, 2352");
}

// A cancel answer is returned as the burn's result, but the open track, session and disc are
// closed first, from the inside out.
TEST_F(AudioWriterTest, CancelAtABufferClosesEverything) {
    // Exactly 27 sectors, the smallest size that is taken as the caller's buffer. It makes the
    // wave of 400 sectors need 15 writes, so there is something left to cancel.
    char b1[27 * 2352], b2[27 * 2352];
    ASSERT_EQ(CDWriter_AudioCDInit(nullptr, nullptr, b1, b2, sizeof b1), 0u);
    add(wave("a.wav", Pattern(400 * 2352, 1)), audiotype::Wave);
    gSeen.answerTo22 = cdwr::Cancelled;
    gSeen.answerAfter = 2;
    EXPECT_EQ(burn(0), cdwr::Cancelled);
    const std::vector<std::string> ops = operations();
    const std::vector<std::string> tail(ops.end() - 4, ops.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"CloseTrack", "CloseSession", "StopCD", "CloseCD"}));
    // The second buffer status is answered with Cancelled, so no third write follows.
    EXPECT_EQ(DriveTestControl::instance().journal("WriteCD").size(), 2u);
}

TEST_F(AudioWriterTest, WaveDataChunkIsCutAndPadded) {
    // Driven directly: a 1,000-byte chunk followed by another chunk.
    std::vector<char> buffer(27 * 2352, char(0x77));
    const auto data = Pattern(1000, 3);
    CAudioNode* node = add(wave("short.wav", data, true), audiotype::Wave);
    // Without a pause, the written count below is made up of the data alone.
    node->SetPauseLength(0);
    // WriteWaveFile expects an open disc and session. The burn process normally prepares them, so
    // a direct call has to do it here.
    ASSERT_EQ(recorder_->SetCDImageFileName(image_.c_str()), 0u);
    ASSERT_EQ(recorder_->CreateCD(1, 4, 0, 1, 1, 1, 0, nullptr, nullptr, nullptr, nullptr, 0, 1),
              0u);
    ASSERT_EQ(recorder_->CreateSession(0, 0, 2352, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, 0,
                                       nullptr, 0, nullptr, 0, 1),
              0u);
    uint32_t written = 0;
    // The recorder refuses a track this short at its close.
    EXPECT_EQ(WriteWaveFile(node, buffer.data(), uint32_t(buffer.size()), 27, recorder_, 0, 0, 0,
                            written, 0, &StatusProc, nullptr),
              300u);
    const auto writes = DriveTestControl::instance().journal("WriteCD");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_NE(writes[0].arguments.find(", 1, 2352"), std::string::npos);
    // 1000 bytes are rounded up to one sector of 2352.
    EXPECT_EQ(written, 1u);
    // The buffer still holds the sector as it was sent. Bytes 1000 to 2351 must be zero: 0x77
    // would be the old contents and 0x55 the chunk behind the data.
    EXPECT_EQ(std::memcmp(buffer.data(), data.data(), data.size()), 0);
    for (size_t i = 1000; i < 2352; ++i) ASSERT_EQ(buffer[i], 0) << i;
    recorder_->StopCD();
    recorder_->CloseCD();
}

// In these cases silence is written for methods 3 and 4 when there is a pause and the drive type
// isn't 10. The exception is the first node with raw set, after clear and format 0. Otherwise the
// pause goes to AddCurWrittenBlks, even when it is 0.
TEST_F(AudioWriterTest, PauseIsWrittenOrCounted) {
    const std::string path = wave("p.wav", Pattern(300 * 2352, 5));
    struct Case {
        int method;
        uint16_t driveType;
        bool raw, after;
        uint16_t nodeNum;
        int format;
        uint16_t pause;
        bool silence;  // else only counted
    } cases[] = {
        {0, 1, false, false, 1, 0, 150, false},  // track-at-once: counted
        {1, 1, false, false, 1, 0, 150, false},  // packet writing
        {3, 1, false, false, 1, 0, 150, true},   // disc-at-once on a drive
        {4, 1, false, false, 2, 0, 150, true},   // session-at-once
        {3, 10, false, false, 1, 0, 150, false},  // the image-file recorder
        {3, 1, false, false, 1, 0, 0, false},     // no pause
        {3, 1, true, false, 1, 0, 150, false},    // the drive fills the first pause
        {3, 1, true, false, 2, 0, 150, true},     // ... only before the second node
        {3, 1, true, true, 1, 0, 150, true},      // ... not with the flag after it
        {3, 1, true, false, 1, 1, 150, true},     // ... nor for another disc format
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "method " << c.method << " type " << c.driveType
                                        << " raw " << c.raw << c.after << " node " << c.nodeNum
                                        << " format " << c.format << " pause " << c.pause);
        // A reference into the recorder's own data: changing these bytes alters what the writer
        // sees, while the calls still go to the image-file recorder.
        DRIVE_INFO& info = recorder_->m_DriveInfo;
        info.bytes[DRIVE_INFO::kDriveType] = uint8_t(c.driveType);
        info.bytes[DRIVE_INFO::kRawDiscAtOnce] = c.raw;
        info.bytes[DRIVE_INFO::kSessionAtOnce] = c.after;
        ASSERT_EQ(recorder_->SetCDImageFileName(image_.c_str()), 0u);
        ASSERT_EQ(recorder_->CreateCD(1, 4, 0, 1, 450, 1, 0, nullptr, nullptr, nullptr, nullptr, 0,
                                      1),
                  0u);
        ASSERT_EQ(recorder_->CreateSession(0, 0, 2352, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                                           0, nullptr, 0, nullptr, 0, 1),
                  0u);
        // Cleared after the disc and session are open, so the journal covers WriteWaveFile and
        // nothing before it.
        DriveTestControl::instance().reset();
        DriveTestControl::instance().setJournal(true);
        // A local node that never enters layout_, so RemoveFreeAll doesn't try to free it.
        CAudioNode node;
        node.m_sourceFileName = path;
        node.SetType(audiotype::Wave);
        node.SetSectors(300);
        node.SetNodeNum(c.nodeNum);
        node.SetPauseLength(c.pause);
        std::vector<char> buffer(27 * 2352);
        uint32_t written = 0;
        EXPECT_EQ(WriteWaveFile(&node, buffer.data(), uint32_t(buffer.size()), 27, recorder_,
                                c.method, c.format, 0, written, 0, nullptr, nullptr),
                  0u);
        // The running count includes the pause whether it was written or counted: 300 + 150 = 450.
        EXPECT_EQ(written, 300u + c.pause);
        const auto silence = DriveTestControl::instance().journal("WriteCDEmptySectors");
        const auto counted = DriveTestControl::instance().journal("AddCurWrittenBlks");
        EXPECT_EQ(silence.size(), c.silence ? 1u : 0u);
        // Has to be an ASSERT, as counted[0] is read next.
        ASSERT_EQ(counted.size(), c.silence ? 0u : 1u);
        if (!c.silence) {
            EXPECT_EQ(counted[0].arguments, std::to_string(c.pause));
        }
        recorder_->StopCD();
        recorder_->CloseCD();
        // Puts back the type of the image-file recorder once the disc is closed.
        info.bytes[DRIVE_INFO::kDriveType] = 10;
    }
}

TEST_F(AudioWriterTest, SourceErrors) {
    std::vector<char> buffer(27 * 2352);
    uint32_t written = 0;
    const std::string notWave = (dir_.path() / "x.wav").string();
    // It has a data chunk, so the form type is the one reason to refuse it.
    testutil::writeFile(notWave, platform::audio::buildRiff("AVI ", {{"data", {1, 2}}}));
    const std::string noData = (dir_.path() / "y.wav").string();
    // The opposite case: the right form and format, but no data chunk.
    testutil::writeFile(noData, platform::audio::buildRiff(
                                    "WAVE", {{"fmt ", testutil::pcmFormat(1, 2, 44100, 16)}}));
    struct Case {
        uint8_t type;
        std::string path;
        uint32_t result;
    } cases[] = {
        {audiotype::Wave, (dir_.path() / "none.wav").string(), cdwr::OpenFailed},
        {audiotype::Wave, notWave, cdwr::NoWaveOrData},
        {audiotype::Wave, noData, cdwr::NoWaveOrData},
        {audiotype::Raw, (dir_.path() / "none.raw").string(), cdwr::OpenFailed},
        {audiotype::Mp3, notWave, cdwr::OpenFailed},
        {audiotype::Wma, notWave, cdwr::OpenFailed},
    };
    for (const Case& c : cases) {
        CAudioNode node;
        node.m_sourceFileName = c.path;
        node.SetType(c.type);
        node.SetSectors(300);
        // The four writers share one signature, so a single pointer serves the whole table. A type
        // other than Wave, Raw or Mp3 would fall to WriteWmaFile.
        uint32_t (*writer)(CAudioNode*, char*, uint32_t, uint32_t, CDriveEx*, int, int, int,
                           uint32_t&, uint32_t, CDWriterStatusProc, CDWriterNotifyProc) =
            c.type == audiotype::Wave  ? &WriteWaveFile
            : c.type == audiotype::Raw ? &WriteRawFile
            : c.type == audiotype::Mp3 ? &WriteMP3File
                                       : &WriteWmaFile;
        DriveTestControl::instance().reset();
        DriveTestControl::instance().setJournal(true);
        // No disc or session is open here; the source error has to come back before either is
        // needed. The null status and notify callbacks must be accepted as well.
        EXPECT_EQ(writer(&node, buffer.data(), uint32_t(buffer.size()), 27, recorder_, 0, 0, 0,
                         written, 0, nullptr, nullptr),
                  c.result)
            << c.path;
        // The track call is made and its result ignored; nothing is written.
        EXPECT_EQ(operations(), (std::vector<std::string>{"CloseTrack"})) << c.path;
    }
}

TEST_F(AudioWriterTest, UnknownNodeTypeEndsTheWalk) {
    ASSERT_EQ(CDWriter_AudioCDInit(nullptr, nullptr, nullptr, nullptr, 0), 0u);
    // The type is changed after the node was built from a valid wave, so its length passes the
    // space check and the walk itself has to reject it.
    add(wave("a.wav", Pattern(300 * 2352, 1)), audiotype::Wave)->SetType(4);
    EXPECT_EQ(burn(0), cdwr::InvalidForCdda);
    EXPECT_TRUE(DriveTestControl::instance().journal("CreateTrack").empty());
}

// A null entry acts as the end of the list and not as an error: the burn returns 0 with one track,
// and the wave behind the null is left out. The second add() also renumbers a list that contains
// the null.
TEST_F(AudioWriterTest, ANullEntryEndsTheWalk) {
    ASSERT_EQ(CDWriter_AudioCDInit(nullptr, nullptr, nullptr, nullptr, 0), 0u);
    add(wave("a.wav", Pattern(300 * 2352, 1)), audiotype::Wave);
    layout_.AddTail(nullptr);
    add(wave("b.wav", Pattern(300 * 2352, 2)), audiotype::Wave);
    EXPECT_EQ(burn(0), 0u);
    EXPECT_EQ(DriveTestControl::instance().journal("CreateTrack").size(), 1u);
}

TEST_F(AudioWriterTest, SessionLogOnTheImageRecorder) {
    std::string logPath = (dir_.path() / "session.log").string();
    ASSERT_EQ(CDWriter_AudioCDInit(logPath.data(), (char*)"Test", nullptr, nullptr, 0), 0u);
    const std::string a = wave("a.wav", Pattern(300 * 2352, 1));
    const std::string r = (dir_.path() / "b.raw").string();
    testutil::writeFile(r, Pattern(300 * 2352, 2));
    add(a, audiotype::Wave, 0)->SetPauseLength(150);
    add(r, audiotype::Raw, 450)->SetPauseLength(150);
    layout_.Nodes()[1]->SetSectors(300);
    // Built by hand because add() needs an existing file. The log takes 300 sectors and LBA 750
    // from the node, so the total is 450 + 450 + 300 = 1200.
    CAudioNode* wma = new CAudioNode("T", "", 0, 0, 0, 0, 300, 750, audiotype::Wma);
    wma->m_sourceFileName = "/x/c.wma";
    wma->SetPauseLength(0);
    layout_.AddTail(wma);
    layout_.RenumberNodeNum();
    // The WMA source does not exist: the burn ends there, after the log.
    EXPECT_EQ(burn(0), cdwr::OpenFailed);
    // The log is read after Deinit, when the library has finished with it.
    CDWriter_AudioCDDeinit();
    const std::string text = platform::testing::ReadFile(logPath);
    const size_t at = text.find("\r\nCD Layout");
    ASSERT_NE(at, std::string::npos);
    // Compares up to the end of the file, so nothing may be logged after the image file line, not
    // even the failed open. What precedes the layout is skipped. The WMA node appears as
    // "Unknown".
    EXPECT_EQ(text.substr(at),
              "\r\nCD Layout: Audio CD\r\nDisc Format: CD-DA\r\n"
              "Number of Tracks: 3\r\n"
              "Total Blocks: 1200\r\n"
              "Track 1: Wave; LBA = 0; PreGap = 150; Length = 300; Block Size = 2352; Source: " +
                  a +
                  "\r\n"
                  "Track 2: Raw; LBA = 450; PreGap = 150; Length = 300; Block Size = 2352; "
                  "Source: " +
                  r +
                  "\r\n"
                  "Track 3: Unknown; LBA = 750; PreGap = 0; Length = 300; Block Size = 2352; "
                  "Source: /x/c.wma\r\n"
                  "\r\nCD-Recorder: CD Image Writer\r\n"
                  "CD Image File: " +
                  image_ + "\r\n");
}

}  // namespace
