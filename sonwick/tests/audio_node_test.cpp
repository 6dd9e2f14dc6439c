/*
 * Checks audio nodes and their list without a recorder: how a node gets its length from a sector
 * count, a file or a disc record, what the list counts and totals, and how it is archived. The
 * archive tests share fullNode, which fills the fields with telling values; one compares the
 * stored bytes with a record built by hand, the others load those bytes back whole, cut short or
 * damaged. Each test builds its own nodes and lists. The CDA disc source is global, so the test
 * that sets it has to clear it again.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>

#include "platform/audio/riff.h"
#include "sonwick/sonwick.h"
#include "sonwick/tests/fake_cda_disc_source.h"
#include "sonwick/tests/test_util.h"

using platform::archive::CArchive;
using platform::archive::CArchiveException;
using namespace testutil;

namespace {

// A list that frees its nodes, as the host does before destroying it.
struct OwnedList : CAudioNodeList {
    // Also runs when Serialize has thrown, which frees the nodes read before the exception.
    ~OwnedList() override { RemoveFreeAll(); }
};

// Without a source the file name stays empty, which is what GetLargestCDTrackSectors(0) selects
// on.
CAudioNode* discTrack(uint32_t sectors, const char* source = nullptr) {
    auto* n = new CAudioNode("t", nullptr, 1, 1, 0, 0, sectors, 0, audiotype::DiscTrack);
    if (source) n->m_sourceFileName = source;
    return n;
}

// Values differ from field to field, and wide ones from byte to byte where possible, so that
// swapped fields or a wrong byte order change the record.
CAudioNode* fullNode() {
    auto* n = new CAudioNode;
    n->m_nodeNum = 0x0102;
    n->m_type = 5;
    n->m_trackName = "Name";
    n->m_sourceFileName = "/music/a\xE4.mp3";
    n->m_fileAttributes = 0x21;
    n->m_creationTime = {0x11111111, 0x01D00001};
    n->m_lastAccessTime = {0x22222222, 0x01D00002};
    n->m_lastWriteTime = {0x33333333, 0x01D00003};
    n->m_sizeHigh = 1;
    n->m_sizeLow = 0x44444444;
    n->m_secondName = "Second";
    n->m_discSerial = 0xCAFEBABE;
    n->m_sourceTrack = 9;
    n->m_startSector = 0x00123456;
    n->m_control = 0x08;
    n->m_lengthMinutes = 3;
    n->m_lengthSeconds = 4;
    n->m_lengthFrames = 5;
    n->m_lba = 0x0000ABCD;
    // Agrees with the length bytes above: 3 minutes, 4 seconds and 5 frames are 13500 + 300 + 5
    // sectors.
    n->m_sectors = 13805;
    n->m_pauseLength = 75;
    n->m_loudness = 0x55;
    for (int i = 0; i < 16; ++i)
        n->m_trackText1[i] = uint8_t(i), n->m_trackText2[i] = uint8_t(0x80 + i);
    for (int i = 0; i < 32; ++i) n->m_sourceWaveFormat[i] = uint8_t(0x40 + i);
    n->m_cdTextTitle = "T";
    n->m_cdTextSongwriter = "S";
    n->m_cdTextPerformer = "P";
    n->m_cdTextComposer = "C";
    // Longer than 254 characters, to force the long form of the string length.
    n->m_cdTextArranger = std::string(300, 'A');
    n->m_filter1 = 1;
    n->m_filter2 = 0;
    // Not part of the record; the round trip expects it to come back empty.
    n->m_tempWavePath = "/tmp/x.wav";
    return n;
}

// A string is stored as its length and then its bytes. Below 255 the length takes one byte;
// otherwise 0xFF comes first and then 16 bits, low byte first, so 300 becomes FF 2C 01. Lengths
// beyond 16 bits are not covered.
void appendString(std::vector<uint8_t>& v, const std::string& s) {
    if (s.size() < 255) {
        v.push_back(uint8_t(s.size()));
    } else {
        v.push_back(0xFF);
        v.push_back(uint8_t(s.size()));
        v.push_back(uint8_t(s.size() >> 8));
    }
    v.insert(v.end(), s.begin(), s.end());
}
// Writes each value low byte first in the given width: 0x0102 in two bytes becomes 02 01.
void append(std::vector<uint8_t>& v, std::initializer_list<uint32_t> values, int width) {
    for (uint32_t x : values)
        for (int i = 0; i < width; ++i) v.push_back(uint8_t(x >> (8 * i)));
}

}  // namespace

TEST(AudioNodeList, EmptyListAnswersZero) {
    OwnedList list;
    EXPECT_EQ(list.GetTotalSectors(), 0u);
    EXPECT_EQ(list.GetCDTrackCount(), 0);
    EXPECT_EQ(list.GetLargestCDTrackSectors(1), 0u);
    EXPECT_EQ(list.HasTrackInCD(), 0);
    EXPECT_EQ(list.TheFirstTrackInCD(), 0);
    list.RemoveFreeAll();
    EXPECT_TRUE(list.IsEmpty());
}

TEST(AudioNode, LengthRuleAndExplicitConstructor) {
    struct Case {
        uint32_t sectors;
        uint8_t min, sec, frm;
        uint32_t seconds;
    };
    // At 75 frames a second and 4500 a minute, 4574 sectors are 1:00:74, and the 74 frames do not
    // count towards the 60 seconds. 449999 is one frame short of 100 minutes.
    const Case cases[] = {{0, 0, 0, 0, 0},      {74, 0, 0, 74, 0},    {4500, 1, 0, 0, 60},
                          {4574, 1, 0, 74, 60}, {6150, 1, 22, 0, 82}, {449999, 99, 59, 74, 5999}};
    for (const auto& c : cases) {
        CAudioNode n("Track", "Second", 7, 3, 100, 4, c.sectors, 55, audiotype::DiscTrack);
        EXPECT_EQ(n.m_lengthMinutes, c.min) << c.sectors;
        EXPECT_EQ(n.m_lengthSeconds, c.sec) << c.sectors;
        EXPECT_EQ(n.m_lengthFrames, c.frm) << c.sectors;
        EXPECT_EQ(n.GetLengthInSeconds(), c.seconds) << c.sectors;
        EXPECT_EQ(n.GetPauseLength(), 150);
        EXPECT_EQ(n.GetNodeNum(), 0);
        EXPECT_EQ(n.GetSourceFileName(), "");
        EXPECT_EQ(n.m_secondName, "Second");
        EXPECT_EQ(n.m_control, 4);
        EXPECT_EQ(n.GetLBA(), 55u);
    }
    // Null names are accepted and become empty strings.
    CAudioNode nulls(nullptr, nullptr, 0, 0, 0, 0, 10, 0, 6);
    EXPECT_EQ(nulls.GetTrackName(), "");
    // SetSectors leaves the length bytes alone.
    nulls.SetSectors(4500);
    // The seconds come from the length bytes, still those of 10 sectors; 4500 sectors would give
    // 60.
    EXPECT_EQ(nulls.GetLengthInSeconds(), 0u);
}

TEST(AudioNodeList, CountsDiscTracksAndTotals) {
    OwnedList list;
    list.AddTail(new CAudioNode("w", nullptr, 0, 0, 0, 0, 9000, 0, audiotype::Wave));
    list.AddTail(nullptr);  // null entries are skipped
    list.AddTail(discTrack(300, "D:\\Track01.cda"));
    list.AddTail(discTrack(200));
    EXPECT_EQ(list.GetCDTrackCount(), 2);
    EXPECT_EQ(list.GetLargestCDTrackSectors(1), 300u);
    EXPECT_EQ(list.GetLargestCDTrackSectors(0), 200u);  // only tracks without a file
    EXPECT_EQ(list.HasTrackInCD(), 1);
    // A wave heads this list, so the answer is 0 although disc tracks follow.
    EXPECT_EQ(list.TheFirstTrackInCD(), 0);
    // Each node adds its sectors and its pause of 150, and the null entry adds nothing: 9950 in
    // all.
    EXPECT_EQ(list.GetTotalSectors(), 9000u + 300 + 200 + 3 * 150);
    list.RenumberNodeNum();
    std::vector<uint16_t> numbers;
    for (auto* n : list.Nodes()) numbers.push_back(n->GetNodeNum());
    // The null entry takes no number either.
    EXPECT_EQ(numbers, (std::vector<uint16_t>{1, 2, 3}));

    OwnedList first;
    first.AddTail(discTrack(10));
    EXPECT_EQ(first.TheFirstTrackInCD(), 1);
    // The total is unsigned 32-bit.
    first.AddTail(discTrack(0xFFFFFFFFu));
    // The true sum is 2^32 + 309, so 309 is left after the wrap.
    EXPECT_EQ(first.GetTotalSectors(), 10u + 150 + 150 - 1);
}

TEST(AudioNodeList, RecordHasTheFieldsInOrder) {
    OwnedList list;
    list.AddTail(fullNode());
    CArchive out;
    list.Serialize(out);

    // The record starts with the node count 1, the new-class tag FFFF, schema 2 and the length 10
    // of the class name, each 16 bits wide.
    std::vector<uint8_t> want = {0x01, 0x00, 0xFF, 0xFF, 0x02, 0x00, 0x0A, 0x00};
    const std::string cls = "CAudioNode";
    want.insert(want.end(), cls.begin(), cls.end());
    append(want, {0x0102}, 2);
    want.push_back(5);
    appendString(want, "Name");
    appendString(want, "/music/a\xE4.mp3");
    // The attributes, three file times with the low half first, then the size with its high half
    // first.
    append(want,
           {0x21, 0x11111111, 0x01D00001, 0x22222222, 0x01D00002, 0x33333333, 0x01D00003, 1,
            0x44444444},
           4);
    appendString(want, "Second");
    append(want, {0xCAFEBABE}, 4);
    want.push_back(9);
    append(want, {0x00123456}, 4);
    want.insert(want.end(), {0x08, 3, 4, 5});
    append(want, {0xABCD, 13805}, 4);
    append(want, {75}, 2);
    append(want, {0x55}, 4);
    for (int i = 0; i < 16; ++i) want.push_back(uint8_t(i));
    for (int i = 0; i < 16; ++i) want.push_back(uint8_t(0x80 + i));
    for (int i = 0; i < 32; ++i) want.push_back(uint8_t(0x40 + i));
    // Songwriter comes before performer, and the arranger follows last.
    for (const char* s : {"T", "S", "P", "C"}) appendString(want, s);
    appendString(want, std::string(300, 'A'));
    append(want, {1, 0}, 4);
    // Comparing the whole vector also shows that nothing follows the two filter values.
    EXPECT_EQ(out.Bytes(), want);
}

TEST(AudioNodeList, RoundTripRestoresEveryStoredField) {
    OwnedList list;
    list.AddTail(fullNode());
    list.AddTail(discTrack(4574));
    CArchive out;
    list.Serialize(out);

    OwnedList loaded;
    CArchive in(out.Bytes());
    loaded.Serialize(in);
    // Loading must use up exactly the bytes that storing wrote.
    EXPECT_EQ(in.Remaining(), 0u);
    ASSERT_EQ(loaded.GetCount(), 2u);
    // Storing the loaded list gives the same bytes: every archived field came back.
    CArchive again;
    loaded.Serialize(again);
    EXPECT_EQ(again.Bytes(), out.Bytes());
    auto* n = loaded.Nodes()[0];
    EXPECT_EQ(n->m_tempWavePath, "");
    EXPECT_EQ(n->m_cdTextArranger, std::string(300, 'A'));
    EXPECT_EQ(n->m_discSerial, 0xCAFEBABEu);
    EXPECT_EQ(loaded.Nodes()[1]->GetLengthInSeconds(), 60u);
}

TEST(AudioNodeList, DamagedRecordsAreRefusedWithoutLeaks) {
    OwnedList list;
    list.AddTail(fullNode());
    list.AddTail(fullNode());
    CArchive out;
    list.Serialize(out);
    const auto good = out.Bytes();

    auto schema3 = good;
    // Bytes 0 and 1 are the count, 2 and 3 the tag, so byte 4 is the low half of the schema.
    schema3[4] = 3;  // the schema after the new-class tag
    {
        OwnedList loaded;
        CArchive in(schema3);
        try {
            loaded.Serialize(in);
            ADD_FAILURE() << "schema 3 loaded";
        } catch (const CArchiveException& e) {
            EXPECT_EQ(e.m_cause, CArchiveException::badSchema);
        }
    }
    // Every cut leaves an exception and the nodes already read in the list.
    for (size_t n = 0; n < good.size(); n += 7) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + long(n));
        OwnedList loaded;
        CArchive in(cut);
        EXPECT_THROW(loaded.Serialize(in), CArchiveException) << n;
    }
}

TEST(AudioNode, DirectoryEntryConstructorMeasuresFiles) {
    TempDir dir;
    struct Case {
        const char* name;
        std::vector<uint8_t> content;
        uint8_t type;
        uint32_t sectors;
    };
    auto wave = [](size_t dataBytes) {
        return platform::audio::buildRiff("WAVE", {{"fmt ", pcmFormat(1, 2, 44100, 16)},
                                                   {"data", std::vector<uint8_t>(dataBytes, 1)}});
    };
    // Lengths round up to whole sectors: 2353 bytes of wave data need 2, and 7057 raw bytes need
    // 4.
    const Case cases[] = {
        {"a.wav", wave(2353), audiotype::Wave, 2},
        {"b.wav", wave(0), audiotype::Wave, 0},
        {"c.wav", {'x'}, audiotype::Wave, 0},  // not a wave: length zero
        {"d.raw", std::vector<uint8_t>(2352 * 3 + 1), audiotype::Raw, 4},
    };
    for (const auto& c : cases) {
        const std::string p = testutil::FileIn(dir, c.name);
        writeFile(p, c.content);
        WIN32_FIND_DATAA entry;
        ASSERT_TRUE(Sonwick_FindFileData(p.c_str(), &entry));
        CAudioNode n(&entry, 12, p.c_str(), c.type);
        EXPECT_EQ(n.GetSectors(), c.sectors) << c.name;
        EXPECT_EQ(n.GetTrackName(), c.name);
        EXPECT_EQ(n.GetSourceFileName(), p);
        // The size is that of the whole file, header included, while the sectors of a wave count
        // its data alone.
        EXPECT_EQ(n.GetSize(), c.content.size());
        EXPECT_EQ(n.GetLBA(), 12u);
        EXPECT_EQ(n.GetPauseLength(), 150);
        EXPECT_EQ(n.m_discSerial, 0u);
    }
}

TEST(AudioNode, CdaTrackConstructorReadsTheDiscRecord) {
    FakeCdaDiscSource discs;
    // Inserted under a small 'e' and looked up under "E:", so the case of the letter must not
    // matter. Track 2 starts at 1000 and has 4574 sectors.
    discs.Insert('e', CdaDisc{0x1234ABCD, {{1, 0, 1000}, {2, 1000, 4574}}});
    Sonwick_SetCdaDiscSource(&discs);
    WIN32_FIND_DATAA entry;
    std::strcpy(entry.cFileName, "Track02.cda");
    CAudioNode n(&entry, 0, "E:\\Track02.cda", audiotype::CdaTrack);
    EXPECT_EQ(n.m_discSerial, 0x1234ABCDu);
    EXPECT_EQ(n.m_sourceTrack, 2);
    EXPECT_EQ(n.m_startSector, 1000u);
    EXPECT_EQ(n.GetSectors(), 4574u);
    EXPECT_EQ(n.GetLengthInSeconds(), 60u);
    EXPECT_EQ(n.m_lengthFrames, 74);
    // A track the disc does not have leaves the serial at 0 too, even though the disc itself has
    // one.
    CAudioNode missing(&entry, 0, "E:\\Track09.cda", audiotype::CdaTrack);
    EXPECT_EQ(missing.GetSectors(), 0u);
    EXPECT_EQ(missing.m_discSerial, 0u);
    // discs is a local object, so the global pointer must be cleared before it goes out of scope.
    Sonwick_SetCdaDiscSource(nullptr);
}

TEST(AudioNode, UpdateFileInfoMarksTheCopyReadOnly) {
    TempDir dir;
    const std::string p = testutil::FileIn(dir, "a.raw");
    writeFile(p, std::vector<uint8_t>(100));
    // The file is made writable so that the read-only bit expected below cannot come from its
    // permissions.
    chmod(p.c_str(), 0644);
    CAudioNode n;
    n.m_sourceFileName = p;
    ASSERT_EQ(n.UpdateFileInfo(), 1);
    EXPECT_EQ(n.m_fileAttributes & FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(n.GetSize(), 100u);
    EXPECT_NE(n.m_lastWriteTime.dwHighDateTime, 0u);

    n.m_sourceFileName = testutil::FileIn(dir, "gone.raw");
    // A marker value: when the file is missing, the update returns 0 and must leave the old size
    // in place.
    n.m_sizeLow = 5;
    EXPECT_EQ(n.UpdateFileInfo(), 0);
    EXPECT_EQ(n.GetSize(), 5u);
}

TEST(AudioNode, NeedFilterAndRemoveFreeAll) {
    CAudioNode n;
    EXPECT_EQ(n.NeedFilter(), 0);
    n.m_filter2 = 7;
    // One filter that is not zero is enough, and the answer is 1, not the filter's value.
    EXPECT_EQ(n.NeedFilter(), 1);

    CAudioNodeList list;  // not owning: RemoveFreeAll must delete (checked under ASan)
    list.AddTail(new CAudioNode);
    list.AddTail(new CAudioNode);
    list.RemoveFreeAll();
    EXPECT_TRUE(list.IsEmpty());
}

TEST(AudioNodeList, RandomlyDamagedRecordsLoadOrThrow) {
    OwnedList list;
    list.AddTail(fullNode());
    list.AddTail(discTrack(4574));
    CArchive out;
    list.Serialize(out);
    const auto good = out.Bytes();
    // A fixed start value makes every run damage the same bytes, so a failing round can be
    // repeated. This generator would stay at zero if started there.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int round = 0; round < 3000; ++round) {
        auto bad = good;
        const int flips = 1 + int(next() % 4);
        // One to four bytes are overwritten. A position can come up twice or receive its old
        // value, so some rounds may still load.
        for (int i = 0; i < flips; ++i) bad[next() % bad.size()] = uint8_t(next());
        OwnedList loaded;
        CArchive in(bad);
        // Loading and CArchiveException are both accepted; another exception type would fail the
        // test.
        try {
            loaded.Serialize(in);
            EXPECT_LE(loaded.GetCount(), 2u + 1);
        } catch (const CArchiveException&) {
        }
    }
}
