// The session directory reader over discs laid out byte by byte in memory:
// the three variants, names, times and attributes, the Joliet pairing, and
// discs whose lengths lie.
#include "brislex/recording/session_reader.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <map>

#include "brislex/document/app.h"
#include "brislex/document/layout_document.h"
#include "brislex/document/log.h"
#include "brislex/document/testing/fakes.h"
#include "brislex/recording/testing/memory_disc.h"
#include "brislex/recording/tests/crafted_iso.h"

namespace brislex::testing {
namespace {

using platform::ports::MsgIcon;

// Name -> node of a folder's children, in order.
std::vector<std::string> ChildNames(const CFileNode* folder) {
    std::vector<std::string> names;
    for (auto* o : *folder->GetChildListPtr()) names.push_back(static_cast<CFileNode*>(o)->GetFileName());
    return names;
}
CFileNode* Child(CFileNode* folder, const std::string& name) {
    return folder->GetChildListPtr()->FindNode(name, 0);
}

class SessionReaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetLogSink([this](const std::string& line) { logged.push_back(line); });
    }
    void TearDown() override { SetLogSink(nullptr); }

    // Session -1 reads the last one, others are read by index. A test may call this repeatedly:
    // the disc and its reader are made anew, which also restarts blocksRead, and root is emptied,
    // but doc keeps what an earlier reading set.
    uint32_t read(std::vector<uint8_t> image, SessionReaderVariant variant = SessionReaderVariant::Explorer,
                  std::vector<uint32_t> starts = {0}, int session = -1) {
        disc = std::make_unique<MemoryDisc>(std::move(image), std::move(starts));
        reader = std::make_unique<CSessionDirectoryReader>(variant, *disc->drive, disc->info, &doc);
        root.DeleteNode();
        return session < 0 ? reader->ReadLastSession(&root) : reader->ReadSessionDirectoryTree(session, &root);
    }

    FakeBrislexDesktop desktop;
    CBrislexDoc doc;
    CFileNodeEx root;
    std::unique_ptr<MemoryDisc> disc;
    std::unique_ptr<CSessionDirectoryReader> reader;
    std::vector<std::string> logged;
};

TEST_F(SessionReaderTest, PrimaryTreeWithNamesSizesExtentsTimesAndAttributes) {
    CraftedIso iso = StandardCrafted(false);
    // A hidden file with two ';' in its identifier.
    iso.Directory(22, 22, 2048, 21, {{"INNER.DAT;1", 33, 5}, {"A;B;1", 34, 0, 1}, {"NOEXT.;1", 35, 1}, {"DOT.", 36, 1}});
    ASSERT_EQ(read(iso.image), 0u);
    EXPECT_EQ(root.GetFileName(), "CRAFTED");
    EXPECT_FALSE(reader->HasJoliet());
    EXPECT_EQ(ChildNames(&root), (std::vector<std::string>{"B.TXT", "README.TXT", "SUB"}));
    CFileNode* b = Child(&root, "B.TXT");
    EXPECT_EQ(b->GetFileSize(), 3000u);
    EXPECT_EQ(b->GetSectors(), 2u);
    EXPECT_EQ(b->GetLBA(), 31u);
    EXPECT_EQ(b->GetPriority(), 2);
    EXPECT_TRUE(b->IsWrittenInCD());
    EXPECT_EQ(b->GetShortFileName(1), "");
    EXPECT_EQ(b->GetFileAttributesA(), FILE_ATTRIBUTE_READONLY);
    // 2024-02-29 12:34:56 local time, to two seconds.
    std::tm tm{};
    tm.tm_year = 124, tm.tm_mon = 1, tm.tm_mday = 29, tm.tm_hour = 12, tm.tm_min = 34, tm.tm_sec = 56;
    tm.tm_isdst = -1;
    // File times count units of 100 nanoseconds from 1601, mktime seconds from 1970; 11644473600
    // is the number of seconds between. The even 56 survives a resolution of two seconds, and
    // tm_isdst -1 lets the library work out summer time.
    const uint64_t ticks = uint64_t(int64_t(std::mktime(&tm)) + 11644473600LL) * 10000000ULL;
    EXPECT_EQ(platform::findfile::FileTimeTicks(b->GetLastWriteTime()), ticks);
    EXPECT_EQ(platform::findfile::FileTimeTicks(b->GetCreationTime()), ticks);
    CFileNode* sub = Child(&root, "SUB");
    EXPECT_EQ(sub->GetFileAttributesA(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(ChildNames(sub), (std::vector<std::string>{"INNER.DAT", "A;B", "NOEXT", "DOT."}));
    EXPECT_EQ(Child(sub, "A;B")->GetFileAttributesA(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(Child(sub, "INNER.DAT")->GetParent(), sub);
}

TEST_F(SessionReaderTest, JolietNamesArePairedByExtentNotByPosition) {
    ASSERT_EQ(read(StandardCrafted(true).image), 0u);
    EXPECT_TRUE(reader->HasJoliet());
    // The Joliet directory lists readme.txt first, the primary one B.TXT.
    EXPECT_EQ(ChildNames(&root), (std::vector<std::string>{"b.txt", "readme.txt", "Sub Folder"}));
    CFileNode* readme = Child(&root, "readme.txt");
    EXPECT_EQ(readme->GetLBA(), 30u);
    EXPECT_EQ(readme->GetFileSize(), 10u);
    EXPECT_EQ(readme->GetShortFileName(1), "README.TXT");
    EXPECT_EQ(readme->GetOldFileName(), "README.TXT");
    EXPECT_EQ(Child(&root, "b.txt")->GetLBA(), 31u);
    CFileNode* sub = Child(&root, "Sub Folder");
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->GetShortFileName(1), "SUB");
    EXPECT_EQ(ChildNames(sub), (std::vector<std::string>{"inner.dat"}));
}

TEST_F(SessionReaderTest, EqualNamesGiveNoShortName) {
    CraftedIso iso = StandardCrafted(true);
    // Block 24 is the Joliet directory of Sub Folder. With the same name as in the primary tree,
    // there is nothing a short name would add, so it stays empty.
    iso.Directory(24, 24, 2048, 23, {{Ucs2("INNER.DAT;1"), 33, 5}});
    ASSERT_EQ(read(iso.image), 0u);
    CFileNode* inner = Child(Child(&root, "Sub Folder"), "INNER.DAT");
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->GetShortFileName(1), "");
    EXPECT_EQ(inner->GetOldFileName(), "");
}

TEST_F(SessionReaderTest, JolietIsTakenWhateverTheThirdEscapeByteAndNeedsPercentSlash) {
    struct Case {
        const char* escapes;
        bool joliet;
    } cases[] = {{"%/E", true}, {"%/@", true}, {"%/C", true}, {"%E/", false}, {"\0\0\0", false}};
    for (const Case& c : cases) {
        CraftedIso iso = StandardCrafted(true);
        // The escape sequences begin at byte 88 of the descriptor. Three bytes are copied, so the
        // last case writes zeros, as in a descriptor that states no character set.
        std::memcpy(iso.block(17) + 88, c.escapes, 3);
        ASSERT_EQ(read(iso.image), 0u) << c.escapes;
        EXPECT_EQ(reader->HasJoliet(), c.joliet) << c.escapes;
        EXPECT_EQ(Child(&root, c.joliet ? "readme.txt" : "README.TXT") != nullptr, true) << c.escapes;
    }
}

TEST_F(SessionReaderTest, DescriptorScanStopsAtTheTerminatorAndAfter102Blocks) {
    // A Joliet descriptor behind the terminator is not seen.
    CraftedIso behind = StandardCrafted(true);
    // The copy comes first, because the terminator is then written over block 17. The scan meets
    // it right after the primary descriptor in block 16 and stops one block short of the Joliet
    // one.
    std::memcpy(behind.image.data() + 18 * 2048, behind.block(17), 2048);
    behind.Terminator(17);
    ASSERT_EQ(read(behind.image), 0u);
    EXPECT_FALSE(reader->HasJoliet());

    // Blocks without "CD001" are skipped up to S + 118.
    CraftedIso far = StandardCrafted(true, 0, 140);
    std::memcpy(far.block(118), far.block(17), 2048);
    // Blocks 17 and 18 are blanked, the place of the Joliet descriptor and of what follows it, so
    // that the scan meets no descriptor on its way to 118. That is 16 plus 102, the last block
    // looked at; a copy in 119 is missed.
    std::memset(far.block(17), 0, 2 * 2048);
    ASSERT_EQ(read(far.image), 0u);
    EXPECT_TRUE(reader->HasJoliet());
    std::memcpy(far.block(119), far.block(118), 2048);
    std::memset(far.block(118), 0, 2048);
    ASSERT_EQ(read(far.image), 0u);
    EXPECT_FALSE(reader->HasJoliet());
}

TEST_F(SessionReaderTest, TheLoadingVariantNamesTheRootAndSetsTheLayoutsFlags) {
    ASSERT_EQ(read(StandardCrafted(true).image, SessionReaderVariant::LoadingSession), 0u);
    EXPECT_EQ(root.GetFileName(), "\\");
    EXPECT_EQ(reader->VolumeIdentifier(), "CRAFTED");
    EXPECT_EQ(doc.FileNameFormat, quillan::kFormatJoliet);
    EXPECT_EQ(doc.m_jolietLocked, 1u);

    CBrislexDoc other;
    // This layout starts as ISO 9660, which shows that a session without Joliet leaves both format
    // and lock alone.
    other.FileNameFormat = quillan::kFormatIso9660;
    disc = std::make_unique<MemoryDisc>(StandardCrafted(false).image);
    CSessionDirectoryReader plain(SessionReaderVariant::LoadingSession, *disc->drive, disc->info, &other);
    root.DeleteNode();
    ASSERT_EQ(plain.ReadLastSession(&root), 0u);
    EXPECT_EQ(other.FileNameFormat, quillan::kFormatIso9660);
    EXPECT_EQ(other.m_jolietLocked, 0u);
}

TEST_F(SessionReaderTest, TheOtherVariantsNameTheRootWithTheVolumeAndTouchNoLayout) {
    for (auto variant : {SessionReaderVariant::Explorer, SessionReaderVariant::Verification}) {
        doc.FileNameFormat = quillan::kFormatMsDos;
        CraftedIso iso = StandardCrafted(true);
        ASSERT_EQ(read(iso.image, variant), 0u);
        EXPECT_EQ(root.GetFileName(), "CRAFTED");
        EXPECT_EQ(doc.FileNameFormat, quillan::kFormatMsDos);
        EXPECT_EQ(doc.m_jolietLocked, 0u);
        // An empty identifier gives an empty name.
        std::memset(iso.block(16) + 40, ' ', 32);
        ASSERT_EQ(read(iso.image, variant), 0u);
        EXPECT_EQ(root.GetFileName(), "");
    }
}

TEST_F(SessionReaderTest, LongNamesSwitchTheLayoutToRomeoAndJolietWinsAtTheEnd) {
    const std::string longName(65, 'x');
    CraftedIso iso = StandardCrafted(true);
    iso.Directory(24, 24, 2048, 23, {{Ucs2(longName + ";1"), 33, 5}});
    ASSERT_EQ(read(iso.image, SessionReaderVariant::LoadingSession), 0u);
    EXPECT_EQ(doc.m_switchedToRomeo, 1u);
    // The long name sets the flag while folders are read, but the Joliet tree has the last word on
    // the format, so the two do not have to agree.
    EXPECT_EQ(doc.FileNameFormat, quillan::kFormatJoliet);
    EXPECT_NE(Child(Child(&root, "Sub Folder"), longName), nullptr);

    // 64 characters do not; a primary identifier of 65 bytes does.
    CBrislexDoc fresh;
    // A layout of its own is needed: `doc` has m_switchedToRomeo set by now, and a Joliet session
    // loaded on such a layout is refused as incompatible.
    iso.Directory(24, 24, 2048, 23, {{Ucs2(std::string(64, 'y')), 33, 5}});
    disc = std::make_unique<MemoryDisc>(iso.image);
    CSessionDirectoryReader again(SessionReaderVariant::LoadingSession, *disc->drive, disc->info, &fresh);
    root.DeleteNode();
    ASSERT_EQ(again.ReadLastSession(&root), 0u);
    EXPECT_EQ(fresh.m_switchedToRomeo, 0u);

    CraftedIso primary = StandardCrafted(false);
    primary.Directory(22, 22, 2048, 21, {{std::string(65, 'Z'), 33, 5}});
    CBrislexDoc third;
    disc = std::make_unique<MemoryDisc>(primary.image);
    CSessionDirectoryReader romeo(SessionReaderVariant::LoadingSession, *disc->drive, disc->info, &third);
    root.DeleteNode();
    ASSERT_EQ(romeo.ReadLastSession(&root), 0u);
    EXPECT_EQ(third.m_switchedToRomeo, 1u);
    EXPECT_EQ(third.FileNameFormat, quillan::kFormatRomeo);
}

TEST_F(SessionReaderTest, AnAudioSessionGives345And13) {
    desktop.boxes.expect(MsgIcon::None, "Cannot add session: the first track of the session is not a data track.");
    // Forty blocks of zeros have no descriptor in block 16. The reader shows its message, gives up
    // before it places a node, and reports the result.
    EXPECT_EQ(read(std::vector<uint8_t>(40 * 2048, 0)), SessionRead::NotDataSession);
    EXPECT_TRUE(root.GetChildListPtr()->IsEmpty());
    desktop.boxes.verifyAllShown();
}

TEST_F(SessionReaderTest, AJolietSessionOnALayoutSwitchedToRomeoGives344And14) {
    doc.m_switchedToRomeo = 1;
    desktop.boxes.expect(MsgIcon::None,
                         "The session in CD is incompatible with the current writing.  Please insert another "
                         "recordable or blank disc.");
    EXPECT_EQ(read(StandardCrafted(true).image, SessionReaderVariant::LoadingSession), SessionRead::Incompatible);
    EXPECT_TRUE(root.GetChildListPtr()->IsEmpty());
    desktop.boxes.verifyAllShown();
    // The other variants do not look at the layout.
    EXPECT_EQ(read(StandardCrafted(true).image, SessionReaderVariant::Explorer), 0u);
}

TEST_F(SessionReaderTest, SessionsAreReadByIndexWithPathTablesRelativeToTheirStart) {
    CraftedIso first = StandardCrafted(false, 0, 200);
    CraftedIso second = StandardCrafted(true, 100, 200);
    // One disc out of two: blocks 0 to 99 stay from the first image, 100 to 199 come from the
    // second, which was crafted with extents counted from 100.
    std::memcpy(first.block(100), second.block(100), 100 * 2048);
    std::memcpy(first.block(116) + 40, "SECOND  ", 8);
    // The second session's path tables with addresses relative to it.
    CraftedIso::le32(first.block(116) + 140, 19);
    CraftedIso::le32(first.block(117) + 140, 20);
    ASSERT_EQ(read(first.image, SessionReaderVariant::Explorer, {0, 100}, 0), 0u);
    EXPECT_EQ(root.GetFileName(), "CRAFTED");
    EXPECT_EQ(Child(&root, "README.TXT")->GetLBA(), 30u);
    ASSERT_EQ(read(first.image, SessionReaderVariant::Explorer, {0, 100}), 0u);
    EXPECT_EQ(root.GetFileName(), "SECOND");
    // Folder and file extents are used as they are.
    EXPECT_EQ(Child(&root, "readme.txt")->GetLBA(), 130u);
    EXPECT_EQ(ChildNames(Child(&root, "Sub Folder")), (std::vector<std::string>{"inner.dat"}));
    EXPECT_EQ(read(first.image, SessionReaderVariant::Explorer, {0, 100}, 2), SessionRead::NotDataSession);
}

TEST_F(SessionReaderTest, AFolderWhoseFirstByteIsZeroIsSkipped) {
    CraftedIso iso = StandardCrafted(false);
    iso.block(22)[0] = 0;
    ASSERT_EQ(read(iso.image), 0u);
    ASSERT_NE(Child(&root, "SUB"), nullptr);
    EXPECT_TRUE(Child(&root, "SUB")->GetChildListPtr()->IsEmpty());
}

TEST_F(SessionReaderTest, AFolderLargerThanABlockIsReadWhole) {
    CraftedIso iso = StandardCrafted(false);
    std::vector<CraftedRecord> many;
    // A record takes 33 bytes and its identifier of 13, so 80 of them need 3680 and do not fit
    // into one block. FILE179, the last, is found only if the later block is read too.
    for (int i = 0; i < 80; ++i) many.push_back({"FILE" + std::to_string(100 + i) + ".TXT;1", 40, 1});
    iso.Directory(22, 22, 3 * 2048, 21, many);  // blocks 22 to 24
    // The primary root's record of SUB says the same size.
    iso.Directory(21, 21, 2048, 21, {{"B.TXT;1", 31, 3000}, {"README.TXT;1", 30, 10}, {"SUB", 22, 3 * 2048, 2}});
    ASSERT_EQ(read(iso.image), 0u);
    EXPECT_EQ(size_t(Child(&root, "SUB")->GetChildListPtr()->GetCount()), 80u);
    EXPECT_NE(Child(Child(&root, "SUB"), "FILE179.TXT"), nullptr);
}

TEST_F(SessionReaderTest, FoldersNotInTheTreeGive204OncePerReadingAndTheWalkGoesOn) {
    CraftedIso iso = StandardCrafted(false);
    // The path table names two folders no directory lists.
    const uint32_t bytes = iso.PathTable(
        19, {{std::string(1, '\0'), 21, 1}, {"GONE", 25, 1}, {"LOST", 26, 1}, {"SUB", 22, 1}});
    CraftedIso::both32(iso.block(16) + 132, bytes);
    iso.Directory(25, 25, 2048, 21, {{"LOST.TXT;1", 40, 1}});
    iso.Directory(26, 26, 2048, 21, {{"AWAY.TXT;1", 41, 1}});
    const std::string shown =
        "Cannot find folder GONE in the folder tree.\nUnable to add folder GONE into the folder tree.";
    desktop.boxes.expect(MsgIcon::None, shown);
    ASSERT_EQ(read(iso.image), 0u);
    desktop.boxes.verifyAllShown();
    EXPECT_EQ(ChildNames(Child(&root, "SUB")), (std::vector<std::string>{"INNER.DAT"}));
    // The next reading shows it again.
    desktop.boxes.expect(MsgIcon::None, shown);
    root.DeleteNode();
    // Called on the same reader rather than through read(), which would make a new one: the note
    // that the message was shown has to be cleared by each reading.
    ASSERT_EQ(reader->ReadLastSession(&root), 0u);
    desktop.boxes.verifyAllShown();
}

TEST_F(SessionReaderTest, AReadErrorEndsTheWalkKeepingThePlacedFolders) {
    CraftedIso iso = StandardCrafted(false);
    // Block 21, the root's directory, is the last one left. Its children are placed before SUB's
    // block 22 fails, and they stay.
    iso.image.resize(22 * 2048);  // SUB's directory cannot be read
    EXPECT_EQ(read(iso.image), MemoryDiscBackend::kReadError);
    EXPECT_EQ(ChildNames(&root), (std::vector<std::string>{"B.TXT", "README.TXT", "SUB"}));
    EXPECT_EQ(root.GetFileName(), "CRAFTED");
}

// Discs whose lengths lie: each read ends with its result, reads nothing
// outside its buffers (AddressSanitizer) and does bounded work.
TEST_F(SessionReaderTest, HostileDiscsEndCleanly) {
    // `spoil` changes one fresh image, and `result` and `rootNames` say how far the reading gets.
    // In the first case a table length of 14 leaves the root's 10-byte record whole and cuts the
    // 12 bytes of SUB's, which ends the table without an error.
    struct Case {
        const char* what;
        std::function<void(CraftedIso&)> spoil;
        uint32_t result;
        std::vector<std::string> rootNames;
        bool subLost = false;  // SUB's record is gone: 204 for its directory
    } cases[] = {
        {"a path record straddling the table's end",
         [](CraftedIso& iso) { CraftedIso::both32(iso.block(16) + 132, 14); }, 0, {"B.TXT", "README.TXT", "SUB"}},
        {"a path table of 4 GiB", [](CraftedIso& iso) { CraftedIso::both32(iso.block(16) + 132, 0xFFFFFFFF); },
         SessionRead::NotDataSession, {}},
        {"a path table just above 16 MiB",
         [](CraftedIso& iso) { CraftedIso::both32(iso.block(16) + 132, (16u << 20) + 1); },
         SessionRead::NotDataSession, {}},
        {"a folder of 4 GiB", [](CraftedIso& iso) { CraftedIso::both32(iso.block(21) + 10, 0xFFFFFFFF); },
         SessionRead::NotDataSession, {}},
        {"a 20-byte directory record",
         [](CraftedIso& iso) {
             iso.Directory(21, 21, 2048, 21, {{"B.TXT;1", 31, 3000}, {"README.TXT;1", 30, 10}});
             uint8_t* p = iso.block(21);
             size_t at = 0;
             // Each record starts with its length, so three steps pass the folder itself, its
             // parent and B.TXT. A length of 20 is less than the 33 fixed bytes of a record, so
             // the list ends there and B.TXT stays.
             for (int i = 0; i < 3; ++i) at += p[at];
             p[at] = 20;  // README.TXT's record
         },
         0, {"B.TXT"}, true},
        {"an identifier past its record",
         [](CraftedIso& iso) {
             uint8_t* p = iso.block(21);
             const size_t b = p[0] + p[p[0]];
             // B.TXT's record is 33 + 7 = 40 bytes long, so an identifier of 200 would end far
             // outside it. Being the first real entry, it takes the rest of the folder with it.
             p[b + 32] = 200;  // B.TXT's identifier length
         },
         0, {}, true},
        {"a record crossing the block end",
         [](CraftedIso& iso) {
             uint8_t* p = iso.block(21);
             const size_t b = p[0] + p[p[0]];
             p[b] = 255;
             // The record moves to byte 2008, where a length of 255 would reach 2263, past the
             // block's 2048. Moving comes before clearing, because the zeros cover its old place
             // and the records behind it.
             std::memmove(p + 2048 - 40, p + b, 40);
             std::memset(p + b, 0, 2048 - 40 - b);
         },
         0, {}, true},
        {"the root's descriptor record broken", [](CraftedIso& iso) { iso.block(16)[156] = 10; },
         SessionRead::NotDataSession, {}},
        {"a path table far past the disc", [](CraftedIso& iso) { CraftedIso::le32(iso.block(16) + 140, 0xFFFFFFF0); },
         MemoryDiscBackend::kReadError, {}},
        {"a folder extent at the end of the address space",
         [](CraftedIso& iso) {
             // Adding anything to this extent in 32 bits would wrap round to the start of the
             // disc, so the read has to fail instead. The table holds just the root's record of 10
             // bytes.
             iso.PathTable(19, {{std::string(1, '\0'), 0xFFFFFFFF, 1}});
             CraftedIso::both32(iso.block(16) + 132, 10);
         },
         MemoryDiscBackend::kReadError, {}},
    };
    for (const Case& c : cases) {
        CraftedIso iso = StandardCrafted(false);
        c.spoil(iso);
        if (c.subLost)
            desktop.boxes.expect(MsgIcon::None, "Cannot find folder SUB in the folder tree.\nUnable to add folder "
                                                "SUB into the folder tree.");
        EXPECT_EQ(read(iso.image), c.result) << c.what;
        desktop.boxes.verifyAllShown();
        std::vector<std::string> names = ChildNames(&root);
        EXPECT_EQ(names, c.rootNames) << c.what;
        // A length of 4 GiB would be over two million blocks; the limit shows that lengths are
        // checked before they are followed. The count belongs to this case alone, as read() makes
        // a new disc.
        EXPECT_LT(disc->disc->blocksRead, 200u) << c.what;
    }
}

TEST_F(SessionReaderTest, FoldersThatLoopAreReadOnce) {
    CraftedIso iso = StandardCrafted(false);
    // SUB lists the root as its folder LOOP, and the path table lists the
    // root's extent again and again with parents that point at each other.
    iso.Directory(22, 22, 2048, 21, {{"INNER.DAT;1", 33, 5}, {"LOOP", 21, 2048, 2}});
    std::vector<CraftedFolder> folders = {{std::string(1, '\0'), 21, 1}, {"SUB", 22, 1}};
    // The first two records are numbers 1 and 2, so these are 3 to 152. Each names the next as its
    // parent and the last (i = 149) names 3 again: a ring that a search for the root would follow
    // for ever.
    for (int i = 0; i < 150; ++i) folders.push_back({"LOOP", 21, uint16_t(3 + (i + 1) % 150)});
    CraftedIso::both32(iso.block(16) + 132, iso.PathTable(19, folders));
    ASSERT_EQ(read(iso.image), 0u);
    EXPECT_EQ(ChildNames(&root), (std::vector<std::string>{"B.TXT", "README.TXT", "SUB"}));
    EXPECT_TRUE(Child(Child(&root, "SUB"), "LOOP")->GetChildListPtr()->IsEmpty());
    EXPECT_LT(disc->disc->blocksRead, 150u);
}

TEST_F(SessionReaderTest, AFolderListedManyTimesGoesToTheFirstPlaced) {
    // The root lists 500 folders X at one extent; 100 directories claim to
    // be that folder. Each is found in one look-up.
    CraftedIso iso(200);
    std::vector<CraftedRecord> twins(500, CraftedRecord{"X", 60, 2048, 2});
    std::vector<CraftedFolder> folders = {{std::string(1, '\0'), 21, 1}};
    iso.Directory(21, 21, 10 * 2048, 21, twins);
    for (uint32_t i = 0; i < 100; ++i) {
        // The path table points at blocks 80 to 179, but the directory in each says its own extent
        // is 60, the one the root gives for X. Name and extent together pick the folder.
        folders.push_back({"X", 80 + i, 1});
        iso.Directory(80 + i, 60, 2048, 21, {{"F" + std::to_string(i) + ".TXT;1", 300, 1}});
    }
    const uint32_t bytes = iso.PathTable(19, folders);
    iso.Descriptor(16, 1, "TWINS", {"", 21, 10 * 2048, 2}, bytes, 19);
    iso.Terminator(17);
    ASSERT_EQ(read(iso.image), 0u);
    ASSERT_EQ(size_t(root.GetChildListPtr()->GetCount()), 500u);
    auto* first = static_cast<CFileNode*>(*root.GetChildListPtr()->begin());
    EXPECT_EQ(size_t(first->GetChildListPtr()->GetCount()), 100u);
    EXPECT_TRUE(root.GetChildListPtr()->NodeAt(1)->GetChildListPtr()->IsEmpty());
}

TEST_F(SessionReaderTest, FindFolderNodeLooksAtChildrenBeforeDescending) {
    auto make = [](CFileNode* parent, const std::string& name, uint32_t lba, bool folder) {
        auto* n = new CFileNodeEx;
        n->SetFileName(name);
        n->SetLBA(lba);
        n->SetFileAttributesA(folder ? FILE_ATTRIBUTE_DIRECTORY : 0);
        EXPECT_EQ(parent->AddChild(n), 0u);
        return n;
    };
    CFileNodeEx top;
    top.SetFileAttributesA(FILE_ATTRIBUTE_DIRECTORY);
    CFileNode* a = make(&top, "A", 10, true);
    CFileNode* deep = make(a, "X", 7, true);
    CFileNode* b = make(&top, "B", 11, true);
    CFileNode* near = make(b, "x", 7, true);
    (void)near;
    CFileNodeEx wanted;
    wanted.SetFileName("X");
    wanted.SetLBA(7);
    // Depth first in list order: A's subtree before B's.
    EXPECT_EQ(CSessionDirectoryReader::FindFolderNode(&wanted, &top), deep);
    // Started at B, the search finds "x" for the wanted "X": case does not count, but the extent
    // does, as 8 finds nothing.
    EXPECT_EQ(CSessionDirectoryReader::FindFolderNode(&wanted, b), near);
    wanted.SetLBA(8);
    EXPECT_EQ(CSessionDirectoryReader::FindFolderNode(&wanted, &top), nullptr);
    // A chain far deeper than any stack would take (linked directly: the
    // search is what is measured here).
    CFileNode* at = &top;
    for (int i = 0; i < 100000; ++i) {
        auto* n = new CFileNodeEx;
        n->SetFileName("D");
        n->SetLBA(uint32_t(1000 + i));
        n->SetFileAttributesA(FILE_ATTRIBUTE_DIRECTORY);
        at->GetChildListPtr()->AddTail(n);
        n->SetParent(at);
        at = n;
    }
    // Only the deepest node has extent 100999, so the search has to go through the whole chain,
    // 100000 levels, without recursing.
    wanted.SetFileName("d");
    wanted.SetLBA(1000 + 99999);
    EXPECT_EQ(CSessionDirectoryReader::FindFolderNode(&wanted, &top), at);
    // The chain is taken apart from below, so that deleting it needs no deep stack.
    while (at != &top) {
        // The parent is fetched before the node is unlinked and deleted, since it cannot be asked
        // for afterwards.
        CFileNode* parent = at->GetParent();
        (void)parent->DeleteChild(at);
        delete at;
        at = parent;
    }
}

TEST_F(SessionReaderTest, MergeJolietNamesPairsLeftoversInOrderByKind) {
    auto node = [](const std::string& name, uint32_t lba, uint64_t size, bool folder) {
        auto* n = new CFileNodeEx;
        n->SetFileName(name);
        n->SetLBA(lba);
        n->SetFileSize(size);
        n->SetFileAttributesA(folder ? FILE_ATTRIBUTE_DIRECTORY : 0);
        return n;
    };
    // Two empty files share extent 0; two folders have extents of their own
    // in each tree; one file is paired by its extent.
    std::vector<CFileNode*> primary = {node("E1", 0, 0, false), node("DIRA", 5, 2048, true),
                                       node("E2", 0, 0, false), node("F.TXT", 9, 4, false),
                                       node("DIRB", 6, 2048, true)};
    std::vector<CFileNode*> joliet = {node("f.txt", 9, 4, false), node("dir a", 15, 2048, true),
                                      node("e one", 0, 0, false), node("dir b", 16, 2048, true),
                                      node("e two", 0, 0, false)};
    std::unordered_map<uint32_t, uint32_t> folders;
    // F.TXT finds f.txt by extent 9. What is left is taken in list order, files with files and
    // folders with folders: E1 with "e one", DIRA with "dir a", and so on.
    CSessionDirectoryReader::MergeJolietNames(primary, joliet, &folders);
    std::vector<std::string> names;
    for (CFileNode* n : primary) names.push_back(n->GetFileName() + "/" + n->GetShortFileName(1));
    EXPECT_EQ(names, (std::vector<std::string>{"e one/E1", "dir a/DIRA", "e two/E2", "f.txt/F.TXT", "dir b/DIRB"}));
    // Maps the extent of a primary folder to that of its Joliet twin, which tells where the Joliet
    // names of its contents are: DIRA at 5 has its Joliet directory at 15.
    EXPECT_EQ(folders, (std::unordered_map<uint32_t, uint32_t>{{5, 15}, {6, 16}}));
    // Names are carried over, not nodes, so each list still owns its own and both are deleted.
    for (CFileNode* n : primary) delete n;
    for (CFileNode* n : joliet) delete n;
}

}  // namespace
}  // namespace brislex::testing
