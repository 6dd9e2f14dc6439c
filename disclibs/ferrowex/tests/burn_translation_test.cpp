// What the libburn recorder hands to libburn, checked on libburn's own
// structures and readers, without a drive.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "disclibs/ferrowex/burn_recorder.h"
#include "disclibs/ferrowex/burn_translation.h"
#include "disclibs/ferrowex/track_spool.h"
#include "platform/testing/testing.h"
#include "sonwick/sonwick.h"

namespace {

using namespace ferrowex;
namespace fs = std::filesystem;

// Feeds sense codes, write options, cue sheets, CD-Text and disc and drive facts to the
// translation functions and compares what comes out with fixed values. Sheets and CD-Text packs
// are produced by the audio library itself, and discs built from the resulting plans are read back
// through libburn's getters, so both ends of a translation are exercised. A plan is the meeting
// point: it comes either from a parsed cue sheet or from a track spool, and a libburn disc is then
// built from it. Buffers and discs obtained on the way are released by the test that asked for
// them.
TEST(SenseCodes, EachKeyHasItsStatusAndTheSpecialConditionsTheirOwn) {
    const struct {
        uint8_t key, asc, ascq;
        uint32_t status;
    } cases[] = {
        {0x1, 0, 0, 1001},    {0x2, 0x04, 0x01, 1002}, {0x3, 0x11, 0, 1003},
        {0x4, 0, 0, 1004},    {0x5, 0x24, 0, 1005},    {0x6, 0x28, 0, 1006},
        {0x8, 0, 0, 1007},    {0x9, 0, 0, 1008},       {0xB, 0, 0, 1009},
        {0xD, 0, 0, 1010},    {0xE, 0, 0, 1011},       {0x3, 0x0C, 0x09, 1012},
        {0x5, 0x3B, 0x0F, 1012}, {0x2, 0x3A, 0x00, 1015}, {0x2, 0x3A, 0x01, 1015},
        {0x7, 0, 0, 1014},    {0xA, 0, 0, 1014},       {0x0, 0, 0, 1014},
    };
    // The sense key picks the status unless a special asc/ascq pair overrides it: key 3 gives 1003
    // with 11/00 but 1012 with 0C/09, and key 5 gives 1005 with 24/00 but 1012 with 3B/0F. Key 2
    // with asc 3A gives 1015 for both ascq values tried, against 1002 for 04/01. Keys 0, 7 and A
    // share 1014.
    for (const auto& c : cases)
        EXPECT_EQ(SenseStatus(c.key, c.asc, c.ascq), c.status)
            << "key " << int(c.key) << " asc " << int(c.asc) << " ascq " << int(c.ascq);
}

TEST(SenseCodes, TheSenseBytesAreFoundInLibburnsMessages) {
    uint8_t key = 0, asc = 0, ascq = 0;
    // The three hexadecimal numbers in the brackets are key, asc and ascq; the 2Ah and the 10
    // earlier in the text must not be taken for them.
    ASSERT_TRUE(SenseFromMessage("SCSI error on command 2Ah WRITE(10): [5 21 02] Invalid address",
                                 &key, &asc, &ascq));
    EXPECT_EQ(key, 5);
    EXPECT_EQ(asc, 0x21);
    EXPECT_EQ(ascq, 0x02);
    // Brackets without numbers and an empty message are reported through the return value, so a
    // caller has to test it before using the outputs.
    EXPECT_FALSE(SenseFromMessage("Drive is busy [no sense]", &key, &asc, &ascq));
    EXPECT_FALSE(SenseFromMessage("", &key, &asc, &ascq));
}

TEST(WriteOptions, MethodsAndOptionsBecomeLibburnsSettings) {
    const struct {
        int method;
        bool test, underrun, closeDisc, audio;
        int speed;
        burn::burn_write_types type;
        int block;
        bool multi;
        int kbs;
    } cases[] = {
        {0, false, true, true, false, 4, burn::BURN_WRITE_TAO, burn::BURN_BLOCK_MODE1, false, 706},
        {0, true, false, false, true, 0, burn::BURN_WRITE_TAO, burn::BURN_BLOCK_RAW0, true, 0},
        {3, false, true, false, true, 1, burn::BURN_WRITE_SAO, burn::BURN_BLOCK_SAO, false, 176},
        {4, false, false, false, false, 16, burn::BURN_WRITE_SAO, burn::BURN_BLOCK_MODE1, true,
         2822},
        {4, false, false, true, true, 8, burn::BURN_WRITE_SAO, burn::BURN_BLOCK_SAO, false, 1411},
    };
    for (const auto& c : cases) {
        // closeDisc is inverted on its way: a disc to be closed gets multi false, one left open
        // gets true. The audio block type depends on the write type, RAW0 with TAO and SAO with
        // SAO, while data takes MODE1 with both.
        BurnWriteSettings s;
        ASSERT_TRUE(WriteSettingsFor(c.method, c.test, c.speed, c.underrun, c.closeDisc, c.audio, &s));
        EXPECT_EQ(s.writeType, c.type) << c.method;
        EXPECT_EQ(s.blockType, c.block) << c.method;
        EXPECT_EQ(s.simulate, c.test);
        EXPECT_EQ(s.underrunProof, c.underrun);
        EXPECT_EQ(s.multi, c.multi) << c.method;
        // 1x is 75 blocks of 2352 bytes a second, 176.4 kB/s, and the product is rounded to the
        // nearest whole number: 4x is 705.6 and becomes 706, 16x is 2822.4 and becomes 2822. Speed
        // 0 stays 0.
        EXPECT_EQ(s.speedKbs, c.kbs);
    }
    BurnWriteSettings s;
    // Numbers other than the 0, 3 and 4 used above must be refused, not mapped to a neighbouring
    // method.
    for (int method : {1, 2, 5, -1}) EXPECT_FALSE(WriteSettingsFor(method, false, 0, false, true, true, &s));
}

struct TranslationOwnedList : CAudioNodeList {
    explicit TranslationOwnedList(std::initializer_list<uint32_t> lengths) {
        // The seventh argument is the track length in blocks, the one value that differs between
        // nodes. The nodes come from new and belong to the list, hence RemoveFreeAll in the
        // destructor.
        for (uint32_t s : lengths) AddTail(new CAudioNode("t", nullptr, 0, 0, 0, 0, s, 0, 2));
    }
    ~TranslationOwnedList() override { RemoveFreeAll(); }
};

class AudioSheets : public ::testing::Test {
  protected:
    // The recorder is there because the sheet builder takes one as an argument. Its address names
    // a path that does not exist, so no drive takes part.
    AudioSheets()
        : recorder_("burn-test", std::make_unique<BurnRecorder>("stdio:/nonexistent/none"),
                    DRIVE_INFO(), true) {}
    // The audio library's sheet for tracks of these lengths.
    std::vector<CueEntry> sheet(std::initializer_list<uint32_t> lengths, uint8_t first,
                                uint32_t start) {
        TranslationOwnedList list(lengths);
        // Pauses go into the list before the sheet is built from it: 150 blocks before the first
        // track and 0 before the later ones, which the plan must show again as pre-gaps.
        SetAudioCDPauseLength(&list, 150, 0);
        char* p = nullptr;
        uint32_t n = 0;
        // EXPECT is used in this helper because the ASSERT macros return without a value and would
        // not compile in a function that returns a vector.
        EXPECT_EQ(PrepareAudioCDCueSheet(&recorder_, &list, first, start, 0, p, n), 0u);
        std::vector<CueEntry> cue;
        // Parsing has to come before the free below, since p points to the library's buffer; the
        // entries in cue are what outlives it.
        EXPECT_TRUE(ParseCueSheet(p, n, &cue));
        FreeAudioCDCueSheet(p, n);
        return cue;
    }
    CDriveEx recorder_;
};

TEST_F(AudioSheets, TracksTakeTheSizesPregapsAndNumbersOfTheSheet) {
    const struct {
        uint8_t first;
        uint32_t start;
    } cases[] = {{1, 0}, {5, 0}, {1, 11400}, {5, 20000}};
    // Start addresses other than 0 and first numbers other than 1 stand for sessions added to a
    // disc. Sizes must not change with them, because a length is the distance between two
    // addresses of the sheet and the common start cancels out.
    for (const auto& c : cases) {
        BurnSessionPlan plan;
        std::string why;
        ASSERT_TRUE(PlanFromCueSheet(sheet({300, 450, 1000}, c.first, c.start), &plan, &why)) << why;
        ASSERT_EQ(plan.tracks.size(), 3u);
        EXPECT_EQ(plan.firstTrack, c.first);
        const uint32_t blocks[] = {300, 450, 1000};
        const uint32_t pregaps[] = {150, 0, 0};
        for (size_t i = 0; i < 3; ++i) {
            // Numbers run on from the first track: with first 5 the three tracks are 5, 6 and 7.
            EXPECT_EQ(plan.tracks[i].number, c.first + i);
            EXPECT_TRUE(plan.tracks[i].audio);
            EXPECT_EQ(plan.tracks[i].blocks, blocks[i]) << i << " from " << c.start;
            EXPECT_EQ(plan.tracks[i].pregap, pregaps[i]) << i;
        }
        EXPECT_FALSE(plan.MixesModes());

        // The disc libburn is given holds the same tracks.
        std::vector<std::shared_ptr<BlockQueue>> queues;
        // One queue is returned for each track, as the size check below shows. The second argument
        // comes to 9408 bytes, four audio blocks.
        burn::burn_disc* disc = BuildBurnDisc(plan, 4 * 2352, "", &queues);
        int sessions = 0;
        burn::burn_session** s = burn::burn_disc_get_sessions(disc, &sessions);
        ASSERT_EQ(sessions, 1);
        EXPECT_EQ(burn::burn_session_get_start_tno(s[0], 0), c.first);
        int count = 0;
        burn::burn_track** tracks = burn::burn_session_get_tracks(s[0], &count);
        ASSERT_EQ(count, 3);
        EXPECT_EQ(queues.size(), 3u);
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(burn::burn_track_get_sectors(tracks[i]), int(blocks[i])) << i;
            // Masking before comparing lets other mode bits be set while still requiring the
            // complete BURN_AUDIO value.
            EXPECT_EQ(burn::burn_track_get_mode(tracks[i]) & BURN_AUDIO, BURN_AUDIO);
        }
        burn::burn_disc_free(disc);
    }
}

// An MMC sheet of one 8-byte entry per index: control/ADR, track, index,
// data form, 0, minutes, seconds, frames.
std::vector<uint8_t> Entry(uint8_t ctl, uint8_t track, uint8_t index, uint8_t form, uint32_t a) {
    // A minute has 60 x 75 = 4500 frames. Address 5150 gives 1 minute, 68 % 60 = 8 seconds and 50
    // frames. The address counts from the start of the first pre-gap, so no 150 is added here.
    return {ctl, track, index, form, 0, uint8_t(a / 4500), uint8_t(a / 75 % 60), uint8_t(a % 75)};
}

TEST(CopySheets, ADataTrackAndAudioTracksKeepTheirModesAndControl) {
    std::vector<uint8_t> bytes;
    // Track 1 has index 1 at 150 and track 2 has index 0 at 5150, so track 1 holds 5000 blocks.
    // Track 2 has index 1 at 5300 and track 3 starts at 6150, which leaves 850 blocks and a
    // pre-gap of 150. Track 3 has no index 0, hence pre-gap 0, and runs 1000 blocks to the
    // lead-out at 7150.
    for (auto e : {Entry(0x41, 0, 0, 0x10, 0), Entry(0x41, 1, 0, 0x10, 0),
                   Entry(0x41, 1, 1, 0x10, 150), Entry(0x01, 2, 0, 0x00, 150 + 5000),
                   Entry(0x01, 2, 1, 0x00, 150 + 5150), Entry(0x21, 3, 1, 0x00, 150 + 6000),
                   Entry(0x01, 0xAA, 1, 0x00, 150 + 7000)})
        bytes.insert(bytes.end(), e.begin(), e.end());
    std::vector<CueEntry> cue;
    ASSERT_TRUE(ParseCueSheet(bytes.data(), uint32_t(bytes.size()), &cue));
    BurnSessionPlan plan;
    std::string why;
    ASSERT_TRUE(PlanFromCueSheet(cue, &plan, &why)) << why;
    ASSERT_EQ(plan.tracks.size(), 3u);
    EXPECT_FALSE(plan.tracks[0].audio);
    EXPECT_EQ(plan.tracks[0].blockSize, 2048u);
    EXPECT_EQ(plan.tracks[0].blocks, 5000u);
    EXPECT_EQ(plan.tracks[0].pregap, 150u);
    EXPECT_EQ(BurnModeOf(plan.tracks[0]), BURN_MODE1);
    EXPECT_EQ(plan.tracks[1].blocks, 850u);
    EXPECT_EQ(plan.tracks[1].pregap, 150u);
    EXPECT_EQ(plan.tracks[2].blocks, 1000u);
    EXPECT_EQ(plan.tracks[2].pregap, 0u);
    // The 2 in the control half of 0x21 is the copy-permitted bit, and it has to survive as
    // BURN_COPY beside the audio mode.
    EXPECT_EQ(BurnModeOf(plan.tracks[2]), BURN_AUDIO | BURN_COPY);
    // libburn writes no such session at once: the recorder refuses it.
    EXPECT_TRUE(plan.MixesModes());

    // Mode 2 data is not written through libburn.
    bytes[8 * 1 + 3] = bytes[8 * 2 + 3] = 0x24;
    // The changed bytes are the data form of track 1's index 0 and index 1 entries. Parsing still
    // succeeds, because the form is judged when the plan is made.
    ASSERT_TRUE(ParseCueSheet(bytes.data(), uint32_t(bytes.size()), &cue));
    EXPECT_FALSE(PlanFromCueSheet(cue, &plan, &why));
    EXPECT_NE(why.find("data form"), std::string::npos);
}

TEST(CdText, TheAudioLibrarysPacksReachLibburnWithTheirTexts) {
    TranslationOwnedList list({300, 300});
    uint32_t bytes = 0;
    uint8_t* data = CreateCDTextData(9, &list, "Disc Title", "The Performer", "", "", "", bytes);
    ASSERT_NE(data, nullptr);
    std::vector<uint8_t> packs;
    // A pack is 18 bytes, so the decoded size must divide evenly. The packs are a separate vector,
    // which is why the library's buffer can be freed before they are used.
    ASSERT_TRUE(DecodeCdText(data, bytes, &packs));
    FreeCDTextData(data, bytes);
    ASSERT_EQ(packs.size() % 18, 0u);

    ASSERT_EQ(burn::burn_initialize(), 1);
    char* text = nullptr;
    int charCode = 0;
    // The 1 and 2 are the first track number and the track count. libburn allocates the text, and
    // the caller releases it with free once it is copied.
    ASSERT_GT(burn::burn_make_input_sheet_v07t(packs.data(), int(packs.size() / 18), 1, 2, &text,
                                               &charCode, 0),
              0);
    const std::string sheet(text);
    free(text);
    EXPECT_NE(sheet.find("Album Title         = Disc Title\n"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("Artist Name         = The Performer\n"), std::string::npos) << sheet;
}

TEST(DiscRecords, LibburnsDiscStatesBecomeTheMmcStatusByte) {
    const struct {
        burn::burn_disc_status status;
        bool open, erasable;
        uint8_t byte;
    } cases[] = {
        {burn::BURN_DISC_BLANK, false, true, 0x10},       // blank, empty session, erasable
        {burn::BURN_DISC_APPENDABLE, false, false, 0x0D},  // appendable, last session complete
        {burn::BURN_DISC_APPENDABLE, true, false, 0x05},   // an open session: Close Session
        {burn::BURN_DISC_FULL, false, true, 0x1E},         // complete
    };
    // Bits 0-1 hold the disc state, bits 2-3 the state of the last session and bit 4 the erasable
    // flag. 0x1E is therefore 2 (complete), 3 (complete) and erasable, while 0x05 is 1
    // (appendable) and 1 (incomplete).
    for (const auto& c : cases) {
        BurnDiscFacts facts;
        facts.status = c.status;
        facts.openSession = c.open;
        facts.erasable = c.erasable;
        EXPECT_EQ(BurnStatusByte(facts), c.byte) << int(c.status) << " " << c.open;
    }
}

TEST(DiscRecords, TocEntriesAndFactsFillBothDiscRecords) {
    BurnDiscFacts facts;
    facts.status = burn::BURN_DISC_APPENDABLE;
    facts.erasable = true;
    facts.toc.sessions.push_back(ferrow::TocSession{1, 0});
    burn::burn_toc_entry data{};
    data.point = 1;
    data.control = 0x04;
    data.extensions_valid = 1;
    data.start_lba = 0;
    data.track_blocks = 1000;
    // With valid extensions, start and length are taken from start_lba and track_blocks. The data
    // bit 0x04 in control leads to mode 1 and blocks of 2048 bytes.
    AddBurnTocEntry(data, 1, &facts.toc);
    burn::burn_toc_entry audio{};  // without the extensions: MSF of index 1
    audio.point = 2;
    audio.pmin = 0;
    audio.psec = 15;
    audio.pframe = 25;  // 15 x 75 + 25 - 150 = 1000
    AddBurnTocEntry(audio, 1, &facts.toc);
    burn::burn_toc_entry leadOut{};
    leadOut.point = 0xA2;
    // Point 0xA2 is the lead-out and must not become a track, so two tracks remain. Its position
    // is set by hand below.
    AddBurnTocEntry(leadOut, 1, &facts.toc);
    ASSERT_EQ(facts.toc.tracks.size(), 2u);
    EXPECT_EQ(facts.toc.tracks[0].mode, 1);
    EXPECT_EQ(facts.toc.tracks[0].blockSize, 2048);
    EXPECT_EQ(facts.toc.tracks[0].length, 1000u);
    EXPECT_EQ(facts.toc.tracks[1].mode, 15);
    EXPECT_EQ(facts.toc.tracks[1].start, 1000u);
    facts.toc.leadOutStart = 1600;
    facts.nextWritable = 1600 + 11400;
    facts.capacityBlocks = 359849;

    MMC_DISC_INFO info;
    FillBurnDiscInfo(facts, &info);
    // The length field leaves out its own two bytes, so 32 stands for a record of 34.
    EXPECT_EQ(info.be16(MMC_DISC_INFO::kLength), 32);
    EXPECT_EQ(info.DiscState(), 1);
    EXPECT_EQ(info.LastSessionState(), 3);
    EXPECT_TRUE(info.Erasable());
    EXPECT_EQ(info.u8(MMC_DISC_INFO::kSessionCount), 1);
    // The next session would begin with track 3.
    EXPECT_EQ(info.u8(MMC_DISC_INFO::kFirstTrackOfLastSession), 3);
    // Lead-in of the next session and the last possible lead-out, as MSF.
    EXPECT_EQ(info.u8(MMC_DISC_INFO::kLastLeadInStart + 1), (13000 + 150) / 4500);
    // 359849 + 150 = 359999 frames, which is 79 minutes, 59 seconds and 74 frames.
    EXPECT_EQ(info.u8(MMC_DISC_INFO::kLastLeadOutStart + 1), 79);
    EXPECT_EQ(info.u8(MMC_DISC_INFO::kLastLeadOutStart + 2), 59);
    EXPECT_EQ(info.u8(MMC_DISC_INFO::kLastLeadOutStart + 3), 74);

    MMC_DISC_TOC_INFO toc;
    FillBurnDiscTocInfo(facts, &toc);
    EXPECT_TRUE(toc.Erasable());
    EXPECT_EQ(toc.u8(MMC_DISC_TOC_INFO::kFirstTrack), 1);
    EXPECT_EQ(toc.u8(MMC_DISC_TOC_INFO::kLastTrack), 2);
    EXPECT_EQ(toc.CapacityBlocks(), 359849u);
    EXPECT_EQ(toc.RecordedBlocks(), 1600u);
}

TEST(DriveDescription, LibburnsInquiryAndSpeedsFillTheRecord) {
    burn::burn_drive_info found{};
    std::snprintf(found.vendor, sizeof found.vendor, "%s", "VENDOR  ");
    std::snprintf(found.product, sizeof found.product, "%s", "CD-RW 52X  ");
    std::snprintf(found.revision, sizeof found.revision, "%s", "1.0A");
    found.write_cdrw = 1;
    found.sao_block_types = burn::BURN_BLOCK_SAO;
    DRIVE_INFO info = PlainRecorderInfo("/dev/sr0");
    // Trailing blanks of the inquiry fields are dropped and vendor and product are joined by one
    // space. The write abilities come from the fields set above; the zeroed rest of the structure
    // must read as not supported.
    DriveInfoFromBurn(found, &info);
    EXPECT_EQ(info.Name(), "VENDOR CD-RW 52X");
    EXPECT_EQ(info.VendorId(), "VENDOR");
    EXPECT_EQ(info.ProductId(), "CD-RW 52X");
    EXPECT_EQ(info.Firmware(), "1.0A");
    EXPECT_EQ(info.DriveType(), 1);
    EXPECT_TRUE(info.WritesCdRw());
    EXPECT_TRUE(info.DiscAtOnce());
    EXPECT_FALSE(info.RawDiscAtOnce());
    EXPECT_FALSE(info.PacketWriting());

    // 1x, 4x, 8x, a 10x reported a little low, 16x, 52x; 3x counts as 2x.
    EXPECT_EQ(SpeedMaskOfKbs({176, 706, 1411, 1760, 2822, 9173, 529}),
              (1u << 0) | (1u << 1) | (1u << 2) | (1u << 4) | (1u << 5) | (1u << 8) | (1u << 26));
    // No speeds give an empty mask, and a rate too low for 1x is dropped, not raised to 1x.
    EXPECT_EQ(SpeedMaskOfKbs({}), 0u);
    EXPECT_EQ(SpeedMaskOfKbs({50}), 0u);  // below 1x
}

TEST(SpooledSessions, TracksReadTheirFilesWithTheirSizesNumbersAndModes) {
    platform::testing::TempDir dir("spooled-disc");
    TrackSpool spool;
    ASSERT_TRUE(spool.Open(dir.path()));
    const uint32_t sizes[] = {300, 450};
    for (uint8_t i = 0; i < 2; ++i) {
        BurnTrackPlan track;
        track.number = static_cast<uint8_t>(5 + i);
        track.isrc = i == 1 ? "GBAYE0000351" : "";
        // A track is begun, filled and ended before the next one starts. The block count is not
        // given in advance but follows from the bytes appended: 1,058,400 bytes / 2352 = 450.
        ASSERT_TRUE(spool.BeginTrack(track));
        const std::vector<uint8_t> audio(size_t(sizes[i]) * 2352, uint8_t(0x10 + i));
        // In two pieces, as WriteCD gives them.
        ASSERT_TRUE(spool.Append(audio.data(), 2352));
        ASSERT_TRUE(spool.Append(audio.data() + 2352, audio.size() - 2352));
        ASSERT_TRUE(spool.EndTrack());
    }
    EXPECT_FALSE(spool.Append(nullptr, 0));  // no open track
    ASSERT_EQ(spool.Plan().tracks.size(), 2u);
    EXPECT_EQ(spool.Plan().firstTrack, 5);
    EXPECT_EQ(spool.Plan().tracks[1].blocks, 450u);

    ASSERT_EQ(burn::burn_initialize(), 1);
    // The disc is built from the plan and the file list together, so both must come from the same
    // spool and in the same order.
    burn::burn_disc* disc = BuildSpooledDisc(spool.Plan(), spool.Files());
    ASSERT_NE(disc, nullptr);
    int sessions = 0;
    burn::burn_session** s = burn::burn_disc_get_sessions(disc, &sessions);
    ASSERT_EQ(sessions, 1);
    EXPECT_EQ(burn::burn_session_get_start_tno(s[0], 0), 5);
    int count = 0;
    burn::burn_track** tracks = burn::burn_session_get_tracks(s[0], &count);
    ASSERT_EQ(count, 2);
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(burn::burn_track_get_sectors(tracks[i]), int(sizes[i])) << i;
        EXPECT_TRUE(burn::burn_track_get_mode(tracks[i]) & BURN_AUDIO) << i;
    }
    burn::burn_disc_free(disc);

    // A file gone before the session is written: no disc.
    fs::remove(spool.Files()[0]);
    EXPECT_EQ(BuildSpooledDisc(spool.Plan(), spool.Files()), nullptr);
    // The path is copied before Remove so that the check does not depend on what the spool reports
    // afterwards. Removal must also cope with the file already deleted above.
    const fs::path folder = spool.Folder();
    spool.Remove();
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(spool.Active());
}

}  // namespace
