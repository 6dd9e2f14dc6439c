#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "disclibs/vantry/vantry.h"
#include "platform/testing/testing.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Streams composed bit by bit from the MPEG system and video syntax,
// independent of the parser.
struct Stream {
    Bytes v;
    Stream& raw(std::initializer_list<uint8_t> b) {
        v.insert(v.end(), b);
        return *this;
    }
    Stream& raw(const Bytes& b) {
        v.insert(v.end(), b.begin(), b.end());
        return *this;
    }
    // An MPEG-1 pack header with SCR 0 and every marker bit set.
    Stream& pack1() { return raw({0, 0, 1, 0xBA, 0x21, 0x00, 0x01, 0x00, 0x01, 0x80, 0x00, 0x01}); }
    // An MPEG-2 pack header without stuffing.
    Stream& pack2() {
        return raw({0, 0, 1, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x00, 0x00, 0x03, 0xF8});
    }
    // A packet of `id` in the MPEG-1 form without time stamps.
    Stream& packet(uint8_t id, const Bytes& payload) {
        const size_t length = payload.size() + 1;
        raw({0, 0, 1, id, uint8_t(length >> 8), uint8_t(length), 0x0F});
        return raw(payload);
    }
    // A packet of `id` in the MPEG-2 form with a 5-byte time stamp.
    Stream& packet2(uint8_t id, const Bytes& payload) {
        const size_t length = payload.size() + 8;
        raw({0, 0, 1, id, uint8_t(length >> 8), uint8_t(length), 0x81, 0x80, 0x05, 0x21, 0, 1, 0, 1});
        return raw(payload);
    }
};

Bytes sequenceHeader(uint16_t w, uint16_t h, uint8_t aspect, uint8_t rateCode, uint32_t bitRate400,
                     uint16_t vbv) {
    return {0, 0, 1, 0xB3, uint8_t(w >> 4), uint8_t(((w & 0xF) << 4) | (h >> 8)), uint8_t(h),
            uint8_t((aspect << 4) | rateCode), uint8_t(bitRate400 >> 10), uint8_t(bitRate400 >> 2),
            uint8_t(((bitRate400 & 3) << 6) | 0x20 | (vbv >> 5)), uint8_t((vbv & 0x1F) << 3)};
}
// A sequence extension with zero size extensions, bit-rate and VBV extensions.
Bytes sequenceExtension(uint16_t bitRateExt, uint8_t vbvExt) {
    return {0, 0, 1, 0xB5, 0x14, 0x8A, uint8_t(bitRateExt >> 7), uint8_t(((bitRateExt & 0x7F) << 1) | 1),
            vbvExt, 0x80};
}
Bytes group() { return {0, 0, 1, 0xB8, 0x00, 0x08, 0x00, 0x00}; }
Bytes picture(int type) { return {0, 0, 1, 0x00, 0x00, uint8_t(type << 3), 0xFF, 0xF8}; }
Bytes slice() { return {0, 0, 1, 0x01, 0x12, 0x34, 0x56}; }

// Layer 2, no CRC, 44.1 kHz, joint stereo, emphasis 50/15.
Bytes audioFrame() { return {0xFF, 0xFD, 0x80, 0x41, 0x00, 0x00}; }

// Pictures I B B P B B P B B B P, then a new group I P.
Bytes videoData() {
    Bytes v = sequenceHeader(352, 288, 8, 3, 2875, 20);
    auto add = [&v](const Bytes& b) { v.insert(v.end(), b.begin(), b.end()); };
    add(group());
    for (int t : {1, 3, 3, 2, 3, 3, 2, 3, 3, 3, 2}) {
        add(picture(t));
        add(slice());
    }
    add(group());
    for (int t : {1, 2}) {
        add(picture(t));
        add(slice());
    }
    return v;
}

Bytes goodStream() {
    const Bytes video = videoData();
    Stream s;
    s.pack1().raw({0, 0, 1, 0xBB, 0, 6, 0x80, 0, 1, 0x04, 0xE1, 0xFF});  // system header
    s.packet(0xE0, Bytes(video.begin(), video.begin() + 30));
    s.packet(0xC0, audioFrame());
    s.pack1().packet(0xE0, Bytes(video.begin() + 30, video.end()));
    s.packet(0xBE, Bytes(40, 0xFF));  // padding
    s.raw({0, 0, 1, 0xB9});
    return s.v;
}

uint32_t parse(const Bytes& bytes, tagVIDEO_FILE_INFO& info) {
    return vantry::ParseMpegBytes(bytes, &info);
}

TEST(MpegParser, AnMpeg1SystemStreamGivesItsFacts) {
    const Bytes bytes = goodStream();
    tagVIDEO_FILE_INFO info;
    ASSERT_EQ(parse(bytes, info), 0u);
    EXPECT_EQ(info.HorizontalSize(), 352);
    EXPECT_EQ(info.VerticalSize(), 288);
    EXPECT_EQ(info.FrameRate(), 25u);
    EXPECT_EQ(info.MpegType(), 1);
    EXPECT_EQ(info.AspectRatio(), 8);
    EXPECT_DOUBLE_EQ(info.BitRate(), 1150000.0);
    EXPECT_EQ(info.VbvBufferKB(), 40);
    EXPECT_EQ(info.PicturesPerGop(), 11u);
    EXPECT_EQ(info.LongestBRun(), 3u);
    EXPECT_TRUE(info.HasAudio());
    EXPECT_EQ(info.AudioLayer(), 2u);
    EXPECT_EQ(info.AudioProtection(), 0u);
    EXPECT_DOUBLE_EQ(info.AudioFrequencyKHz(), 44.1);
    EXPECT_EQ(info.AudioMode(), 1u);
    EXPECT_EQ(info.AudioEmphasis(), 1u);
    EXPECT_EQ(info.PlayTime(), 0u);  // 13 pictures at 25 per second
    // The first pack to the second, and the second to the end.
    const size_t firstPackEnd = 12 + 12 + 6 + 1 + 30 + 6 + 1 + 6;
    EXPECT_EQ(info.LargestPack(), std::max(firstPackEnd, bytes.size() - firstPackEnd));
    // Bytes no field names stay zero.
    tagVIDEO_FILE_INFO named = info;
    for (size_t at : {size_t(0), size_t(1), size_t(6), size_t(13), size_t(18), size_t(33), size_t(69),
                      size_t(85), size_t(93), size_t(103), size_t(108), size_t(171)})
        EXPECT_EQ(named.bytes[at], 0) << at;
}

TEST(MpegParser, AnMpeg2ProgramStreamWithExtensionsAndAStillPicture) {
    Bytes video = sequenceHeader(480, 576, 2, 3, 6500, 112);
    const Bytes ext = sequenceExtension(0, 0);
    video.insert(video.end(), ext.begin(), ext.end());
    const Bytes pic = picture(1);
    video.insert(video.end(), pic.begin(), pic.end());
    Stream s;
    s.pack2().packet2(0xE0, video);
    tagVIDEO_FILE_INFO info;
    ASSERT_EQ(parse(s.v, info), 0u);
    EXPECT_EQ(info.MpegType(), 3);  // one intra picture alone
    EXPECT_EQ(info.HorizontalSize(), 480);
    EXPECT_EQ(info.VerticalSize(), 576);
    EXPECT_EQ(info.VbvBufferKB(), 224);
    EXPECT_DOUBLE_EQ(info.BitRate(), 2600000.0);
    EXPECT_FALSE(info.HasAudio());

    // Two pictures make a moving MPEG-2 stream; extensions widen the bit rate.
    Bytes longer = sequenceHeader(480, 480, 3, 4, 0x3FFFF, 112);
    const Bytes ext2 = sequenceExtension(1, 1);
    longer.insert(longer.end(), ext2.begin(), ext2.end());
    for (int t : {1, 2}) {
        const Bytes p = picture(t);
        longer.insert(longer.end(), p.begin(), p.end());
    }
    Stream s2;
    s2.pack2().packet2(0xE0, longer);
    ASSERT_EQ(parse(s2.v, info = {}), 0u);
    EXPECT_EQ(info.MpegType(), 2);
    EXPECT_EQ(info.FrameRate(), 29u);
    EXPECT_EQ(info.AspectRatio(), 3);
    EXPECT_DOUBLE_EQ(info.BitRate(), double((1u << 18) | 0x3FFFF) * 400);
    EXPECT_EQ(info.VbvBufferKB(), (112 + 1024) * 2);
}

// A picture header with its temporal reference (its place in display
// order within the group).
Bytes picture(int type, uint16_t temporalReference) {
    return {0, 0, 1, 0x00, uint8_t(temporalReference >> 2), uint8_t(((temporalReference & 3) << 6) | (type << 3)),
            0xFF, 0xF8};
}

uint32_t parseLayout(const Bytes& bytes, vantry::MpegLayout& layout) {
    const vantry::ReadAt read = [&bytes](uint64_t offset, uint8_t* out, size_t size) -> ptrdiff_t {
        const size_t k = offset < bytes.size() ? std::min(size, bytes.size() - size_t(offset)) : 0;
        std::memcpy(out, bytes.data() + offset, k);
        return ptrdiff_t(k);
    };
    tagVIDEO_FILE_INFO info;
    return vantry::ParseMpegStream(read, bytes.size(), "", nullptr, &info, &layout);
}

size_t Find(const Bytes& in, const Bytes& what, size_t from = 0) {
    return size_t(std::search(in.begin() + std::ptrdiff_t(from), in.end(), what.begin(), what.end()) - in.begin());
}

TEST(MpegParser, TheLayoutGivesPacksAndIntraPicturesWithTheirDisplayTimes) {
    // Group 1 shows B B I (the intra picture third), group 2 I B; a group
    // without a header follows. The second group's intra picture header is
    // cut across two packets, and its start code with it.
    auto join = [](std::initializer_list<Bytes> parts) {
        Bytes v;
        for (const Bytes& b : parts) v.insert(v.end(), b.begin(), b.end());
        return v;
    };
    const Bytes firstIntra = picture(1, 2), secondIntra = picture(1, 0);
    const Bytes head = join({sequenceHeader(480, 576, 2, 3, 6500, 112), sequenceExtension(0, 0), group(), firstIntra,
                             slice(), picture(3, 0), slice(), picture(3, 1), slice(), group(),
                             Bytes(secondIntra.begin(), secondIntra.begin() + 2)});
    const Bytes tail = join({Bytes(secondIntra.begin() + 2, secondIntra.end()), slice(), picture(3, 1), slice()});
    Stream s;
    s.pack2().packet2(0xE0, head).pack2().packet2(0xC0, audioFrame()).pack2().packet2(0xE0, tail);
    const Bytes& bytes = s.v;

    vantry::MpegLayout layout;
    ASSERT_EQ(parseLayout(bytes, layout), 0u);

    std::vector<uint64_t> packs;
    for (size_t at = Find(bytes, {0, 0, 1, 0xBA}); at < bytes.size(); at = Find(bytes, {0, 0, 1, 0xBA}, at + 1))
        packs.push_back(at);
    EXPECT_EQ(layout.packStarts, packs);
    ASSERT_EQ(layout.intraPictures.size(), 2u);
    EXPECT_EQ(layout.intraPictures[0].offset, Find(bytes, firstIntra));
    EXPECT_EQ(layout.intraPictures[0].picture, 2u);
    // Where its start code begins: two bytes before the end of the first
    // video packet.
    EXPECT_EQ(layout.intraPictures[1].offset, packs[1] - 2);
    EXPECT_EQ(layout.intraPictures[1].picture, 3u);
    EXPECT_DOUBLE_EQ(layout.frameRate, 25.0);
    EXPECT_EQ(layout.pictures, 5u);

    // Without group headers the pictures count in stream order.
    Stream plain;
    plain.pack1().packet(0xE0, join({sequenceHeader(352, 240, 8, 4, 2875, 20), picture(2, 5), slice(), picture(1, 0),
                                     slice(), picture(1, 0)}));
    vantry::MpegLayout plainLayout;
    ASSERT_EQ(parseLayout(plain.v, plainLayout), 0u);
    ASSERT_EQ(plainLayout.intraPictures.size(), 2u);
    EXPECT_EQ(plainLayout.intraPictures[0].picture, 1u);
    EXPECT_EQ(plainLayout.intraPictures[1].picture, 2u);
    EXPECT_DOUBLE_EQ(plainLayout.frameRate, 30000.0 / 1001);
}

TEST(MpegParser, BrokenStreamsGiveTheirResults) {
    const Bytes good = goodStream();
    Bytes badMarker = good;
    badMarker[4] = 0x20;  // the first marker bit of the clock cleared
    Bytes badMux = good;
    badMux[11] = 0x00;  // the mux rate's closing marker
    Bytes garbage = good;
    garbage.insert(garbage.begin() + 12, {0x47, 0x11});  // bytes where a packet must begin
    Bytes badId = good;
    badId.insert(badId.begin() + 12, {0, 0, 1, 0xB3, 0, 0});  // a video start code among packets
    Stream noVideo;
    noVideo.pack1().packet(0xC0, audioFrame());
    Stream unknownPack;
    unknownPack.raw({0, 0, 1, 0xBA, 0x00, 0, 0, 0, 0, 0, 0, 0});
    const Bytes wave = {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    const Bytes elementary = videoData();

    const struct {
        const char* what;
        Bytes bytes;
        uint32_t result;
    } cases[] = {
        {"empty", {}, 602},
        {"wave file", wave, 602},
        {"video elementary stream", elementary, 602},
        {"no video stream", noVideo.v, 602},
        {"clock marker", badMarker, 605},
        {"mux rate marker", badMux, 605},
        {"neither pack form", unknownPack.v, 605},
        {"no start code", garbage, 604},
        {"stream id below the system codes", badId, 601},
    };
    for (const auto& c : cases) {
        tagVIDEO_FILE_INFO info;
        EXPECT_EQ(parse(c.bytes, info), c.result) << c.what;
    }
}

TEST(MpegParser, AStreamCutInsideAPacketGivesWhatWasRead) {
    const Bytes good = goodStream();
    const size_t secondPack = 12 + 12 + 6 + 1 + 30 + 6 + 1 + 6;
    // Cut in the middle of the second video packet: its pictures so far count.
    Bytes cut(good.begin(), good.begin() + secondPack + 12 + 6 + 1 + 40);
    tagVIDEO_FILE_INFO info;
    ASSERT_EQ(parse(cut, info), 0u);
    EXPECT_EQ(info.HorizontalSize(), 352);
    EXPECT_EQ(info.LargestPack(), std::max(secondPack, cut.size() - secondPack));
    // Cut inside a pack header or a packet's length: the end of the stream.
    for (size_t n : {secondPack + 3, secondPack + 7, secondPack + 12 + 5}) {
        Bytes shortOne(good.begin(), good.begin() + n);
        EXPECT_EQ(parse(shortOne, info = {}), 0u) << n;
    }
    // Zeros after the end code are padding.
    Bytes padded = good;
    padded.insert(padded.end(), 3000, 0);
    EXPECT_EQ(parse(padded, info = {}), 0u);
}

// Progress calls of the running parse, and how the next answer is given.
struct Calls {
    std::vector<std::pair<uint32_t, uint32_t>> seen;
    std::string text;
    size_t cancelAt = SIZE_MAX;
};
Calls* calls = nullptr;
uint32_t record(const char* text, uint32_t done, uint32_t total) {
    calls->text = text;
    calls->seen.emplace_back(done, total);
    return calls->seen.size() == calls->cancelAt ? vantry::kCancelled : 0;
}

Bytes longStream(size_t packs) {
    Stream s;
    const Bytes video = videoData();
    s.pack1().packet(0xE0, video);
    for (size_t i = 0; i < packs; ++i) s.pack1().packet(0xE0, Bytes(2000, 0x55));
    return s.v;
}

TEST(MpegParser, ProgressRunsFromZeroToTheFileSizeAndNeverGoesBack) {
    platform::testing::TempDir dir;
    const Bytes bytes = longStream(400);  // about 800 KB
    const auto path = dir / "film.mpg";
    platform::testing::WriteFile(path, std::string(bytes.begin(), bytes.end()));
    Calls c;
    calls = &c;
    tagVIDEO_FILE_INFO info;
    ASSERT_EQ(ParseMpegFile(path.c_str(), &record, &info), 0u);
    ASSERT_GE(c.seen.size(), 101u);
    EXPECT_EQ(c.text, path.string());
    EXPECT_EQ(c.seen.front(), std::make_pair(0u, uint32_t(bytes.size())));
    EXPECT_EQ(c.seen.back().first, uint32_t(bytes.size()));
    for (size_t i = 1; i < c.seen.size(); ++i) {
        EXPECT_GE(c.seen[i].first, c.seen[i - 1].first);
        EXPECT_LE(c.seen[i].first - c.seen[i - 1].first, bytes.size() / 100) << i;
        EXPECT_EQ(c.seen[i].second, uint32_t(bytes.size()));
    }
    calls = nullptr;
}

TEST(MpegParser, ACancelStopsTheParseAndReadsNothingMore) {
    const Bytes bytes = longStream(400);
    size_t reads = 0;
    uint64_t lastOffset = 0;
    const vantry::ReadAt read = [&](uint64_t offset, uint8_t* out, size_t size) -> ptrdiff_t {
        ++reads;
        lastOffset = offset;
        if (offset >= bytes.size()) return 0;
        const size_t k = std::min<uint64_t>(size, bytes.size() - offset);
        std::memcpy(out, bytes.data() + offset, k);
        return ptrdiff_t(k);
    };
    Calls c;
    c.cancelAt = 2;
    calls = &c;
    tagVIDEO_FILE_INFO info;
    EXPECT_EQ(vantry::ParseMpegStream(read, bytes.size(), "x", &record, &info), vantry::kCancelled);
    EXPECT_EQ(c.seen.size(), 2u);
    EXPECT_EQ(reads, 1u);  // the first chunk holds the first percent
    EXPECT_EQ(lastOffset, 0u);

    c = Calls{};
    c.cancelAt = 1;  // already the opening call
    reads = 0;
    EXPECT_EQ(vantry::ParseMpegStream(read, bytes.size(), "x", &record, &info), vantry::kCancelled);
    EXPECT_EQ(reads, 0u);
    calls = nullptr;
}

TEST(MpegParser, FilesThatCannotBeReadGiveNine) {
    platform::testing::TempDir dir;
    tagVIDEO_FILE_INFO info;
    EXPECT_EQ(Validate_MpegFileFormat((dir / "missing.mpg").c_str(), &info), 9u);
    EXPECT_EQ(Validate_MpegFileFormat(dir.path().c_str(), &info), 9u);  // a folder
    const vantry::ReadAt failing = [](uint64_t, uint8_t*, size_t) -> ptrdiff_t { return -1; };
    EXPECT_EQ(vantry::ParseMpegStream(failing, 100, "", nullptr, &info), 9u);
    const auto empty = dir / "empty.mpg";
    platform::testing::WriteFile(empty, "");
    EXPECT_EQ(Validate_MpegFileFormat(empty.c_str(), &info), 602u);
}

TEST(MpegParser, TheStandardFollowsCreateVideoObject) {
    EXPECT_EQ(CreateVideoObject(1), 0u);
    EXPECT_EQ(vantry::CurrentStandard(), 1);
    EXPECT_EQ(CreateVideoObject(2), 200u);
    EXPECT_EQ(vantry::CurrentStandard(), 1);
    EXPECT_EQ(CreateVideoObject(0), 0u);
    EXPECT_EQ(vantry::CurrentStandard(), 0);
    EXPECT_EQ(CreateVideoObject(-1), 200u);
    EXPECT_EQ(vantry::CurrentStandard(), 0);
}

}  // namespace
