/*
 * Compares stored layouts byte for byte with bytes composed by hand, and loads such bytes back.
 * twoLevels() and twoLevelBytes() describe the same tree, once as nodes and once as bytes, and
 * have to change together. Storing and loading both go through Serialize: an archive made empty
 * stores, one made from bytes loads. The archive numbers classes and objects as it meets them, so
 * the order of calls on one archive is part of the format. Damaged input has to end in
 * CArchiveException.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disclibs/quillan/quillan.h"
#include "sonwick/sonwick.h"

using platform::archive::CArchive;
using platform::archive::CArchiveException;

namespace {

// Bytes composed from the documented record layout, independent of the
// node code.
struct Bytes {
    // The helpers append here and return *this, so that calls chain in record order. Numbers go
    // low byte first: u16(0x8001) appends 01 80.
    std::vector<uint8_t> v;
    Bytes& u8(uint8_t x) {
        v.push_back(x);
        return *this;
    }
    Bytes& u16(uint16_t x) { return u8(uint8_t(x)).u8(uint8_t(x >> 8)); }
    Bytes& u32(uint32_t x) { return u16(uint16_t(x)).u16(uint16_t(x >> 16)); }
    Bytes& u64(uint64_t x) { return u32(uint32_t(x)).u32(uint32_t(x >> 32)); }
    Bytes& str(const std::string& s) {
        // The length is a single byte, so a text of 256 bytes or more would wrap it and give a
        // wrong expectation.
        u8(uint8_t(s.size()));
        v.insert(v.end(), s.begin(), s.end());
        return *this;
    }
    // Introduces a class at its first object: tag 0xFFFF, schema 1, then the name with a 16-bit
    // length and no terminator. Later objects of that class carry only 0x8000 plus the map index
    // of the class.
    Bytes& newClass(const std::string& name) {
        u16(0xFFFF).u16(1).u16(uint16_t(name.size()));
        v.insert(v.end(), name.begin(), name.end());
        return *this;
    }
    // Names, size, sectors, LBA, node and directory numbers, priority,
    // origin, attributes, three times (all `time`), written flag.
    Bytes& node(const std::string& name, const std::string& shortName, const std::string& iso,
                const std::string& old, const std::string& source, uint64_t size, uint32_t sectors, uint32_t lba,
                uint32_t nodeNum, uint16_t dirNum, uint8_t priority, uint8_t origin, uint32_t attributes,
                uint32_t time, uint8_t written) {
        str(name).str(shortName).str(iso).str(old).str(source);
        // From the size to the flag a record takes 53 bytes: 28 up to the attributes, 24 for the
        // three times and 1 for the flag. The offsets in DamagedRecordsGiveArchiveErrors rest on
        // this.
        u64(size).u32(sectors).u32(lba).u32(nodeNum).u16(dirNum).u8(priority).u8(origin).u32(attributes);
        for (int i = 0; i < 3; ++i) u32(time).u32(0);
        return u8(written);
    }
};

struct RecordsRoot : CFileNodeEx {
    // These values reappear in the expected root records and have to match them. The attributes
    // 0x91 are directory 0x10, read-only 0x01 and normal 0x80.
    RecordsRoot() {
        SetFileName("\\");
        SetShortFileName("\\");
        SetFileAttributesA(0x91);
        SetLBA(20);
        SetSectors(1);
    }
};

// The root is serialized directly and not written as an archive object, so its record starts
// without a class tag and takes no map index.
std::vector<uint8_t> store(CFileNode& root) {
    CArchive ar;
    root.Serialize(ar);
    return ar.Bytes();
}

WIN32_FIND_DATAA recordEntry(const std::string& name, uint64_t size, uint32_t attributes) {
    WIN32_FIND_DATAA e;
    std::snprintf(e.cFileName, sizeof e.cFileName, "%s", name.c_str());
    e.dwFileAttributes = attributes;
    e.nFileSizeLow = uint32_t(size);
    e.nFileSizeHigh = uint32_t(size >> 32);
    // The three times are equal because Bytes::node writes one value three times, each with a high
    // half of 0.
    e.ftCreationTime = e.ftLastAccessTime = e.ftLastWriteTime = FILETIME{7, 0};
    return e;
}

// The root with folder "A" holding "b.txt", written on an earlier session.
void twoLevels(CFileNode& root) {
    // ASSERT macros need a function returning void, so the tree is filled through a reference. A
    // failure leaves only this helper; the calling test goes on.
    WIN32_FIND_DATAA a = recordEntry("A", 0, FILE_ATTRIBUTE_DIRECTORY);
    auto* folder = new CFileNodeEx(&a, 0, "", &root, 2, 0);
    folder->SetNodeNum(1);
    folder->SetExpand(1);
    ASSERT_EQ(root.AddChild(folder), 0u);
    WIN32_FIND_DATAA b = recordEntry("b.txt", 3, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN);
    auto* file = new CFileNodeEx(&b, 30, "/src/b.txt", folder, 2, 0);
    file->SetNodeNum(2);
    file->SetWrittenInCD(1);
    file->SetISOFileName("B_1.TXT");
    file->SetOldFileName("OLD.TXT");
    file->SetDirNum(5);
    file->SetPriority(2);
    ASSERT_EQ(folder->AddChild(file), 0u);
}

// A node writes its record, the child count, its children and only then its two marks, selected
// and expanded. The marks therefore come at the end from the innermost node outwards.
std::vector<uint8_t> twoLevelBytes() {
    Bytes x;
    x.node("\\", "\\", "", "", "", 0, 1, 20, 0, 0, 0, 0, 0x91, 0, 0).u16(1);
    x.newClass("CFileNodeEx").node("A", "", "", "", "", 0, 0, 0, 1, 0, 0, 2, 0x10, 7, 0).u16(1);
    // The class took map index 1 and folder A index 2, so this second object names its class as
    // 0x8000 + 1. Three bytes take one sector, and 0x22 is archive plus hidden.
    x.u16(0x8001).node("b.txt", "", "B_1.TXT", "OLD.TXT", "/src/b.txt", 3, 1, 30, 2, 5, 2, 2, 0x22, 7, 1);
    x.u16(0).u8(0).u8(0);  // b.txt: no children, marks
    x.u8(0).u8(1);         // A: marks
    x.u8(1).u8(0);         // root: selected
    return x.v;
}

TEST(NodeRecords, EmptyRootMatchesItsLayout) {
    RecordsRoot root;
    Bytes x;
    x.node("\\", "\\", "", "", "", 0, 1, 20, 0, 0, 0, 0, 0x91, 0, 0).u16(0).u8(0).u8(0);
    EXPECT_EQ(store(root), x.v);
}

TEST(NodeRecords, TwoLevelTreeMatchesItsLayoutAndLoadsBackWhole) {
    RecordsRoot root;
    root.SetSelect(1);
    twoLevels(root);
    const std::vector<uint8_t> bytes = store(root);
    EXPECT_EQ(bytes, twoLevelBytes());

    CFileNodeEx loaded;
    loaded.SetViewItem(99);
    CArchive in(bytes);
    loaded.Serialize(in);
    EXPECT_EQ(in.Remaining(), 0u);
    EXPECT_EQ(loaded.GetViewItem(), 0u);  // a view's value never survives a load
    // Storing the loaded tree again compares the recorded fields at once; the checks below cover
    // what the bytes cannot show, such as the parent links.
    EXPECT_EQ(store(loaded), bytes);
    const CFileNode* file = loaded.GetChildListPtr()->FindNode("B.TXT", 1);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetParent()->GetParent(), &loaded);
    EXPECT_TRUE(file->IsWrittenInCD());
    EXPECT_TRUE(file->IsHidden());
    EXPECT_EQ(file->GetLastWriteTime().dwLowDateTime, 7u);
    CString path;
    file->GetFullPathNameA(path, 2);
    EXPECT_EQ(path, "\\A\\B_1.TXT");
}

// A standalone list stores a 16-bit count before its nodes. A track adds mode, block size and
// pregap after its child count and has no view marks. The pregap of 150 is the default, as nothing
// here sets it, and the second address follows from it: 150 + 2 sectors + 150 = 302.
TEST(NodeRecords, CustomTrackListMatchesItsLayoutAndLoadsBack) {
    CFileNodeList list;
    for (int i = 0; i < 2; ++i) {
        auto* t = new CTrackNode;
        t->SetFileName(i ? "disc.bin" : "data.iso");
        t->SetSourceFileName(i ? "/img/disc.bin" : "/img/data.iso");
        t->SetFileSize(i ? 4704 : 4096);
        t->SetSectors(2);
        t->SetLBA(i ? 302 : 150);
        t->SetTrackMode(i ? 5 : 1);
        t->SetBlockSize(i ? 2352 : 2048);
        list.AddTail(t);
    }
    list.RenumberNodeNum();
    Bytes x;
    x.u16(2).newClass("CTrackNode");
    x.node("data.iso", "", "", "", "/img/data.iso", 4096, 2, 150, 1, 0, 0, 0, 0, 0, 0).u16(0).u16(1).u16(2048).u16(150);
    x.u16(0x8001);
    x.node("disc.bin", "", "", "", "/img/disc.bin", 4704, 2, 302, 2, 0, 0, 0, 0, 0, 0).u16(0).u16(5).u16(2352).u16(150);
    CArchive out;
    list.Serialize(out);
    EXPECT_EQ(out.Bytes(), x.v);

    CFileNodeList loaded;
    CArchive in(x.v);
    loaded.Serialize(in);
    ASSERT_EQ(loaded.GetCount(), 2u);
    auto* second = static_cast<CTrackNode*>(loaded.NodeAt(1));
    EXPECT_EQ(second->GetTrackMode(), 5);
    EXPECT_EQ(second->GetBlockSize(), 2352);
    EXPECT_EQ(second->GetPregap(), 150);
    EXPECT_EQ(loaded.GetTotalSectors(), 4u);
    loaded.RemoveFreeAll();
    list.RemoveFreeAll();
}

TEST(NodeRecords, TheAudioListSharesTheLayoutFilesClassMap) {
    RecordsRoot root;
    twoLevels(root);  // classes and objects: CFileNodeEx 1, nodes 2 and 3
    CAudioNodeList audio;
    audio.AddTail(new CAudioNode);
    const size_t rootBytes = store(root).size();
    CArchive alone;
    audio.Serialize(alone);
    // Measures the first audio node with its class introduction. The class index differs in the
    // shared archive, but the name is written out in both, so the size is the same.
    const size_t firstNode = alone.Bytes().size() - 2;  // after the count

    audio.AddTail(new CAudioNode);
    CArchive out;
    root.Serialize(out);
    audio.Serialize(out);
    const std::vector<uint8_t>& bytes = out.Bytes();
    // The audio class gets map index 4; the second node refers to it.
    const size_t tag = rootBytes + 2 + firstNode;
    ASSERT_LT(tag + 1, bytes.size());
    EXPECT_EQ(bytes[tag], 0x04);
    EXPECT_EQ(bytes[tag + 1], 0x80);

    // Loading has to use one archive in the order of storing. The tag 0x8004 counts the three
    // entries made by the tree, so the audio list could not be read from an archive that had not
    // loaded the root first.
    RecordsRoot loadedRoot;
    CAudioNodeList loadedAudio;
    CArchive in(bytes);
    loadedRoot.Serialize(in);
    loadedAudio.Serialize(in);
    EXPECT_EQ(in.Remaining(), 0u);
    EXPECT_EQ(loadedAudio.GetCount(), 2u);
    loadedAudio.RemoveFreeAll();
    audio.RemoveFreeAll();
}

// Stores a root with the given number of folders nested below it. They can share the name d
// because each has a different parent.
std::vector<uint8_t> chain(int levels) {
    RecordsRoot root;
    CFileNode* node = &root;
    for (int i = 0; i < levels; ++i) {
        auto* child = new CFileNodeEx;
        child->SetFileName("d");
        child->SetFileAttributesA(FILE_ATTRIBUTE_DIRECTORY);
        EXPECT_EQ(node->AddChild(child), 0u);
        node = child;
    }
    return store(root);
}

TEST(NodeRecords, DamagedRecordsGiveArchiveErrors) {
    const std::vector<uint8_t> good = twoLevelBytes();
    std::vector<std::vector<uint8_t>> bad;
    // Cuts the record at each length short of the whole, so a failing case number below
    // good.size() is also the number of bytes kept.
    for (size_t n = 0; n < good.size(); ++n) bad.emplace_back(good.begin(), good.begin() + n);
    // Overwrites in place, so the length stays right and only the patched value is wrong.
    auto patched = [&](size_t at, std::vector<uint8_t> with) {
        std::vector<uint8_t> v = good;
        std::copy(with.begin(), with.end(), v.begin() + at);
        return v;
    };
    // Two one-character names take 2 bytes each, three empty ones 1 each, and the fixed part 53,
    // so the child count lies at 60. The class name follows the count and the tag, schema and name
    // length: 60 + 2 + 6 = 68.
    const size_t rootCount = 2 + 2 + 3 + 53;
    const size_t className = rootCount + 2 + 6;
    bad.push_back(patched(rootCount, {0xFF, 0x00}));     // children beyond the bytes
    bad.push_back(patched(className, {'X'}));             // unknown class
    bad.push_back(patched(rootCount + 4, {0x02}));        // schema
    bad.push_back(patched(rootCount - 1, {0x02}));        // written flag
    // The last four bytes are the marks of A and then of the root, so this hits the selected mark
    // of A with a value that is neither 0 nor 1.
    bad.push_back(patched(good.size() - 4, {0x05}));      // folder mark
    {
        // The second child a reference to the first.
        Bytes x;
        x.node("\\", "\\", "", "", "", 0, 1, 20, 0, 0, 0, 0, 0x91, 0, 0).u16(2);
        x.newClass("CFileNodeEx").node("A", "", "", "", "", 0, 0, 0, 1, 0, 0, 2, 0x10, 7, 0).u16(0).u8(0).u8(0);
        // Without the high bit the tag refers to an object, and index 2 is A. Accepting it would
        // put one node into the tree twice, with two owners.
        x.u16(0x0002).u8(0).u8(0);
        bad.push_back(x.v);
    }
    {
        // A folder that names itself as its own child.
        Bytes x;
        x.node("\\", "\\", "", "", "", 0, 1, 20, 0, 0, 0, 0, 0x91, 0, 0).u16(1);
        // A gets its index before its children are read, so the reference reaches a node still
        // being loaded and would close a loop.
        x.newClass("CFileNodeEx").node("A", "", "", "", "", 0, 0, 0, 1, 0, 0, 2, 0x10, 7, 0).u16(1).u16(0x0002);
        bad.push_back(x.v);
    }
    // The depth limit applies to loading, not storing: chain() can write 1001 levels, which must
    // fail to load, while 1000 must load whole.
    bad.push_back(chain(1001));
    for (size_t i = 0; i < bad.size(); ++i) {
        RecordsRoot root;
        root.DeleteNode();
        CArchive in(bad[i]);
        EXPECT_THROW(root.Serialize(in), CArchiveException) << "case " << i;
    }
    RecordsRoot deep;
    std::vector<uint8_t> limit = chain(1000);
    CArchive in(limit);
    EXPECT_NO_THROW(deep.Serialize(in));
    EXPECT_EQ(deep.GetTotalDirs(), 1000u);
}

// Each list has one fault. The second names a class that is valid in a layout tree, but a track
// list must refuse it, since its users cast the nodes to CTrackNode.
TEST(NodeRecords, DamagedTrackListsGiveArchiveErrors) {
    Bytes x;
    x.u16(1).newClass("CTrackNode");
    x.node("t", "", "", "", "", 1, 1, 0, 1, 0, 0, 0, 0, 0, 0).u16(0).u16(0).u16(0).u16(150);  // block size 0
    Bytes wrong;
    wrong.u16(1).newClass("CFileNodeEx");
    wrong.node("t", "", "", "", "", 1, 1, 0, 1, 0, 0, 0, 0, 0, 0).u16(0).u8(0).u8(0);
    for (const auto& bytes : {x.v, wrong.v}) {
        CFileNodeList list;
        CArchive in(bytes);
        EXPECT_THROW(list.Serialize(in), CArchiveException);
        // Releases whatever nodes the failed load left in the list.
        list.RemoveFreeAll();
    }
}

}  // namespace
