/*
 * Burns short Video CD and Super Video CD items and checks what the writer leaves behind: result
 * codes, the journal of recorder calls, status reports, raw sectors and the session log. A burn
 * test runs Init, fills a list of items, burns with a VideoBurn that holds what the case changes,
 * then looks at one of those records. Journal, status log, clocks and the callback's globals
 * outlive a single burn, so they have to be reset or taken back around it. The scan point test
 * needs no recorder and builds a disc's file system in memory from a plan.
 */
#include "disclibs/vantry/video_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "disclibs/brindle/brindle.h"
#include "disclibs/vantry/tests/video_writer_fixture.h"
#include "disclibs/vantry/vcd_disc.h"
#include "platform/bytes/byte_order.h"

namespace vantry::testing {
namespace {

using ferrow::DriveTestControl;
using platform::testing::ReadFile;

constexpr size_t kRaw = 2352;
// Blocks of a disc with one short Video CD item: track 1 (300), the item's
// pre-gap (150) and its track (300: 30 + 22 payloads + 45, the rear margin
// grown to the shortest track).
constexpr uint32_t kOneItemBlocks = 750;

class VideoWriter : public VideoWriterFixture {
  protected:
    void SetUp() override {
        VideoWriterFixture::SetUp();
        // Copies, so that a test may take one away.
        for (const char* name : {"short-vcd.mpg", "short-svcd.mpg"})
            fs::copy_file(fs::path(VIDEO_FIXTURES) / name, dir_.path() / name);
    }
    fs::path item(const char* name) const { return dir_.path() / name; }
    std::vector<std::string> calls() const { return writingCalls(); }
    // The checks below read 1 as a blank disc and 3 as a closed one.
    uint16_t discState() {
        uint16_t state = 0;
        int rewritable = 0;
        EXPECT_EQ(recorder()->GetDiscStatus(&state, &rewritable), 0u);
        return state;
    }
};

// A result other than 0 asks the burn to stop, and the same value must come back from it.
uint32_t CancelParse(const char*, uint32_t, uint32_t) { return 201; }

TEST_F(VideoWriter, EveryEntryNeedsInit) {
    Items items;
    items.add(item("short-vcd.mpg"));
    uint32_t speed = 0;
    // A lambda, so that both functions are called anew at each check.
    auto entries = [&] {
        return std::vector<uint32_t>{
            burnVideo(virtualIndex_, items, VideoBurn{}),
            CDWriter_VideoCDSourceSpeedMeasurement(0, virtualIndex_, 0, 8, 0, 1, &items.list, "", nullptr, 1, 1, 0,
                                                   359849, "", nullptr, 10, &speed),
        };
    };
    // One 412 for each function in the list above; a function added there needs the count raised.
    EXPECT_EQ(entries(), std::vector<uint32_t>(2, 412));
    ASSERT_EQ(initVideo(), 0u);
    ASSERT_EQ(CDWriter_VideoCDDeinit(), 0u);
    EXPECT_EQ(entries(), std::vector<uint32_t>(2, 412));
}

TEST_F(VideoWriter, ResultsOfABurn) {
    ASSERT_EQ(initVideo(), 0u);
    struct Case {
        const char* what;
        std::function<void(Items&, VideoBurn&)> change;
        uint32_t result;
        bool writes;  // CreateCD is reached
    };
    // Each change is made to a burn of one short item, so the result shows the effect of that
    // change. Room is tested at its edge: 750 free blocks take the 750-block disc, 749 do not.
    // Cases marked false must fail before the recorder sees a writing call.
    const Case cases[] = {
        {"recorder index beyond the list", [](Items&, VideoBurn&) {}, 17, false},
        {"exactly the free blocks", [](Items&, VideoBurn& b) { b.freeBlocks = kOneItemBlocks; }, 0, true},
        {"one block too many", [](Items&, VideoBurn& b) { b.freeBlocks = kOneItemBlocks - 1; }, 1018, false},
        {"an item past track 99", [](Items&, VideoBurn& b) { b.discByte = 99; }, 16, false},
        {"the parse procedure cancels", [](Items&, VideoBurn& b) { b.parse = &CancelParse; }, 201, false},
        {"an item file removed after it was added",
         [&](Items&, VideoBurn&) { fs::remove(item("short-vcd.mpg")); }, 9, false},
        {"an MPEG-2 item on a Video CD", [&](Items& i, VideoBurn&) { i.add(item("short-svcd.mpg")); }, 231, false},
        {"a write error of the recorder",
         [](Items&, VideoBurn&) { ferrowex::RecorderTestControl::instance().failAtBlock("", 400, 1014); }, 1014,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One case removes the file, and the later ones need it back.
        if (!fs::exists(item("short-vcd.mpg")))
            fs::copy_file(fs::path(VIDEO_FIXTURES) / "short-vcd.mpg", item("short-vcd.mpg"));
        ASSERT_EQ(virtual_->InsertBlank(ferrowex::Medium::CdR, 359849), 0u);
        Items items;
        items.add(item("short-vcd.mpg"));
        VideoBurn b;
        // The resets stand ahead of c.change, which may set up a write error that a later reset
        // would wipe out.
        DriveTestControl::instance().reset();
        ferrowex::RecorderTestControl::instance().reset();
        DriveTestControl::instance().setJournal(true);
        // Runs when the item is already in the list, so that a removed file is missed by the burn
        // and not by add.
        c.change(items, b);
        // The first case changes nothing in the burn and is recognised by the start of its name,
        // so the two must be kept in step.
        const int index = std::string(c.what).starts_with("recorder") ? 5 : virtualIndex_;
        EXPECT_EQ(burnVideo(index, items, b), c.result);
        const auto written = calls();
        if (!c.writes) {
            EXPECT_TRUE(written.empty());
        } else if (c.result) {
            // The first error stands; the recording is stopped, then ended.
            ASSERT_GE(written.size(), 2u);
            EXPECT_EQ(std::vector<std::string>(written.end() - 2, written.end()),
                      (std::vector<std::string>{"StopCD", "CloseCD"}));
        }
        // Holds for the write error too, although CreateCD was reached there: the disc still
        // counts as blank.
        EXPECT_EQ(discState(), c.result ? 1 : 3) << "the disc is blank after a failure, else closed";
    }
}

TEST_F(VideoWriter, CallOrderBlockSizesAndStatusCodes) {
    ASSERT_EQ(initVideo(), 0u);
    Items items;
    items.add(item("short-vcd.mpg"));
    items.add(item("short-vcd.mpg"));
    // Track 1's pre-gap as the data writer's: written under disc-at-once
    // on a drive, else counted; an item's pre-gap is always handed over.
    struct Case {
        bool image;
        int method;
        const char* firstPregap;
    };
    // The order matters: journal and status log are cleared in each round, and the checks behind
    // the loop read what the last one left. That is the drive with method 3, where track 1's
    // pre-gap goes through WriteCDEmptySectors as well.
    for (const Case c : {Case{true, 3, "AddCurWrittenBlks"}, Case{false, 0, "AddCurWrittenBlks"},
                         Case{false, 3, "WriteCDEmptySectors"}}) {
        SCOPED_TRACE(std::to_string(c.image) + " method " + std::to_string(c.method));
        ASSERT_EQ(virtual_->InsertBlank(ferrowex::Medium::CdR, 359849), 0u);
        StatusLog::instance() = StatusLog{};
        DriveTestControl::instance().reset();
        DriveTestControl::instance().setJournal(true);
        VideoBurn b;
        b.method = c.method;
        b.imageFile = (dir_.path() / "out.qzd").string();
        ASSERT_EQ(burnVideo(c.image ? imageIndex_ : virtualIndex_, items, b), 0u);
        std::vector<std::string> expected = {"CreateCD", "CreateSession", "CreateTrack", c.firstPregap, "WriteCD",
                                             "CloseTrack"};
        // The image recorder is told its file name ahead of CreateCD. The drive must not be, even
        // though b.imageFile is set for it too.
        if (c.image) expected.insert(expected.begin(), "SetCDImageFileName");
        for (int track = 0; track < 2; ++track)
            expected.insert(expected.end(), {"CreateTrack", "WriteCDEmptySectors", "WriteCD", "CloseTrack"});
        expected.insert(expected.end(), {"CloseSession", "CloseCD"});
        EXPECT_EQ(calls(), expected);
    }

    const auto journal = DriveTestControl::instance().journal();
    auto arguments = [&](const std::string& operation) {
        std::vector<std::string> out;
        for (const auto& e : journal)
            if (e.operation == operation) out.push_back(e.arguments);
        return out;
    };
    // The session in CD-ROM XA; track 1 in Mode 2 Form 1, the items in
    // Mode 2 Form 2, all of 2,336-byte blocks, each behind a 150-block
    // pre-gap.
    EXPECT_TRUE(arguments("CreateSession").at(0).starts_with("2, 3, 2336, ")) << arguments("CreateSession")[0];
    const auto tracks = arguments("CreateTrack");
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_TRUE(tracks[0].starts_with("0, 3, 2336, 0, 0, 0, 0, 150, ")) << tracks[0];
    EXPECT_TRUE(tracks[1].starts_with("0, 4, 2336, 0, 0, 0, 0, 150, ")) << tracks[1];
    for (const std::string& a : arguments("WriteCDEmptySectors")) EXPECT_TRUE(a.ends_with(", 150, 2336")) << a;
    for (const std::string& a : arguments("WriteCD")) EXPECT_TRUE(a.ends_with(", 2336")) << a;

    // 1, then 2 with each item and once more, then 4: track 1 without an
    // item, then the items in order, the counts growing to the total.
    const auto& status = StatusLog::instance().calls;
    // Successive reports with the same code and item are folded into one entry, since their number
    // is not what is checked here. Codes above 4 are left out.
    std::vector<std::pair<uint16_t, void*>> seen;
    for (const StatusCall& s : status)
        if (s.code <= 4 && (seen.empty() || seen.back() != std::pair(s.code, s.item))) seen.emplace_back(s.code, s.item);
    const std::vector<std::pair<uint16_t, void*>> wanted = {
        {1, nullptr}, {2, items.at(0)}, {2, items.at(1)}, {2, nullptr},
        {4, nullptr}, {4, items.at(0)}, {4, items.at(1)}};
    EXPECT_EQ(seen, wanted);
    uint32_t previous = 0;
    for (const StatusCall& s : status) {
        if (s.code != 4) continue;
        EXPECT_GE(s.value1, previous);
        previous = s.value1;
        // This total counts track 1's own pre-gap, unlike kOneItemBlocks: 150 + 300 + 2 * 450 =
        // 1350.
        EXPECT_EQ(s.value2, 150u + 300u + 2 * (150u + 300u));
    }
}

// The raw sector `n` of the virtual disc's first session.
std::string RawSector(const std::string& bin, size_t n) { return bin.substr(n * kRaw, kRaw); }

TEST_F(VideoWriter, AnItemTrackIsMarginsAroundOnePayloadPerForm2Block) {
    ASSERT_EQ(initVideo(), 0u);
    Items items;
    items.add(item("short-vcd.mpg"));
    ASSERT_EQ(burnVideo(virtualIndex_, items, VideoBurn{}), 0u);
    const std::string bin = ReadFile(disc() / "session-1.bin");
    const std::string mpeg = ReadFile(item("short-vcd.mpg"));
    ASSERT_EQ(bin.size(), size_t(kOneItemBlocks) * kRaw);
    // The item's index 1 follows track 1 (300) and its pre-gap (150): 30
    // empty blocks, 22 payloads (51,128 bytes), empty blocks to the end.
    constexpr size_t kIndex1 = 450, kData = kIndex1 + 30, kPayloads = 22;
    uint8_t kinds = 0;
    // Starts at the pre-gap, whose blocks must look like the margins. Blocks 300 to 479 are empty,
    // 480 to 501 hold the payloads (22 * 2,324 = 51,128, so the last one is full), and 502 to 749
    // are empty again.
    for (size_t n = 300; n < bin.size() / kRaw; ++n) {
        SCOPED_TRACE(n);
        const std::string s = RawSector(bin, n);
        ASSERT_EQ(uint8_t(s[15]), 2) << "Mode 2";
        const auto sub = reinterpret_cast<const uint8_t*>(s.data() + 16);
        ASSERT_EQ(std::string(s, 16, 4), std::string(s, 20, 4)) << "the sub-header twice";
        const bool payload = n >= kData && n < kData + kPayloads;
        if (!payload) {
            // The file ends with the track: its last block carries the end of file.
            const bool fileEnd = n + 1 == bin.size() / kRaw;
            // The last block has file number 1 although it is empty. 0xE0 is end of file, real
            // time and Form 2 (0x80 + 0x40 + 0x20); 0x20 is Form 2 alone.
            EXPECT_EQ(sub[0], fileEnd ? 1 : 0);
            EXPECT_EQ(sub[2], fileEnd ? 0xE0 : 0x20) << "an empty Form 2 block";
            EXPECT_EQ(std::string(s, 24, 2324), std::string(2324, '\0'));
            continue;
        }
        const size_t k = n - kData;
        EXPECT_EQ(sub[0], 1) << "file number";
        const uint8_t expectedKind = uint8_t(0x60 | (k + 1 == kPayloads ? 0x01 : 0));
        // The mask leaves out the kind bits 0x02, 0x04 and 0x08, which depend on the pack; the
        // next line asks for exactly one of them.
        EXPECT_EQ(sub[2] & 0xE1, expectedKind) << "Form 2, real time, end of record on the last payload";
        EXPECT_EQ(__builtin_popcount(sub[2] & 0x0E), 1) << "video, audio or data";
        kinds |= sub[2] & 0x0E;
        // The file goes onto the disc unchanged, cut every 2,324 bytes. substr would give less for
        // a short last piece, and the check on zeros then covers the rest of the block.
        const std::string expected = mpeg.substr(k * 2324, 2324);
        EXPECT_EQ(std::string(s, 24, expected.size()), expected);
        EXPECT_EQ(std::string(s, 24 + expected.size(), 2324 - expected.size()),
                  std::string(2324 - expected.size(), '\0'));
    }
    // The stream's packs of pictures and of sound are told apart.
    EXPECT_EQ(kinds & 0x06, 0x06);
}

// The scan point files of a Super Video CD's file system, built from a
// plan with known intra pictures.
TEST(VcdFileSystem, ScanPointsTakeTheNearestIntraPictureAndStayInTheirBlocks) {
    VcdItemFacts a;  // 1.6 s: intra pictures at 0, 0.25, 0.75 and 1.2 s
    a.bytes = 40 * 2324;
    a.playTime = 1.6;
    // Pairs of show time and pack, counted from the item's first block; the expected addresses
    // below add the pack to `first`.
    a.intra = {{0.0, 0}, {0.25, 3}, {0.75, 7}, {1.2, 12}};
    VcdItemFacts b;  // 1 s without intra pictures
    b.bytes = 10 * 2324;
    b.playTime = 1.0;
    const VcdPlan plan = PlanVcdDisc(kSuperVideoCD, 0, 1, 0, {a, b});
    const std::vector<uint8_t> fs = BuildVcdFileSystem(plan, {}, {});
    auto at = [&](uint32_t block, size_t offset) { return fs.data() + size_t(block) * 2048 + offset; };
    // Converts on its own, apart from the code under test: block 300 plus 150 is 450 frames,
    // written 00 06 00 in BCD.
    auto address = [](uint32_t block) {
        const uint32_t f = block + 150;
        auto bcd = [](uint32_t v) { return uint8_t((v / 10) << 4 | (v % 10)); };
        return std::vector<uint8_t>{bcd(f / 75 / 60), bcd(f / 75 % 60), bcd(f % 75)};
    };
    const uint32_t first = plan.items[0].start, second = plan.items[1].start;
    // Half seconds on the common clock: 0 to 1.5 in the first item (0.5
    // lies as near 0.25 as 0.75 and takes the later), 2 and 2.5 in the
    // second, which has only its first block.
    std::vector<uint8_t> search = {'S', 'E', 'A', 'R', 'C', 'H', 'S', 'V', 1, 0, 0, 6, 1};
    // At 1.0 s the picture at 1.2 is nearer than the one at 0.75 (0.2 against 0.25), so pack 12 is
    // met twice, for 1.0 and 1.5 s.
    for (uint32_t block : {first, first + 7, first + 12, first + 12, second, second}) {
        const std::vector<uint8_t> m = address(block);
        search.insert(search.end(), m.begin(), m.end());
    }
    EXPECT_EQ(std::vector<uint8_t>(at(kSearchFileBlock, 0), at(kSearchFileBlock, search.size())), search);
    // Item by item: 4 and 2 points, the play times 1.6 s and 2.6 s
    // (1 s 45/75 and 2 s 45/75), track numbers 2 and 3.
    std::vector<uint8_t> scan = {'S', 'C', 'A', 'N', '_', 'V', 'C', 'D', 1, 0, 0, 6, 0, 2, 0, 0,
                                 0,   1,   0x45, 0, 2, 0x45, 0, 6, 2, 0, 6, 3, 0, 18};
    for (uint32_t block : {first, first + 7, first + 12, first + 12, second, second}) {
        const std::vector<uint8_t> m = address(block);
        scan.insert(scan.end(), m.begin(), m.end());
    }
    EXPECT_EQ(std::vector<uint8_t>(at(kScanDataFileBlock, 0), at(kScanDataFileBlock, scan.size())), scan);

    // Four hours of play: the points stop at the most the files hold, and
    // the files stay in their blocks.
    VcdItemFacts longest = a;
    // 14,400 s at two points a second would ask for 28,800 points.
    longest.playTime = 4 * 3600;
    const std::vector<uint8_t> big = BuildVcdFileSystem(PlanVcdDisc(kSuperVideoCD, 0, 1, 0, {longest}), {}, {});
    ASSERT_EQ(big.size(), size_t(kFileSystemBlocks) * 2048);
    const uint8_t* s = big.data() + size_t(kSearchFileBlock) * 2048;
    EXPECT_EQ(platform::bytes::GetBe16(s + 10), kMostScanPoints);
    // The limit has to suit the layout: a full search file must end no later than the scan data
    // file begins.
    EXPECT_LE(kSearchFileBlock * 2048 + 13 + 3 * kMostScanPoints, kScanDataFileBlock * 2048);
    const uint8_t* d = big.data() + size_t(kScanDataFileBlock) * 2048;
    EXPECT_EQ(platform::bytes::GetBe16(d + 10), kMostScanPoints);
    EXPECT_LE(kScanDataFileBlock * 2048 + 16 + 3 + 2 + 3 + 3 * kMostScanPoints, kFileSystemBlocks * 2048);

    // A Video CD has neither file.
    const std::vector<uint8_t> vcd = BuildVcdFileSystem(PlanVcdDisc(kVideoCD, 0, 1, 0, {a}), {}, {});
    // A file's head would stand in its first block, so zeros there show that neither was written.
    for (uint32_t block : {kSearchFileBlock, kScanDataFileBlock})
        EXPECT_EQ(std::count(vcd.begin() + block * 2048, vcd.begin() + (block + 1) * 2048, 0), 2048) << block;
}

struct Progress {
    uint16_t code;
    std::string name;
    uint32_t value;
    uint32_t done, total;
};
// Globals, because the callback is a plain function without a context argument.
std::vector<Progress> gProgress;
platform::ports::FakeClock* gClock = nullptr;
int gCancelAt = 0;
uint32_t Measured(uint16_t code, void* value, uint32_t done, uint32_t total) {
    Progress p{code, "", 0, done, total};
    // With code 2 `value` points to the item, or is null. With code 20 it is the speed itself,
    // cast to a pointer, and must not be followed.
    if (code == 2 && value) p.name = static_cast<CFileNode*>(value)->GetFileName();
    if (code == 20) p.value = uint32_t(reinterpret_cast<uintptr_t>(value));
    gProgress.push_back(p);
    // The clock moves after the report is noted, so the elapsed time is known: no second has
    // passed at the first report with code 20, one at the second.
    if (code == 20) gClock->advance(std::chrono::seconds(1));
    // Counts the reports from 1; a gCancelAt of 0 means no cancellation.
    return gCancelAt && int(gProgress.size()) == gCancelAt ? 201 : 0;
}

TEST_F(VideoWriter, MeasurementReadsTheShareOfEveryItemAndWritesNothing) {
    // Taken back at the end of the test, as clock_ belongs to the fixture and goes away with it.
    quillanex::SetMeasurementClock(&clock_);
    gClock = &clock_;
    ASSERT_EQ(initVideo(), 0u);
    Items items;
    items.add(item("short-vcd.mpg"));
    items.add(item("short-vcd.mpg"));
    DriveTestControl::instance().setJournal(true);
    auto measure = [&](uint32_t* speed) {
        gProgress.clear();
        return CDWriter_VideoCDSourceSpeedMeasurement(0, virtualIndex_, 3, 8, 0, 1, &items.list, "", nullptr, 1, 1,
                                                      0, 359849, "", &Measured, 50, speed);
    };
    uint32_t speed = 0;
    gCancelAt = 0;
    ASSERT_EQ(measure(&speed), 0u);
    // Half of each file of 51,128 bytes is one piece of the 63,504-byte
    // buffer, so the whole file (25 blocks); each report takes a second:
    // KB/s = bytes / 1,024 / whole seconds (at least one).
    std::vector<std::string> got;
    for (const Progress& p : gProgress)
        got.push_back(std::to_string(p.code) + " " + p.name + " " + std::to_string(p.value) + " " +
                      std::to_string(p.done) + "/" + std::to_string(p.total));
    // 51,128 / 1,024 gives 49, and 25 blocks of 2,048 bytes hold the file. The second speed covers
    // both files: 102,256 / 1,024 = 99, with one second gone by.
    EXPECT_EQ(got, (std::vector<std::string>{"1  0 0/0", "2 short-vcd.mpg 0 0/50", "20  49 25/50",
                                             "2 short-vcd.mpg 0 25/50", "20  99 50/50"}));
    // Equal to the last report; the second that the callback adds after it does not count.
    EXPECT_EQ(speed, 102256u / 1024 / 1);
    // The third report is the first one with code 20, so the measurement stops within the first
    // item and nothing more is reported.
    gCancelAt = 3;
    EXPECT_EQ(measure(&speed), 201u);
    EXPECT_EQ(gProgress.size(), 3u);
    EXPECT_TRUE(calls().empty());
    quillanex::SetMeasurementClock(nullptr);
}

TEST_F(VideoWriter, SessionLog) {
    platform::ports::FakeClock logClock(std::chrono::system_clock::from_time_t(1700000000));
    brindle::SetClock(&logClock);
    const fs::path log = dir_.path() / "session.log";
    ASSERT_EQ(initVideo(log.c_str()), 0u);
    Items items;
    items.add(item("short-vcd.mpg"));
    ASSERT_EQ(burnVideo(virtualIndex_, items, VideoBurn{}), 0u);
    // There is no second Init: the standard changes while the log stays in use, and both burns
    // appear in one file.
    ASSERT_EQ(CreateVideoObject(kSuperVideoCD), 0u);
    Items super;
    super.add(item("short-svcd.mpg"));
    VideoBurn image;
    // The burn gets as far as the recorder, so the log still receives the lines on layout and
    // recorder for it.
    image.imageFile = "/x/MyVCD.qzd";
    EXPECT_EQ(burnVideo(imageIndex_, super, image), 9u) << "the image cannot be created there";
    CDWriter_VideoCDDeinit();
    // logClock ends with the test, so the log must let go of it first.
    brindle::SetClock(nullptr);
    std::string text = ReadFile(log);
    // The search begins behind the leading line break and so finds the end of the title line. The
    // start of that line is compared, then the line is cut off.
    const size_t firstLine = text.find("\r\n", 2);
    EXPECT_EQ(text.substr(0, 20), "\r\nWriter Test 1.0 - ");
    text.erase(0, firstLine);
    // Both layouts come to 750 blocks: 300 for track 1, 150 for the pre-gap and 300 for the item's
    // track.
    EXPECT_EQ(text,
              "\r\n"
              "\r\nCD Layout: Video CD\r\n"
              "Video Format: MPEG-1\r\n"
              "Video Items: 1\r\n"
              "Item 1: short-vcd.mpg (PAL, 22 blocks)\r\n"
              "Total Blocks: 750\r\n"
              "\r\nCD-Recorder: Virtual Writer (R:)\r\n"
              "Firmware Version: 1.0\r\n"
              "Disc Media: CD-R\r\n"
              "Free Disc Blocks: 359849\r\n"
              "Test: No\r\n"
              "Write Speed: 8x\r\n"
              "Write Method: Disc-At-Once\r\n"
              "Close Disc: Yes\r\n"
              "\r\nCD Layout: Super Video CD\r\n"
              "Video Format: MPEG-2\r\n"
              "Video Items: 1\r\n"
              "Item 1: short-svcd.mpg (PAL, 22 blocks)\r\n"
              "Total Blocks: 750\r\n"
              "\r\nCD-Recorder: CD Image Writer\r\n"
              "CD Image File: /x/MyVCD.qzd\r\n");
}

}  // namespace
}  // namespace vantry::testing
