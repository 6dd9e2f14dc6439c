/*
 * Drives a CBrislexDoc through fake ports and checks how it keeps its node tree, track lists and
 * size counters in step. Most tests start with InitNewLayout, which resets the document to one
 * kind of layout, then add, move, copy or remove items and compare sector counts worked out by
 * hand. The scripted fakes supply the user's answers, while the shared LayoutChainState carries
 * the last answer and result from one call to the next, so the order of steps inside a test
 * matters. Later tests cover status texts, command routing, the property sheet, saving and the
 * table of layout kinds.
 */
#include "brislex/document/layout_document.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "brislex/document/string_table.h"
#include "brislex/document/testing/fakes.h"
#include "brislex/document/testing/layout_fakes.h"

namespace brislex {
namespace {

using platform::ports::MsgIcon;
using platform::ports::MsgResult;
using namespace std::chrono;

// Splits the 64-bit size into the two 32-bit halves of the Win32 record. A size of 4 GiB becomes
// high 1 and low 0, so code that reads just the low half would take it for an empty file.
WIN32_FIND_DATAA fileData(const std::string& name, uint64_t size) {
    WIN32_FIND_DATAA d;
    d.dwFileAttributes = FILE_ATTRIBUTE_ARCHIVE;
    d.nFileSizeHigh = uint32_t(size >> 32);
    d.nFileSizeLow = uint32_t(size);
    std::strncpy(d.cFileName, name.c_str(), sizeof d.cFileName - 1);
    return d;
}

WIN32_FIND_DATAA folderData(const std::string& name) {
    WIN32_FIND_DATAA d = fileData(name, 0);
    d.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
    return d;
}

// GoogleTest builds a fresh fixture for each test, so neither the chain's last answer nor queued
// replies leak from one test into another. Within a test they persist, which several cases rely
// on.
class LayoutDocumentTest : public ::testing::Test {
  protected:
    // 2004-02-03 08:05 UTC, one hour east: 09:05 local.
    platform::ports::FakeClock clock{sys_days{year{2004} / 2 / 3} + hours{8} + minutes{5}, 60};
    // Not among the ports given to the document, yet message boxes, frame calls and message
    // pumping are observed here. An expected box has to be queued before the call that shows it.
    testing::FakeBrislexDesktop desktop;
    LayoutChainState chain;
    testing::FakeDefaults defaults;
    testing::ScriptedReplace replace;
    testing::FakeMainView mainView;
    testing::FakeSheet sheet;
    testing::FakeSaveQuestion save;
    // Declared last because it takes the addresses of the fakes above: members are constructed in
    // declaration order and destroyed in reverse, so the fakes exist before the document and
    // outlive it.
    CBrislexDoc doc{LayoutDocumentPorts{&clock, &chain, &defaults, &replace, &mainView, &sheet, &save}};

    // The source path is built from the name alone, whatever the parent is. A file put into a
    // subfolder still reports "/src/" plus its name as its source.
    CFileNode* addFile(CFileNode* parent, const std::string& name, uint64_t size) {
        WIN32_FIND_DATAA d = fileData(name, size);
        return doc.AddFileNode(&d, ("/src/" + name).c_str(), parent, 1);
    }
    CFileNode* addFolder(CFileNode* parent, const std::string& name) {
        WIN32_FIND_DATAA d = folderData(name);
        return doc.AddFileNode(&d, ("/src/" + name).c_str(), parent, 1);
    }
};

// Walks one document through the kinds in turn, so it also shows that InitNewLayout clears what
// the previous kind set. Live audio follows video here and must come out with an empty system
// identifier again.
TEST_F(LayoutDocumentTest, NewLayoutsOfEveryKindStartWithTheirSizesModeAndLabel) {
    struct Case {
        uint8_t type;
        uint32_t size;
        uint8_t dataMode;
        const char* label;
    };
    // The label is the local time as yymmdd_hhmm. The clock's 08:05 UTC plus its 60 minute offset
    // gives 09:05, hence "040203_0905"; the video kind uses a fixed text instead.
    const Case cases[] = {
        {kLayoutCDCopy, 20, 1, "040203_0905"},    {kLayoutData, 20, 1, "040203_0905"},
        {kLayoutAudio, 0, 0, "040203_0905"},      {kLayoutMixedMode, 20, 1, "040203_0905"},
        {kLayoutCDExtra, 0, 2, "040203_0905"},    {kLayoutVideo, 20, 2, "VCD"},
        {kLayoutLiveAudio, 0, 0, "040203_0905"},  {kLayoutCustom, 20, 1, "040203_0905"},
        {kLayoutSessionExplorer, 20, 1, "040203_0905"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        doc.InitNewLayout(c.type);
        EXPECT_EQ(doc.m_layoutType, c.type);
        EXPECT_EQ(doc.m_layoutSize, c.size);
        EXPECT_EQ(doc.m_dataSize, c.size);
        EXPECT_EQ(doc.m_dataMode, c.dataMode);
        std::string label;
        doc.GetVolumeLabel(label);
        EXPECT_EQ(label, c.label);
        // Video CD players look for the bridge disc's system identifier.
        EXPECT_EQ(doc.GetVolumeId(_CDVolumeInfo::kSystemId), c.type == kLayoutVideo ? "CD-RTOS CD-BRIDGE" : "");
        EXPECT_EQ(doc.m_root.GetFileName(), "\\");
        EXPECT_EQ(doc.m_root.GetShortFileName(1), "\\");
        // 145 is 128 + 16 + 1, the Win32 attributes normal, directory and read-only together.
        EXPECT_EQ(doc.m_root.GetFileAttributesA(), 145u);
        // The root sits at sector 20 for the audio kinds too, although their layout size starts at
        // 0; the two values are set independently.
        EXPECT_EQ(doc.m_root.GetLBA(), 20u);
        EXPECT_EQ(doc.m_root.GetSectors(), 1u);
        EXPECT_EQ(doc.m_root.GetNodeNum(), 0u);
        EXPECT_EQ(doc.m_root.GetParent(), nullptr);
        // 2004-02-03 08:05 UTC as a file time.
        EXPECT_EQ(platform::findfile::FileTimeTicks(doc.m_root.GetLastWriteTime()),
                  127202691000000000ULL);
        EXPECT_EQ(doc.m_album.bytes[18], 1);
        EXPECT_EQ(doc.m_album.bytes[20], 1);
        EXPECT_EQ(doc.m_album.bytes[22], 0);
        EXPECT_EQ(doc.m_secondMode, 1);
    }
}

TEST_F(LayoutDocumentTest, LabelsBefore2000CountFrom1900) {
    // 22:59 UTC plus the 60 minute offset is 23:59 local time, the last minute still in 1999. The
    // year is written with two digits, so 1999 gives 99.
    clock.set(sys_days{year{1999} / 12 / 31} + hours{22} + minutes{59});
    doc.InitNewLayout(kLayoutData);
    std::string label;
    doc.GetVolumeLabel(label);
    EXPECT_EQ(label, "991231_2359");
}

// Byte 0 is the flag, and the identifiers follow back to back: system at 1, label at 33, volume
// set at 65, publisher at 193, preparer at 321. A non-zero flag makes the record override the
// built-in start values, except where the layout kind decides.
TEST_F(LayoutDocumentTest, ADefaultsRecordAppliesWhenItsFlagIsSet) {
    defaults.present = true;
    DefaultsRecord& r = defaults.record;
    r[0] = 7;
    std::memcpy(&r[1], "SYSTEM", 6);                // system identifier
    // The 128 letters leave no terminating zero in the slot, so reading continues into the
    // publisher's bytes and yields 128 + 3 = 131 characters. That is over the slot's limit, and
    // the identifier stays empty instead of being cut off.
    std::memset(&r[1 + 32 + 32], 'V', 128);         // volume set: fills its slot, runs on
    std::memcpy(&r[1 + 32 + 32 + 128], "PUB", 3);   // publisher, read on from the set
    std::memcpy(&r[1 + 32 + 32 + 128 + 128], "PREP", 4);
    r[kDefaultsFileNameFormat] = 2;
    r[kDefaultsDataMode] = 3;
    r[kDefaultsSecondMode] = 9;
    r[kDefaultsOptionWord1] = 0x11;
    // Sets the highest byte of a little-endian 32-bit word, so 0x22 must come back as 0x22000000.
    // A reader that took just the first byte would return 0.
    r[kDefaultsOptionWord2 + 3] = 0x22;
    doc.InitNewLayout(kLayoutData);
    EXPECT_EQ(doc.m_defaultsFlag, 7);
    EXPECT_EQ(doc.GetVolumeId(_CDVolumeInfo::kSystemId), "SYSTEM");
    EXPECT_EQ(doc.GetVolumeId(_CDVolumeInfo::kVolumeSetId), "");  // too long: refused
    EXPECT_EQ(doc.GetVolumeId(_CDVolumeInfo::kPreparerId), "PREP");
    EXPECT_EQ(doc.FileNameFormat, 2);
    EXPECT_EQ(doc.m_dataMode, 1);  // the kind decides
    EXPECT_EQ(doc.m_secondMode, 9);
    EXPECT_EQ(doc.m_optionWord1, 0x11u);
    EXPECT_EQ(doc.m_optionWord2, 0x22000000u);
    // The label comes from the clock, the defaults' empty slot clears it.
    std::string label;
    doc.GetVolumeLabel(label);
    EXPECT_EQ(label, "");

    // The record is still present and still filled; clearing its flag alone must bring back the
    // built-in values, including the clock label.
    r[0] = 0;
    doc.InitNewLayout(kLayoutData);
    EXPECT_EQ(doc.GetVolumeId(_CDVolumeInfo::kSystemId), "");
    EXPECT_EQ(doc.FileNameFormat, 0);
    EXPECT_EQ(doc.m_secondMode, 1);
    doc.GetVolumeLabel(label);
    EXPECT_EQ(label, "040203_0905");
}

// Each slot holds up to its longest text plus a zero byte. A text that is one byte too long
// returns 413 and leaves the earlier content untouched, so a refused edit loses nothing.
TEST_F(LayoutDocumentTest, IdentifiersFillTheirSlotsAndRefuseLongerTexts) {
    doc.InitNewLayout(kLayoutData);
    const _CDVolumeInfo::Slot slots[] = {
        _CDVolumeInfo::kSystemId,         _CDVolumeInfo::kVolumeId,       _CDVolumeInfo::kVolumeSetId,
        _CDVolumeInfo::kPublisherId,      _CDVolumeInfo::kPreparerId,     _CDVolumeInfo::kApplicationId,
        _CDVolumeInfo::kCopyrightFileId,  _CDVolumeInfo::kAbstractFileId, _CDVolumeInfo::kBibliographicFileId,
        _CDVolumeInfo::kCreationDate,     _CDVolumeInfo::kModificationDate,
        _CDVolumeInfo::kExpirationDate,   _CDVolumeInfo::kEffectiveDate,
    };
    // Filling a slot to the brim shows that the write stops before the terminator. Were that byte
    // overwritten, the value read back would run on into what follows the slot.
    for (const auto& slot : slots) {
        SCOPED_TRACE(slot.start);
        const std::string full(slot.longest, 'A');
        EXPECT_EQ(doc.SetVolumeId(slot, full), 0u);
        EXPECT_EQ(doc.GetVolumeId(slot), full);
        EXPECT_EQ(doc.m_volume.bytes[slot.start + slot.longest], 0);  // the terminator stays
        EXPECT_EQ(doc.SetVolumeId(slot, full + "B"), 413u);
        EXPECT_EQ(doc.GetVolumeId(slot), full);
    }
    // Windows-1252 inside, UTF-8 outside; the limit counts the stored bytes.
    EXPECT_EQ(doc.SetVolumeLabel("Caf\xC3\xA9"), 0u);
    // The label slot starts at byte 33. "Caf" takes 33 to 35, the accented letter becomes the
    // single byte 0xE9 at 36, and the zero follows at 37, although the UTF-8 input had five bytes.
    EXPECT_EQ(doc.m_volume.bytes[33 + 3], 0xE9);
    EXPECT_EQ(doc.m_volume.bytes[33 + 4], 0);
    std::string label;
    doc.GetVolumeLabel(label);
    EXPECT_EQ(label, "Caf\xC3\xA9");
    std::string accents;
    // 32 accented letters are 64 bytes in UTF-8 but 32 when stored. A limit checked before the
    // conversion would wrongly refuse them.
    for (int i = 0; i < 32; ++i) accents += "\xC3\xA9";
    EXPECT_EQ(doc.SetVolumeLabel(accents), 0u);  // 32 bytes once converted
    EXPECT_EQ(doc.SetAlbumText("Album \xC3\xA9"), 0u);
    EXPECT_EQ(doc.m_album.bytes[6], 0xE9);
    EXPECT_EQ(doc.GetAlbumText(), "Album \xC3\xA9");
    // The album text follows the same rule as the slots: 17 bytes are too many and give 413.
    EXPECT_EQ(doc.SetAlbumText(std::string(17, 'x')), 413u);
}

// Follows one file name through a new add, then through repeated adds that meet the existing node.
// A collision returns the node already in the tree, whether its content was replaced or kept, so
// callers must read the chain's fields to learn what happened.
TEST_F(LayoutDocumentTest, TheAddChainCountsAsksReplacesAndMerges) {
    doc.InitNewLayout(kLayoutData);
    CFileNode* root = &doc.m_root;

    // A new file is counted and numbered.
    CFileNode* a = addFile(root, "a.txt", 5000);
    ASSERT_NE(a, nullptr);
    // 5000 bytes need three sectors of 2048, since two hold only 4096. The node is placed at the
    // old data size, 20, and both sizes then grow to 23.
    EXPECT_EQ(a->GetSectors(), 3u);
    EXPECT_EQ(a->GetLBA(), 20u);
    EXPECT_EQ(a->GetNodeNum(), 1u);
    // The find data carried just the archive attribute, so the read-only bit was added while the
    // node was made.
    EXPECT_TRUE(a->GetFileAttributesA() & FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(doc.m_dataSize, 23u);
    EXPECT_EQ(doc.m_layoutSize, 23u);
    EXPECT_EQ(chain.LastAddResult, 0u);

    struct Case {
        const char* name;
        uint32_t answer;
        uint64_t newSize;
        uint64_t sizeAfter;   // of the existing node
        uint32_t lastAnswer;
        bool asked;
    };
    // The order of the rows matters, since each starts from the node size and the chain answer
    // left by the one before. A remembered yes, no or cancel does not stop the next question; a
    // yes to all does, and the last row depends on it.
    const Case cases[] = {
        {"yes replaces the content", kAnswerYes, 10000, 10000, kAnswerYes, true},
        {"no keeps the old file", kAnswerNo, 20000, 10000, kAnswerNo, true},
        {"cancel keeps it too", kAnswerCancel, 30000, 10000, kAnswerCancel, true},
        {"yes to all replaces", kAnswerYesToAll, 4096, 4096, kAnswerYesToAll, true},
        {"and is not asked again", 0, 2048, 2048, kAnswerYesToAll, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.asked) replace.answers.push_back(c.answer);
        const size_t questions = replace.asked.size();
        // The upper-case name must find "a.txt", as names are compared without regard to case.
        CFileNode* got = addFile(root, "A.TXT", c.newSize);
        EXPECT_EQ(got, a);
        EXPECT_EQ(chain.LastAddResult, 4u);
        EXPECT_EQ(chain.LastAnswer, c.lastAnswer);
        EXPECT_EQ(replace.asked.size(), questions + (c.asked ? 1 : 0));
        EXPECT_EQ(a->GetFileSize64(), c.sizeAfter);
        // Replacing swaps the old sector count for the new one. 10000 bytes give 20 + 5, 4096 give
        // 20 + 2 and 2048 give 20 + 1; adding without taking off the old share would make the size
        // creep up with each replacement.
        EXPECT_EQ(doc.m_dataSize, 20 + a->GetSectors());  // follows the content
        EXPECT_EQ(root->GetChildListPtr()->GetCount(), 1u);
    }
    // The yes to all lives in the shared chain and not in the document's call, so it stays in
    // force until the caller resets the answer. The fifth question below shows that the reset
    // worked.
    chain.LastAnswer = 1;  // a new operation asks again
    replace.answers.push_back(kAnswerNo);
    EXPECT_EQ(addFile(root, "a.txt", 1), a);
    EXPECT_EQ(replace.asked.size(), 5u);

    // A file against a folder of that name, and the other way round.
    CFileNode* dir = addFolder(root, "dir");
    ASSERT_NE(dir, nullptr);
    // Taken after the folder was added, so that the check further down also shows that the two
    // refused name clashes added no sectors.
    const uint32_t sizeBefore = doc.m_dataSize;
    desktop.boxes.expect(MsgIcon::None, "Cannot create file (or folder) dir.");
    EXPECT_EQ(addFile(root, "dir", 100), dir);
    desktop.boxes.expect(MsgIcon::None, "Cannot create file (or folder) a.txt.");
    EXPECT_EQ(addFolder(root, "a.txt"), a);

    // Two folders merge silently; nothing is counted twice.
    CFileNode* inner = addFile(dir, "inner.bin", 2048);
    ASSERT_NE(inner, nullptr);
    const uint32_t merged = doc.m_dataSize;
    EXPECT_EQ(addFolder(root, "DIR"), dir);
    EXPECT_EQ(doc.m_dataSize, merged);
    // The one extra sector is inner.bin with its 2048 bytes. Adding the folder again under another
    // letter case returned the existing folder and changed no size.
    EXPECT_EQ(merged, sizeBefore + 1);
    EXPECT_EQ(root->GetChildListPtr()->GetCount(), 2u);
    desktop.boxes.verifyAllShown();
}

// Checks the limits one after another on the same document: the node number, the folder depth and
// the file size. Each refusal returns null and leaves its own code in LastAddResult: 201, 8 and 7.
TEST_F(LayoutDocumentTest, AddLimitsGiveTheirMessagesAndResults) {
    doc.InitNewLayout(kLayoutData);
    // The node counter.
    doc.m_nodeCounter = 2147483646;
    // Hitting the node limit also puts 2 into LastAnswer, the value that makes a later
    // MoveFileNode stop with 201.
    desktop.boxes.expect(MsgIcon::None, LoadString(IDS_TOO_MANY_NODES));
    EXPECT_EQ(addFile(&doc.m_root, "x", 1), nullptr);
    EXPECT_EQ(chain.LastAnswer, 2u);
    EXPECT_EQ(chain.LastAddResult, 201u);
    doc.m_nodeCounter = 0;

    // Eight levels under ISO 9660 names.
    doc.FileNameFormat = quillan::kFormatIso9660;
    CFileNode* parent = &doc.m_root;
    for (int level = 1; level <= 8; ++level) {
        parent = addFolder(parent, "L" + std::to_string(level));
        ASSERT_NE(parent, nullptr) << level;
    }
    EXPECT_EQ(parent->GetLevelNumber(), 8);
    // The new folder would be on level 9. The limit concerns folders, so the file added to the
    // same level 8 parent below is still accepted.
    desktop.boxes.expect(MsgIcon::Warning, FormatString(IDS_TOO_DEEP, {"deep"}));
    EXPECT_EQ(addFolder(parent, "deep"), nullptr);
    EXPECT_EQ(chain.LastAddResult, 8u);
    EXPECT_NE(addFile(parent, "file.txt", 1), nullptr);  // files still go

    // A file of 4 GiB is refused and not leaked.
    const uint32_t size = doc.m_dataSize;
    // 4 shifted left by 30 is exactly 2 to the power of 32, the first size that no longer fits in
    // 32 bits. No message box is queued for this refusal, and the data size must stay as it was.
    EXPECT_EQ(addFile(&doc.m_root, "huge.iso", uint64_t(4) << 30), nullptr);
    EXPECT_EQ(chain.LastAddResult, 7u);
    EXPECT_EQ(doc.m_dataSize, size);
    EXPECT_EQ(addFile(nullptr, "orphan", 1), nullptr);
    desktop.boxes.verifyAllShown();
}

// Lets a test switch cancellation on and off between moves, and keeps the texts written to the
// progress dialog so they can be read back afterwards.
class FakeProgress : public LayoutProgress {
  public:
    bool IsCancelled() override { return cancelled; }
    DialogView* View() override { return &view; }
    bool cancelled = false;
    testing::FakeDialogView view;
};

// Covers the ways a move can end: 0 for a plain move, 4 for a replace or merge, 209 for a no, 201
// for a cancel and 8 for too deep a folder. A refused move must leave the node with its old
// parent.
TEST_F(LayoutDocumentTest, MovingNodesMergesReplacesAndKeepsTheSizes) {
    doc.InitNewLayout(kLayoutData);
    CFileNode* root = &doc.m_root;
    CFileNode* src = addFolder(root, "src");
    CFileNode* dst = addFolder(root, "dst");
    CFileNode* f1 = addFile(src, "one.txt", 4096);
    FakeProgress progress;

    // Cancelled progress: nothing moves.
    progress.cancelled = true;
    EXPECT_EQ(doc.MoveFileNode(f1, dst, &progress), 201u);
    EXPECT_EQ(f1->GetParent(), src);
    progress.cancelled = false;

    // A plain move shows the path and re-parents.
    EXPECT_EQ(doc.MoveFileNode(f1, dst, &progress), 0u);
    // The path shown is the one from before the move, under src, so it has to be taken before the
    // node changes parents.
    EXPECT_EQ(progress.view.text(kProgressItemText), "\\src\\one.txt");
    EXPECT_EQ(f1->GetParent(), dst);
    EXPECT_TRUE(src->GetChildListPtr()->IsEmpty());
    EXPECT_EQ(dst->FindChildNode("one.txt"), f1);
    EXPECT_EQ(desktop.frame.calls.back(), "update info bar");

    // Replace questions against an existing file.
    struct Case {
        const char* name;
        uint32_t answer;
        uint32_t result;
        bool moved;
    };
    // The yes row has to come last. The first two leave the original one.txt of 4096 bytes in dst,
    // and the yes row then replaces it.
    const Case cases[] = {
        {"no", kAnswerNo, 209, false},
        {"cancel", kAnswerCancel, 201, false},
        {"yes", kAnswerYes, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous row's answer is still in the chain, and a leftover cancel would end the
        // next move before its question. Each row therefore starts from 1.
        chain.LastAnswer = 1;
        CFileNode* incoming = addFile(src, "one.txt", 2048);
        ASSERT_NE(incoming, nullptr);
        const uint32_t before = doc.m_dataSize;
        replace.answers.push_back(c.answer);
        EXPECT_EQ(doc.MoveFileNode(incoming, dst, nullptr), c.result);
        if (c.moved) {
            EXPECT_EQ(dst->FindChildNode("one.txt"), incoming);
            // The incoming file's one sector was counted when it was added to src and merely moves
            // along. What leaves is the replaced file's 4096 bytes, two sectors.
            EXPECT_EQ(doc.m_dataSize, before - 2);  // the replaced node's sectors left
        } else {
            EXPECT_EQ(incoming->GetParent(), src);
            EXPECT_EQ(doc.m_dataSize, before);
            // Clears src for the next row; otherwise adding one.txt there again would meet this
            // node and ask a replace question of its own.
            doc.DeleteFileNode(incoming);
        }
    }

    // A folder merged into its namesake: children move, the empty folder goes.
    chain.LastAnswer = 1;
    CFileNode* other = addFolder(src, "dst");
    CFileNode* child = addFile(other, "two.txt", 100);
    const uint32_t before = doc.m_dataSize;
    // root already has a dst, so the two folders are merged: two.txt goes into the existing one
    // and the emptied folder disappears. The pointer to the moved folder must not be used after
    // this call. The data size stays the same because the file merely changes parents.
    EXPECT_EQ(doc.MoveFileNode(other, root, &progress), 4u);
    EXPECT_EQ(child->GetParent(), dst);
    EXPECT_EQ(src->FindChildNode("dst"), nullptr);
    EXPECT_EQ(doc.m_dataSize, before);
    EXPECT_GT(desktop.ui.pumps, 0);

    // The depth rule under ISO 9660 names.
    doc.FileNameFormat = quillan::kFormatIso9660;
    CFileNode* deep = root;
    // Builds folders down to level 8, so src would land on level 9. src is empty by now, which
    // means it is refused for its own level and not for anything inside it.
    for (int level = 1; level <= 8; ++level) deep = addFolder(deep, "D" + std::to_string(level));
    desktop.boxes.expect(MsgIcon::Warning, FormatString(IDS_TOO_DEEP, {"src"}));
    EXPECT_EQ(doc.MoveFileNode(src, deep, nullptr), 8u);
    EXPECT_EQ(chain.LastAddResult, 8u);
    // A cancelled chain moves nothing.
    chain.LastAnswer = 2;
    EXPECT_EQ(doc.MoveFileNode(child, root, nullptr), 201u);
    EXPECT_EQ(child->GetParent(), dst);
    desktop.boxes.verifyAllShown();
}

// Adding and deleting must mirror each other through nested folders. The files under top take 1 +
// 2 + 49 sectors, plus 3 for the copy, and deleting top has to take back exactly that from both
// sizes.
TEST_F(LayoutDocumentTest, AddingAndDeletingATreeLeavesTheSizesAsTheyWere) {
    doc.InitNewLayout(kLayoutMixedMode);
    CFileNode* kept = addFile(&doc.m_root, "kept.dat", 3 * 2048);
    const uint32_t data = doc.m_dataSize, layout = doc.m_layoutSize;
    CFileNode* top = addFolder(&doc.m_root, "top");
    addFile(top, "a", 1);
    addFile(top, "b", 2049);
    CFileNode* sub = addFolder(top, "sub");
    addFile(sub, "c", 100000);
    CFileNode* copy = doc.CopyFileNode(kept, sub);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetOrigin(), 2);
    // The copy keeps the path of the file on disk, not its place in the layout, so its content can
    // still be found there.
    EXPECT_EQ(copy->GetSourceFileName(), "/src/kept.dat");
    EXPECT_GT(doc.m_dataSize, data + 3);
    doc.DeleteFileNode(top);
    EXPECT_EQ(doc.m_dataSize, data);
    EXPECT_EQ(doc.m_layoutSize, layout);

    // Nodes of an imported session count nothing when they go.
    CFileNode* old = addFile(&doc.m_root, "old", 8192);
    old->SetWrittenInCD(1);
    // addFile counted four sectors for the 8192 bytes, so they are taken off by hand to match an
    // imported node. Deleting it must then subtract nothing, or the sizes would fall below the
    // real content.
    doc.m_dataSize -= 4, doc.m_layoutSize -= 4;  // as the import counted them: not at all
    doc.DeleteFileNode(old);
    EXPECT_EQ(doc.m_dataSize, data);
    // Never below 0.
    CFileNode* last = addFile(&doc.m_root, "last", 8192);
    // The node has four sectors but the counter holds 1. A plain unsigned subtraction would wrap
    // to 4294967293, so the deletion has to stop at 0.
    doc.m_dataSize = 1;
    doc.DeleteFileNode(last);
    EXPECT_EQ(doc.m_dataSize, 0u);
}

// The nodes start as a = 1, f = 2 and b = 3. Renumbering gives a and its subfolder fresh numbers
// from the counter, 4 and 5, while the file keeps 2; drawing on the counter avoids reusing a
// number already given out.
TEST_F(LayoutDocumentTest, RenumberingFoldersContinuesTheCounter) {
    doc.InitNewLayout(kLayoutData);
    CFileNode* a = addFolder(&doc.m_root, "a");
    CFileNode* f = addFile(a, "f", 1);
    CFileNode* b = addFolder(a, "b");
    EXPECT_EQ(doc.m_nodeCounter, 3u);
    doc.RenumberFolders(a);
    EXPECT_EQ(a->GetNodeNum(), 4u);
    EXPECT_EQ(b->GetNodeNum(), 5u);
    EXPECT_EQ(f->GetNodeNum(), 2u);
    EXPECT_EQ(doc.m_nodeCounter, 5u);
}

// Each kind of item costs its own length plus 150 sectors, and removing it must give back both
// parts. The kinds differ in where the 150 sectors fall and in how a file's bytes become sectors.
TEST_F(LayoutDocumentTest, AudioVideoAndCustomItemsKeepTheSizesConsistent) {
    doc.InitNewLayout(kLayoutAudio);
    CAudioNode* t1 = doc.AddAudioTrack("Track 01", "X:\\", 77, 1, 0, 0, 750, 0, audiotype::DiscTrack);
    ASSERT_NE(t1, nullptr);
    EXPECT_EQ(t1->GetSourceFileName(), "X:\\");
    EXPECT_EQ(t1->m_secondName, "X:\\");
    CAudioNode* t2 = doc.AddAudioTrack("Track 02", nullptr, 77, 2, 750, 0, 300, 0, audiotype::CdaTrack);
    EXPECT_EQ(t2->GetSourceFileName(), "");
    // 900 for the first track and 450 for the second make 1350. Removing the first leaves 450, the
    // place where the next file track then begins.
    EXPECT_EQ(doc.m_layoutSize, 750u + 150 + 300 + 150);
    EXPECT_EQ(doc.m_audioTracksAdded, 2);
    doc.RemoveAudioTrack(t1);
    EXPECT_EQ(doc.m_layoutSize, 450u);
    EXPECT_EQ(doc.m_audioTracksAdded, 2);  // never lowered
    doc.RemoveAudioTrack(t1);              // not in the list any more: nothing
    EXPECT_EQ(doc.m_layoutSize, 450u);
    // A file track starts at the current layout size.
    WIN32_FIND_DATAA raw = fileData("take.raw", 2352 * 10);
    CAudioNode* t3 = doc.AddAudioFile(&raw, "/src/take.raw", audiotype::Raw);
    ASSERT_NE(t3, nullptr);
    EXPECT_EQ(t3->GetLBA(), 450u);
    EXPECT_EQ(t3->GetSectors(), 10u);
    EXPECT_EQ(t3->GetTrackName(), "take.raw");
    // The number matches the two tracks now in the list, not the three added so far, which
    // m_audioTracksAdded counts.
    EXPECT_EQ(t3->GetNodeNum(), 2);
    EXPECT_EQ(doc.m_layoutSize, 450u + 10 + 150);
    EXPECT_EQ(doc.m_audioTracksAdded, 3);

    doc.InitNewLayout(kLayoutVideo);
    // One byte over 100 blocks of 2324 bytes, so the length must round up to 101. The same file is
    // also counted in 2048-byte blocks for m_videoBlocks, where its 232401 bytes round up to 114.
    WIN32_FIND_DATAA v = fileData("movie.mpg", 2324 * 100 + 1);
    VIDEO_FILE_INFO info;
    info.SetMpegType(vantry::kMpeg1);
    info.SetPlayTime(42);
    CVideoNode* item = doc.AddVideoItem(&v, "/src/movie.mpg", &info);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetLength(), 101u);
    EXPECT_EQ(item->GetLBA(), 20u);
    EXPECT_EQ(doc.m_layoutSize, 20u + 101 + 150);
    EXPECT_EQ(doc.m_videoBlocks, (2324u * 100 + 1 + 2047) / 2048);
    CVideoNode* second = doc.AddVideoItem(&v, "/src/movie2.mpg", &info);
    EXPECT_EQ(second->GetNodeNum(), 2u);
    doc.RemoveVideoItem(item);
    doc.RemoveVideoItem(second);
    EXPECT_EQ(doc.m_layoutSize, 20u);
    EXPECT_EQ(doc.m_videoBlocks, 0u);

    doc.InitNewLayout(kLayoutCustom);
    WIN32_FIND_DATAA t = fileData("track.bin", 2352 * 10);
    CTrackNode* track = doc.AddCustomTrack(&t, "/src/track.bin");
    ASSERT_NE(track, nullptr);
    // Here the 150 sectors come before the track, so it starts at 170. Audio files and video items
    // start right at the current layout size instead.
    EXPECT_EQ(track->GetLBA(), 20u + 150);
    EXPECT_EQ(track->GetNodeNum(), 1u);
    EXPECT_EQ(doc.m_layoutSize, 20u + 150 + 10);
    doc.RemoveCustomTrack(track);
    EXPECT_EQ(doc.m_layoutSize, 20u);
}

// A disc holds at most 99 tracks. Mixed mode spends one of them on its data track and so takes 98
// audio tracks, while a pure audio layout takes all 99.
TEST_F(LayoutDocumentTest, TrackLimitsAndCounts) {
    struct Case {
        uint8_t type;
        int fits;
    };
    for (const Case& c : {Case{kLayoutMixedMode, 98}, Case{kLayoutAudio, 99}}) {
        SCOPED_TRACE(int(c.type));
        // Also empties the track list; without that, the 98 tracks of the first case would leave
        // room for just one in the second.
        doc.InitNewLayout(c.type);
        for (int i = 0; i < c.fits; ++i) ASSERT_NE(doc.AddAudioTrack("t", nullptr, 0, 1, 0, 0, 1, 0, 1), nullptr);
        const uint32_t size = doc.m_layoutSize;
        desktop.boxes.expect(MsgIcon::None, LoadString(IDS_TOO_MANY_TRACKS));
        EXPECT_EQ(doc.AddAudioTrack("t", nullptr, 0, 1, 0, 0, 1, 0, 1), nullptr);
        desktop.boxes.expect(MsgIcon::None, LoadString(IDS_TOO_MANY_TRACKS));
        // The find data is null on purpose: the limit is checked, and its message shown, before
        // the file's data is needed.
        EXPECT_EQ(doc.AddAudioFile(nullptr, "/x.raw", audiotype::Raw), nullptr);
        EXPECT_EQ(doc.m_layoutSize, size);
        EXPECT_EQ(doc.GetTrackCount(), 99);
    }
    desktop.boxes.verifyAllShown();

    struct Count {
        uint8_t type;
        int expected;
    };
    const Count counts[] = {{kLayoutNone, 0}, {kLayoutCDCopy, 0},   {kLayoutData, 1},
                            {kLayoutAudio, 2}, {kLayoutMixedMode, 3}, {kLayoutCDExtra, 3},
                            {kLayoutVideo, 2}, {kLayoutLiveAudio, 2}, {kLayoutCustom, 1},
                            {kLayoutSessionExplorer, 0}};
    doc.InitNewLayout(kLayoutAudio);
    doc.AddAudioTrack("a", nullptr, 0, 1, 0, 0, 1, 0, 1);
    doc.AddAudioTrack("b", nullptr, 0, 2, 0, 0, 1, 0, 1);
    WIN32_FIND_DATAA v = fileData("v.mpg", 5000);
    doc.AddVideoItem(&v, "/v.mpg", nullptr);
    WIN32_FIND_DATAA t = fileData("t.iso", 2048);
    doc.AddCustomTrack(&t, "/t.iso");
    for (const Count& c : counts) {
        // Sets the field directly, because InitNewLayout would start a new layout and drop the
        // items. With two audio tracks, one video item and one custom track held, mixed mode
        // counts 1 + 2 and video counts 1 + 1.
        doc.m_layoutType = c.type;
        EXPECT_EQ(doc.GetTrackCount(), c.expected) << int(c.type);
    }
}

TEST_F(LayoutDocumentTest, StatusPaneTexts) {
    struct Case {
        uint8_t type;
        uint8_t format;
        uint8_t mode;
        const char* formatText;
        const char* discText;
    };
    // The format text appears for the data, mixed and CD Extra kinds and is blank for the others.
    // Those three take the disc text from the data mode, whereas audio stays "Audio CD" even with
    // mode 1. Unlisted values such as format 8 or mode 4 give an empty text.
    const Case cases[] = {
        {kLayoutData, 0, 1, "Joliet", "CD-ROM"},       {kLayoutData, 1, 2, "MS-DOS", "CD-ROM XA"},
        {kLayoutMixedMode, 2, 3, "ISO 9660", "CD-I"},  {kLayoutCDExtra, 3, 10, "Romeo", "DVD"},
        {kLayoutData, 4, 0, "Rock Ridge", "Audio CD"}, {kLayoutData, 7, 4, "UDF", ""},
        {kLayoutData, 8, 1, "", "CD-ROM"},             {kLayoutAudio, 0, 1, "", "Audio CD"},
        {kLayoutLiveAudio, 0, 1, "", "Audio CD"},      {kLayoutCDCopy, 0, 1, "", "CD Copy"},
        {kLayoutVideo, 0, 2, "", "Video CD"},          {kLayoutCustom, 0, 1, "", "CD-ROM"},
        {kLayoutNone, 0, 1, "", ""},                   {kLayoutSessionExplorer, 0, 1, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.type)) + "/" + std::to_string(c.format));
        doc.m_layoutType = c.type;
        doc.FileNameFormat = c.format;
        doc.m_dataMode = c.mode;
        EXPECT_EQ(doc.GetPaneText(ID_PANE_FILE_FORMAT), c.formatText);
        EXPECT_EQ(doc.GetPaneText(ID_PANE_DISC_TYPE), c.discText);
        // The pane counts as enabled even when its text is empty.
        EXPECT_TRUE(doc.IsCommandEnabled(ID_PANE_FILE_FORMAT));
    }
}

TEST_F(LayoutDocumentTest, CommandEnablingFollowsTheKinds) {
    testing::RecordingView form;
    struct Case {
        uint8_t layoutType;
        bool withForm;
        bool writeCd, properties, add;
    };
    // The two data rows differ just in the form: writing needs one to be open, while properties,
    // saving and adding do not. The session explorer row has a form and still allows none of the
    // commands.
    const Case cases[] = {
        {kLayoutNone, false, false, false, false},       {kLayoutCDCopy, true, true, false, false},
        {kLayoutData, true, true, true, true},           {kLayoutData, false, false, true, true},
        {kLayoutAudio, true, true, true, true},          {kLayoutMixedMode, true, true, true, true},
        {kLayoutCDExtra, true, true, true, true},        {kLayoutVideo, true, true, true, true},
        {kLayoutLiveAudio, true, true, false, false},    {kLayoutCustom, true, true, true, true},
        {kLayoutSessionExplorer, true, false, false, false},
    };
    // Indexed by layout type minus 1, so the order must follow the layout numbers. The row for
    // kLayoutNone has no form, which keeps the index from becoming -1.
    const ViewClass forms[] = {ViewClass::CDCopyForm, ViewClass::DataForm, ViewClass::AudioForm,
                               ViewClass::MixedForm, ViewClass::CDExtraForm, ViewClass::VideoForm,
                               ViewClass::LiveAudioForm, ViewClass::CustomForm, ViewClass::DataForm};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.layoutType));
        doc.m_layoutType = c.layoutType;
        mainView.projectType = ProjectTypeOf(c.layoutType);
        if (c.withForm) doc.AddView(forms[c.layoutType - 1], &form);
        EXPECT_EQ(doc.IsCommandEnabled(ID_WRITE_CD), c.writeCd);
        EXPECT_EQ(doc.IsCommandEnabled(ID_LAYOUT_PROPERTIES), c.properties);
        EXPECT_EQ(doc.IsCommandEnabled(ID_FILE_SAVE), c.properties);
        EXPECT_EQ(doc.IsCommandEnabled(ID_FILE_SAVE_AS), c.properties);
        EXPECT_EQ(doc.IsCommandEnabled(ID_ADD_ITEMS), c.add);
        // Takes the form away again so that the next row starts without one; the data row without
        // a form would otherwise pass as writable.
        doc.RemoveView(&form);
    }
}

TEST_F(LayoutDocumentTest, CommandsReachTheFormsPanesAndMainView) {
    testing::RecordingView main, dir, audio, custom, video, audioForm;
    doc.AddView(ViewClass::BrislexView, &main);
    doc.AddView(ViewClass::DirView, &dir);
    doc.AddView(ViewClass::AudioTrackListView, &audio);
    doc.AddView(ViewClass::AdvancedTrackListView, &custom);
    doc.AddView(ViewClass::VideoItemView, &video);
    doc.AddView(ViewClass::AudioForm, &audioForm);

    doc.InitNewLayout(kLayoutAudio);
    mainView.projectType = kProjectAudio;
    EXPECT_TRUE(doc.OnCommand(ID_WRITE_CD));
    EXPECT_EQ(audioForm.calls, std::vector<std::string>{"record"});

    struct Add {
        int projectType;
        int part;
        testing::RecordingView* target;
    };
    // Kinds with a single list are routed by project type alone. Mixed mode and CD Extra have two
    // lists, so the current part decides: 0 goes to the folder view and 1 to the audio list. The
    // layout type stays audio throughout, which shows that the routing asks the main view.
    const Add adds[] = {{kProjectData, 0, &dir},        {kProjectAudio, 0, &audio},
                        {kProjectCustom, 0, &custom},   {kProjectVideo, 0, &video},
                        {kProjectMixedMode, 0, &dir},   {kProjectMixedMode, 1, &audio},
                        {kProjectCDExtra, 1, &audio},   {kProjectCDExtra, 0, &dir}};
    for (const Add& a : adds) {
        mainView.projectType = a.projectType;
        mainView.currentPart = a.part;
        a.target->calls.clear();
        EXPECT_TRUE(doc.OnCommand(ID_ADD_ITEMS));
        EXPECT_EQ(a.target->calls, std::vector<std::string>{"add"}) << a.projectType << "/" << a.part;
    }

    EXPECT_TRUE(doc.OnCommand(ID_FILE_CLOSE));
    EXPECT_EQ(mainView.closes, 1);
    EXPECT_FALSE(doc.OnCommand(12345));

    // The Explorer finders take the active pane's number.
    testing::RecordingView e1, e2;
    doc.AddView(ViewClass::ExplrDirView, &e1);
    doc.AddView(ViewClass::ExplrDirView, &e2);
    // With two views of the same class, the first one added answers until the active pane is 2. No
    // file view was added, so that finder returns null.
    EXPECT_EQ(doc.GetExplrDirView(), &e1);
    doc.m_activeExplorerPane = 2;
    EXPECT_EQ(doc.GetExplrDirView(), &e2);
    EXPECT_EQ(doc.GetExplrFileView(), nullptr);
}

TEST_F(LayoutDocumentTest, LayoutPropertiesCopyCdTextAndNotifyTheViews) {
    testing::RecordingView main, dir, other;
    doc.AddView(ViewClass::BrislexView, &main);
    doc.AddView(ViewClass::DirView, &dir);
    doc.AddView(ViewClass::AudioTrackListView, &other);

    struct Case {
        int projectType;
        const char* caption;
        bool withCdText;
        bool changed;
        bool modified;
        std::vector<std::string> dirCalls;
    };
    const std::vector<std::string> none;
    const std::vector<std::string> rebuilt{"select root", "update 3 root"};
    // An accepted sheet marks the document modified if it carried CD text, even with nothing
    // reported as changed, or if it reports a change. The folder view is rebuilt on a change for
    // the data and CD Extra kinds, but not for custom.
    const Case cases[] = {
        {kProjectAudio, "Audio CD Properties", true, false, true, none},
        {kProjectCustom, "Custom CD Properties", false, true, true, none},
        {kProjectVideo, "Video CD Properties", false, false, false, none},
        {kProjectCDExtra, "CD Extra Properties", true, true, true, rebuilt},
        {kProjectData, "Data CD Properties", false, true, true, rebuilt},
        {kProjectMixedMode, "Data CD Properties", false, false, false, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        doc.InitNewLayout(LayoutTypeOf(c.projectType));
        doc.SetDiscCdText({"T\xC3\xA9tulo", "", "", "", ""});
        mainView.projectType = c.projectType;
        sheet.result = {true, c.changed};
        sheet.newCdText = DiscCdText{"Title", "Writer", "Perf", "Comp", "Arr"};
        dir.calls.clear();
        main.calls.clear();
        // Cleared after the setup calls, so that a set flag afterwards can come only from the
        // command under test.
        doc.SetModifiedFlag(false);
        EXPECT_TRUE(doc.OnCommand(ID_LAYOUT_PROPERTIES));
        ASSERT_FALSE(sheet.calls.empty());
        EXPECT_EQ(sheet.calls.back().caption, c.caption);
        EXPECT_EQ(sheet.calls.back().withCdText, c.withCdText);
        EXPECT_EQ(doc.IsModified(), c.modified);
        EXPECT_EQ(dir.calls, c.dirCalls);
        EXPECT_TRUE(main.calls.empty());
        if (c.withCdText) {
            EXPECT_EQ(sheet.seenCdText[0], "T\xC3\xA9tulo");
            EXPECT_EQ(doc.GetDiscCdText()[4], "Arr");
        }
    }
    // Cancelled: nothing copied.
    doc.InitNewLayout(kLayoutAudio);
    mainView.projectType = kProjectAudio;
    // Accepted is false while changed is true, so the cancel has to win. The sheet still holds new
    // CD text, which would show up below if it were copied regardless.
    sheet.result = {false, true};
    doc.SetModifiedFlag(false);
    EXPECT_TRUE(doc.OnCommand(ID_LAYOUT_PROPERTIES));
    EXPECT_FALSE(doc.IsModified());
    EXPECT_EQ(doc.GetDiscCdText()[0], "");
    // Kinds without a sheet.
    const size_t calls = sheet.calls.size();
    // Live audio has no property sheet. The command still counts as handled, but no sheet may
    // open.
    mainView.projectType = kProjectLiveAudio;
    EXPECT_TRUE(doc.OnCommand(ID_LAYOUT_PROPERTIES));
    EXPECT_EQ(sheet.calls.size(), calls);
}

// The chain does not receive the raw reply: 1 means the caller may go on and 2 means it must stop.
// A no therefore gives 1, while a cancel, or a yes that ends without a path, gives 2.
TEST_F(LayoutDocumentTest, SaveModifiedRecordsTheAnswerInTheChain) {
    doc.InitNewLayout(kLayoutData);
    EXPECT_TRUE(doc.SaveModified());  // not modified: nothing asked
    EXPECT_TRUE(save.titles.empty());
    EXPECT_EQ(chain.LastAnswer, 1u);

    doc.SetModifiedFlag(true);
    save.answer = kAnswerCancel;
    EXPECT_FALSE(doc.SaveModified());
    EXPECT_EQ(save.titles, std::vector<std::string>{"Untitled"});
    EXPECT_EQ(chain.LastAnswer, 2u);

    // Neither the cancel before nor this no clears the modified flag, so each later call asks
    // again.
    save.answer = kAnswerNo;
    EXPECT_TRUE(doc.SaveModified());
    EXPECT_EQ(chain.LastAnswer, 1u);

    save.answer = kAnswerYes;  // no path chosen: stays
    EXPECT_FALSE(doc.SaveModified());
    EXPECT_EQ(chain.LastAnswer, 2u);
}

// Layout types and project types number the same kinds differently; 4 as a project type is the
// custom layout, and video has project type 5. The round trip works only while no number appears
// twice in its column, and a number without a row gives null.
TEST_F(LayoutDocumentTest, TheKindsTableConvertsBothNumberings) {
    for (const LayoutKind& k : kLayoutKinds) {
        EXPECT_EQ(LayoutTypeOf(k.projectType), k.layoutType);
        EXPECT_EQ(ProjectTypeOf(k.layoutType), k.projectType);
        // Rows whose command is 0 cannot be looked up by command, so they are left out of this
        // check.
        if (k.command) {
            EXPECT_EQ(KindOfCommand(k.command), &k);
        }
    }
    EXPECT_EQ(ProjectTypeOf(kLayoutVideo), kProjectVideo);
    EXPECT_EQ(ProjectTypeOf(kLayoutVideo), 5);
    EXPECT_EQ(LayoutTypeOf(4), kLayoutCustom);
    EXPECT_EQ(KindOfLayoutType(10), nullptr);
    EXPECT_EQ(KindOfCommand(32807)->formClass, "CLiveAudioCDView");
}

}  // namespace
}  // namespace brislex
