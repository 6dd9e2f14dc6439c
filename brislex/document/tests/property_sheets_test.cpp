/*
 * Checks the rules behind the property sheets without opening a window. Each page is loaded from
 * the settings or the document into plain values, changed there and applied back, and the tests
 * look at what was written and whether a change was reported. An options page has to be loaded
 * before Apply touches its settings. Layout pages work directly on a CBrislexDoc, and dates take
 * the current time from a fake clock. The last test builds a small file tree and reads the texts
 * that the item sheets show for it.
 */
#include "brislex/document/property_sheets.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/testing/testing.h"

namespace brislex {
namespace {

using namespace std::chrono;

// A 2x2 24-bit bitmap file.
std::string sheetTestBitmap() {
    // The headers take 14 + 40 = 54 bytes. Each row has two pixels of three bytes, padded from 6
    // to 8, so two rows make 16.
    std::string f(54 + 16, '\0');
    // Writes the lowest n bytes of a value in little-endian order, as the bitmap header stores
    // them.
    auto put = [&](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) f[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
    };
    f[0] = 'B';
    f[1] = 'M';
    put(2, uint32_t(f.size()), 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, 2, 4);
    put(22, 2, 4);
    put(26, 1, 2);
    put(28, 24, 2);
    return f;
}

TEST(OptionsSheetRules, StoredValuesMapToControlsAndBack) {
    BrislexSettings s;
    s.SmallFileSizeKB = 256;
    s.MeasurePercentage = 30;
    OptionsSheetValues v;
    v.Load(OptionsPage::Advanced, s);
    v.Load(OptionsPage::Preference, s);
    // 256 KB is not a slider stop and falls to position 2, which writes back 128. In the same way
    // 30 percent lands on index 3 and comes back as 100, so applying an untouched sheet can change
    // such stored values.
    EXPECT_EQ(*v.smallFilePosition, 2);
    EXPECT_EQ(v.preference->percentIndex, 3);
    ASSERT_TRUE(v.Apply(s));
    EXPECT_EQ(s.SmallFileSizeKB, 128u);
    EXPECT_EQ(s.MeasurePercentage, 100u);

    const struct {
        uint32_t kb;
        int position;
    } slider[] = {{0, 0}, {64, 1}, {128, 2}, {512, 3}, {1024, 4}, {0xFFFFFFFFu, 5}, {7, 2}};
    for (const auto& c : slider) {
        EXPECT_EQ(SmallFilePosition(c.kb), c.position) << c.kb;
        // 7 KB has no stop of its own and shares position 2 with 128, so it cannot be mapped back.
        if (c.kb != 7) {
            EXPECT_EQ(SmallFileSizeOf(c.position), c.kb);
        }
    }
    EXPECT_EQ(MeasurePercentIndex(50), 1);
}

TEST(OptionsSheetRules, OnlyShownPagesWriteBack) {
    BrislexSettings s;
    s.OverburnMin = 80;
    s.EveningBitmap = "/old/evening.bmp";
    s.UseSystemTemp = 1;
    s.TempDir = "/stored/cache";
    OptionsSheetValues v;
    v.Load(OptionsPage::General, s);
    // While the system's folder is in use the button is disabled, but the stored folder is still
    // shown and kept.
    EXPECT_FALSE(v.general->FolderButtonEnabled());
    EXPECT_EQ(v.general->TempDir, "/stored/cache");
    v.general->CopyFromRemovable = 1;
    BrislexSettings after = s;
    after.OverburnMin = 99;  // what the sheet did not load stays as it is
    ASSERT_TRUE(v.Apply(after));
    EXPECT_EQ(after.CopyFromRemovable, 1u);
    EXPECT_EQ(after.OverburnMin, 99u);
    EXPECT_EQ(after.EveningBitmap, "/old/evening.bmp");
    EXPECT_FALSE(v.Loaded(OptionsPage::Overburn));
}

TEST(OptionsSheetRules, OverburnOutOfRangeNamesTheFieldAndWritesNothing) {
    BrislexSettings s;
    OptionsSheetValues v;
    v.Load(OptionsPage::Overburn, s);
    v.overburn->OverburnSec = 60;
    const auto bad = v.CheckOverburn();
    ASSERT_TRUE(bad);
    // The first value is the number of the offending field, 1 for the seconds and 2 for the
    // frames, and the second is the message for it.
    EXPECT_EQ(bad->first, 1);
    EXPECT_EQ(bad->second, "Please enter an integer between 0 and 59.");
    EXPECT_FALSE(v.Apply(s));
    EXPECT_EQ(s.OverburnSec, 30u);
    // The seconds are made valid again first, because the check reports the first bad field and
    // would not get to the frames. 75 is one too many, as frames count from 0 to 74.
    v.overburn->OverburnSec = 59;
    v.overburn->OverburnFrm = 75;
    EXPECT_EQ(v.CheckOverburn()->first, 2);
}

TEST(OptionsSheetRules, PictureFilesAreCheckedBeforeTheyAreTaken) {
    platform::testing::TempDir dir;
    platform::testing::WriteFile(dir / "ok.bmp", sheetTestBitmap());
    // The name ends in .bmp, so only a look at the contents can refuse this file.
    platform::testing::WriteFile(dir / "text.bmp", "not a picture");
    EXPECT_TRUE(CheckPictureFile((dir / "ok.bmp").string()).valid);
    const PictureChoice bad = CheckPictureFile((dir / "text.bmp").string());
    EXPECT_FALSE(bad.valid);
    EXPECT_EQ(bad.message, "Invalid Bitmap file selected: \n" + (dir / "text.bmp").string());
    EXPECT_EQ(PictureFileName("C:\\Pics\\dawn.bmp"), "dawn.bmp");
    EXPECT_EQ(PictureFileName("/usr/share/day.bmp"), "day.bmp");
}

TEST(LayoutSheetRules, PagesByCaption) {
    using P = LayoutPage;
    // Whole vectors are compared, so the order of the pages is fixed as well as their choice.
    EXPECT_EQ(LayoutSheetPages(236), (std::vector<P>{P::Album, P::Volume, P::DateTime}));
    EXPECT_EQ(LayoutSheetPages(237), (std::vector<P>{P::CdText}));
    EXPECT_EQ(LayoutSheetPages(314), (std::vector<P>{P::DiscFormat}));
    EXPECT_EQ(LayoutSheetPages(389), (std::vector<P>{P::CdText, P::FileSystem, P::DataFormat, P::Volume, P::DateTime}));
    EXPECT_EQ(LayoutSheetPages(199), (std::vector<P>{P::FileSystem, P::DataFormat, P::Volume, P::DateTime}));
}

TEST(LayoutSheetRules, UnchangedDataPagesLeaveTheFlagClear) {
    platform::ports::FakeClock clock(sys_days{year{2026} / 3 / 4} + hours{5});
    CBrislexDoc doc;
    doc.InitNewLayout(kLayoutData);
    // All four dates get a valid fourteen-digit value. An empty or invalid one would be loaded as
    // a substitute and written back, which counts as a change.
    ASSERT_EQ(doc.m_volume.Set(_CDVolumeInfo::kExpirationDate, "20300101000000"), 0u);
    ASSERT_EQ(doc.m_volume.Set(_CDVolumeInfo::kCreationDate, "20250102030405"), 0u);
    ASSERT_EQ(doc.m_volume.Set(_CDVolumeInfo::kModificationDate, "20250102030405"), 0u);
    ASSERT_EQ(doc.m_volume.Set(_CDVolumeInfo::kEffectiveDate, "20250102030405"), 0u);
    bool changed = false;
    // The |= operator does not short-circuit, so every page is applied even if an earlier one
    // reports a change.
    changed |= ApplyFileSystemPage(doc, LoadFileSystemPage(doc).value);
    changed |= ApplyDataFormatPage(doc, LoadDataFormatPage(doc));
    changed |= ApplyVolumePage(doc, LoadVolumePage(doc));
    changed |= ApplyDatePage(doc, LoadDatePage(doc, clock));
    EXPECT_FALSE(changed);

    VolumeTexts texts = LoadVolumePage(doc);
    texts[3] = "Zoë Publishing";
    EXPECT_TRUE(ApplyVolumePage(doc, texts));
    // The sheet works in UTF-8 while the document stores Windows-1252, where ë is the single byte
    // 0xEB.
    EXPECT_EQ(doc.m_volume.Get(_CDVolumeInfo::kPublisherId), "Zo\xEB Publishing");
}

TEST(LayoutSheetRules, FileSystemButtons) {
    CBrislexDoc doc;
    doc.InitNewLayout(kLayoutCDExtra);
    doc.FileNameFormat = 4;
    FileSystemPage p = LoadFileSystemPage(doc);
    // The value 4 is shown as button 0, but the page also carries the value itself. Applying it
    // untouched therefore keeps 4, and only a real click on that button stores 1.
    EXPECT_EQ(p.checked, 0);
    EXPECT_FALSE(ApplyFileSystemPage(doc, p.value));
    EXPECT_EQ(doc.FileNameFormat, 4);
    EXPECT_TRUE(ApplyFileSystemPage(doc, 1));  // a click on MS-DOS
    EXPECT_EQ(doc.FileNameFormat, 1);

    doc.m_jolietLocked = 1;
    EXPECT_EQ(LoadFileSystemPage(doc).enabled, (std::array<bool, 4>{true, false, false, false}));
    // The lock is taken off first, so that the second state shows the effect of m_switchedToRomeo
    // alone.
    doc.m_jolietLocked = 0;
    doc.m_switchedToRomeo = 1;
    EXPECT_EQ(LoadFileSystemPage(doc).enabled, (std::array<bool, 4>{false, true, true, true}));
}

TEST(LayoutSheetRules, DiscFormatValues) {
    CBrislexDoc doc;
    doc.InitNewLayout(kLayoutCustom);
    const struct {
        uint8_t mode;
        int index;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {10, 4}, {7, 1}};
    // Mode 7 has no entry of its own and is shown as index 1. Indexes and modes differ at the end
    // of the list, where index 4 stands for mode 10.
    for (const auto& c : cases) {
        doc.m_dataMode = c.mode;
        EXPECT_EQ(LoadDiscFormatPage(doc), c.index) << int(c.mode);
    }
    doc.m_dataMode = 2;
    // An index of -1, no selection, is not ignored: it stores mode 1, which replaces the 2 set
    // above and so counts as a change.
    EXPECT_TRUE(ApplyDiscFormatPage(doc, -1));
    EXPECT_EQ(doc.m_dataMode, 1);
    EXPECT_TRUE(ApplyDiscFormatPage(doc, 4));
    EXPECT_EQ(doc.m_dataMode, 10);
}

TEST(LayoutSheetRules, DatesReadAtFixedPlacesAndWrittenAsFourteenDigits) {
    // 4:30 UTC with an offset of 60 minutes is 5:30 local time, the value that stands in for an
    // invalid date below.
    platform::ports::FakeClock clock(sys_days{year{2026} / 12 / 18} + hours{4} + minutes{30}, 60);
    CBrislexDoc doc;
    doc.InitNewLayout(kLayoutData);
    ASSERT_EQ(doc.m_volume.Set(_CDVolumeInfo::kCreationDate, "2024070809101112"), 0u);  // with hundredths
    ASSERT_EQ(doc.m_volume.Set(_CDVolumeInfo::kModificationDate, "20241399000000"), 0u);  // no valid date
    ASSERT_EQ(doc.m_volume.Set(_CDVolumeInfo::kExpirationDate, ""), 0u);
    ASSERT_EQ(doc.m_volume.Set(_CDVolumeInfo::kEffectiveDate, "2025"), 0u);  // day 0: no valid date
    // The sixteen-digit date loses its last two digits. Month 13 and the bare year both become the
    // local time, while the empty expiration date becomes the first of January 2226, 200 years
    // after the clock's year.
    const auto rows = LoadDatePage(doc, clock);
    EXPECT_EQ(rows[0], (SheetDateTime{2024, 7, 8, 9, 10, 11}));
    EXPECT_EQ(rows[1], (SheetDateTime{2026, 12, 18, 5, 30, 0}));  // local now
    EXPECT_EQ(rows[2], (SheetDateTime{2226, 1, 1, 0, 0, 0}));
    EXPECT_EQ(rows[3], rows[1]);
    EXPECT_TRUE(ApplyDatePage(doc, rows));
    EXPECT_EQ(doc.m_volume.Get(_CDVolumeInfo::kCreationDate), "20240708091011");
    EXPECT_EQ(doc.m_volume.Get(_CDVolumeInfo::kExpirationDate), "22260101000000");
    EXPECT_EQ(doc.m_volume.Get(_CDVolumeInfo::kEffectiveDate), "20261218053000");
    // After the first apply the stored dates are valid fourteen-digit values, so loading and
    // applying them again changes nothing.
    EXPECT_FALSE(ApplyDatePage(doc, LoadDatePage(doc, clock)));
    EXPECT_FALSE(ParseLayoutDate("20230229000000"));
    EXPECT_TRUE(ParseLayoutDate("20240229000000"));
}

TEST(LayoutSheetRules, AlbumMarksModifiedOnEveryOk) {
    CBrislexDoc doc;
    doc.InitNewLayout(kLayoutVideo);
    doc.SetModifiedFlag(false);
    AlbumPage page = LoadAlbumPage(doc);
    page.text = "Ferienfilm";
    page.volumeCount = 3;
    page.volumeNumber = 2;
    page.restriction = 2;
    ApplyAlbumPage(doc, page);
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(doc.GetAlbumText(), "Ferienfilm");
    EXPECT_EQ(doc.m_album.VolumeCount(), 3);
    EXPECT_EQ(doc.m_album.VolumeNumber(), 2);
    EXPECT_EQ(doc.m_album.bytes[_VCDVolumeInfo::kSelection], 2);
    doc.SetModifiedFlag(false);
    // The page is applied exactly as loaded and still sets the flag, unlike the data pages, which
    // report only real changes.
    ApplyAlbumPage(doc, LoadAlbumPage(doc));
    EXPECT_TRUE(doc.IsModified());
}

TEST(LayoutSheetRules, ApplyToAllTracksStoresWindows1252OnEveryTrack) {
    CBrislexDoc doc;
    doc.InitNewLayout(kLayoutAudio);
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(doc.AddAudioTrack(("Track " + std::to_string(i)).c_str(), nullptr, 7, uint8_t(i), 0, 0, 750, 0,
                                      audiotype::CdaTrack));
    doc.SetModifiedFlag(false);
    ApplyCdTextToAllTracks(doc, 1, "Zoë");  // the Performer row
    EXPECT_TRUE(doc.IsModified());
    for (CAudioNode* t : doc.m_audioList.Nodes()) {
        EXPECT_EQ(t->m_cdTextPerformer, "Zo\xEB");
        EXPECT_EQ(t->m_cdTextSongwriter, "");
    }
    // In UTF-8 this name takes four bytes, but the limit counts the three bytes of its
    // Windows-1252 form. Ω has no place in that code page and is refused whatever the limit.
    EXPECT_TRUE(FitsRecordText("Zoë", 3));
    EXPECT_FALSE(FitsRecordText("Zoë", 2));
    EXPECT_FALSE(FitsRecordText("Ω", 160));
    EXPECT_EQ(LengthMessage(32), "Enter no more than 32 characters.");
}

// Builds a directory entry as a folder scan would deliver it. The 64-bit size is split into its
// two halves, a name that is too long is cut to fit with its terminator, and the other fields stay
// zero.
WIN32_FIND_DATAA sheetEntry(const std::string& name, uint32_t attributes, uint64_t size = 0) {
    WIN32_FIND_DATAA d{};
    d.dwFileAttributes = attributes;
    d.nFileSizeHigh = uint32_t(size >> 32);
    d.nFileSizeLow = uint32_t(size);
    std::snprintf(d.cFileName, sizeof d.cFileName, "%s", name.c_str());
    return d;
}

TEST(ItemSheetRules, FolderCountsAndFileOfAnImportedSession) {
    CBrislexDoc doc;
    doc.InitNewLayout(kLayoutData);
    WIN32_FIND_DATAA top = sheetEntry("Photos", FILE_ATTRIBUTE_DIRECTORY);
    CFileNode* folder = doc.AddFileNode(&top, "/src/Photos", &doc.m_root, 0);
    ASSERT_TRUE(folder);
    std::vector<CFileNode*> subs;
    for (int i = 0; i < 56; ++i) {
        WIN32_FIND_DATAA d = sheetEntry("Roll" + std::to_string(i), FILE_ATTRIBUTE_DIRECTORY);
        subs.push_back(doc.AddFileNode(&d, ("/src/Photos/Roll" + std::to_string(i)).c_str(), folder, 0));
        ASSERT_TRUE(subs.back());
    }
    for (int i = 0; i < 1234; ++i) {
        WIN32_FIND_DATAA d = sheetEntry("img" + std::to_string(i) + ".jpg", FILE_ATTRIBUTE_ARCHIVE, 1000);
        // The files are dealt out in turn: 1234 = 56 * 22 + 2, so the first two folders get 23
        // files and the others 22. The totals are right only if the count goes down into the
        // subfolders.
        ASSERT_TRUE(doc.AddFileNode(&d, "/src/x.jpg", subs[size_t(i % 56)], 0));
    }
    // The texts are taken before notes.txt is added below, which would raise the count to 1,235.
    // Photos does not count itself, and its path is that of its parent, the root.
    const ItemGeneralTexts t = FolderSheetTexts(*folder);
    EXPECT_EQ(t.contents, "1,234 Files, 56 Folders");
    EXPECT_EQ(t.size, "1,234,000 bytes");
    EXPECT_EQ(t.path, "\\");
    EXPECT_EQ(FolderSheetTexts(doc.m_root).dosName, doc.m_root.GetFileName());

    WIN32_FIND_DATAA old = sheetEntry("notes.txt", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY, 5);
    CFileNode* file = doc.AddFileNode(&old, "/src/notes.txt", subs[0], 0);
    ASSERT_TRUE(file);
    file->SetWrittenInCD(1);
    const ItemGeneralTexts f = FileSheetTexts(*file);
    // Once a file is marked as written, this text takes the place of its source path.
    EXPECT_EQ(f.from, "Already written in CD");
    EXPECT_EQ(f.icon, kIconWrittenInCD);
    EXPECT_EQ(f.accessed, "");
    EXPECT_EQ(f.path, "\\Photos\\Roll0");
    EXPECT_EQ(f.attributes, (std::array<bool, 4>{true, false, true, false}));
    ApplyHiddenBox(*file, true);
    // Only the hidden bit, 0x02, may change; the archive and read-only bits must survive both
    // calls.
    EXPECT_EQ(file->GetFileAttributesA(), uint32_t(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY | 0x02));
    ApplyHiddenBox(*file, false);
    EXPECT_EQ(file->GetFileAttributesA(), uint32_t(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY));
}

}  // namespace
}  // namespace brislex
