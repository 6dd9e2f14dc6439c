/*
 * Tests the helpers used around recording and disc display: short file names, the busy-drive
 * check, bitmap parsing, disc descriptions and opening web pages. Bitmap and Disc build their
 * input in memory, byte by byte or field by field, so a case can bend a single value and no sample
 * files are needed. Tests that may show a box or open an address create a FakeBrislexDesktop first
 * and queue the expected boxes before the call.
 */
#include "brislex/document/view_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "brislex/document/string_table.h"
#include "brislex/document/testing/fakes.h"
#include "platform/bytes/byte_order.h"

namespace brislex {
namespace {

using platform::ports::MsgIcon;

// The accepted names have one to eight characters, then optionally a dot and up to three more.
// Lower case, spaces, hyphens and the empty name are refused. Both functions run on the same table
// because they must agree; the pointer form also has to take null.
TEST(ViewHelpersTest, ShortFileNamesAreUpperCaseEightDotThree) {
    struct Case {
        const char* name;
        bool expected;
    };
    const Case cases[] = {
        {"README.TXT", true},    {"A_1.B", true},
        {"ABCDEFGH.TXT", true},  {"NOEXT", true},
        {"readme.txt", false},   {"LONGNAME1.TXT", false},
        {"A.TEXT", false},       {"", false},
        {"ABCDEFGHI.TX", false}, {"ABCDEFGH.TXTX", false},
        {"READ ME.TXT", false},  {"R-1.TXT", false},
        {"ABCDEFGHI", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsShortFileName(c.name), c.expected) << '"' << c.name << '"';
        EXPECT_EQ(IsShortFileNameString(c.name), c.expected) << '"' << c.name << '"';
    }
    EXPECT_FALSE(IsShortFileName(nullptr));
}

TEST(ViewHelpersTest, ABusyDriveStopsTheRecordingWithMessage381) {
    testing::FakeBrislexDesktop desktop;
    desktop.drives.letters = "DEF";
    EXPECT_FALSE(IsCDPlayerRunning());
    // With no drive busy, every letter has been asked and no box appears.
    EXPECT_EQ(desktop.drives.asked, "DEF");

    desktop.drives.busy = {'E'};
    desktop.boxes.expect(MsgIcon::None,
                         "The CD Player or Media Player program is running.  It will interfere "
                         "with the CD recording process.\nPlease close it and try again.");
    EXPECT_TRUE(IsCDPlayerRunning());
    auto shown = desktop.boxes.shown();
    // ASSERT stops the test here if the count is wrong, so shown[0] is not read from an empty
    // list.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].buttons, platform::ports::MsgButtons::Ok);
    EXPECT_EQ(shown[0].caption, "Karsk Brisling Standard");
}

// A bitmap file made here: `bits` per pixel, `colours` table entries.
// `entries` colour-table entries are written (the field may say 0).
std::vector<uint8_t> Bitmap(uint32_t width, uint32_t height, uint16_t bits, uint32_t colours,
                            uint32_t headerSize = 40, uint32_t entries = 0) {
    // Rows are padded to a multiple of 4 bytes: 3 pixels of 8 bits are 24 bits, which fill one
    // 32-bit unit, so 4 bytes; 2 pixels of 24 bits are 48 bits, so 8 bytes.
    const uint32_t stride = ((width * bits + 31) / 32) * 4;
    const uint32_t size = 14 + headerSize + std::max(colours, entries) * 4 + stride * height;
    // Room for every header field even where the header is shorter.
    std::vector<uint8_t> b(std::max<size_t>(size, 54), 0);
    b[0] = 'B';
    b[1] = 'M';
    platform::bytes::PutLe32(&b[2], size);
    // This offset counts `colours`, not `entries`. With colours 0 and entries 256 it says 54 while
    // the pixels start at 1078, so the reader must work out their place from the header and table
    // sizes.
    platform::bytes::PutLe32(&b[10], 14 + headerSize + colours * 4);
    platform::bytes::PutLe32(&b[14], headerSize);
    platform::bytes::PutLe32(&b[18], width);
    platform::bytes::PutLe32(&b[22], height);
    platform::bytes::PutLe16(&b[26], 1);
    platform::bytes::PutLe16(&b[28], bits);
    platform::bytes::PutLe32(&b[46], colours);
    return b;
}

TEST(ViewHelpersTest, BitmapFilesAreReadOnlyWhenEverythingFits) {
    CDibFile eight;
    ASSERT_TRUE(eight.Read(Bitmap(3, 2, 8, 0, 40, 256)));  // colours-used 0: 256 entries
    EXPECT_EQ(eight.GetColorCount(), 256u);
    EXPECT_EQ(eight.GetWidth(), 3u);
    // Both pointers lead into the file's bytes, and the pixels follow the 40-byte header and 256
    // entries of 4 bytes: 1064 bytes on.
    EXPECT_EQ(eight.GetBits() - eight.GetHeader(), 40 + 256 * 4);

    CDibFile true24;
    ASSERT_TRUE(true24.Read(Bitmap(2, 2, 24, 0)));
    EXPECT_EQ(true24.GetColorCount(), 0u);
    EXPECT_EQ(true24.GetBits() - true24.GetHeader(), 40);

    // A size field smaller than the file reads up to it; larger is refused.
    std::vector<uint8_t> longer = Bitmap(2, 2, 24, 0);
    longer.resize(longer.size() + 100, 0xEE);
    EXPECT_TRUE(CDibFile().Read(longer));
    std::vector<uint8_t> shorter = Bitmap(2, 2, 24, 0);
    // The size field still says 70 but 69 bytes remain.
    shorter.pop_back();
    EXPECT_FALSE(CDibFile().Read(shorter));

    struct Bad {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> notBm = Bitmap(2, 2, 24, 0);
    notBm[0] = 'X';
    std::vector<uint8_t> table = Bitmap(2, 2, 8, 4);
    // 100000 entries would take 400,000 bytes; the whole file has 78.
    platform::bytes::PutLe32(&table[46], 100000);  // a table past the end
    std::vector<uint8_t> stride = Bitmap(2, 2, 24, 0);
    // At 24 bits a width of 5000 needs 15,000 bytes a row, while the file has 70 bytes in all.
    platform::bytes::PutLe32(&stride[18], 5000);  // rows past the end
    const Bad bad[] = {
        {"core header", Bitmap(20, 2, 24, 0, 12)}, {"not BM", notBm}, {"table", table}, {"stride", stride},
        {"tiny", {'B', 'M'}},
    };
    // A failed read must leave null pointers and a zero width, so a caller can't go on with half a
    // bitmap.
    for (const Bad& b : bad) {
        CDibFile f;
        EXPECT_FALSE(f.Read(b.bytes)) << b.what;
        EXPECT_EQ(f.GetHeader(), nullptr);
        EXPECT_EQ(f.GetBits(), nullptr);
        EXPECT_EQ(f.GetWidth(), 0u);
    }
}

// Builds a disc record from one list of track modes per session. Track numbers start at 1 and run
// on across sessions, while the track records are indexed from 0, hence track - 1. For {{3, 3},
// {2}} the first session spans tracks 1 to 2, the second 3 to 3, and the count is 3. Without a
// status the valid flag is not set, which differs from a status of 0.
DISC_SESSION_TRACK_INFO Disc(uint8_t type, std::vector<std::vector<uint8_t>> sessions, uint32_t used,
                             uint32_t freeBlocks, std::optional<uint8_t> status) {
    DISC_SESSION_TRACK_INFO info;
    info.setU8(DISC_SESSION_TRACK_INFO::kDiscType, type);
    info.setU8(DISC_SESSION_TRACK_INFO::kSessionCount, uint8_t(sessions.size()));
    uint8_t track = 1;
    for (size_t s = 0; s < sessions.size(); ++s) {
        const size_t o = DISC_SESSION_TRACK_INFO::SessionOffset(s);
        info.setU8(o + DISC_SESSION_TRACK_INFO::kSessionFirstTrack, track);
        for (uint8_t mode : sessions[s]) {
            info.setU8(DISC_SESSION_TRACK_INFO::TrackOffset(track - 1) + DISC_SESSION_TRACK_INFO::kTrackNumber, track);
            info.setU8(DISC_SESSION_TRACK_INFO::TrackOffset(track - 1) + DISC_SESSION_TRACK_INFO::kTrackMode, mode);
            ++track;
        }
        info.setU8(o + DISC_SESSION_TRACK_INFO::kSessionLastTrack, uint8_t(track - 1));
    }
    info.setU8(DISC_SESSION_TRACK_INFO::kTrackCount, uint8_t(track - 1));
    info.setU32(DISC_SESSION_TRACK_INFO::kUsedBlocks, used);
    info.setU32(DISC_SESSION_TRACK_INFO::kFreeBlocks, freeBlocks);
    if (status) {
        info.setU32(DISC_SESSION_TRACK_INFO::kStatusValid, 1);
        info.setU8(DISC_SESSION_TRACK_INFO::kStatus, *status);
    }
    return info;
}

// Sizes are blocks of 2048 bytes shown in units of 1,048,576 bytes, so blocks / 512: 300000 gives
// 585.9 and 1000 gives 2.0. A size of zero is left out. Status 0, 1 and 2 read Blank, Recordable
// and Unrecordable, and 0x10 adds RW; with no valid status, as in the last row, no state is named.
TEST(ViewHelpersTest, DiscDescriptionsNameTheKindStateAndSizes) {
    struct Case {
        DISC_SESSION_TRACK_INFO info;
        const char* text;
    };
    const Case cases[] = {
        {Disc(1, {{1, 3, 3, 3}}, 300000, 0, uint8_t(2)), "Mixed-Mode, 4 tracks, Unrecordable, 585.9 MB used"},
        {Disc(1, {}, 0, 359849, uint8_t(0)), "Blank, 702.8 MB free"},
        {Disc(2, {{3, 3}, {2}}, 200000, 100000, uint8_t(1 | 0x10)),
         "CD Extra, 3 tracks, Recordable, RW, 390.6 MB used, 195.3 MB free"},
        {Disc(10, {}, 0, 2295104, uint8_t(0)), "DVD, Blank, 4482.6 MB free"},
        {Disc(0, {{3}}, 1000, 0, std::nullopt), "Audio CD, 1 track, 2.0 MB used"},
    };
    for (const Case& c : cases) {
        std::string text;
        FormatDiscInfoText(&c.info, text);
        EXPECT_EQ(text, c.text);
    }
    std::string s;
    GetDiscStatusText(1015, s);
    EXPECT_EQ(s, "No disc inserted!");
    GetDiscStatusText(1002, s);
    EXPECT_EQ(s, "Drive not ready!");
    GetDiscStatusText(77, s);
    EXPECT_EQ(s, "Unknown");
}

TEST(ViewHelpersTest, OnlyWebAddressesReachTheBrowser) {
    testing::FakeBrislexDesktop desktop;
    // One box for each of the four refused addresses. The accepted one shows none, and
    // verifyAllShown checks that none is left over.
    for (int i = 0; i < 4; ++i) desktop.boxes.expect(MsgIcon::None, LoadString(IDS_NO_BROWSER));
    for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "", "https:"})
        EXPECT_FALSE(OpenWebPage(refused)) << refused;
    // The scheme is matched without regard to case, yet the address reaches the opener exactly as
    // given.
    EXPECT_TRUE(OpenWebPage("HTTPS://karsk.example/"));
    desktop.boxes.verifyAllShown();
    EXPECT_EQ(desktop.opener.opened, std::vector<std::string>{"HTTPS://karsk.example/"});
}

}  // namespace
}  // namespace brislex
