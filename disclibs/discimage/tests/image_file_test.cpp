/*
 * Drives CCDImageFile through whole images in temporary folders and checks the results both
 * through the class and as raw bytes on disk, so that a mistake shared by its writer and reader
 * still shows. Writing runs Open with kCreate, then BeginTrack, blocks and EndTrack for each
 * track, then Close, which puts the file in place. Reading runs Open, IsValid, OpenTrack, then the
 * block reads. Disc layouts come from BuildDisc and block contents from PatternBlocks. Each test
 * owns its TempDir, so no files pass between tests.
 */
#include "disclibs/discimage/image_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "disclibs/discimage/block_arithmetic.h"
#include "disclibs/discimage/tests/disc_builder.h"
#include "disclibs/discimage/tests/image_test_support.h"
#include "platform/bytes/byte_order.h"
#include "platform/testing/testing.h"

namespace {

namespace fs = std::filesystem;
using discimage::testing::BuildDisc;
using discimage::testing::ImageTrack;
using discimage::testing::kDataControl;
using discimage::testing::PatternBlocks;
using discimage::testing::SessionSpec;
using discimage::testing::TrackSpec;
using discimage::testing::WriteImage;
using platform::bytes::GetLe16;
using platform::bytes::GetLe32;
using platform::bytes::PutLe16;
using platform::bytes::PutLe32;
using platform::testing::ReadFile;
using platform::testing::TempDir;
using platform::testing::WriteFile;

constexpr uint32_t kRead = CCDImageFile::modeRead | CCDImageFile::typeBinary;
constexpr uint32_t kCreate =
    CCDImageFile::modeCreate | CCDImageFile::modeWrite | CCDImageFile::typeBinary;

// Offsets as the file format lays them out, written here independently of
// the library's record definitions.
constexpr size_t kHeaderBytes = 93774;
// Each count is a 16-bit word with its table right behind it. The session table has room for 99
// entries: 0x04AE + 99 * 90 = 0x277C, exactly where the track count starts.
constexpr size_t kSessionCountAt = 0x04AC;
constexpr size_t kSessionsAt = 0x04AE;
constexpr size_t kTrackCountAt = 0x277C;
constexpr size_t kTracksAt = 0x277E;
constexpr size_t SessionAt(size_t s) {
    return kSessionsAt + 90 * s;
}
// Slots count from 0, so track n sits at RecordAt(n - 1). Ninety-nine records end at 10110 + 99 *
// 842 = 93468, inside the header's 93774 bytes; a hundredth would run past it.
constexpr size_t RecordAt(size_t t) {
    return kTracksAt + 842 * t;
}

uint8_t* At(std::string& bytes, size_t offset) {
    return reinterpret_cast<uint8_t*>(bytes.data()) + offset;
}
const uint8_t* At(const std::string& bytes, size_t offset) {
    return reinterpret_cast<const uint8_t*>(bytes.data()) + offset;
}

// Compares the entire header, not just chosen fields: the expected bytes start as zeros and
// receive the known values, so a stray byte anywhere in the 93774 fails the test.
TEST(ImageFileTest, OneDataTrackImageHasTheHeaderBytesOfTheFormat) {
    TempDir dir;
    const uint32_t n = 3;
    auto info = BuildDisc({{1, 1, 0, 0}}, {{0, n, 150, kDataControl, 1, 0, 2048, ""}});
    const std::string data = PatternBlocks(1, n, 2048);
    WriteImage(dir / "one.qzd", info.get(), {{1, 1, 2048, 150, 0, "", data}});

    const std::string file = ReadFile(dir / "one.qzd");
    ASSERT_EQ(file.size(), kHeaderBytes + n * 2048);
    std::string expected(kHeaderBytes, '\0');
    const std::string magic = "\x88\xCD\x77\xCD";
    expected.replace(0, 4, magic);
    PutLe16(At(expected, 0x0008), 0x0100);
    PutLe16(At(expected, kSessionCountAt), 1);
    PutLe16(At(expected, SessionAt(0) + 0), 1);   // first track
    PutLe16(At(expected, SessionAt(0) + 2), 1);   // tracks
    PutLe32(At(expected, SessionAt(0) + 8), 1);   // the word written 1
    PutLe16(At(expected, SessionAt(0) + 12), 1);  // CD-ROM: first track holds data
    PutLe16(At(expected, kTrackCountAt), 1);
    PutLe16(At(expected, RecordAt(0) + 0), 1);
    PutLe16(At(expected, RecordAt(0) + 4), 1);  // Mode 1
    PutLe32(At(expected, RecordAt(0) + 282), 2048);
    // The single track's blocks follow the header at once, so its offset equals the header size.
    // The count after it is in bytes, 3 * 2048 = 6144, not in blocks.
    PutLe32(At(expected, RecordAt(0) + 286), kHeaderBytes);
    PutLe32(At(expected, RecordAt(0) + 290), n * 2048);
    PutLe16(At(expected, RecordAt(0) + 324), 150);
    EXPECT_EQ(file.substr(0, kHeaderBytes), expected);
    EXPECT_EQ(file.substr(kHeaderBytes), data);
}

TEST(ImageFileTest, ThreeSessionImageReadsBackWithItsHeaderAndBlocks) {
    TempDir dir;
    // Audio session, a CD-ROM session and an XA session.
    auto info = BuildDisc({{1, 2, 0x00, 0}, {3, 3, 0x00, 20000}, {4, 5, 0x20, 40000}},
                          {{0, 3, 150, 0, 15, 0, 2352, ""},
                           {153, 2, 150, 0, 15, 0, 2352, "USABC0400001"},
                           {20000, 4, 150, kDataControl, 1, 0, 2048, ""},
                           {40000, 2, 150, kDataControl, 2, 1, 2048, ""},
                           {40002, 3, 0, kDataControl, 2, 2, 2324, ""}});
    // Image records number the modes their own way: 0 for the audio tracks, 1 for Mode 1, and 3
    // and 4 for Mode 2 Form 1 and Form 2, where the disc table above holds 15, 1, and 2 with a
    // separate form.
    std::vector<ImageTrack> tracks = {
        {1, 0, 2352, 150, 0, "", PatternBlocks(1, 3, 2352)},
        {2, 0, 2352, 150, 153, "USABC0400001", PatternBlocks(2, 2, 2352)},
        {3, 1, 2048, 150, 20000, "", PatternBlocks(3, 4, 2048)},
        {4, 3, 2048, 150, 40000, "", PatternBlocks(4, 2, 2048)},
        {5, 4, 2324, 0, 40002, "", PatternBlocks(5, 3, 2324)},
    };
    WriteImage(dir / "three.qzd", info.get(), tracks);

    CCDImageFile image;
    CFileException error;
    ASSERT_TRUE(image.Open(dir / "three.qzd", kRead, nullptr, &error)) << error.what();
    ASSERT_TRUE(image.IsValid());
    CD_IMAGE_HEADER header;
    EXPECT_EQ(image.ReadHeader(&header), kHeaderBytes);
    EXPECT_EQ(header.Magic(), 0xCD77CD88u);
    EXPECT_EQ(header.Version(), 0x0100);
    ASSERT_EQ(header.SessionCount(), 3);
    ASSERT_EQ(header.TrackCount(), 5);
    struct SessionRow {
        uint16_t first, count, kind;
        uint32_t start;
    };
    // The count is last - first + 1, so the disc session {4, 5} becomes first 4, count 2. Kinds
    // are 0 for audio, 1 for CD-ROM and 2 for XA.
    const SessionRow sessions[] = {{1, 2, 0, 0}, {3, 1, 1, 20000}, {4, 2, 2, 40000}};
    for (size_t s = 0; s < 3; ++s) {
        SCOPED_TRACE(s);
        CD_IMAGE_SESSION_ENTRY e = header.Session(s);
        EXPECT_EQ(e.FirstTrack(), sessions[s].first);
        EXPECT_EQ(e.TrackCount(), sessions[s].count);
        EXPECT_EQ(e.Kind(), sessions[s].kind);
        EXPECT_EQ(e.Start(), sessions[s].start);
        EXPECT_EQ(e.u32(CD_IMAGE_SESSION_ENTRY::kWrittenOne), 1u);
    }
    // Blocks of successive tracks lie back to back, without the pre-gaps: track 2 starts at 93774
    // + 3 * 2352 = 100830, although its start on the disc is block 153.
    uint32_t offset = kHeaderBytes;
    for (const ImageTrack& t : tracks) {
        SCOPED_TRACE(t.number);
        CD_IMAGE_TRACK_RECORD r;
        ASSERT_EQ(image.OpenTrack(t.number, &r), 0u);
        EXPECT_EQ(r.Number(), t.number);
        EXPECT_EQ(r.Mode(), t.mode);
        EXPECT_EQ(r.BlockSize(), t.blockSize);
        EXPECT_EQ(r.Pregap(), t.pregap);
        EXPECT_EQ(r.Start(), t.start);
        EXPECT_EQ(r.Isrc(), t.isrc);
        EXPECT_EQ(r.FileOffset(), offset);
        EXPECT_EQ(r.ByteCount(), t.data.size());
        EXPECT_EQ(header.Track(t.number - 1u).bytes, r.bytes);
        offset += static_cast<uint32_t>(t.data.size());

        std::string back(t.data.size(), '\0');
        const uint16_t blocks = static_cast<uint16_t>(t.data.size() / t.blockSize);
        EXPECT_EQ(image.ReadSectors(t.number, back.data(), blocks, t.blockSize), t.data.size());
        EXPECT_EQ(back, t.data);
    }
    // 14 stored blocks and four 150-block pre-gaps.
    EXPECT_EQ(image.GetTotalSectors(), 14u + 4 * 150);
    image.Close();
}

// Format 0x10 gives kind 3 and 0x20 gives 2, even when the first track is audio. Other formats,
// 0x30 included, fall back on bit 2 of the first track's control byte, and with format 0 a first
// track of 0 counts as data. The track's mode stays 1 in all rows, so a result of 0 shows that the
// mode is not what decides.
TEST(ImageFileTest, SessionKindFollowsTheFormatByteAndTheFirstTracksDataBit) {
    struct Case {
        const char* name;
        uint8_t format;
        uint8_t firstTrack;
        uint8_t control;
        uint16_t kind;
    };
    const Case cases[] = {
        {"CD-I format", 0x10, 1, 0, 3},
        {"XA format", 0x20, 1, 0, 2},
        {"XA format without tracks", 0x20, 0, 0, 2},
        {"other format, audio first track", 0x00, 1, 0, 0},
        {"other format, data first track", 0x00, 1, kDataControl, 1},
        {"unknown format, audio first track", 0x30, 1, 0, 0},
        {"no first track", 0x00, 0, 0, 1},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto info =
            BuildDisc({{c.firstTrack, 1, c.format, 0}}, {{0, 300, 150, c.control, 1, 0, 2048, ""}});
        CCDImageFile image;
        ASSERT_TRUE(image.Open(dir / "kind.qzd", kCreate, info.get(), nullptr));
        // Must come before ReadFile: a created image reaches its target path at Close.
        image.Close();
        const std::string file = ReadFile(dir / "kind.qzd");
        EXPECT_EQ(GetLe16(At(file, SessionAt(0) + 12)), c.kind);
    }
}

// One status column serves both kinds of call: 200 for a bad track number, 412 for a call with no
// track open, 0 for a successful begin, and the byte count, 2048, for a successful read. Codes and
// counts share the return value, so a read has to be compared with the length asked for.
TEST(ImageFileTest, TrackNumbersAndCallsOutOfSequenceAreRefused) {
    TempDir dir;
    auto info = BuildDisc({{1, 2, 0, 0}}, {{0, 300, 150, kDataControl, 1, 0, 2048, ""},
                                           {300, 300, 0, kDataControl, 1, 0, 2048, ""}});
    WriteImage(dir / "two.qzd", info.get(),
               {{1, 1, 2048, 150, 0, "", PatternBlocks(1, 2, 2048)},
                {2, 1, 2048, 0, 300, "", PatternBlocks(2, 2, 2048)}});
    std::string block(2048, 'x');
    struct Case {
        const char* name;
        uint32_t flags;
        std::function<uint32_t(CCDImageFile&)> call;
        uint32_t status;
    };
    auto begin = [](uint16_t number) {
        return [number](CCDImageFile& f) {
            CD_IMAGE_TRACK_RECORD r;
            r.SetNumber(number);
            return f.BeginTrack(&r);
        };
    };
    const Case cases[] = {
        {"begin track 0", kCreate, begin(0), 200},
        {"begin track 100", kCreate, begin(100), 200},
        {"begin track 99", kCreate, begin(99), 0},
        {"open track 0", kRead, [](CCDImageFile& f) { return f.OpenTrack(0, nullptr); }, 200},
        {"open track 100", kRead, [](CCDImageFile& f) { return f.OpenTrack(100, nullptr); }, 200},
        {"write with no track", kCreate,
         [&](CCDImageFile& f) { return f.WriteSectors(block.data(), 1, 2048); }, 412},
        {"write after the track ended", kCreate,
         [&](CCDImageFile& f) {
             (void)begin(1)(f);
             f.EndTrack();
             return f.WriteSectors(block.data(), 1, 2048);
         },
         412},
        {"read with no track", kRead,
         [&](CCDImageFile& f) { return f.ReadSectors(1, block.data(), 1, 2048); }, 412},
        {"read of another track", kRead,
         [&](CCDImageFile& f) {
             (void)f.OpenTrack(1, nullptr);
             // Track 1 is open, so the order of calls is right and the number is what fails: 200
             // here, against 412 when no track is open at all.
             return f.ReadSectors(2, block.data(), 1, 2048);
         },
         200},
        {"read of the open track", kRead,
         [&](CCDImageFile& f) {
             (void)f.OpenTrack(2, nullptr);
             return f.ReadSectors(2, block.data(), 1, 2048);
         },
         2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCDImageFile image;
        // Create rows use new.qzd so that two.qzd stays intact for the read rows. The images are
        // dropped without Close, so new.qzd is not put in place and no row depends on an earlier
        // one.
        const fs::path file =
            c.flags & CCDImageFile::modeCreate ? dir / "new.qzd" : dir / "two.qzd";
        ASSERT_TRUE(image.Open(file, c.flags, info.get(), nullptr));
        EXPECT_EQ(c.call(image), c.status);
    }
}

// A valid two-track image, then one field changed.
TEST(ImageFileTest, HostileHeadersAreInvalid) {
    TempDir dir;
    auto info = BuildDisc({{1, 2, 0, 0}}, {{0, 2, 150, kDataControl, 1, 0, 2048, ""},
                                           {2, 2, 0, kDataControl, 1, 0, 2048, ""}});
    WriteImage(dir / "base.qzd", info.get(),
               {{1, 1, 2048, 150, 0, "", PatternBlocks(1, 2, 2048)},
                {2, 1, 2048, 0, 2, "", PatternBlocks(2, 2, 2048)}});
    const std::string base = ReadFile(dir / "base.qzd");
    // The base file is 93774 + 4 * 2048 = 101966 bytes: track 1 covers 93774 to 97870, track 2 the
    // rest. The rows below are measured against these bounds.
    const uint32_t size = static_cast<uint32_t>(base.size());

    struct Case {
        const char* name;
        std::function<void(std::string&)> change;
        bool valid;
    };
    auto put16 = [](size_t at, uint16_t v) {
        return [=](std::string& b) { PutLe16(At(b, at), v); };
    };
    auto put32 = [](size_t at, uint32_t v) {
        return [=](std::string& b) { PutLe32(At(b, at), v); };
    };
    // Track 2 holds 4096 bytes, so offset 0xFFFFF000 plus that count is exactly 2^32, which is 0
    // in 32 bits: a plain 32-bit sum would miss it. Three blocks from 97870 would end at 104014,
    // past 101966. Block size 2352 stays valid though 4096 is not a multiple of it, so whole
    // blocks are not required.
    const Case cases[] = {
        {"unchanged", [](std::string&) {}, true},
        {"version not checked", put16(0x0008, 0x0777), true},
        {"wrong magic", [](std::string& b) { b[0] = '\x89'; }, false},
        {"session count 100", put16(kSessionCountAt, 100), false},
        {"session count 65535", put16(kSessionCountAt, 65535), false},
        {"track count 100", put16(kTrackCountAt, 100), false},
        {"track count 65535", put16(kTrackCountAt, 65535), false},
        {"offset past the end", put32(RecordAt(1) + 286, size), false},
        {"offset wrapping past 4 GiB", put32(RecordAt(1) + 286, 0xFFFFF000u), false},
        {"offset inside the header", put32(RecordAt(0) + 286, 100), false},
        {"byte count past the end", put32(RecordAt(1) + 290, 3 * 2048), false},
        {"overlapping tracks", put32(RecordAt(1) + 286, kHeaderBytes + 2048), false},
        {"record number not its slot", put16(RecordAt(1), 1), false},
        {"block size 0", put32(RecordAt(0) + 282, 0), false},
        {"block size 4096", put32(RecordAt(0) + 282, 4096), false},
        {"block size 2352", put32(RecordAt(0) + 282, 2352), true},
        {"mode 2", put16(RecordAt(0) + 4, 2), false},
        {"mode 5", put16(RecordAt(0) + 4, 5), true},
        {"session's first track outside", put16(SessionAt(0), 3), false},
        {"session's first track 0", put16(SessionAt(0), 0), false},
        {"session's tracks outside", put16(SessionAt(0) + 2, 3), false},
        {"file shorter than the header", [](std::string& b) { b.resize(50000); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = base;
        c.change(bytes);
        WriteFile(dir / "hostile.qzd", bytes);
        CCDImageFile image;
        // Open succeeds in all rows, even for the file cut to 50000 bytes. The verdict on the
        // header comes from IsValid, which callers have to ask before they rely on it.
        ASSERT_TRUE(image.Open(dir / "hostile.qzd", kRead, nullptr, nullptr));
        EXPECT_EQ(image.IsValid(), c.valid);
        // Callers stop at an invalid image; these must still stay inside
        // the header's tables.
        (void)image.GetTotalSectors();
        image.AdjustTrackEndsForRunOut(182);
    }
}

TEST(ImageFileTest, CreatedImageReplacesTheTargetOnlyAtClose) {
    TempDir dir;
    const fs::path target = dir / "copy.qzd";
    auto info = BuildDisc({{1, 1, 0, 0}}, {{0, 2, 150, kDataControl, 1, 0, 2048, ""}});
    const std::string block = PatternBlocks(1, 1, 2048);
    // The ASSERT macros return from the function they stand in, so this lambda must return void,
    // and a failure ends the lambda but not the test. On success it leaves the image open, with
    // one block in an unfinished track.
    auto startImage = [&](CCDImageFile& image) {
        ASSERT_TRUE(image.Open(target, kCreate, info.get(), nullptr));
        CD_IMAGE_TRACK_RECORD r;
        r.SetNumber(1);
        ASSERT_EQ(image.BeginTrack(&r), 0u);
        ASSERT_EQ(image.WriteSectors(block.data(), 1, 2048), 0u);
    };
    // Directory order is unspecified, but the comparisons expect the single name copy.qzd;
    // anything left behind next to it makes the list longer and fails.
    auto filesInDir = [&] {
        std::vector<fs::path> names;
        for (const auto& e : fs::directory_iterator(dir.path()))
            names.push_back(e.path().filename());
        return names;
    };
    WriteFile(target, "older image");
    {
        // Leaves the scope without Close or Abort, so the destructor alone has to discard the new
        // image and keep the older file.
        CCDImageFile dropped;
        startImage(dropped);
    }
    EXPECT_EQ(ReadFile(target), "older image");
    EXPECT_EQ(filesInDir(), std::vector<fs::path>{"copy.qzd"});
    {
        CCDImageFile aborted;
        startImage(aborted);
        // The folder is listed while this object still exists, so the cleanup must be done by
        // Abort itself and not by the destructor.
        aborted.Abort();
        EXPECT_EQ(filesInDir(), std::vector<fs::path>{"copy.qzd"});
    }
    EXPECT_EQ(ReadFile(target), "older image");
    {
        CCDImageFile closed;
        startImage(closed);
        closed.EndTrack();
        closed.Close();
    }
    EXPECT_EQ(ReadFile(target).size(), kHeaderBytes + 2048);
    EXPECT_EQ(filesInDir(), std::vector<fs::path>{"copy.qzd"});
}

// Open reports failure by returning false, with an errno value and the path asked for in the error
// object. In create mode a missing folder is reported here already, not at Close.
TEST(ImageFileTest, OpenFailuresFillTheError) {
    TempDir dir;
    struct Case {
        const char* name;
        fs::path path;
        uint32_t flags;
    };
    const Case cases[] = {
        {"missing image", dir / "none.qzd", kRead},
        {"create in a missing folder", dir / "no" / "new.qzd", kCreate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCDImageFile image;
        CFileException error;
        EXPECT_FALSE(image.Open(c.path, c.flags, nullptr, &error));
        EXPECT_EQ(error.osError(), ENOENT);
        EXPECT_EQ(error.fileName(), c.path);
    }
    // A folder opens but its header cannot be read.
    CCDImageFile image;
    CFileException error;
    EXPECT_FALSE(image.Open(dir.path(), kRead, nullptr, &error));
    EXPECT_EQ(error.osError(), EISDIR);

    // A second Open leaves the image being written as it was.
    CCDImageFile writing;
    // A null disc table is accepted for a new image; without tracks the closed file is the bare
    // header, 93774 bytes.
    ASSERT_TRUE(writing.Open(dir / "first.qzd", kCreate, nullptr, nullptr));
    EXPECT_FALSE(writing.Open(dir / "second.qzd", kCreate, nullptr, &error));
    EXPECT_EQ(error.osError(), EBUSY);
    writing.Close();
    EXPECT_EQ(fs::file_size(dir / "first.qzd"), kHeaderBytes);
    EXPECT_FALSE(fs::exists(dir / "second.qzd"));
}

TEST(ImageFileTest, WriteThatWouldCarryTheByteCountPast4GiBIsRefused) {
    struct Case {
        uint32_t startCount;
        uint32_t status;
    };
    const Case cases[] = {
        {0xFFFFFFFFu - 2047, 1018},  // one byte too many
        {0xFFFFFFFFu - 2048, 0},     // ends exactly at 4 GiB - 1
    };
    TempDir dir;
    const std::string block = PatternBlocks(1, 1, 2048);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.startCount);
        {
            CCDImageFile image;
            ASSERT_TRUE(image.Open(dir / "big.qzd", kCreate, nullptr, nullptr));
            CD_IMAGE_TRACK_RECORD r;
            r.SetNumber(1);
            // Starting the record's count just under the limit lets a single block reach it, with
            // no need to write 4 GiB: 4294965248 + 2048 is 2^32 and is refused, 4294965247 + 2048
            // is 4294967295 and fits.
            r.SetByteCount(c.startCount);
            ASSERT_EQ(image.BeginTrack(&r), 0u);
            EXPECT_EQ(image.WriteSectors(block.data(), 1, 2048), c.status);
            image.EndTrack();
            image.Close();
        }
        const std::string file = ReadFile(dir / "big.qzd");
        // A refused write adds nothing to the file or to the recorded count, and the image can
        // still be ended and closed.
        const uint32_t written = c.status == 0 ? 2048 : 0;
        EXPECT_EQ(file.size(), kHeaderBytes + written);
        EXPECT_EQ(GetLe32(At(file, RecordAt(0) + 290)), c.startCount + written);
    }
}

// The image is opened without a disc table, so the correction works from the header: track 2
// starts at 160 with a 150-block pre-gap, which therefore begins at block 10, right where track 1
// ends.
TEST(ImageFileTest, RunOutCorrectionLowersByteCountsAndKeepsTheBlocks) {
    TempDir dir;
    // Track 1 is followed directly by track 2's 150-block pre-gap.
    auto info = BuildDisc({{1, 2, 0, 0}}, {{0, 10, 150, kDataControl, 1, 0, 2048, ""},
                                           {160, 5, 150, kDataControl, 1, 0, 2048, ""}});
    const std::string second = PatternBlocks(2, 5, 2048);
    WriteImage(
        dir / "tao.qzd", info.get(),
        {{1, 1, 2048, 150, 0, "", PatternBlocks(1, 10, 2048)}, {2, 1, 2048, 150, 160, "", second}});
    const auto fileSize = fs::file_size(dir / "tao.qzd");
    struct Case {
        uint16_t chipset;
        uint32_t firstTrackBlocks;
    };
    // The blocks taken off are 2 without a recorder chipset, 7 for 200 and 152 for 182, stopping
    // at zero.
    const Case cases[] = {{kNoRecorderChipset, 8}, {200, 3}, {182, 0}};  // 152 > 10: nothing left
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chipset);
        CCDImageFile image;
        // Opened afresh for each row: had the correction been saved, the second row would start
        // from 8 blocks and leave 1, not 3.
        ASSERT_TRUE(image.Open(dir / "tao.qzd", kRead, nullptr, nullptr));
        ASSERT_TRUE(image.IsValid());
        image.AdjustTrackEndsForRunOut(c.chipset);
        CD_IMAGE_TRACK_RECORD r;
        ASSERT_EQ(image.OpenTrack(1, &r), 0u);
        EXPECT_EQ(r.ByteCount(), c.firstTrackBlocks * 2048);
        EXPECT_EQ(image.GetTotalSectors(), c.firstTrackBlocks + 5 + 300);
        // The last track of the disc keeps its blocks, where they were.
        ASSERT_EQ(image.OpenTrack(2, &r), 0u);
        EXPECT_EQ(r.ByteCount(), 5u * 2048);
        // Shortening track 1 moves nothing: track 2 still starts after all ten stored blocks, at
        // 93774 + 20480 = 114254.
        EXPECT_EQ(r.FileOffset(), kHeaderBytes + 10 * 2048);
        std::string back(second.size(), '\0');
        EXPECT_EQ(image.ReadSectors(2, back.data(), 5, 2048), second.size());
        EXPECT_EQ(back, second);
        image.Close();
        EXPECT_EQ(fs::file_size(dir / "tao.qzd"), fileSize);
    }
}

TEST(ImageFileTest, RunOutCorrectionLeavesAudioTracksWhole) {
    TempDir dir;
    // Audio track 1 is followed directly by track 2's pre-gap: no run-out
    // lies at its end, so nothing is taken off.
    auto info = BuildDisc({{1, 2, 0, 0}},
                          {{0, 10, 150, 0, 15, 0, 2352, ""}, {160, 5, 150, 0, 15, 0, 2352, ""}});
    WriteImage(dir / "audio.qzd", info.get(),
               {{1, 0, 2352, 150, 0, "", PatternBlocks(1, 10, 2352)},
                {2, 0, 2352, 150, 160, "", PatternBlocks(2, 5, 2352)}});
    CCDImageFile image;
    ASSERT_TRUE(image.Open(dir / "audio.qzd", kRead, nullptr, nullptr));
    // A data track in this position loses 2 blocks with the same argument, as the test above
    // shows, so an unchanged count of 10 comes from the track being audio.
    image.AdjustTrackEndsForRunOut(kNoRecorderChipset);
    CD_IMAGE_TRACK_RECORD r;
    ASSERT_EQ(image.OpenTrack(1, &r), 0u);
    EXPECT_EQ(r.ByteCount(), 10u * 2352);
    image.Close();
}

TEST(ImageFileTest, APregapStoredWithItsContentReadsBackAndOlderReadersSkipIt) {
    TempDir dir;
    auto info = BuildDisc({{1, 2, 0, 0}},
                          {{0, 10, 150, 0, 15, 0, 2352, ""}, {160, 5, 150, 0, 15, 0, 2352, ""}});
    const std::string first = PatternBlocks(1, 10, 2352);
    const std::string gap = PatternBlocks(3, 4, 2352);
    const std::string second = PatternBlocks(2, 5, 2352);
    {
        CCDImageFile image;
        ASSERT_TRUE(image.Open(dir / "gap.qzd", kCreate, info.get(), nullptr));
        CD_IMAGE_TRACK_RECORD r;
        r.SetNumber(1);
        r.SetBlockSize(2352);
        ASSERT_EQ(image.BeginTrack(&r), 0u);
        ASSERT_EQ(image.WriteSectors(first.data(), 10, 2352), 0u);
        // Once the track holds blocks its gap is past.
        EXPECT_EQ(image.WritePregapSectors(gap.data(), 4, 2352), kImageOutOfSequence);
        image.EndTrack();
        r.SetNumber(2);
        // Takes the place of the disc table's 150: GetTotalSectors later gives 10 + 5 + 4 = 19.
        // The gap is counted once there, although its blocks are stored in the file as well.
        r.SetPregap(4);
        ASSERT_EQ(image.BeginTrack(&r), 0u);
        // Gap blocks may arrive in several calls and are appended, but they must come before the
        // track's first WriteSectors. One block and then three add up to 9408 bytes in the record.
        ASSERT_EQ(image.WritePregapSectors(gap.data(), 1, 2352), 0u);
        ASSERT_EQ(image.WritePregapSectors(gap.data() + 2352, 3, 2352), 0u);
        ASSERT_EQ(image.WriteSectors(second.data(), 5, 2352), 0u);
        image.EndTrack();
        image.Close();
    }
    // On file: the gap right before the track's first block, its byte count
    // in the record's field at 294; the track's own offset and count as
    // before, so a reader that knows nothing of the field reads the same.
    const std::string file = ReadFile(dir / "gap.qzd");
    EXPECT_EQ(file.substr(kHeaderBytes), first + gap + second);
    EXPECT_EQ(GetLe32(At(file, RecordAt(1) + 294)), 4u * 2352);
    // The gap takes bytes 117294 to 126702 of the file, and the track's offset points just behind
    // it, at 93774 + 14 * 2352.
    EXPECT_EQ(GetLe32(At(file, RecordAt(1) + 286)), kHeaderBytes + (10 + 4) * 2352);
    EXPECT_EQ(GetLe32(At(file, RecordAt(1) + 290)), 5u * 2352);
    EXPECT_EQ(GetLe32(At(file, RecordAt(0) + 294)), 0u);

    CCDImageFile image;
    ASSERT_TRUE(image.Open(dir / "gap.qzd", kRead, nullptr, nullptr));
    ASSERT_TRUE(image.IsValid());
    EXPECT_EQ(image.GetTotalSectors(), 10u + 5 + 4);
    CD_IMAGE_TRACK_RECORD r;
    ASSERT_EQ(image.OpenTrack(2, &r), 0u);
    EXPECT_EQ(r.PregapBytes(), 4u * 2352);
    std::string back(2 * 2352, '\0');
    // The gap's last two blocks, then the track from its first block.
    EXPECT_EQ(image.ReadPregapSectors(2, back.data(), 2, 2, 2352), back.size());
    EXPECT_EQ(back, gap.substr(2 * 2352));
    // A request naming 5 cannot fit a gap of four blocks. The next one is refused too: track 1 has
    // no stored gap, and track 2 is the open one.
    EXPECT_EQ(image.ReadPregapSectors(2, back.data(), 5, 1, 2352), kImageInvalidParameter);
    EXPECT_EQ(image.ReadPregapSectors(1, back.data(), 1, 1, 2352), kImageInvalidParameter);
    back.assign(second.size(), '\0');
    EXPECT_EQ(image.ReadSectors(2, back.data(), 5, 2352), second.size());
    EXPECT_EQ(back, second);
    image.Close();

    // A gap that claims bytes before the data area makes the image invalid.
    std::string bad = file;
    // Track 2 starts at 126702, and 126702 - 40 * 2352 = 32622 lies inside the header, which ends
    // at 93774. Open still succeeds; IsValid turns the image down.
    PutLe32(At(bad, RecordAt(1) + 294), 40u * 2352);
    WriteFile(dir / "bad.qzd", bad);
    CCDImageFile refused;
    ASSERT_TRUE(refused.Open(dir / "bad.qzd", kRead, nullptr, nullptr));
    EXPECT_FALSE(refused.IsValid());
}

}  // namespace
