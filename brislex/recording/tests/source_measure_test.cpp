// The measurement window's reading routines: a source disc on a virtual
// reader holding a data-and-audio BIN/CUE, and the audio-extraction test on
// a scripted drive whose reads differ by speed. The rate comes only from
// the injected clock.
#include <gtest/gtest.h>

#include <set>

#include "brislex/document/string_table.h"
#include "brislex/recording/copy_writers.h"
#include "brislex/recording/source_speed.h"
#include "brislex/recording/tests/progress_fixture.h"
#include "disclibs/discimage/tests/disc_builder.h"
#include "disclibs/discimage/tests/image_test_support.h"

namespace brislex::testing {
namespace {

using ferrow::DriveTestControl;

// The event pump moves the clock on by `tick` each time.
class TickingUi : public FakeUiHost {
  public:
    explicit TickingUi(platform::ports::FakeClock& clock) : clock_(clock) {}
    void runPendingEvents() override {
        FakeUiHost::runPendingEvents();
        // Time moves only after the base class has pumped, and by the same step on each call, so a
        // test can turn a number of pumps into elapsed seconds.
        clock_.advance(tick);
    }
    // Zero keeps the clock still while a routine pumps; a test that wants the pumps to take time
    // sets this before it creates the window.
    std::chrono::milliseconds tick{0};

  private:
    platform::ports::FakeClock& clock_;
};

// Track 1 data (Mode 1, 2,352-byte blocks) 0-399, track 2 audio 400-999,
// track 3 audio 1000-1199.
constexpr uint32_t kDataLength = 400, kAudio1Length = 600, kAudio2Length = 200;

// Puts one mixed disc in the virtual reader for each test and checks a routine from two sides: the
// result it returns and the drive calls in the journal. The helpers below turn journal entries
// into sets of block numbers, so a wrong start, length or gap shows up as a difference between
// sets.
class MeasureRoutines : public ProgressFixture {
  protected:
    void SetUp() override {
        ProgressFixture::SetUp();
        const auto bin = dir_ / "mixed.bin";
        platform::testing::WriteFile(
            bin, std::string(size_t(kDataLength + kAudio1Length + kAudio2Length) * 2352, 'x'));
        const auto cue = dir_ / "mixed.cue";
        // The index times are minutes, seconds and frames at 75 frames a second: 00:05:25 is 5 *
        // 75 + 25 = block 400 and 00:13:25 is 13 * 75 + 25 = block 1000. They have to agree with
        // the length constants, which also give the size of the BIN file.
        platform::testing::WriteFile(cue,
                                     "FILE \"mixed.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 "
                                     "00:00:00\n  TRACK 02 AUDIO\n    INDEX 01 00:05:25\n  TRACK 03 "
                                     "AUDIO\n    INDEX 01 00:13:25\n");
        ASSERT_EQ(readerBackend().Insert(cue), 0u);
        int changed = 0;
        // The disc must be in the reader before this call, which fills the track table that the
        // tests hand to the routines.
        ASSERT_EQ(reader()->GetDiscSessionTrackInfo(&info, nullptr, nullptr, changed, 1), 0u);
        // Track indexes count from 0, so 1 is the first audio track. A mistake in the CUE times
        // stops the setup here instead of showing up as odd block sets later.
        ASSERT_EQ(info.TrackLength(1), kAudio1Length);
        // A copy of the ports in force with only the UI exchanged; the guard is kept in a member
        // so that the exchange lasts beyond SetUp.
        Ports p = CurrentPorts();
        p.ui = &ui;
        guard_ = std::make_unique<PortsGuard>(p);
        measurePorts.clock = &clock;
        measurePorts.sleeper = &sleeper;
        app().m_settings.MeasurePercentage = 25;
        app().m_settings.CDCopyIgnoreReadError = 0;
        DriveTestControl::instance().setJournal(true);
    }
    void TearDown() override {
        // The guard goes first, the reverse of the order in SetUp, while the base class's objects
        // that the ports refer to are still in place.
        guard_.reset();
        ProgressFixture::TearDown();
    }
    // Blocks read from the reader, by operation ("Read", "ReadCDDA"), with
    // the successful reads only.
    std::set<uint32_t> blocksRead(const std::string& operation) {
        std::set<uint32_t> out;
        for (const auto& e : DriveTestControl::instance().journal(operation)) {
            if (e.drive != reader()->Id() || e.result != 0) continue;
            uint32_t address = 0, count = 0;
            // The scan takes the first number as the address, skips the second argument up to its
            // comma and takes the third as the count. The skipped field is not counted, hence the
            // 2. With address 300 and count 16, blocks 300 to 315 enter the set.
            EXPECT_EQ(sscanf(e.arguments.c_str(), "%u, %*[^,], %u", &address, &count), 2)
                << e.arguments;
            // A set merges blocks that are read twice, so this shows which blocks were reached,
            // not how often.
            for (uint32_t b = address; b < address + count; ++b) out.insert(b);
        }
        return out;
    }
    // Half open: `to` itself is left out, and equal bounds give an empty set.
    static std::set<uint32_t> range(uint32_t from, uint32_t to) {
        std::set<uint32_t> out;
        for (uint32_t b = from; b < to; ++b) out.insert(b);
        return out;
    }
    static std::set<uint32_t> join(std::set<uint32_t> a, const std::set<uint32_t>& b) {
        a.insert(b.begin(), b.end());
        return a;
    }
    // Unlike blocksRead, this keeps failed calls and repetitions, in journal order, so that tests
    // can compare both the number and the sequence of calls.
    std::vector<std::string> calls(const std::string& operation) {
        std::vector<std::string> out;
        for (const auto& e : DriveTestControl::instance().journal(operation))
            if (e.drive == reader()->Id()) out.push_back(e.arguments);
        return out;
    }

    DISC_SESSION_TRACK_INFO info;
    // Built from the base class's clock, which exists before any member of this class does.
    TickingUi ui{clock};
    SourceSpeedPorts measurePorts;

  private:
    std::unique_ptr<PortsGuard> guard_;
};

TEST_F(MeasureRoutines, WhichBlocksOfTheSourceDiscAreRead) {
    struct Case {
        const char* name;
        bool allTracks, wholeTracks, measuring;
        std::set<uint32_t> data, audio;
    };
    // At 25 % the tracks give 100, 150 and 50 blocks. With allTracks the part lies at each track's
    // end, for example 400 + 600 - 150 = 850 to 999. Without it, the first data and first audio
    // track are read from their start and the last track at its end. Checking ignores the
    // percentage; as no track here has more than 1,000 blocks, each is read whole.
    const Case cases[] = {
        {"all tracks, each one's last quarter", true, false, true, range(300, 400),
         join(range(850, 1000), range(1150, 1200))},
        {"whole tracks", true, true, true, range(0, 400), range(400, 1200)},
        {"first data, first audio and the last track", false, false, true, range(0, 100),
         join(range(400, 550), range(1150, 1200))},
        {"checking reads the last 1,000 blocks at most", true, false, false, range(0, 400),
         join(range(400, 1000), range(1000, 1200))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The journal would otherwise pile up over the cases, and the block sets and the lock
        // counts below would include the earlier runs. It is switched on again after the reset.
        DriveTestControl::instance().reset();
        DriveTestControl::instance().setJournal(true);
        CDlgSourceSpeedMeasure w(app(), measurePorts);
        ASSERT_TRUE(w.Create());
        uint32_t kbs = 0;
        EXPECT_EQ(w.MeasureSourceDisc(reader(), &info, c.allTracks, c.wholeTracks, c.measuring,
                                      &kbs),
                  0u);
        EXPECT_EQ(blocksRead("Read"), c.data);
        EXPECT_EQ(blocksRead("ReadCDDA"), c.audio);
        // The clock stands still: one second.
        EXPECT_EQ(kbs, (c.data.size() + c.audio.size()) * 2352 / 1024);
        FakeDialogView& v = *desktop.dialogs.modelessView(w);
        EXPECT_EQ(v.isVisible(IDC_MEASURE_SPEED), c.measuring);
        EXPECT_EQ(v.caption(), c.measuring ? "" : "Checking Source CD");
        // One lock and one unlock for the whole run, not one pair for each track.
        EXPECT_EQ(calls("LockUnit").size(), 1u);
        EXPECT_EQ(calls("UnlockUnit").size(), 1u);
    }
}

TEST_F(MeasureRoutines, TheRateAndTheTexts) {
    // Each pump is one second: the window pumps before the start, and
    // then once per update: per track its 0 %, one per chunk and its
    // 100 % (track 1: 7 chunks, track 2: 10, track 3: 4), 27 seconds.
    ui.tick = std::chrono::seconds(1);
    CDlgSourceSpeedMeasure w(app(), measurePorts);
    ASSERT_TRUE(w.Create());
    FakeDialogView& v = *desktop.dialogs.modelessView(w);
    uint32_t kbs = 0;
    EXPECT_EQ(w.MeasureSourceDisc(reader(), &info, true, false, true, &kbs), 0u);
    // The expression is cut to whole numbers from left to right: 300 * 2352 / 1024 is 689, and 689
    // / 27 is 25. One pump more or less within the measured time would change the divisor.
    EXPECT_EQ(kbs, 300u * 2352 / 1024 / 27);
    EXPECT_EQ(v.text(IDC_MEASURE_TEXT), "Reading track 3 of 3...");
    // The window's last text must come from the same rate that the caller gets back, not from an
    // earlier update.
    EXPECT_EQ(v.text(IDC_MEASURE_SPEED), SourceSpeedText(kbs));
    EXPECT_EQ(v.text(IDC_MEASURE_PERCENT), "100%");
}

TEST_F(MeasureRoutines, AudioTracksReadAtTheExtractionSpeed) {
    reader()->m_DriveInfo.setU8(DRIVE_INFO::kAudioReadSpeed, 8);
    CDlgSourceSpeedMeasure w(app(), measurePorts);
    uint32_t kbs = 0;
    EXPECT_EQ(w.MeasureSourceDisc(reader(), &info, true, false, true, &kbs), 0u);
    // The data track sets no speed. The two audio tracks each ask for 8, and 255 is the last call,
    // so the drive does not stay at the extraction speed.
    EXPECT_EQ(calls("SetReadSpeed"), (std::vector<std::string>{"8", "8", "255"}));
    const auto sizes = calls("SetBlockSize");
    // One call for each track in disc order: the block length is 2,352 throughout, and the second
    // argument is 1 for the data track and 0 for audio.
    EXPECT_EQ(sizes, (std::vector<std::string>{"2352, 1", "2352, 0", "2352, 0"}));
    // The expectations above do not leave the test when they fail, so this line is reached either
    // way.
    reader()->m_DriveInfo.setU8(DRIVE_INFO::kAudioReadSpeed, 0);
}

TEST_F(MeasureRoutines, ReadErrors) {
    struct Case {
        const char* name;
        uint32_t failAt;
        uint32_t ignore;
        uint32_t result;
        std::set<uint32_t> data;
    };
    // The quarter starts at 300 and goes in chunks of 16. The seventh chunk is 396 to 399; when
    // 398 fails, 396 and 397 are still read and the run succeeds. A fault at 350 hits the chunk
    // 348 to 363: the run ends after 347, or, with errors ignored, the whole chunk is dropped and
    // reading resumes at 364.
    const Case cases[] = {
        {"the last two blocks of a track are left out", 398, 0, 0, range(300, 398)},
        {"an error in the middle ends the routine", 350, 0, 1016, range(300, 348)},
        {"unless read errors are ignored", 350, 1, 0, join(range(300, 348), range(364, 400))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DriveTestControl::instance().reset();
        DriveTestControl::instance().setJournal(true);
        app().m_settings.CDCopyIgnoreReadError = c.ignore;
        // Without this the fault of the previous case would stay in force beside the new one.
        readerBackend().ClearFaults();
        readerBackend().FailReadAt(c.failAt);
        CDlgSourceSpeedMeasure w(app(), measurePorts);
        uint32_t kbs = 0;
        EXPECT_EQ(w.MeasureSourceDisc(reader(), &info, true, false, true, &kbs), c.result);
        EXPECT_EQ(blocksRead("Read"), c.data);
        // The unlock has to happen on the failing path as well as on the two successful ones.
        EXPECT_EQ(calls("UnlockUnit").size(), 1u);
    }
    readerBackend().ClearFaults();
}

TEST_F(MeasureRoutines, ASourceNeverReady) {
    readerBackend().NotReadyFor(10);
    const auto before = clock.now();
    CDlgSourceSpeedMeasure w(app(), measurePorts);
    uint32_t kbs = 0;
    EXPECT_EQ(w.MeasureSourceDisc(reader(), &info, true, false, true, &kbs), kNeverReady);
    // Ten tries fill the one second checked below. The UI's tick is zero here, so that second
    // comes from the waits between tries and not from pumping.
    EXPECT_EQ(calls("TestUnitReady").size(), 10u);
    // The routine gives up before it locks the drive, so there is nothing to unlock.
    EXPECT_TRUE(calls("LockUnit").empty());
    EXPECT_EQ(clock.now() - before, std::chrono::seconds(1));
}

TEST_F(MeasureRoutines, TheImageFile) {
    using discimage::testing::BuildDisc;
    using discimage::testing::ImageTrack;
    using discimage::testing::PatternBlocks;
    using R = CD_IMAGE_TRACK_RECORD;
    const auto mixedDisc = BuildDisc({{1, 3, 0, 0}}, {{0, 400, 0, 4, 1, 1, 2352, ""},
                                                      {400, 600, 0, 0, 15, 0, 2352, ""},
                                                      {1000, 200, 0, 0, 15, 0, 2352, ""}});
    const auto mixed = dir_ / "mixed.qzd";
    discimage::testing::WriteImage(
        mixed, mixedDisc.get(),
        {{1, R::kMode1, 2352, 0, 0, "", PatternBlocks(1, 400, 2352)},
         {2, R::kAudio, 2352, 0, 400, "", PatternBlocks(2, 600, 2352)},
         {3, R::kAudio, 2352, 0, 1000, "", PatternBlocks(3, 200, 2352)}});
    const auto truncated = dir_ / "truncated.qzd";
    std::filesystem::copy_file(mixed, truncated);
    // Cuts 100 blocks' worth of bytes off the end of a copy, so the complete image remains usable
    // for the other cases.
    std::filesystem::resize_file(truncated, std::filesystem::file_size(mixed) - 100 * 2352);
    const auto userDataDisc = BuildDisc({{1, 1, 0, 0}}, {{0, 300, 0, 4, 1, 1, 2048, ""}});
    const auto userData = dir_ / "userdata.qzd";
    discimage::testing::WriteImage(userData, userDataDisc.get(),
                                   {{1, R::kMode1, 2048, 0, 0, "", PatternBlocks(1, 300, 2048)}});

    CDriveEx* recorder = recorderNamed("Keeps");
    // Together with write method 3 in the cases, this makes the recorder ask for 2,352-byte
    // blocks; with method 0 it takes 2,048-byte Mode 1 blocks.
    recorder->m_DriveInfo.setU8(DRIVE_INFO::kRawDiscAtOnce, 1);
    app().m_currentWriter = recorder;
    // Chunks of 16 blocks.
    app().m_bufferSize = 16 * 2352;
    struct Case {
        const char* name;
        std::filesystem::path image;
        int percentage;
        uint8_t method;
        uint32_t result;
        uint32_t kbs;
    };
    // Parts are counted in whole chunks: 7, 10 and 4 chunks of 16 make 112, 160 and 64 blocks, so
    // 336 * 2352 / 1024 = 771 KB/s. At 100 % the 600-block track ends in a chunk of 8, and the
    // total stays at exactly 1,200 blocks.
    const Case cases[] = {
        // 25 %: 100 of 400 blocks in 7 chunks, 150 of 600 in 10, 50 of 200 in 4.
        {"a quarter of each track", mixed, 25, 0, 0, (112 + 160 + 64) * 2352 / 1024},
        {"all of it", mixed, 100, 0, 0, 1200 * 2352 / 1024},
        {"raw sectors filtered for Disc-At-Once", mixed, 25, 3, 0, (112 + 160 + 64) * 2352 / 1024},
        {"a truncated image", truncated, 100, 0, 12, 0},
        {"no image", dir_ / "none.qzd", 100, 0, 12, 0},
        {"2,048-byte Mode 1 blocks for a recorder asking 2,048", userData, 100, 0, 0,
         300 * 2048 / 1024},
        {"2,048-byte Mode 1 blocks for a recorder asking 2,352", userData, 100, 3, 411, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app().m_writeMethod = c.method;
        CDlgSourceSpeedMeasure w(app(), measurePorts);
        ASSERT_TRUE(w.Create());
        // Starts at a value that no case expects, so the zero after a failure must have been
        // written by the routine.
        uint32_t kbs = 7;
        EXPECT_EQ(w.MeasureImageFile(c.image.string(), &kbs, c.percentage), c.result);
        EXPECT_EQ(kbs, c.kbs);
        if (c.result == 0) {
            EXPECT_EQ(desktop.dialogs.modelessView(w)->text(IDC_MEASURE_PERCENT), "100%");
        }
    }
    app().m_bufferSize = kWriteCacheSize;
}

TEST(ImageBlocks, TheImageCopyConversions) {
    struct Case {
        const char* name;
        uint32_t blockSize;
        uint16_t mode;
        uint32_t writeBlockSize;
        uint32_t result;
        int from;  // offset of each written block in its image block; -1: converted, not cut
        bool same;  // the input itself
    };
    // A raw block begins with 16 bytes of sync and header; Mode 2 Form 1 has 8 bytes of sub-header
    // after them, hence 24. Raw output from shorter blocks is refused with 411.
    const Case cases[] = {
        {"equal sizes", 2352, 0, 2352, 0, 0, true},
        {"raw Mode 1 to 2,048", 2352, 1, 2048, 0, 16, false},
        {"raw Mode 2 Form 1 to 2,048", 2352, 3, 2048, 0, 24, false},
        {"raw Mode 2 to 2,336", 2352, 5, 2336, 0, 16, false},
        {"user data to Mode 2 Form 1", 2048, 3, 2336, 0, -1, false},
        {"user data of Mode 1 to raw", 2048, 1, 2352, 411, 0, false},
        {"Mode 2 blocks to raw", 2336, 4, 2352, 411, 0, false},
    };
    constexpr uint32_t kBlocks = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> in(size_t(c.blockSize) * kBlocks), out(size_t(2352) * kBlocks, 0xEE);
        // The second term keeps 2,048-byte blocks apart: 2048 * 13 is a multiple of 256, so
        // without it all three would hold the same bytes and a mix-up of blocks would pass.
        for (size_t i = 0; i < in.size(); ++i) in[i] = uint8_t(i * 13 + i / 2352);
        const uint8_t* converted = nullptr;
        EXPECT_EQ(ConvertImageSectors(in.data(), out.data(), c.blockSize, c.writeBlockSize, c.mode,
                                      kBlocks, &converted),
                  c.result);
        if (c.result != 0) continue;
        // With equal sizes nothing is copied and the caller gets its own input pointer back, so
        // the result lives only as long as that buffer.
        EXPECT_EQ(converted, c.same ? in.data() : out.data());
        if (c.same) continue;
        for (uint32_t b = 0; b < kBlocks; ++b) {
            // Converted blocks lie close together at the written size, although the buffer has
            // room for 2,352 bytes each.
            const uint8_t* block = out.data() + size_t(b) * c.writeBlockSize;
            if (c.from >= 0) {
                EXPECT_TRUE(std::equal(block, block + c.writeBlockSize,
                                       in.data() + size_t(b) * c.blockSize + c.from))
                    << b;
            } else {
                // The sub-header, then the user data.
                EXPECT_TRUE(std::equal(block + 8, block + 8 + 2048, in.data() + size_t(b) * 2048))
                    << b;
            }
        }
    }
}

// Reads of CD-DA differ from one read to the next above 8x; some speeds
// are not offered; the drive may never become ready.
class SpeedSensitiveBackend : public ferrow::ScriptedDriveBackend {
  public:
    uint32_t SetReadSpeed(int factor) override {
        // A refused speed returns before it is noted, so `speeds` lists only the accepted ones.
        if (refused.count(factor)) return kReadSpeedNotSupported;
        speeds.push_back(factor);
        return ScriptedDriveBackend::SetReadSpeed(factor);
    }
    uint32_t ReadCDDA(uint32_t address, void* buffer, uint32_t count, uint32_t size, int sub,
                      void* reserved, int log) override {
        const uint32_t r =
            ScriptedDriveBackend::ReadCDDA(address, buffer, count, size, sub, reserved, log);
        ++reads;
        // The read counter goes into the first byte of the buffer. Two passes over the same chunk
        // carry different counter values, so a comparison of the two finds a difference.
        if (r == 0 && readSpeed > exactUpTo) static_cast<uint8_t*>(buffer)[0] ^= uint8_t(reads);
        return r;
    }
    uint32_t TestUnitReady(int wait) override {
        return neverReady ? kDriveNotReady : ScriptedDriveBackend::TestUnitReady(wait);
    }
    std::set<int> refused;
    int exactUpTo = 99;
    bool neverReady = false;
    uint32_t reads = 0;
    std::vector<int> speeds;
};

TEST_F(MeasureRoutines, TheAudioExtractionTest) {
    struct Case {
        const char* name;
        int exactUpTo;
        std::set<int> refused;
        bool neverReady;
        uint32_t result;
        int bestSpeed, bestAccuracy;
        std::vector<int> speeds;
    };
    // The test goes down from the drive's maximum until two reads agree. In the second case 12
    // differs, 11 and 10 are refused, 9 differs and 8 is exact. 255 closes each run that got
    // started; a drive that is never ready gets no speed command at all.
    const Case cases[] = {
        {"exact reads stop after the maximum", 99, {}, false, 0, 12, 100, {12, 255}},
        {"differing above 8x", 8, {11, 10}, false, 0, 8, 100, {12, 9, 8, 255}},
        {"never ready", 99, {}, true, kNeverReady, 1, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto backend = std::make_unique<SpeedSensitiveBackend>();
        // Ownership moves to the drive below; this reference stays valid because the drive lives
        // until the end of the same pass.
        SpeedSensitiveBackend& b = *backend;
        b.maxReadSpeed = 12;
        b.exactUpTo = c.exactUpTo;
        b.refused = c.refused;
        b.neverReady = c.neverReady;
        ferrow::TocTrack data;
        data.number = 1, data.start = 0, data.length = 100, data.control = 4, data.mode = 1;
        data.blockSize = 2048;
        ferrow::TocTrack audio;
        audio.number = 2, audio.start = 100, audio.length = 300;
        b.toc.discType = 0;
        b.toc.sessions.push_back({});
        b.toc.tracks = {data, audio};
        b.toc.leadOutStart = 400;
        CDrive drive("speed-sensitive", std::move(backend), DRIVE_INFO{}, false);
        DISC_SESSION_TRACK_INFO disc;
        int changed = 0;
        ASSERT_EQ(drive.GetDiscSessionTrackInfo(&disc, nullptr, nullptr, changed, 1), 0u);

        CDlgSourceSpeedMeasure w(app(), measurePorts);
        ASSERT_TRUE(w.Create());
        uint8_t speed = 0, factor = 0;
        // -1 is no possible accuracy, so the 0 expected from the failing case proves that the
        // output was written.
        int accuracy = -1;
        EXPECT_EQ(w.TestAudioExtraction(&drive, &disc, &speed, &factor, &accuracy), c.result);
        EXPECT_EQ(speed, c.bestSpeed);
        EXPECT_EQ(accuracy, c.bestAccuracy);
        EXPECT_EQ(b.speeds, c.speeds);
        // The factor is 300 * 2352 / 1024 = 689, doubled to 1378, divided by 150 = 9. For the read
        // count, 300 blocks make 19 chunks, so each tested speed costs 38 reads: 38 in the first
        // case and 114 in the second. The closing 255 reads nothing, hence the minus one.
        if (c.result == 0) {
            // 300 blocks read twice in one second of the standing clock.
            EXPECT_EQ(factor, 300u * 2352 / 1024 * 2 / 150);
            // Each speed's two reads of every block, in 16-block chunks.
            EXPECT_EQ(b.reads, uint32_t(c.speeds.size() - 1) * 2 * 19);
            EXPECT_EQ(desktop.dialogs.modelessView(w)->text(IDC_MEASURE_TEXT),
                      "Testing Audio Extraction speed...");
        } else {
            EXPECT_EQ(factor, 1);
            EXPECT_EQ(b.reads, 0u);
        }
    }
}

}  // namespace
}  // namespace brislex::testing
