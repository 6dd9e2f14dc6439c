#include <gtest/gtest.h>

#include <array>
#include <iomanip>
#include <sstream>

#include "sonwick/sonwick.h"
#include "sonwick/tests/test_util.h"

namespace {

using Pack = std::vector<uint8_t>;  // 18 bytes

struct CdTextOwnedList : CAudioNodeList {
    ~CdTextOwnedList() override { RemoveFreeAll(); }
    CAudioNode* add(const std::string& title = "") {
        auto* n = new CAudioNode("t", nullptr, 0, 0, 0, 0, 100, 0, 2);
        n->m_cdTextTitle = title;
        AddTail(n);
        return n;
    }
};

struct Texts {
    Texts(std::string t = "", std::string p = "", std::string s = "", std::string c = "",
          std::string a = "")
        : title(t), performer(p), songwriter(s), composer(c), arranger(a) {}
    std::string title, performer, songwriter, composer, arranger;
};

struct Result {
    uint32_t code = 0;
    std::vector<uint8_t> sixBit;
    std::vector<Pack> packs;
    bool null = false;
    uint32_t bytes = 0;
};

// Back from the 6-bit form: four bytes become three.
std::vector<uint8_t> fromSixBit(const std::vector<uint8_t>& in) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 3 < in.size(); i += 4) {
        out.push_back(uint8_t(in[i] << 2 | in[i + 1] >> 4));
        out.push_back(uint8_t((in[i + 1] & 0x0F) << 4 | in[i + 2] >> 2));
        out.push_back(uint8_t((in[i + 2] & 0x03) << 6 | in[i + 3]));
    }
    return out;
}

Result create(CAudioNodeList& list, const Texts& t, uint8_t language = 9) {
    Result r;
    r.code = 77;
    uint8_t* data = CreateCDTextData(language, &list, t.title, t.performer, t.songwriter,
                                     t.composer, t.arranger, r.bytes, &r.code);
    r.null = data == nullptr;
    if (data) {
        r.sixBit.assign(data, data + r.bytes);
        FreeCDTextData(data, r.bytes);
    }
    const auto raw = fromSixBit(r.sixBit);
    for (size_t i = 0; i + 18 <= raw.size(); i += 18)
        r.packs.emplace_back(raw.begin() + long(i), raw.begin() + long(i) + 18);
    return r;
}

// A pack's first 16 bytes from its header and text.
Pack pack(uint8_t type, uint8_t track, uint8_t seq, uint8_t charPos, const std::string& text) {
    Pack p(16, 0);
    p[0] = type;
    p[1] = track;
    p[2] = seq;
    p[3] = charPos;
    for (size_t i = 0; i < text.size() && i < 12; ++i) p[4 + i] = uint8_t(text[i]);
    return p;
}

std::string hex(const Pack& p) {
    std::ostringstream o;
    for (uint8_t b : p) o << std::hex << std::setw(2) << std::setfill('0') << int(b);
    return o.str();
}

// Checks every pack's CRC with the independent script and compares the
// first 16 bytes with the expected packs.
void expectPacks(const Result& r, const std::vector<Pack>& want) {
    ASSERT_EQ(r.code, 0u);
    ASSERT_FALSE(r.null);
    EXPECT_EQ(r.bytes, want.size() * 24);
    for (uint8_t b : r.sixBit) ASSERT_LT(b, 0x40);
    ASSERT_EQ(r.packs.size(), want.size());
    std::string cmd = "python3 '" TEST_DATA_DIR "/pack_crc.py'";
    for (const auto& p : r.packs) cmd += " " + hex(p);
    std::istringstream crcs(testutil::capture(cmd));
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(Pack(r.packs[i].begin(), r.packs[i].begin() + 16), want[i]) << "pack " << i;
        std::string crc;
        crcs >> crc;
        std::ostringstream stored;
        stored << std::hex << std::setw(2) << std::setfill('0') << int(r.packs[i][16])
               << std::setw(2) << int(r.packs[i][17]);
        EXPECT_EQ(stored.str(), crc) << "CRC of pack " << i;
    }
}

// The three size packs: counts of 0x80..0x84, last track, sequence of the
// first size pack, language.
std::vector<Pack> sizePacks(std::array<uint8_t, 5> counts, uint8_t lastTrack, uint8_t firstSeq,
                            uint8_t language = 9) {
    std::string info(36, '\0');
    info[0] = 0x01;
    info[1] = 1;
    info[2] = char(lastTrack);
    for (int i = 0; i < 5; ++i) info[4 + i] = char(counts[i]);
    info[19] = 3;
    info[20] = char(firstSeq + 2);
    info[28] = char(language);
    std::vector<Pack> v;
    for (uint8_t i = 0; i < 3; ++i)
        v.push_back(pack(0x8F, i, uint8_t(firstSeq + i), 0, info.substr(12 * i, 12)));
    return v;
}

std::vector<Pack> cat(std::vector<Pack> a, const std::vector<Pack>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::string kTitle20 = "ABCDEFGHIJKLMNOPQRST";

}  // namespace

TEST(CdText, NoTextGivesOnlyTheSizePacks) {
    CdTextOwnedList list;
    list.add();
    list.add();
    const Result r = create(list, {});
    expectPacks(r, sizePacks({0, 0, 0, 0, 0}, 2, 0));
    EXPECT_EQ(r.bytes, 72u);
}

TEST(CdText, DiscTitleOnly) {
    CdTextOwnedList list;
    list.add();
    // The track's empty title is its lone terminator: the same bytes as
    // "ABC", a zero and the rest zero.
    expectPacks(create(list, {"ABC"}, 0x09), cat({pack(0x80, 0, 0, 0, std::string("ABC\0", 4))},
                                                 sizePacks({1, 0, 0, 0, 0}, 1, 1)));
}

TEST(CdText, LongStringsContinueInTheirPacks) {
    CdTextOwnedList list;
    list.add("Hi");
    expectPacks(create(list, {kTitle20}),
                cat({pack(0x80, 0, 0, 0, kTitle20.substr(0, 12)),
                     pack(0x80, 0, 1, 12, kTitle20.substr(12) + std::string("\0Hi\0", 4))},
                    sizePacks({2, 0, 0, 0, 0}, 1, 2)));

    // A pack opened 24 characters into a string says 15.
    CdTextOwnedList none;
    const std::string t30 = kTitle20 + "abcdefghij";
    expectPacks(
        create(none, {t30}),
        cat({pack(0x80, 0, 0, 0, t30.substr(0, 12)), pack(0x80, 0, 1, 12, t30.substr(12, 12)),
             pack(0x80, 0, 2, 15, t30.substr(24) + std::string(1, '\0'))},
            sizePacks({3, 0, 0, 0, 0}, 0, 3)));
}

TEST(CdText, EveryTrackKeepsItsPlaceInAType) {
    // Titles only on the second track, a performer only for the disc, a
    // composer only on the first track: each type carries one string per
    // track, empty ones as a lone zero, and a type with no text has no pack.
    CdTextOwnedList list;
    list.add("");
    list.add("Two")->m_cdTextPerformer = "";
    list.Nodes()[0]->m_cdTextComposer = "Comp";
    expectPacks(create(list, {"", "Band"}), cat({pack(0x80, 0, 0, 0, std::string("\0\0Two\0", 6)),
                                                 pack(0x81, 0, 1, 0, std::string("Band\0\0\0", 7)),
                                                 pack(0x83, 0, 2, 0, std::string("\0Comp\0\0", 7))},
                                                sizePacks({1, 1, 0, 1, 0}, 2, 3)));
}

TEST(CdText, TypesFollowTheirOrderWithTheNodeFields) {
    CdTextOwnedList list;
    auto* n = list.add("t");
    n->m_cdTextPerformer = "p";
    n->m_cdTextSongwriter = "s";
    n->m_cdTextComposer = "c";
    n->m_cdTextArranger = "a";
    expectPacks(create(list, {"T", "P", "S", "C", "A"}, 0x75),
                cat({pack(0x80, 0, 0, 0, std::string("T\0t\0", 4)),
                     pack(0x81, 0, 1, 0, std::string("P\0p\0", 4)),
                     pack(0x82, 0, 2, 0, std::string("S\0s\0", 4)),
                     pack(0x83, 0, 3, 0, std::string("C\0c\0", 4)),
                     pack(0x84, 0, 4, 0, std::string("A\0a\0", 4))},
                    sizePacks({1, 1, 1, 1, 1}, 1, 5, 0x75)));
}

TEST(CdText, SixBitFormOfFullBytes) {
    CdTextOwnedList list;
    const Result r = create(list, {"ab\xFF\xFF\xFF"});
    ASSERT_GE(r.sixBit.size(), 12u);
    // Pack bytes 6 to 8 are the three 0xFF.
    EXPECT_EQ(std::vector<uint8_t>(r.sixBit.begin() + 8, r.sixBit.begin() + 12),
              (std::vector<uint8_t>{0x3F, 0x3F, 0x3F, 0x3F}));
    // 0x80 0x00 0x00 -> 0x20 0x00 0x00 0x00
    EXPECT_EQ(std::vector<uint8_t>(r.sixBit.begin(), r.sixBit.begin() + 4),
              (std::vector<uint8_t>{0x20, 0x00, 0x00, 0x00}));
}

TEST(CdText, OneBlockAtMost) {
    CdTextOwnedList list;
    // 3035 characters and the terminator fill 253 packs: with the size
    // packs exactly 256.
    Result r = create(list, {std::string(3035, 'x')});
    ASSERT_EQ(r.code, 0u);
    ASSERT_EQ(r.packs.size(), 256u);
    EXPECT_EQ(r.packs.back()[2], 255);
    EXPECT_EQ(r.packs[253][4 + 4], 253);  // count of title packs

    r = create(list, {std::string(3036, 'x')});
    EXPECT_EQ(r.code, 413u);
    EXPECT_TRUE(r.null);
    EXPECT_EQ(r.bytes, 0u);

    CdTextOwnedList many;
    for (int i = 0; i < 99; ++i) many.add(std::string(160, 't'));
    r = create(many, {"Album"});
    EXPECT_EQ(r.code, 413u);
    EXPECT_TRUE(r.null);
}

TEST(CdText, CrcCode) {
    const uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(GetCRCCode(abc, 3), 0xD69D);  // CRC 0x9DD6, bytes swapped
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(GetCRCCode(digits, 9), 0xC331);
    EXPECT_EQ(GetCRCCode(abc, 0), 0);
    EXPECT_EQ(GetCRCCode(abc, -1), 0);
    FreeCDTextData(nullptr, 0);  // nothing to free
}
