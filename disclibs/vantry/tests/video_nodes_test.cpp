/*
 * Checks the CVideoNode list, its archive records, and the byte positions inside the facts record
 * and the album block. The helpers work in pairs: twoItems builds a list through the node classes,
 * while twoItemBytes writes by hand the bytes that the same list must give. The archive tests
 * compare the two, load the bytes back, and then damage them to see the load fail. Because the
 * pair shares only palFacts, a change to the items in one helper must be made in the other as
 * well.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "disclibs/vantry/vantry.h"
#include "sonwick/sonwick.h"

using platform::archive::CArchive;
using platform::archive::CArchiveException;

namespace {

// RecordBytes composed from the documented record layout, independent of the
// node code.
struct RecordBytes {
    std::vector<uint8_t> v;
    // Returns the record itself, as the other builders do, so that a layout reads as one chain in
    // storage order.
    RecordBytes& u8(uint8_t x) {
        v.push_back(x);
        return *this;
    }
    // Low byte first; the wider builders split into halves and end here, so 2324 (0x0914) is
    // stored as 14 09.
    RecordBytes& u16(uint16_t x) { return u8(uint8_t(x)).u8(uint8_t(x >> 8)); }
    RecordBytes& u32(uint32_t x) { return u16(uint16_t(x)).u16(uint16_t(x >> 16)); }
    RecordBytes& u64(uint64_t x) { return u32(uint32_t(x)).u32(uint32_t(x >> 32)); }
    // One length byte and then the characters without a terminator. The length is cut to eight
    // bits, so longer names would need another form of prefix.
    RecordBytes& str(const std::string& s) {
        u8(uint8_t(s.size()));
        v.insert(v.end(), s.begin(), s.end());
        return *this;
    }
    // The form for a class met for the first time: the tag 0xFFFF, a schema of 1, then the name
    // with a 16-bit length. The class takes an archive index here and the object after it takes
    // the next one, though neither number is stored.
    RecordBytes& newClass(const std::string& name) {
        u16(0xFFFF).u16(1).u16(uint16_t(name.size()));
        v.insert(v.end(), name.begin(), name.end());
        return *this;
    }
    // A file node without children: names, source, size, sectors, LBA,
    // node number, then zeros for directory number, priority, origin,
    // attributes 0x20, three times of 7, not written.
    RecordBytes& fileNode(const std::string& name, const std::string& shortName, const std::string& source,
                    uint64_t size, uint32_t sectors, uint32_t lba, uint32_t nodeNum) {
        str(name).str(shortName).str("").str("").str(source);
        u64(size).u32(sectors).u32(lba).u32(nodeNum).u16(0).u8(0).u8(0).u32(0x20);
        for (int i = 0; i < 3; ++i) u32(7).u32(0);
        // The closing 16-bit zero is the child count. A record with children has to be written out
        // by hand, as the item with a child is further down.
        return u8(0).u16(0);
    }
    // Pre-gap, payload, play time, then the facts record with its count.
    RecordBytes& videoTail(uint32_t playTime, const tagVIDEO_FILE_INFO& info, uint16_t payload = 2324,
                     uint16_t factsSize = 172) {
        u16(150).u16(payload).u32(playTime).u16(factsSize);
        // Copies no more than the 172 bytes that info holds, so a smaller factsSize gives a record
        // whose count and data still agree with each other.
        v.insert(v.end(), info.bytes, info.bytes + std::min<size_t>(factsSize, 172));
        return *this;
    }
};

// The attributes 0x20 and the three times of 7 are the constants that fileNode writes; the records
// match only while both places agree.
WIN32_FIND_DATAA entry(const std::string& name, const std::string& shortName, uint64_t size) {
    WIN32_FIND_DATAA e;
    std::snprintf(e.cFileName, sizeof e.cFileName, "%s", name.c_str());
    std::snprintf(e.cAlternateFileName, sizeof e.cAlternateFileName, "%s", shortName.c_str());
    e.dwFileAttributes = 0x20;
    e.nFileSizeLow = uint32_t(size);
    e.nFileSizeHigh = uint32_t(size >> 32);
    e.ftCreationTime = e.ftLastAccessTime = e.ftLastWriteTime = FILETIME{7, 0};
    return e;
}

// The play time of 3725 seconds is 1 h 2 min 5 s. It is stored twice in a record, once as the
// node's own time and once inside the facts.
tagVIDEO_FILE_INFO palFacts() {
    tagVIDEO_FILE_INFO info;
    info.SetHorizontalSize(352);
    info.SetVerticalSize(288);
    info.SetFrameRate(25);
    info.SetMpegType(1);
    info.SetBitRate(1150000);
    info.SetLargestPack(2324);
    info.SetPlayTime(3725);
    return info;
}

// Two items: "first film.mpg" of 10,000,000 bytes and "b.mpg" of 100.
void twoItems(CVideoNodeList& list) {
    const tagVIDEO_FILE_INFO facts = palFacts();
    WIN32_FIND_DATAA a = entry("first film.mpg", "FIRSTF~1.MPG", 10'000'000);
    auto* first = new CVideoNode(&a, 0, "/v/first film.mpg", &facts, nullptr);
    list.AddTail(first);
    tagVIDEO_FILE_INFO other;
    other.SetMpegType(2);
    other.SetFrameRate(29);
    WIN32_FIND_DATAA b = entry("b.mpg", "B.MPG", 100);
    // The start 4453 is the first item's 4303 sectors plus a pre-gap of 150. Passing first as the
    // previous node is what gives this one number 2.
    list.AddTail(new CVideoNode(&b, 4453, "/v/b.mpg", &other, first));
}

// In the archive's index map the class is 1 and the first item 2, so the second item refers back
// to the class with 0x8000 | 1 instead of naming it again. Its play time is 0 because its facts
// set none.
std::vector<uint8_t> twoItemBytes() {
    RecordBytes x;
    x.u16(2).newClass("CVideoNode");
    x.fileNode("first film.mpg", "FIRSTF~1.MPG", "/v/first film.mpg", 10'000'000, 4303, 0, 1);
    x.videoTail(3725, palFacts());
    tagVIDEO_FILE_INFO other;
    other.SetMpegType(2);
    other.SetFrameRate(29);
    x.u16(0x8001);  // the class of map index 1
    x.fileNode("b.mpg", "B.MPG", "/v/b.mpg", 100, 1, 4453, 2);
    x.videoTail(0, other);
    return x.v;
}

// Text compares as one string, so a mismatch shows the bytes in full, where gtest shortens the
// printout of a long vector.
std::string hex(const std::vector<uint8_t>& bytes) {
    std::string s;
    char two[3];
    for (uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        s += two;
    }
    return s;
}

TEST(VideoNodes, ANodeKeepsItsFactsAndCountsPayloadSectors) {
    CVideoNodeList list;
    twoItems(list);
    const CVideoNode* first = list.NodeAt(0);
    const CVideoNode* second = list.NodeAt(1);
    EXPECT_EQ(first->GetLength(), 4303u);  // 10,000,000 / 2,324 rounded up
    EXPECT_EQ(first->GetSectors(), 4303u);
    EXPECT_EQ(first->GetPregapLength(), 150);
    EXPECT_EQ(first->GetPayloadSize(), 2324u);
    // Height in the upper 16 bits, width in the lower.
    EXPECT_EQ(first->GetVideoSize(), (288u << 16) | 352u);
    EXPECT_EQ(first->GetFrameRateCode(), 25u);
    EXPECT_EQ(first->GetMpegVersion(), 1);
    EXPECT_EQ(first->GetTimeLength(), 3725u);
    EXPECT_EQ(first->GetNodeNum(), 1u);
    EXPECT_EQ(second->GetNodeNum(), 2u);
    EXPECT_EQ(second->GetLBA(), 4453u);
    // Both pre-gaps count towards the total: 4303 + 150 + 1 + 150 = 4604.
    EXPECT_EQ(list.GetTotalSectors(), 4303u + 150 + 1 + 150);

    CVideoNode* changed = list.NodeAt(1);
    changed->SetTimeLength(61);
    EXPECT_EQ(changed->GetTimeLength(), 61u);

    const struct {
        uint32_t rate;
        const char* text;
    } rates[] = {{23, "Film"}, {25, "PAL"}, {29, "NTSC"}, {30, ""}, {0, ""}};
    for (const auto& r : rates) {
        tagVIDEO_FILE_INFO info;
        info.SetFrameRate(r.rate);
        WIN32_FIND_DATAA e = entry("x.mpg", "X.MPG", 1);
        // This node lives on the stack and must not be added to a list, since RemoveFreeAll
        // deletes what the list holds.
        CVideoNode node(&e, 0, "", &info, nullptr);
        EXPECT_EQ(node.GetFrameRateText(), r.text) << r.rate;
    }

    list.RemoveFreeAll();  // the sanitizer run sees a leak or a double free
    EXPECT_TRUE(list.IsEmpty());
    // Renumbering must also cope with a list that has just been emptied.
    list.RenumberNodeNum();
    EXPECT_EQ(list.GetTotalSectors(), 0u);
}

TEST(VideoNodes, RecordsMatchTheirLayoutAndLoadBack) {
    CVideoNodeList empty;
    // An archive made without bytes stores and one made from bytes loads; Serialize serves both
    // directions.
    CArchive none;
    empty.Serialize(none);
    EXPECT_EQ(hex(none.Bytes()), "0000");

    CVideoNodeList list;
    twoItems(list);
    CArchive out;
    list.Serialize(out);
    const std::vector<uint8_t> expected = twoItemBytes();
    // The pinned text below holds the count 2, the new-class tag, schema 1, name length 10 and
    // "CVideoNode", then 0e with the 14 characters of the long name, and 0c, the length of the
    // short one. It guards against a mistake in the builder itself.
    ASSERT_EQ(hex(out.Bytes()), hex(expected));
    // The head of the record, pinned as it is stored.
    EXPECT_EQ(hex(std::vector<uint8_t>(expected.begin(), expected.begin() + 34)),
              "0200ffff01000a0043566964656f4e6f64650e66697273742066696c6d2e6d70670c");

    CVideoNodeList loaded;
    CArchive in(out.Bytes());
    loaded.Serialize(in);
    EXPECT_EQ(in.Remaining(), 0u);
    ASSERT_EQ(loaded.GetCount(), 2u);
    const CVideoNode* a = loaded.NodeAt(0);
    EXPECT_EQ(a->GetFileName(), "first film.mpg");
    EXPECT_EQ(a->GetSourceFileName(), "/v/first film.mpg");
    EXPECT_EQ(a->GetLength(), 4303u);
    EXPECT_EQ(a->GetTimeLength(), 3725u);
    // Compares the whole block, so bytes that no accessor covers must survive the round trip too.
    EXPECT_EQ(std::memcmp(a->GetVideoInfo().bytes, palFacts().bytes, 172), 0);
    EXPECT_EQ(loaded.NodeAt(1)->GetMpegVersion(), 2);
    EXPECT_EQ(loaded.NodeAt(1)->GetLBA(), 4453u);
    EXPECT_EQ(loaded.GetTotalSectors(), list.GetTotalSectors());
    // Storing the loaded list again finds fields that load without complaint but are lost or
    // changed on the way.
    CArchive again;
    loaded.Serialize(again);
    EXPECT_EQ(again.Bytes(), out.Bytes());
}

// The four lists share one index map, in which classes and objects draw from the same count
// starting at 1. The root is serialized directly and takes no index, so its child's class is 1. A
// video class index therefore depends on what was stored before it.
TEST(VideoNodes, TheLayoutArchiveHoldsEveryListAtItsClassIndex) {
    CFileNodeEx root;
    root.SetFileName("\\");
    WIN32_FIND_DATAA f = entry("README.TXT", "", 10);
    ASSERT_EQ(root.AddChild(new CFileNodeEx(&f, 0, "", &root, 2, 0)), 0u);  // class 1, object 2
    CAudioNodeList audio;
    audio.AddTail(new CAudioNode);  // class 3, object 4
    CVideoNodeList video;
    twoItems(video);  // class 5, objects 6 and 7
    CFileNodeList custom;
    WIN32_FIND_DATAA t = entry("t.iso", "T.ISO", 4096);
    custom.AddTail(new CTrackNode(&t, 0, ""));  // class 8, object 9

    // Stores only what precedes the video list, to measure its length.
    CArchive head;
    root.Serialize(head);
    audio.Serialize(head);
    CVideoNodeList one;
    const tagVIDEO_FILE_INFO facts = palFacts();
    WIN32_FIND_DATAA a = entry("first film.mpg", "FIRSTF~1.MPG", 10'000'000);
    one.AddTail(new CVideoNode(&a, 0, "/v/first film.mpg", &facts, nullptr));
    CArchive alone;
    one.Serialize(alone);

    CArchive out;
    root.Serialize(out);
    audio.Serialize(out);
    video.Serialize(out);
    custom.Serialize(out);
    const std::vector<uint8_t>& bytes = out.Bytes();
    // A list of one video item has the same length alone as at the head of the shared archive: a
    // 16-bit count, the full class name and the item. The sum is thus where the second item's
    // class tag begins, and it must read 0x8005.
    const size_t secondTag = head.Bytes().size() + alone.Bytes().size();
    ASSERT_LT(secondTag + 1, bytes.size());
    EXPECT_EQ(bytes[secondTag], 0x05);
    EXPECT_EQ(bytes[secondTag + 1], 0x80);

    CFileNodeEx loadedRoot;
    CAudioNodeList loadedAudio;
    CVideoNodeList loadedVideo;
    CFileNodeList loadedCustom;
    // Loading has to follow the storing order, because the class references count from the start
    // of the archive.
    CArchive in(bytes);
    loadedRoot.Serialize(in);
    loadedAudio.Serialize(in);
    loadedVideo.Serialize(in);
    loadedCustom.Serialize(in);
    EXPECT_EQ(in.Remaining(), 0u);
    EXPECT_EQ(loadedRoot.GetTotalFiles(), 1u);
    EXPECT_EQ(loadedAudio.GetCount(), 1u);
    EXPECT_EQ(loadedVideo.GetCount(), 2u);
    ASSERT_EQ(loadedCustom.GetCount(), 1u);
    EXPECT_EQ(loadedCustom.NodeAt(0)->GetFileName(), "t.iso");
    loadedAudio.RemoveFreeAll();
    loadedCustom.RemoveFreeAll();
    audio.RemoveFreeAll();
    custom.RemoveFreeAll();
}

TEST(VideoNodes, DamagedRecordsGiveArchiveErrors) {
    const std::vector<uint8_t> good = twoItemBytes();
    std::vector<std::vector<uint8_t>> bad;
    // Cuts the good record after each length from one byte up to one short of the whole, so the
    // data runs out once inside every field.
    for (size_t n = 1; n < good.size(); ++n) bad.emplace_back(good.begin(), good.begin() + n);
    // With 2324, 172 and type 1 this is a sound record; the cases below change one argument at a
    // time, so a single check must catch each.
    auto item = [](uint16_t payload, uint16_t factsSize, uint8_t type) {
        tagVIDEO_FILE_INFO info;
        info.SetMpegType(type);
        RecordBytes x;
        x.u16(1).newClass("CVideoNode").fileNode("a.mpg", "A.MPG", "", 1, 1, 0, 1);
        x.videoTail(0, info, payload, factsSize);
        if (factsSize < 172) x.u8(0).u8(0).u8(0).u8(0);  // more bytes, so that only the size is wrong
        return x.v;
    };
    bad.push_back(item(0, 172, 1));    // no payload
    bad.push_back(item(2324, 171, 1)); // facts of another size
    bad.push_back(item(2324, 172, 9)); // an MPEG type no file has
    {
        // The record is well formed for its own class, so only the check of the class can refuse
        // it.
        RecordBytes x;  // a node of the data tree where a video item belongs
        x.u16(1).newClass("CFileNodeEx").fileNode("a.mpg", "A.MPG", "", 1, 1, 0, 1).u8(0).u8(0);
        bad.push_back(x.v);
    }
    {
        RecordBytes x;  // the same item twice
        const std::vector<uint8_t> one = item(2324, 172, 1);
        x.v = one;
        // Raises the count to 2 by its low byte. The tag 0x0002 that follows has no class bit and
        // so names object 2, the item just read.
        x.v[0] = 2;
        x.u16(0x0002);
        bad.push_back(x.v);
    }
    {
        RecordBytes x;  // an item with a child
        x.u16(1).newClass("CVideoNode");
        x.str("a.mpg").str("A.MPG").str("").str("").str("").u64(1).u32(1).u32(0).u32(1).u16(0).u8(0).u8(0);
        x.u32(0x20);
        for (int i = 0; i < 3; ++i) x.u32(7).u32(0);
        // A child count of 1 replaces the usual 0, followed by a complete child, so the item is
        // refused for having one and not for broken data.
        x.u8(0).u16(1).newClass("CFileNodeEx").fileNode("c", "C", "", 1, 1, 0, 1).u8(0).u8(0);
        x.videoTail(0, tagVIDEO_FILE_INFO{});
        bad.push_back(x.v);
    }
    for (size_t i = 0; i < bad.size(); ++i) {
        CVideoNodeList list;
        CArchive in(bad[i]);
        EXPECT_THROW(list.Serialize(in), CArchiveException) << "case " << i;
    }
}

TEST(VideoNodes, TheAlbumBlockKeepsItsFieldsAtTheirOffsets) {
    _VCDVolumeInfo album;
    ASSERT_EQ(sizeof album.bytes, 544u);
    EXPECT_EQ(album.SetAlbum("HOLIDAYS"), 0u);
    album.SetVolumeCount(3);
    album.SetVolumeNumber(2);
    album.SetSelection(0x0102);
    // Nine characters are compared to include the zero after the eight letters.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(album.bytes), 9), std::string("HOLIDAYS\0", 9));
    EXPECT_EQ(album.bytes[18], 3);
    EXPECT_EQ(album.bytes[19], 0);
    EXPECT_EQ(album.bytes[20], 2);
    EXPECT_EQ(album.bytes[22], 0x02);
    EXPECT_EQ(album.bytes[23], 0x01);
    EXPECT_EQ(album.Album(), "HOLIDAYS");
    // At 17 characters the name is too long; the call must report 413 and leave the earlier album
    // name in place.
    EXPECT_EQ(album.SetAlbum("SEVENTEEN LETTERS"), 413u);
    EXPECT_EQ(album.Album(), "HOLIDAYS");
    for (size_t i = 24; i < 544; ++i) ASSERT_EQ(album.bytes[i], 0) << i;
}

// Two-byte values such as 0x0102 have different halves, so a swapped byte order would show.
TEST(VideoNodes, TheFactsRecordPlacesEveryFieldAtItsOffset) {
    tagVIDEO_FILE_INFO info;
    info.SetHorizontalSize(0x0102);
    info.SetVerticalSize(0x0304);
    info.SetFrameRate(29);
    info.SetMpegType(2);
    info.SetAspectRatio(3);
    info.SetBitRate(2600000.0);
    info.SetVbvBufferKB(224);
    info.SetPicturesPerGop(12);
    info.SetLongestBRun(2);
    info.SetLargestPack(2324);
    info.SetHasAudio(true);
    info.SetAudioLayer(2);
    info.SetAudioProtection(1);
    info.SetAudioFrequencyKHz(44.1);
    info.SetAudioMode(3);
    info.SetAudioEmphasis(1);
    info.SetPlayTime(3725);
    const uint8_t* b = info.bytes;
    EXPECT_EQ(b[2], 0x02);
    EXPECT_EQ(b[3], 0x01);
    EXPECT_EQ(b[4], 0x04);
    EXPECT_EQ(b[14], 29);
    EXPECT_EQ(b[32], 2);
    EXPECT_EQ(b[34], 3);
    double rate;
    // Offset 35 is not aligned for a double, so the bytes are copied out instead of being read
    // through a pointer.
    std::memcpy(&rate, b + 35, 8);  // little-endian IEEE double on this machine
    EXPECT_EQ(rate, 2600000.0);
    EXPECT_EQ(b[43], 224);
    EXPECT_EQ(b[45], 12);
    EXPECT_EQ(b[49], 2);
    // 2324 is 0x0914, and the play time 3725 further down is 0x0E8D, both low byte first.
    EXPECT_EQ(b[53], 0x14);
    EXPECT_EQ(b[54], 0x09);
    EXPECT_EQ(b[57], 1);
    EXPECT_EQ(b[61], 2);
    EXPECT_EQ(b[65], 1);
    double khz;
    std::memcpy(&khz, b + 73, 8);
    EXPECT_EQ(khz, 44.1);
    EXPECT_EQ(b[81], 3);
    EXPECT_EQ(b[89], 1);
    EXPECT_EQ(b[104], 0x8D);
    EXPECT_EQ(b[105], 0x0E);
}

}  // namespace
