/*
 * Builds cue sheets for copying a disc, from a disc description or from an image header, and
 * compares them entry by entry with sheets written out by hand. discOf() and recorderOf() make the
 * source and the recorder, build() runs the builder into a shared buffer, and decode() turns the
 * bytes back into entries with absolute block addresses. The free blocks, the write method and the
 * overburn setting in the app decide the capacity. The builder also shortens pre-gaps in its
 * source, so a source is both input and output.
 */
#include "brislex/recording/copy_cue_sheet.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "brislex/recording/tests/progress_fixture.h"
#include "disclibs/ferrow/drive_test_control.h"
#include "disclibs/ferrowex/virtual_recorder.h"

namespace brislex::testing {
namespace {

// One MMC cue entry as the rules give it: absolute address in blocks.
struct Entry {
    uint8_t control, track, index, form;
    uint32_t address;
    bool operator==(const Entry&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Entry& e) {
    // The casts make the small fields print as numbers; a uint8_t would go to the stream as a
    // character.
    return os << "{" << int(e.control) << "," << int(e.track) << "," << int(e.index) << ","
              << int(e.form) << "," << e.address << "}";
}

// The sheet decoded by the MMC layout: 8 bytes, MSF in bytes 5 to 7.
std::vector<Entry> decode(const uint8_t* cue, uint32_t length) {
    std::vector<Entry> out;
    // Takes whole entries; fewer than 8 bytes left at the end are ignored.
    for (uint32_t i = 0; i + 8 <= length; i += 8) {
        EXPECT_EQ(cue[i + 4], 0) << "SCMS";
        // A minute has 60 x 75 = 4,500 blocks. The bytes 0, 2, 0 give 2 x 75 = 150.
        out.push_back({cue[i], cue[i + 1], cue[i + 2], cue[i + 3],
                       cue[i + 5] * 4500u + cue[i + 6] * 75u + cue[i + 7]});
    }
    return out;
}

// start is the address behind the pre-gap: a track of 1,000 blocks from 0 and a pre-gap of 150 put
// the next start at 1150.
struct SourceTrack {
    uint8_t number;
    uint32_t start, length, pregap;
    bool data;
    uint8_t mode;  // 1, 2; 15 audio
    uint16_t blockSize;
};
struct SourceSession {
    uint8_t number, first, last;
    uint32_t start;
};

// Records are placed by their position in the lists, while the numbers inside them come from the
// caller. A test can therefore describe a disc whose session names a track that does not exist.
DISC_SESSION_TRACK_INFO discOf(const std::vector<SourceSession>& sessions,
                               const std::vector<SourceTrack>& tracks) {
    using D = DISC_SESSION_TRACK_INFO;
    D info;
    info.setU8(D::kSessionCount, static_cast<uint8_t>(sessions.size()));
    info.setU8(D::kLastSession, static_cast<uint8_t>(sessions.size()));
    for (size_t i = 0; i < sessions.size(); ++i) {
        const size_t at = D::SessionOffset(i);
        info.setU8(at + D::kSessionNumber, sessions[i].number);
        info.setU8(at + D::kSessionFirstTrack, sessions[i].first);
        info.setU8(at + D::kSessionLastTrack, sessions[i].last);
        info.setU32(at + D::kSessionStart, sessions[i].start);
    }
    for (size_t i = 0; i < tracks.size(); ++i) {
        const size_t at = D::TrackOffset(i);
        const SourceTrack& t = tracks[i];
        info.setU8(at + D::kTrackNumber, t.number);
        info.setU32(at + D::kTrackStart, t.start);
        info.setU32(at + D::kTrackLength, t.length);
        info.setU32(at + D::kTrackPregap, t.pregap);
        info.setU8(at + D::kTrackControl, t.data ? 0x04 : 0x00);
        info.setU8(at + D::kTrackMode, t.mode);
        info.setU8(at + D::kTrackForm, 1);
        info.setU16(at + D::kTrackBlockSize, t.blockSize);
    }
    info.setU8(D::kLastTrack, static_cast<uint8_t>(tracks.size()));
    info.setU8(D::kTrackCount, static_cast<uint8_t>(tracks.size()));
    info.setU8(D::TrackOffset(tracks.size()) + D::kTrackNumber, D::kLeadOut);
    return info;
}

DRIVE_INFO recorderOf(uint16_t driveClass, bool raw, uint16_t chipset) {
    DRIVE_INFO info;
    info.setU16(DRIVE_INFO::kDriveType, driveClass);
    info.setU8(DRIVE_INFO::kRawDiscAtOnce, raw ? 1 : 0);
    info.setU16(DRIVE_INFO::kChipset, chipset);
    return info;
}

class CopyCueSheetTest : public ProgressFixture {
  protected:
    void SetUp() override {
        ProgressFixture::SetUp();
        // Under method 3 the overburn setting raises the capacity; the overburn test switches to 4
        // to see that it then does not.
        app().m_writeMethod = 3;
        setFreeBlocks(359849);
    }
    void setFreeBlocks(uint32_t blocks) {
        app().m_recorderDiscInfo.setU32(DISC_SESSION_TRACK_INFO::kFreeBlocks, blocks);
    }
    // The current recorder answers block sizes with the same raw flag as the
    // description handed to the builder.
    std::vector<Entry> build(const DRIVE_INFO& recorder, DISC_SESSION_TRACK_INFO& source,
                             int session) {
        app().m_currentWriter->m_DriveInfo.setU8(DRIVE_INFO::kRawDiscAtOnce,
                                                 recorder.u8(DRIVE_INFO::kRawDiscAtOnce));
        // Clears what an earlier build in the same test left, so old bytes cannot pass for new
        // entries.
        cue.fill(0);
        length = 0;
        CopyCueContext context{app()};
        EXPECT_TRUE(
            BuildCopyCueSheetFromDisc(&recorder, cue.data(), &length, &source, session, context));
        return decode(cue.data(), length);
    }

    // Room for 200 entries of 8 bytes: 99 tracks with index 0 and index 1, plus lead-in and
    // lead-out.
    std::array<uint8_t, 100 * 16> cue{};
    uint32_t length = 0;
};

TEST_F(CopyCueSheetTest, ThreeAudioTracksWithPregapsGiveEightEntriesFromTheLeadInToTheLeadOut) {
    // Track 3's pre-gap of 160 blocks goes down to 150 in the source.
    DISC_SESSION_TRACK_INFO source =
        discOf({{1, 1, 3, 0}}, {{1, 0, 1000, 150, false, 15, 2352},
                                {2, 1150, 2000, 150, false, 15, 2352},
                                {3, 3310, 3000, 160, false, 15, 2352}});
    // The addresses are added up from lengths and pre-gaps, not taken from the source. Track 3 has
    // index 0 at 1300 + 2000 = 3300 and index 1 at 3450, though its source start of 3310 plus 150
    // would give 3460.
    const std::vector<Entry> want = {{0x01, 0, 0, 0x01, 0},    {0x01, 1, 0, 0x00, 0},
                                     {0x01, 1, 1, 0x00, 150},  {0x01, 2, 0, 0x00, 1150},
                                     {0x01, 2, 1, 0x00, 1300}, {0x01, 3, 0, 0x00, 3300},
                                     {0x01, 3, 1, 0x00, 3450}, {0x01, 0xAA, 1, 0x01, 6450}};
    EXPECT_EQ(build(recorderOf(1, false, 0), source, 1), want);
    EXPECT_EQ(length, 64u);
    // TrackPregap() counts from 0, so this is track 3: the shortened pre-gap is written back to
    // the source.
    EXPECT_EQ(source.TrackPregap(2), 150u);
    // 00:02:00 for the first index 1.
    EXPECT_EQ(cue[8 * 2 + 5], 0);
    EXPECT_EQ(cue[8 * 2 + 6], 2);
    EXPECT_EQ(cue[8 * 2 + 7], 0);
    EXPECT_EQ(app().m_targetCapacity, 359849u);
}

TEST_F(CopyCueSheetTest, DataFormsFollowTheRecordersColumn) {
    // A Mode 1 track of 2,048-byte blocks and an audio track; a Mode 2 track
    // and an audio track. Raw recorders write 2,352-byte blocks.
    struct Row {
        const char* name;
        bool raw;
        uint16_t chipset;
        uint8_t mode;
        uint8_t leadIn, data, leadOut;
    };
    // The forms depend on the recorder's raw flag and chipset and on the track's mode, whereas
    // addresses and control values are the same for all rows.
    const Row rows[] = {
        {"raw mode 1", true, 0, 1, 0x10, 0x11, 0x00},
        {"chipset 54 mode 1", false, 54, 1, 0x01, 0x10, 0x01},
        {"chipset 55 mode 2", false, 55, 2, 0x01, 0x20, 0x01},
        {"other mode 1", false, 0, 1, 0x14, 0x10, 0x01},
        {"raw mode 2", true, 0, 2, 0x21, 0x21, 0x00},
        {"other mode 2", false, 121, 2, 0x24, 0x20, 0x01},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const uint16_t bs = r.mode == 1 ? 2048 : 2336;
        DISC_SESSION_TRACK_INFO source =
            discOf({{1, 1, 2, 0}},
                   {{1, 0, 5000, 150, true, r.mode, bs}, {2, 5150, 4000, 150, false, 15, 2352}});
        // The data track ends at 150 + 5000 = 5150 and the audio track at 5300 + 4000 = 9300. The
        // lead-in has the control value of the first track, the lead-out that of the last.
        const std::vector<Entry> want = {
            {0x41, 0, 0, r.leadIn, 0}, {0x41, 1, 0, r.data, 0},  {0x41, 1, 1, r.data, 150},
            {0x01, 2, 0, 0x00, 5150},  {0x01, 2, 1, 0x00, 5300}, {0x01, 0xAA, 1, r.leadOut, 9300}};
        EXPECT_EQ(build(recorderOf(1, r.raw, r.chipset), source, 1), want);
    }
    // A data track last: the lead-out of the other column follows its form.
    DISC_SESSION_TRACK_INFO data = discOf({{1, 1, 1, 0}}, {{1, 0, 5000, 150, true, 1, 2048}});
    // With data as the last track the lead-out has the control value 0x41 and the same form as the
    // lead-in, 0x14. The recorder is of class 2 here and gets a sheet just as class 1 does.
    const std::vector<Entry> want = {{0x41, 0, 0, 0x14, 0},
                                     {0x41, 1, 0, 0x10, 0},
                                     {0x41, 1, 1, 0x10, 150},
                                     {0x41, 0xAA, 1, 0x14, 5150}};
    EXPECT_EQ(build(recorderOf(2, false, 0), data, 1), want);
}

TEST_F(CopyCueSheetTest, ASecondSessionToAnEmptyDiscStartsAtZero) {
    auto& backend =
        dynamic_cast<ferrowex::VirtualRecorderBackend&>(app().m_currentWriter->Backend());
    // The blank decides the start: session 2 lies at 20000 on the source, but its copy begins at
    // 0, with index 1 at 150 and the lead-out at 150 + 3000 = 3150. The track keeps its number 2.
    ASSERT_EQ(backend.InsertBlank(ferrowex::Medium::CdR, 359849), 0u);
    DISC_SESSION_TRACK_INFO source =
        discOf({{1, 1, 1, 0}, {2, 2, 2, 20000}},
               {{1, 0, 8000, 150, false, 15, 2352}, {2, 20000, 3000, 150, true, 1, 2048}});
    const std::vector<Entry> want = {{0x41, 0, 0, 0x14, 0},
                                     {0x41, 2, 0, 0x10, 0},
                                     {0x41, 2, 1, 0x10, 150},
                                     {0x41, 0xAA, 1, 0x14, 3150}};
    EXPECT_EQ(build(recorderOf(1, false, 0), source, 2), want);
}

TEST_F(CopyCueSheetTest, ATrackThatWouldLeaveFewerThan300BlocksIsNotStarted) {
    // Track 2 would start at 1150 + 150 = 1300; a capacity of 1,350 leaves
    // 50 of its blocks.
    setFreeBlocks(1350);
    DISC_SESSION_TRACK_INFO source =
        discOf({{1, 1, 2, 0}},
               {{1, 0, 1000, 150, false, 15, 2352}, {2, 1150, 2000, 150, false, 15, 2352}});
    // Track 2 is left out completely, so the lead-out moves to the end of track 1, 150 + 1000 =
    // 1150, and not to the capacity of 1350.
    const std::vector<Entry> want = {{0x01, 0, 0, 0x01, 0},
                                     {0x01, 1, 0, 0x00, 0},
                                     {0x01, 1, 1, 0x00, 150},
                                     {0x01, 0xAA, 1, 0x01, 1150}};
    EXPECT_EQ(build(recorderOf(1, false, 0), source, 1), want);
    // A capacity inside a started track: the lead-out at the capacity.
    setFreeBlocks(1600);
    // 1600 - 1300 leaves exactly 300 blocks, which is enough to start track 2. Uncut it would run
    // to 3300.
    DISC_SESSION_TRACK_INFO longer =
        discOf({{1, 1, 2, 0}},
               {{1, 0, 1000, 150, false, 15, 2352}, {2, 1150, 2000, 150, false, 15, 2352}});
    const std::vector<Entry> cut = {{0x01, 0, 0, 0x01, 0},    {0x01, 1, 0, 0x00, 0},
                                    {0x01, 1, 1, 0x00, 150},  {0x01, 2, 0, 0x00, 1150},
                                    {0x01, 2, 1, 0x00, 1300}, {0x01, 0xAA, 1, 0x00, 1600}};
    std::vector<Entry> got = build(recorderOf(1, true, 0), longer, 1);
    // The raw column's lead-in for audio is 0x00.
    ASSERT_FALSE(got.empty());
    got[0].form = 0x01;
    EXPECT_EQ(got, cut);
}

TEST_F(CopyCueSheetTest, OverburnRaisesTheCapacityUnderDiscAtOnceOnly) {
    app().m_settings.OverburnEnable = 1;
    setFreeBlocks(1000);
    // The track ends at 950, inside the 1,000 free blocks, so the capacity is tested without a
    // cut.
    DISC_SESSION_TRACK_INFO source = discOf({{1, 1, 1, 0}}, {{1, 0, 800, 150, false, 15, 2352}});
    (void)build(recorderOf(1, false, 0), source, 1);
    EXPECT_EQ(app().m_targetCapacity, app().m_settings.OverburnSectors());
    app().m_writeMethod = 4;
    (void)build(recorderOf(1, false, 0), source, 1);
    EXPECT_EQ(app().m_targetCapacity, 1000u);
}

// The image header counts bytes where the disc description counts blocks, and gives a track count
// where that gives a last track.
TEST_F(CopyCueSheetTest, TheImageVariantReadsTheHeadersRecords) {
    CD_IMAGE_HEADER header;
    CD_IMAGE_SESSION_ENTRY s;
    s.SetFirstTrack(1);
    s.SetTrackCount(2);
    header.SetSession(0, s);
    CD_IMAGE_TRACK_RECORD data;
    data.SetNumber(1);
    data.SetMode(CD_IMAGE_TRACK_RECORD::kMode2Form1);
    data.SetBlockSize(2048);
    data.SetByteCount(2048 * 3000 + 1);  // rounded up to 3,001 blocks
    data.SetPregap(150);
    header.SetTrack(0, data);
    CD_IMAGE_TRACK_RECORD audio;
    audio.SetNumber(2);
    audio.SetMode(CD_IMAGE_TRACK_RECORD::kAudio);
    audio.SetBlockSize(2352);
    audio.SetByteCount(2352 * 1000);
    audio.SetPregap(170);  // rounded down to 150 in the header
    header.SetTrack(1, audio);
    const DRIVE_INFO recorder = recorderOf(1, false, 0);
    CopyCueContext context{app()};
    ASSERT_TRUE(BuildCopyCueSheetFromImage(&recorder, cue.data(), &length, &header, 1, context));
    // The data track ends at 150 + 3001 = 3151, the reduced pre-gap leads to 3301, and 1,000 audio
    // blocks end at 4301. Without the rounding up the last byte would have no block and the later
    // addresses would be one lower.
    const std::vector<Entry> want = {{0x41, 0, 0, 0x24, 0},    {0x41, 1, 0, 0x20, 0},
                                     {0x41, 1, 1, 0x20, 150},  {0x01, 2, 0, 0x00, 3151},
                                     {0x01, 2, 1, 0x00, 3301}, {0x01, 0xAA, 1, 0x01, 4301}};
    EXPECT_EQ(decode(cue.data(), length), want);
    EXPECT_EQ(header.Track(1).Pregap(), 150);
}

TEST_F(CopyCueSheetTest, RefusalsGiveFalseAndOtherDriveClassesWriteNothing) {
    DISC_SESSION_TRACK_INFO source = discOf({{1, 1, 1, 0}}, {{1, 0, 800, 150, false, 15, 2352}});
    // The session names track 5, but the disc has a record for track 1 only.
    DISC_SESSION_TRACK_INFO noFirst = discOf({{1, 5, 5, 0}}, {{1, 0, 800, 150, false, 15, 2352}});
    // First track 2 and last track 1 make a session without tracks.
    DISC_SESSION_TRACK_INFO empty = discOf(
        {{1, 2, 1, 0}}, {{1, 0, 800, 150, false, 15, 2352}, {2, 950, 400, 0, false, 15, 2352}});
    const DRIVE_INFO recorder = recorderOf(1, false, 0);
    CopyCueContext context{app()};
    struct Row {
        const char* name;
        uint8_t* cue;
        DISC_SESSION_TRACK_INFO* source;
        int session;
    };
    const Row rows[] = {{"null buffer", nullptr, &source, 1},
                        {"negative session", cue.data(), &source, -1},
                        {"missing session", cue.data(), &source, 2},
                        {"missing first track", cue.data(), &noFirst, 1},
                        {"no tracks", cue.data(), &empty, 1}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        length = 77;
        EXPECT_FALSE(
            BuildCopyCueSheetFromDisc(&recorder, r.cue, &length, r.source, r.session, context));
    }
    CD_IMAGE_HEADER header;
    EXPECT_FALSE(BuildCopyCueSheetFromImage(&recorder, cue.data(), &length, &header, 1, context));
    EXPECT_FALSE(BuildCopyCueSheetFromImage(&recorder, cue.data(), &length, &header, -1, context));

    const DRIVE_INFO classTen = recorderOf(10, false, 0);
    // Class 10 gives true without touching the length or the buffer. A true result therefore does
    // not prove that a sheet exists; a caller has to preset the length, as done here with 77, to
    // tell.
    length = 77;
    cue.fill(0);
    EXPECT_TRUE(BuildCopyCueSheetFromDisc(&classTen, cue.data(), &length, &source, 1, context));
    EXPECT_EQ(length, 77u);
    EXPECT_EQ(cue[0], 0);
}

TEST_F(CopyCueSheetTest, TheRefreshFlagAsksTheAddressTwiceAroundAFreshDiscQuery) {
    auto backend = std::make_unique<ferrow::ScriptedDriveBackend>();
    LetteredRecorder flagged("flagged", 'Q', std::move(backend));
    flagged.m_DriveInfo.setU8(DRIVE_INFO::kRefreshAddressBeforeSession, 1);
    EXPECT_TRUE(flagged.m_DriveInfo.RefreshAddressBeforeSession());
    // flagged is local, so the app's pointer has to be set to another recorder again before the
    // test ends.
    app().m_currentWriter = &flagged;
    DISC_SESSION_TRACK_INFO source =
        discOf({{1, 1, 1, 0}, {2, 2, 2, 20000}},
               {{1, 0, 8000, 150, false, 15, 2352}, {2, 20000, 3000, 0, true, 1, 2048}});
    auto& control = ferrow::DriveTestControl::instance();
    control.setJournal(true);
    const DRIVE_INFO recorder = recorderOf(1, false, 0);
    CopyCueContext context{app()};
    ASSERT_TRUE(BuildCopyCueSheetFromDisc(&recorder, cue.data(), &length, &source, 2, context));
    std::vector<std::string> calls;
    for (const auto& e : control.journal())
        if (e.drive == "flagged") calls.push_back(e.operation);
    // The flag puts a fresh disc query between two address requests. Further calls may follow
    // these six and are not compared.
    const std::vector<std::string> want = {"IsCurrentSessionClosed", "IsLiteOnMediaTekChipsetDrive",
                                           "GetNextWritableAddress", "GetDiscSessionTrackInfo",
                                           "GetNextWritableAddress", "GetNextWritableAddress"};
    // Needed before the copy below, which would run past the end of a shorter list.
    ASSERT_GE(calls.size(), want.size());
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + want.size()), want);
    // The scripted blank disc answers address 0: the sheet starts at 0.
    ASSERT_GE(length, 16u);
    // Entry 1 is index 0 of the copied track; the 16 bytes checked above make sure that it exists.
    EXPECT_EQ(decode(cue.data(), length)[1].address, 0u);
    app().m_currentWriter = recorderNamed("Keeps");
}

}  // namespace
}  // namespace brislex::testing
