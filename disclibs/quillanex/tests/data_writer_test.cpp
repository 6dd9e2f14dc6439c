/*
 * Checks the disc writer's exported calls through their return codes, the journal of recorder
 * calls, the status procedure's messages and the files left on disk. The DataWriter tests build a
 * layout from a folder, burn it to a virtual recorder or an image recorder, and then compare what
 * was returned, called and reported. The Measurement tests read source files against a fake clock
 * that a progress callback moves on, so the expected rates are exact. That callback shares its
 * record, clock and cancel point with the tests through globals, which SetUp resets. An Init must
 * precede the calls under test, and the cases that leave it out expect 412.
 */
#include "disclibs/quillanex/data_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "disclibs/brindle/brindle.h"
#include "disclibs/quillanex/tests/writer_fixture.h"
#include "platform/bytes/byte_order.h"
#include "sonwick/sonwick.h"

namespace quillanex::testing {
namespace {

using ferrow::DriveTestControl;
using platform::testing::ReadFile;
using platform::testing::WriteFile;

class DataWriter : public WriterFixture {};

TEST_F(DataWriter, EveryEntryNeedsInit) {
    WriteSources(dir_ / "src");
    Layout layout(dir_ / "src");
    uint32_t speed = 0;
    const std::string iso = (dir_ / "a.iso").string();
    // A lambda, so that the same three calls can be made twice: before the first Init and again
    // after Deinit. Deinit has to bring back the refusal, not just end the session.
    auto entries = [&] {
        return std::vector<uint32_t>{
            burn(virtualIndex_, layout, {}),
            CDWriter_DataCDSourceSpeedMeasurement(0, virtualIndex_, 0, 8, 0, 0, 1, 0, layout.root.get(),
                                                  &layout.order, "", nullptr, 0, "", 1, 1, 0, 1000,
                                                  "", 0, nullptr, nullptr, 10, &speed),
            CDWriter_DataCDImageFileCreateProcess(iso.c_str(), 0, layout.root.get(), &layout.order, "",
                                                  nullptr, nullptr, 0, ""),
        };
    };
    EXPECT_EQ(entries(), std::vector<uint32_t>(3, 412));
    ASSERT_EQ(init(), 0u);
    ASSERT_EQ(CDWriter_DataCDDeinit(), 0u);
    EXPECT_EQ(entries(), std::vector<uint32_t>(3, 412));
    // The refusal comes before the output file is opened, so the image entry leaves nothing at the
    // path it was given.
    EXPECT_FALSE(fs::exists(iso));
}

TEST_F(DataWriter, ResultsOfABurn) {
    WriteSources(dir_ / "src");
    ASSERT_EQ(init(), 0u);
    uint32_t blocks = 0;  // the track of this layout
    {
        Layout layout(dir_ / "src");
        // A first burn to an image file finds out how many blocks this layout takes. The
        // free-block cases below are built from that number, so they stay on the limit if the
        // sources change size.
        Burn b;
        b.imageFile = (dir_ / "probe.qzd").string();
        ASSERT_EQ(burn(imageIndex_, layout, b), 0u);
        for (const StatusCall& c : StatusLog::instance().calls)
            if (c.code == 4) blocks = c.value2 - 150;
        // The session log test expects "Total Blocks: 300" for the same sources. With 150 blocks
        // of pregap included, value2 is then 450, and 450 - 150 gives 300.
        ASSERT_GE(blocks, 300u);
    }
    struct Case {
        const char* what;
        // Runs after the layout has been built and before the burn, so a case that touches the
        // folder makes the disk differ from what the nodes recorded.
        std::function<void(Layout&, Burn&)> change;
        uint32_t result;
        bool writes;  // CreateCD is reached
    };
    // The free-block pair fixes the limit as inclusive: a 300-block track fits 300 free blocks and
    // gets 1018 with 299. The writes column separates refusals made before recording from failures
    // met while the sources are read, which is after CreateCD.
    const Case cases[] = {
        {"recorder index beyond the list", [](Layout&, Burn&) {}, 17, false},
        {"exactly the free blocks", [&](Layout&, Burn& b) { b.freeBlocks = blocks; }, 0, true},
        {"one block too many", [&](Layout&, Burn& b) { b.freeBlocks = blocks - 1; }, 1018, false},
        {"data mode 3", [](Layout&, Burn& b) { b.mode = 3; }, 402, false},
        {"a source grown after the check",
         [&](Layout&, Burn&) { WriteFile(dir_ / "src" / "over.bin", std::string(2050, 'o')); }, 10, true},
        {"a source gone", [&](Layout&, Burn&) { fs::remove(dir_ / "src" / "exact.bin"); }, 9, true},
        {"a name Joliet cannot carry",
         [](Layout& l, Burn&) { l.find("exact.bin")->SetFileName(std::string(65, 'j')); }, 413, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Earlier cases grow over.bin and delete exact.bin, so the sources are written again. The
        // blank disc is renewed as well, because a successful burn leaves the disc in state 2.
        WriteSources(dir_ / "src");
        ASSERT_EQ(virtual_->InsertBlank(ferrowex::Medium::CdR, 359849), 0u);
        Layout layout(dir_ / "src");
        Burn b;
        c.change(layout, b);
        DriveTestControl::instance().reset();
        DriveTestControl::instance().setJournal(true);
        // The case is recognised by the start of its text, so rewording "recorder index beyond the
        // list" would send it to the virtual recorder instead of to index 5.
        const int index = std::string(c.what).starts_with("recorder") ? 5 : virtualIndex_;
        EXPECT_EQ(burn(index, layout, b), c.result);
        const auto calls = writingCalls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "CreateCD"), c.writes ? 1 : 0);
        // This holds for refusals before CreateCD as well: data mode 3 starts no recording and
        // still ends in StopCD and CloseCD. A bad index selects no recorder, hence the empty
        // journal expected below.
        if (c.result && index == virtualIndex_) {
            // Every failure ends the recording: StopCD, then CloseCD.
            ASSERT_GE(calls.size(), 2u);
            EXPECT_EQ(calls[calls.size() - 2], "StopCD");
            EXPECT_EQ(calls.back(), "CloseCD");
        }
        if (index != virtualIndex_) {
            EXPECT_TRUE(calls.empty());
        }
        uint16_t state = 0;
        int rewritable = 0;
        ASSERT_EQ(recorder()->GetDiscStatus(&state, &rewritable), 0u);
        EXPECT_EQ(state, c.result ? 1 : 2) << "the disc is blank after a failure";
    }
}

TEST_F(DataWriter, AStopFromTheStatusProcedureOrTheRecorderEndsTheRecording) {
    WriteSources(dir_ / "src");
    ASSERT_EQ(init(), 0u);
    struct Case {
        const char* what;
        // Called after the resets in the loop, since the stop and the injected errors live in the
        // very objects that are reset there.
        std::function<void()> arm;
        uint32_t result;
    };
    const Case cases[] = {
        {"201 to the second status 4",
         [] {
             StatusLog::instance().stopAtCode = 4;
             StatusLog::instance().stopAtCall = 2;
         },
         201},
        {"a write error of the recorder",
         [] { ferrowex::RecorderTestControl::instance().failAtBlock("", 200, 1014); }, 1014},
        {"a failing CloseTrack", [] { DriveTestControl::instance().failNext("", "CloseTrack", 1003, 1); }, 1003},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(virtual_->InsertBlank(ferrowex::Medium::CdR, 359849), 0u);
        // Assigning a new log drops the recorded calls and also the stop set by the first case,
        // which would otherwise end the later burns with 201.
        StatusLog::instance() = StatusLog{};
        DriveTestControl::instance().reset();
        ferrowex::RecorderTestControl::instance().reset();
        DriveTestControl::instance().setJournal(true);
        c.arm();
        Layout layout(dir_ / "src");
        EXPECT_EQ(burn(virtualIndex_, layout, {}), c.result);
        const auto calls = writingCalls();
        // Guards the iterator arithmetic below: end() - 4 is valid only with four or more entries.
        ASSERT_GE(calls.size(), 4u);
        // The track and the session are still closed, then the recording
        // is stopped and ended.
        EXPECT_EQ(std::vector<std::string>(calls.end() - 4, calls.end()),
                  (std::vector<std::string>{"CloseTrack", "CloseSession", "StopCD", "CloseCD"}));
        uint16_t state = 0;
        int rewritable = 0;
        ASSERT_EQ(recorder()->GetDiscStatus(&state, &rewritable), 0u);
        // State 1 is the one the burn results test calls blank. The abandoned recording leaves it
        // unchanged even though CloseTrack and CloseSession were called.
        EXPECT_EQ(state, 1);
    }
}

TEST_F(DataWriter, CallOrderAndStatusCodes) {
    WriteSources(dir_ / "src");
    ASSERT_EQ(init(), 0u);
    struct Case {
        bool image;
        int method;
        // The call expected between CreateTrack and WriteCD. With method 0, or with the image
        // recorder, the pregap is counted through AddCurWrittenBlks; with methods 3 and 4 on the
        // virtual recorder it is written out as empty sectors.
        const char* pregap;
    };
    for (const Case c : {Case{false, 0, "AddCurWrittenBlks"}, Case{false, 3, "WriteCDEmptySectors"},
                         Case{false, 4, "WriteCDEmptySectors"}, Case{true, 3, "AddCurWrittenBlks"}}) {
        SCOPED_TRACE(std::to_string(c.image) + " method " + std::to_string(c.method));
        ASSERT_EQ(virtual_->InsertBlank(ferrowex::Medium::CdR, 359849), 0u);
        StatusLog::instance() = StatusLog{};
        DriveTestControl::instance().reset();
        DriveTestControl::instance().setJournal(true);
        Layout layout(dir_ / "src");
        Burn b;
        b.method = c.method;
        // Set for the virtual recorder too, where it must have no effect: SetCDImageFileName is
        // expected just for the image recorder, ahead of CreateCD.
        b.imageFile = (dir_ / "out.qzd").string();
        ASSERT_EQ(burn(c.image ? imageIndex_ : virtualIndex_, layout, b), 0u);
        std::vector<std::string> expected = {"CreateCD",  "CreateSession", "CreateTrack", c.pregap,
                                             "WriteCD",   "CloseTrack",    "CloseSession", "CloseCD"};
        if (c.image) expected.insert(expected.begin(), "SetCDImageFileName");
        EXPECT_EQ(writingCalls(), expected);

        // 1, then 2, then 4 before each run; the recorder's own codes between.
        const auto& calls = StatusLog::instance().calls;
        ASSERT_GE(calls.size(), 3u);
        EXPECT_EQ(calls[0].code, 1);
        EXPECT_EQ(calls[1].code, 2);
        std::vector<const StatusCall*> fours;
        for (const StatusCall& s : calls)
            if (s.code == 4) fours.push_back(&s);
        ASSERT_GE(fours.size(), 2u);
        EXPECT_EQ(fours.front()->item, nullptr);  // the descriptors come first
        // Counting starts behind the 150 pregap blocks, whether these were written or merely
        // counted, so the first code 4 reports 150 in all four cases.
        EXPECT_EQ(fours.front()->value1, 150u);
        bool namedBig = false;
        uint32_t previous = 0;
        for (const StatusCall* s : fours) {
            // The count has to grow strictly from one code 4 to the next. A repeated value would
            // mean a run that was reported without any blocks written in between.
            EXPECT_GT(s->value1, previous);
            previous = s->value1;
            // Compares addresses: the status procedure receives the caller's own node, not a copy
            // of it.
            namedBig |= s->item == layout.find("big.dat");
        }
        EXPECT_TRUE(namedBig);
        // The recorder's write codes carry the same count.
        EXPECT_NE(std::find_if(calls.begin(), calls.end(), [](const StatusCall& s) { return s.code == 5; }),
                  calls.end());
    }
}

// A wave file of `bytes` bytes of sound.
void WriteWave(const fs::path& path, uint32_t bytes) {
    // A 44-byte header followed by silence, as the string is filled with zeros. The format is
    // 16-bit stereo PCM: 2 channels of 2 bytes make 4 bytes a frame, and 44,100 frames make
    // 176,400 bytes a second. The RIFF size leaves out its own first 8 bytes, hence 36 + bytes:
    // 635,040 bytes of sound give 635,076.
    std::string w(44 + bytes, '\0');
    auto* p = reinterpret_cast<uint8_t*>(w.data());
    std::memcpy(p, "RIFF", 4);
    platform::bytes::PutLe32(p + 4, 36 + bytes);
    std::memcpy(p + 8, "WAVEfmt ", 8);
    platform::bytes::PutLe32(p + 16, 16);
    platform::bytes::PutLe16(p + 20, 1);
    platform::bytes::PutLe16(p + 22, 2);
    platform::bytes::PutLe32(p + 24, 44100);
    platform::bytes::PutLe32(p + 28, 176400);
    platform::bytes::PutLe16(p + 32, 4);
    platform::bytes::PutLe16(p + 34, 16);
    std::memcpy(p + 36, "data", 4);
    platform::bytes::PutLe32(p + 40, bytes);
    WriteFile(path, w);
}

// One call of the progress procedure. The callback's untyped value is a node for codes 2 to 4 and
// a plain number for code 20, so it is unpacked into two fields.
struct Progress {
    uint16_t code;
    std::string name;  // codes 2 to 4
    uint32_t value;    // code 20: KB/s
    uint32_t done, total;
};
// Global because the progress procedure is a plain function without a context argument. SetUp
// clears the list, and tests that measure twice clear it in between.
std::vector<Progress> gProgress;
platform::ports::FakeClock* gClock = nullptr;
// The number of the call, counted from 1, that answers 201 to cancel. Zero lets the measurement
// run to its end.
int gCancelAt = 0;
// The call is recorded before the answer is chosen, so a cancelling call is itself in gProgress
// and the list then has exactly gCancelAt entries. The clock moves one second after a code 20 has
// been recorded, so the first rate of a measurement is reported with no time elapsed.
uint32_t Measured(uint16_t code, void* value, uint32_t done, uint32_t total) {
    Progress p{code, "", 0, done, total};
    if (code >= 2 && code <= 4 && value) p.name = static_cast<CFileNode*>(value)->GetFileName();
    if (code == 20) p.value = uint32_t(reinterpret_cast<uintptr_t>(value));
    gProgress.push_back(p);
    if (code == 20) gClock->advance(std::chrono::seconds(1));
    return gCancelAt && int(gProgress.size()) == gCancelAt ? 201 : 0;
}
// Passed where the entry takes a procedure that asks for a disc. Being called fails the test, and
// the 201 keeps the measurement from waiting for a disc that will not come.
uint32_t NoDisc() {
    ADD_FAILURE() << "the measurement asked for a disc";
    return 201;
}

class Measurement : public WriterFixture {
  protected:
    void SetUp() override {
        WriterFixture::SetUp();
        gProgress.clear();
        gClock = &clock_;
        gCancelAt = 0;
        // The data part and the audio library keep separate clocks. Both must be the fake one, or
        // audio rates would depend on the speed of the machine.
        SetMeasurementClock(&clock_);
        Sonwick_SetMeasurementClock(&clock_);
        fs::create_directories(dir_ / "src" / "sub");
        WriteFile(dir_ / "src" / "a.bin", std::string(1000000, 'a'));
        WriteFile(dir_ / "src" / "b.txt", std::string(10, 'b'));
        WriteFile(dir_ / "src" / "sub" / "c.bin", std::string(200000, 'c'));
        WriteFile(dir_ / "src" / "old.bin", std::string(50000, 'o'));
        WriteFile(dir_ / "src" / "empty", "");
        layout_ = std::make_unique<Layout>(dir_ / "src");
        // A file already on the disc needs no reading. Neither old.bin nor the empty file appears
        // in the expected progress, and neither adds to its totals.
        layout_->find("old.bin")->SetWrittenInCD(1);
        // The ordered list puts c.bin first.
        CFileNode* c = layout_->find("c.bin");
        // Moves c.bin to the front of the ordered list while the tree stays as it was, so the
        // tests can tell which of the two sets the reading order.
        layout_->order.RemoveAt(layout_->order.Find(c));
        layout_->order.AddHead(c);
        // Buffers of 31 whole blocks (63,488 bytes used).
        buffers_.assign(2, std::vector<char>(27 * 2352));
        ASSERT_EQ(CDWriter_DataCDInit(nullptr, 0, 0, nullptr, nullptr, buffers_[0].data(),
                                      buffers_[1].data(), 27 * 2352),
                  0u);
    }
    // The clocks are taken away before the base fixture is torn down, so neither library keeps a
    // pointer to a clock that is about to go. The audio nodes were allocated with new and are
    // freed here.
    void TearDown() override {
        tone_.RemoveFreeAll();
        SetMeasurementClock(nullptr);
        Sonwick_SetMeasurementClock(nullptr);
        WriterFixture::TearDown();
    }
    uint32_t measure(int percentage, uint32_t* speed, int mixed = 0, CAudioNodeList* audio = nullptr) {
        return CDWriter_DataCDSourceSpeedMeasurement(
            0, virtualIndex_, 0, 8, 0, 0, 1, 0, layout_->root.get(), &layout_->order,
            (dir_ / "tmp").c_str(), &NoDisc, 0, "", 1, 1, 0, 359849, "", mixed, audio, &Measured,
            percentage, speed);
    }
    // An audio list of a wave of ten 27-sector pieces.
    void SetUpTone() {
        // 27 sectors of 2,352 bytes fill one buffer of 63,504 bytes exactly, so the wave is ten
        // buffers long and 10 % of it is one read.
        WriteWave(dir_ / "tone.wav", 10 * 27 * 2352);
        WIN32_FIND_DATAA entry;
        ASSERT_TRUE(Sonwick_FindFileData((dir_ / "tone.wav").c_str(), &entry));
        tone_.AddTail(new CAudioNode(&entry, 0, (dir_ / "tone.wav").c_str(), audiotype::Wave));
    }
    std::unique_ptr<Layout> layout_;
    CAudioNodeList tone_;
};

TEST_F(Measurement, ReadsTheShareOfEachFileInListOrder) {
    DriveTestControl::instance().setJournal(true);
    uint32_t speed = 7;
    ASSERT_EQ(measure(10, &speed), 0u);
    // c.bin: 10 % is 20,000 bytes, one piece of 31 blocks; a.bin: 100,000
    // bytes, two pieces; b.txt: its 10 bytes, one block. Each progress call
    // takes a second: KB/s = bytes / 1,024 / whole seconds (at least 1).
    std::vector<std::string> got;
    for (const Progress& p : gProgress)
        got.push_back(std::to_string(p.code) + " " + p.name + " " + std::to_string(p.value) + " " +
                      std::to_string(p.done) + "/" + std::to_string(p.total));
    // Whole pieces count, not the share asked for: 63,488 bytes are 62 KB, and no elapsed time
    // counts as one second. Then come 124 KB in one second and 186 KB in two, which is 93. After
    // b.txt three seconds have passed, and little more than 186 KB gives 62.
    EXPECT_EQ(got, (std::vector<std::string>{"1  0 0/0", "2 c.bin 0 0/94", "20  62 31/94", "2 a.bin 0 31/94",
                                             "20  124 62/94", "20  93 93/94", "2 b.txt 0 93/94",
                                             "20  62 94/94"}));
    // The result equals the last rate reported. It is taken before that report's own clock step,
    // as a fourth second would have brought it below 62.
    EXPECT_EQ(speed, 62u);
    EXPECT_TRUE(writingCalls().empty());
}

TEST_F(Measurement, PercentageZeroStillReadsOnePieceOfEach) {
    uint32_t speed = 0;
    ASSERT_EQ(measure(0, &speed), 0u);
    std::vector<uint32_t> done;
    for (const Progress& p : gProgress)
        if (p.code == 20) done.push_back(p.done);
    // One piece from each file: 31 blocks of c.bin, 31 of a.bin, and the single block that b.txt
    // has. At 10 % a.bin gave two pieces.
    EXPECT_EQ(done, (std::vector<uint32_t>{31, 62, 63}));
}

TEST_F(Measurement, ACancelEndsIt) {
    gCancelAt = 3;  // the first code 20
    uint32_t speed = 0;
    EXPECT_EQ(measure(10, &speed), 201u);
    EXPECT_EQ(gProgress.size(), 3u);
}

TEST_F(Measurement, AMixedLayoutTakesTheLowerOfTheDataAndAudioRates) {
    // Audio: 10 % of a wave of ten 27-sector pieces is one piece: 27
    // sectors of 2 KB in one second, 54 KB/s, below the data's 62.
    SetUpTone();
    CAudioNodeList& audio = tone_;
    uint32_t speed = 0;
    ASSERT_EQ(measure(10, &speed, 1, &audio), 0u);
    EXPECT_EQ(speed, 54u);
    const Progress& last = gProgress.back();
    EXPECT_EQ(last.code, 20);
    EXPECT_EQ(last.value, 54u);
    EXPECT_EQ(last.done, 27u);

    // Without the flag the audio list is not read.
    gProgress.clear();
    // The clock has moved on during the first measurement and is not set back. The rate is still
    // 62, because time counts from the start of each measurement.
    ASSERT_EQ(measure(10, &speed, 0, &audio), 0u);
    EXPECT_EQ(speed, 62u);
}

TEST_F(Measurement, CDExtraTakesTheLowerRateAndSkipsDiscTracksInTheRecorder) {
    SetUpTone();
    CAudioNodeList& audio = tone_;
    auto* track = new CAudioNode("Track 1", "", 0, 1, 0, 0, 320, 0, audiotype::CdaTrack);
    // R: is the drive letter of the virtual recorder being measured. The track would have to be
    // read from the drive that is to write the disc, so it is left out.
    track->m_sourceFileName = "R:\\Track01.cda";
    audio.AddTail(track);
    auto measureExtra = [&](uint32_t* speed) {
        return CDWriter_CDExtraSourceSpeedMeasurement(0, virtualIndex_, 4, 8, 0, 0, 2, 0, 1, 9, "", "", "", "",
                                                      "", &audio, layout_->root.get(), &layout_->order,
                                                      (dir_ / "tmp").c_str(), 1, 1, 0, 359849, "", &Measured, 10,
                                                      speed);
    };
    uint32_t speed = 0;
    EXPECT_EQ(measureExtra(&speed), 412u);  // the data writer's Init is not CD Extra's
    ASSERT_EQ(CDWriter_CDExtraInit(nullptr, 0, 0, nullptr, nullptr, buffers_[0].data(), buffers_[1].data(),
                                   27 * 2352),
              0u);
    DriveTestControl::instance().setJournal(true);
    gProgress.clear();
    ASSERT_EQ(measureExtra(&speed), 0u);
    EXPECT_EQ(speed, 54u);
    EXPECT_TRUE(writingCalls().empty());
    EXPECT_EQ(CDWriter_CDExtraSourceSpeedMeasurement(0, 7, 4, 8, 0, 0, 2, 0, 1, 9, "", "", "", "", "", &audio,
                                                     layout_->root.get(), &layout_->order, "", 1, 1, 0, 359849,
                                                     "", &Measured, 10, &speed),
              17u);
}

TEST_F(Measurement, CDExtraResults) {
    // 412 before CD Extra's own Init, 17 for a bad recorder index, 201 when
    // the procedure cancels in the data part or in the audio part. The
    // free blocks are the burn's to check: a layout larger than the disc is
    // measured all the same.
    SetUpTone();
    CAudioNodeList& audio = tone_;
    struct Case {
        const char* what;
        bool init;
        int index;  // -1: the virtual recorder
        uint32_t freeBlocks;
        int cancelAt;
        uint32_t result;
    };
    // The data part makes eight progress calls: one code 1, three code 2 and four code 20. Call 3
    // is therefore its first rate, and call 9 is the first call of the audio part. Adding a file
    // to SetUp would shift both numbers.
    const Case cases[] = {
        {"before Init", false, -1, 359849, 0, 412},
        {"recorder index beyond the list", true, 7, 359849, 0, 17},
        {"more blocks than the free blocks", true, -1, 10, 0, 0},
        {"201 in the data part", true, -1, 359849, 3, 201},
        {"201 in the audio part", true, -1, 359849, 9, 201},  // the audio rate's report
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CDWriter_DataCDDeinit();
        ASSERT_EQ(CDWriter_DataCDInit(nullptr, 0, 0, nullptr, nullptr, buffers_[0].data(), buffers_[1].data(),
                                      27 * 2352),
                  0u);
        // The case without this Init comes first in the table, so no earlier case of this test has
        // run it.
        if (c.init) {
            ASSERT_EQ(CDWriter_CDExtraInit(nullptr, 0, 0, nullptr, nullptr, buffers_[0].data(), buffers_[1].data(),
                                           27 * 2352),
                      0u);
        }
        DriveTestControl::instance().reset();
        DriveTestControl::instance().setJournal(true);
        gProgress.clear();
        gCancelAt = c.cancelAt;
        uint32_t speed = 0;
        EXPECT_EQ(CDWriter_CDExtraSourceSpeedMeasurement(
                      0, c.index < 0 ? virtualIndex_ : c.index, 4, 8, 0, 0, 2, 0, 1, 9, "", "", "", "", "", &audio,
                      layout_->root.get(), &layout_->order, (dir_ / "tmp").c_str(), 1, 1, 0, c.freeBlocks, "",
                      &Measured, 10, &speed),
                  c.result);
        if (c.cancelAt) {
            EXPECT_EQ(int(gProgress.size()), c.cancelAt) << "nothing is read after the cancel";
        }
        if (c.result == 0) {
            EXPECT_EQ(speed, 54u);
        }
        EXPECT_TRUE(writingCalls().empty());
    }
}

TEST_F(Measurement, CustomReadsTheShareOfEachTrackFile) {
    // The list frees its nodes in its destructor, which also runs when a failing ASSERT leaves the
    // test early.
    struct OwnedList : CFileNodeList {
        ~OwnedList() override { RemoveFreeAll(); }
    } tracks;
    for (const char* name : {"a.bin", "sub/c.bin"}) {
        WIN32_FIND_DATAA e;
        ASSERT_TRUE(platform::findfile::FillFindData((dir_ / "src" / name).c_str(), &e));
        tracks.AddTail(new CTrackNode(&e, 0, (dir_ / "src" / name).c_str()));
    }
    ASSERT_EQ(CDWriter_CustomCDInit(0, nullptr, nullptr, buffers_[0].data(), buffers_[1].data(), 27 * 2352), 0u);
    DriveTestControl::instance().setJournal(true);
    gProgress.clear();
    uint32_t speed = 0;
    ASSERT_EQ(CDWriter_CustomCDSourceSpeedMeasurement(0, virtualIndex_, 3, 8, 0, 1, 1, &tracks, "", 1, 1, 0, 359849,
                                                      "", &Measured, 10, &speed),
              0u);
    // a.bin: 10 % is 100,000 bytes, two pieces of 31 blocks; c.bin: 20,000
    // bytes, one piece: 190,464 bytes, 186 KB in the two seconds the clock
    // shows at the end.
    std::vector<std::string> got;
    for (const Progress& p : gProgress)
        got.push_back(std::to_string(p.code) + " " + p.name + " " + std::to_string(p.done) + "/" +
                      std::to_string(p.total));
    EXPECT_EQ(got, (std::vector<std::string>{"1  0/0", "2 a.bin 0/93", "20  31/93", "20  62/93", "2 c.bin 62/93",
                                             "20  93/93"}));
    EXPECT_EQ(speed, 93u);
    EXPECT_TRUE(writingCalls().empty());
}

TEST_F(Measurement, AMixedLayoutSkipsDiscTracksInTheMeasuredRecorder) {
    // A track of the disc in the recorder itself cannot be read while it
    // is written: skipped, though the audio library never saw a recorder.
    struct OwnedList : CAudioNodeList {
        ~OwnedList() override { RemoveFreeAll(); }
    } audio;
    auto* track = new CAudioNode("Track 1", "", 0, 1, 0, 0, 320, 0, audiotype::CdaTrack);
    track->m_sourceFileName = "R:\\Track01.cda";
    audio.AddTail(track);
    uint32_t speed = 0;
    ASSERT_EQ(measure(10, &speed, 1, &audio), 0u);
    // A list with nothing readable in it yields no audio rate at all. Had it counted as a rate of
    // 0, the lower of the two would have been 0 instead of 62.
    EXPECT_EQ(speed, 62u);
}

TEST_F(DataWriter, SessionLog) {
    WriteSources(dir_ / "src");
    platform::ports::FakeClock logClock(std::chrono::system_clock::from_time_t(1700000000));
    brindle::SetClock(&logClock);
    const fs::path log = dir_ / "session.log";
    ASSERT_EQ(init(log.c_str()), 0u);
    Layout layout(dir_ / "src");
    Burn disc;
    disc.method = 3;
    disc.closeDisc = 1;
    ASSERT_EQ(burn(virtualIndex_, layout, disc), 0u);
    Burn image;
    image.format = 1;
    image.mode = 2;
    image.imageFile = "/x/disc.qzd";
    // The folder /x is expected not to exist, and the burn ends with 9. Its layout and recorder
    // sections are in the log all the same, so they are written before the recording fails.
    ASSERT_EQ(burn(imageIndex_, layout, image), 9u);
    CDWriter_DataCDDeinit();
    // The logging library is given its own clock back before logClock goes out of scope.
    brindle::SetClock(nullptr);
    std::string text = ReadFile(log);
    // The header line's date depends on the local zone.
    const size_t firstLine = text.find("\r\n", 2);
    EXPECT_EQ(text.substr(0, 20), "\r\nWriter Test 1.0 - ");
    // The search began at 2 to pass the line break the log opens with. Erasing up to the next one
    // keeps that break, which is the first "\r\n" of the expected text.
    text.erase(0, firstLine);
    EXPECT_EQ(text,
              "\r\n"
              "\r\nCD Layout: Data CD\r\n"
              "Disc Format: CD-ROM (Mode 1)\r\n"
              "File Name Format: Joliet\r\n"
              "Total Blocks: 300\r\n"
              "\r\nCD-Recorder: Virtual Writer (R:)\r\n"
              "Firmware Version: 1.0\r\n"
              "Disc Media: CD-R\r\n"
              "Free Disc Blocks: 359849\r\n"
              "Test: No\r\n"
              "Write Speed: 8x\r\n"
              "Write Method: Disc-At-Once\r\n"
              "Close Disc: Yes\r\n"
              "\r\nCD Layout: Data CD\r\n"
              "Disc Format: CD-ROM XA (Mode 2)\r\n"
              "File Name Format: MS-DOS\r\n"
              "Total Blocks: 300\r\n"
              "\r\nCD-Recorder: CD Image Writer\r\n"
              "CD Image File: /x/disc.qzd\r\n");
}

TEST_F(DataWriter, SourcesOnOtherDrivesAreCopiedOnlyWhenAsked) {
    // Adds a drive S: whose folder is media, so sources below media lie on another drive than the
    // rest of the test folder.
    startDrives("", "[Other]\nKind=VirtualRecorder\nHolds=disc2\nLetter=S\nFolder=media\n");
    WriteSources(dir_ / "media" / "src");
    for (int flag : {0, 1}) {
        SCOPED_TRACE(flag);
        ASSERT_EQ(virtual_->InsertBlank(ferrowex::Medium::CdR, 359849), 0u);
        ASSERT_EQ(init(nullptr, flag), 0u);
        StatusLog::instance() = StatusLog{};
        Layout layout(dir_ / "media" / "src");
        ASSERT_EQ(burn(virtualIndex_, layout, {}), 0u);
        const auto codes = StatusLog::instance().codes();
        // Code 21 must appear when the flag is 1 and be absent when it is 0. The burn succeeds
        // either way, so the codes are what tells the two apart.
        EXPECT_EQ(std::count(codes.begin(), codes.end(), 21) > 0, flag == 1);
        // Copies made for the burn are removed by its end; with the flag at 0 the folder was not
        // filled in the first place.
        EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
    }
}

TEST_F(DataWriter, AnIsoFileThatCannotBeWrittenGives11) {
    WriteSources(dir_ / "src");
    ASSERT_EQ(init(), 0u);
    Layout layout(dir_ / "src");
    const fs::path iso = dir_ / "no such folder" / "a.iso";
    EXPECT_EQ(CDWriter_DataCDImageFileCreateProcess(iso.c_str(), 0, layout.root.get(), &layout.order, "",
                                                    nullptr, nullptr, 0, ""),
              11u);
    // The layout still holds the node of over.bin, so its loss shows up while the image is made.
    // The result is 9, the same as for a source lost during a burn, and the partial image is not
    // left behind.
    fs::remove(dir_ / "src" / "over.bin");
    EXPECT_EQ(CDWriter_DataCDImageFileCreateProcess((dir_ / "b.iso").c_str(), 0, layout.root.get(),
                                                    &layout.order, "", nullptr, nullptr, 0, ""),
              9u);
    EXPECT_FALSE(fs::exists(dir_ / "b.iso"));
}

TEST_F(DataWriter, VolumeSlotsRefuseLongTexts) {
    _CDVolumeInfo v;
    EXPECT_EQ(v.Set(_CDVolumeInfo::kVolumeId, std::string(32, 'V')), 0u);
    EXPECT_EQ(v.Get(_CDVolumeInfo::kVolumeId), std::string(32, 'V'));
    // The slot starts at byte 33, so 32 characters fill bytes 33 to 64 and byte 65 is the
    // terminator. A 33rd character would overwrite it, which is why the longer text below is
    // refused, leaving the old one in place.
    EXPECT_EQ(v.bytes[33 + 32], 0);
    EXPECT_EQ(v.Set(_CDVolumeInfo::kVolumeId, std::string(33, 'W')), 413u);
    EXPECT_EQ(v.Get(_CDVolumeInfo::kVolumeId), std::string(32, 'V'));
    // A shorter text replaces the longer one completely; none of the 32 earlier characters may
    // show behind it.
    EXPECT_EQ(v.Set(_CDVolumeInfo::kVolumeId, "SHORT"), 0u);
    EXPECT_EQ(v.Get(_CDVolumeInfo::kVolumeId), "SHORT");
}

}  // namespace
}  // namespace quillanex::testing
