/*
 * Tests the FAT12/FAT16 formatter on three levels: the numbers chosen for a volume, the boot
 * sector built from them, and the sector stream of the whole empty volume. Layout turns a sector
 * count into the FormatRecord that BuildBootSector and EmitFatVolume take as input. Plain
 * recomputes the simple formulas and ReaderAccepts judges whether a reader would take the result;
 * the sweep holds both against the real layout. Emitted sectors go to a sink that keeps them in
 * memory or writes an image for outside tools.
 */
#include "velmorex/engine/fat_format.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/bytes/byte_order.h"
#include "velmorex/engine/tests/test_util.h"

using platform::bytes::GetLe16;
using platform::bytes::GetLe32;

using namespace velmorex;
namespace fs = std::filesystem;

namespace {

FormatRecord Layout(uint32_t n, const std::string& name = "Container") {
    FormatRecord r;
    r.volumeName = name;
    r.totalSectors = n;
    FormatComputeLayout(r, 0x12345678);
    return r;
}

// The plain formulas, straight from the layout rules, for comparison.
struct PlainLayout {
    uint32_t spc, clusters, fat, type;
};
// Needs n of at least 34, since n - 34 is unsigned and would wrap. For n = 2047: spc is 1, a is
// 2013, clusters are 2013 * 512 / 515 = 2001, and one FAT takes (3002 + 513) / 512 = 6 sectors.
PlainLayout Plain(uint32_t n) {
    const uint32_t spc = n >= 2098000   ? 64
                         : n >= 1050000 ? 32
                         : n >= 526000  ? 16
                         : n >= 264000  ? 8
                         : n >= 132000  ? 4
                         : n >= 68000   ? 2
                                        : 1;
    const uint64_t a = n - 34;
    // A cluster costs its own bytes plus its entries in both FAT copies. In FAT12 that is 2 * 1.5
    // = 3 bytes, which the divisor adds.
    PlainLayout p{spc, static_cast<uint32_t>(a * 512 / (spc * 512 + 3)), 0, 12};
    p.fat = static_cast<uint32_t>(((3 * uint64_t{p.clusters} + 1) / 2 + 513) / 512);
    // The type follows from the FAT12 estimate and is not looked at again after the recount, where
    // two copies cost 4 bytes per cluster. For n = 4145 the estimate is 4087, so FAT16 is chosen,
    // yet the recount gives 4079 clusters.
    if (p.clusters > 4086) {
        p.type = 16;
        p.clusters = static_cast<uint32_t>(a * 512 / (spc * 512 + 4));
        p.fat = static_cast<uint32_t>((2 * uint64_t{p.clusters} + 513) / 512);
    }
    return p;
}

// What a FAT reader demands of a boot sector's numbers.
bool ReaderAccepts(uint32_t total, uint32_t spc, uint32_t fat, uint32_t type) {
    // A reader knows only the boot sector, so it takes off 33 sectors (boot sector and root
    // directory) and both FATs and divides the rest. For the plain layout of n = 4142 this gives
    // 4142 - 33 - 24 = 4085, one more than the formula counted and one too many for FAT12.
    const uint32_t clusters = (total - 33 - 2 * fat) / spc;
    const bool typeOk = type == 12 ? clusters <= 4084 : clusters >= 4087 && clusters <= 65524;
    // The first two FAT entries are reserved, hence clusters + 2. One FAT12 sector holds 4096 / 12
    // = 341 entries, too few for the 340 clusters of the plain layout at n = 375.
    const uint64_t entries = uint64_t{fat} * 512 * 8 / type;
    return typeOk && clusters >= 1 && entries >= uint64_t{clusters} + 2;
}

// Collects the emitted sectors; keeps the first ones and counts the rest.
class CollectingSink : public VolumeSectorSink {
  public:
    explicit CollectingSink(size_t keep) : keep_(keep) {}
    bool writeSector(uint8_t sector[kSectorSize]) override {
        if (sectors.size() < keep_) sectors.emplace_back(sector, sector + kSectorSize);
        ++count;
        return true;
    }
    std::vector<std::vector<uint8_t>> sectors;
    size_t count = 0;

  private:
    size_t keep_;
};

// Writes a plain, sparse image of the empty volume (sector 1 at offset 0).
class SparseImageSink : public VolumeSectorSink {
  public:
    explicit SparseImageSink(int fd) : fd_(fd) {}
    bool writeSector(uint8_t sector[kSectorSize]) override {
        static const uint8_t zeros[kSectorSize] = {};
        // Zero sectors are skipped and become holes, so the file must start out empty, and its
        // length has to be set afterwards or a zero tail would be absent.
        if (std::memcmp(sector, zeros, kSectorSize) != 0 &&
            ::pwrite(fd_, sector, kSectorSize, offset_) != kSectorSize)
            return false;
        offset_ += kSectorSize;
        return true;
    }

  private:
    int fd_;
    off_t offset_ = 0;
};

// A command ended by a signal gives -1 and one the shell cannot find gives 127, so neither passes
// for success.
int RunShell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(FatLayout, KeepsThePublishedNumbersWhereTheyAreValid) {
    struct Row {
        uint64_t size;
        // perTrack is n / heads rounded down: 204799 / 4 = 51199. Two heads would give 102399,
        // more than the 16-bit field in the boot sector can hold.
        uint32_t n, spc, heads, perTrack, clusters, fat, type, data;
    } rows[] = {
        {20480, 39, 1, 2, 19, 4, 1, 12, 4},
        {1048576, 2047, 1, 2, 1023, 2001, 6, 12, 2002},
        {2097152, 4095, 1, 2, 2047, 4037, 12, 12, 4038},
        {10485760, 20479, 1, 2, 10239, 20286, 80, 16, 20286},
        {104857600, 204799, 4, 4, 51199, 51091, 200, 16, 204366},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.size);
        const auto r = Layout(static_cast<uint32_t>((row.size - 512) / 512));
        EXPECT_EQ(r.totalSectors, row.n);
        EXPECT_EQ(r.sectorsPerCluster, row.spc);
        EXPECT_EQ(r.heads, row.heads);
        EXPECT_EQ(r.sectorsPerTrack, row.perTrack);
        EXPECT_EQ(r.clusterCount, row.clusters);
        EXPECT_EQ(r.sectorsPerFat, row.fat);
        EXPECT_EQ(r.fatType, row.type);
        EXPECT_EQ(r.dataSectors(), row.data);
        EXPECT_EQ(r.bootTotalSectors(), row.n);
        EXPECT_EQ(r.rootEntries, 512u);
        EXPECT_EQ(r.rootDirSize, 16384u);
        EXPECT_EQ(r.serialNumber, 0x12345678u);
    }
}

TEST(FatLayout, TwoGigabytesStaysWithinFat16ByShorteningTheVolume) {
    // The plain formulas give 65,527 clusters here, more than FAT16 holds.
    const auto r = Layout(4194303);
    EXPECT_EQ(r.sectorsPerCluster, 64u);
    EXPECT_EQ(r.heads, 64u);
    EXPECT_EQ(r.sectorsPerTrack, 65535u);
    EXPECT_EQ(r.sectorsPerFat, 256u);
    EXPECT_EQ(r.fatType, 16u);
    EXPECT_EQ(r.readerClusters(), 65524u);
    EXPECT_EQ(r.dataSectors(), 4193758u);  // the file keeps its length
    EXPECT_EQ(r.totalSectors16, 0u);
    EXPECT_LT(r.totalSectors32, 4194303u);
    EXPECT_GT(r.totalSectors32, 4194303u - 4 * 64);
}

// Every container size from the smallest to 2 GB: the boot sector is one a
// reader accepts, and where the plain formulas already give such a volume
// they are kept unchanged.
TEST(FatLayout, SweepOverEverySize) {
    uint32_t mended = 0;
    for (uint32_t n = 37; n <= 4194303; ++n) {
        const auto r = Layout(n, "");
        const uint32_t total = r.bootTotalSectors();
        const uint32_t clusters = r.readerClusters();
        // total > n is tested before n - total, which is unsigned and would wrap. The other terms
        // allow fewer than four clusters to be given up, want the 16-bit total set exactly when
        // the total fits it, and want a data area that holds all clusters.
        if (!ReaderAccepts(total, r.sectorsPerCluster, r.sectorsPerFat, r.fatType) || total > n ||
            n - total >= 4 * r.sectorsPerCluster || (total < 65536) != (r.totalSectors16 != 0) ||
            r.dataSectors() < clusters * r.sectorsPerCluster) {
            ADD_FAILURE() << "N " << n << ": total " << total << " spc " << r.sectorsPerCluster
                          << " F " << r.sectorsPerFat << " FAT" << r.fatType << " clusters "
                          << clusters;
            return;
        }
        const auto plain = Plain(n);
        if (ReaderAccepts(n, plain.spc, plain.fat, plain.type)) {
            if (r.sectorsPerCluster != plain.spc || r.sectorsPerFat != plain.fat ||
                r.fatType != plain.type || r.clusterCount != plain.clusters || total != n) {
                ADD_FAILURE() << "N " << n << " changed although valid";
                return;
            }
        } else {
            ++mended;
            // A bigger cluster only where the plain one gives too many clusters.
            if (r.sectorsPerCluster != plain.spc &&
                (plain.type != 16 || (n - 33 - 2 * plain.fat) / plain.spc <= 65524)) {
                ADD_FAILURE() << "N " << n << " took another cluster size needlessly";
                return;
            }
        }
    }
    // The wizard sizes of 14 and 33 MB and 2 GB are among the mended ones.
    EXPECT_GT(mended, 0u);
    // At 28671 the plain FAT16 layout has 111 FAT sectors with 28416 entries, while a reader
    // counts 28416 clusters and so needs 28418.
    for (uint32_t n : {28671u, 67583u, 4194303u}) {
        const auto plain = Plain(n);
        EXPECT_FALSE(ReaderAccepts(n, plain.spc, plain.fat, plain.type)) << n;
    }
}

TEST(FatLayout, BootSectorFields) {
    struct Case {
        uint32_t n;
        const char* name;
        // 65535 is the largest total that fits the 16-bit field at offset 19. From 65536 on it
        // moves to the 32-bit field at offset 32, and the unused field is zero.
        bool wide;
        const char* label;
        const char* type;
    } cases[] = {
        {65535, "Container", false, "Container  ", "FAT16   "},
        {65536, "ABCDEFGHIJK", true, "ABCDEFGHIJK", "FAT16   "},
        {2047, "", false, "NO NAME    ", "FAT12   "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        const auto r = Layout(c.n, c.name);
        uint8_t s[512];
        BuildBootSector(r, s);
        // The length is explicit because the name after the jump is filled up with NULs, where a
        // string comparison would stop.
        EXPECT_EQ(0, std::memcmp(s, "\xEB\x3C\x90vx  \0\0\0\0", 11));
        EXPECT_EQ(GetLe16(s + 11), 512);
        EXPECT_EQ(s[13], r.sectorsPerCluster);
        EXPECT_EQ(GetLe16(s + 14), 1);
        EXPECT_EQ(s[16], 2);
        EXPECT_EQ(GetLe16(s + 17), 512);
        EXPECT_EQ(GetLe16(s + 19), c.wide ? 0 : c.n);
        EXPECT_EQ(s[21], 0xF8);
        EXPECT_EQ(GetLe16(s + 22), r.sectorsPerFat);
        EXPECT_EQ(GetLe16(s + 24), r.sectorsPerTrack);
        EXPECT_EQ(GetLe16(s + 26), r.heads);
        EXPECT_EQ(GetLe32(s + 28), 0u);
        EXPECT_EQ(GetLe32(s + 32), c.wide ? c.n : 0u);
        EXPECT_EQ(s[38], 0x29);
        EXPECT_EQ(GetLe32(s + 39), 0x12345678u);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(s + 43), 11), c.label);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(s + 54), 8), c.type);
        for (int i = 62; i < 510; ++i) ASSERT_EQ(s[i], 0) << i;
        EXPECT_EQ(s[510], 0x55);
        EXPECT_EQ(s[511], 0xAA);
    }
}

TEST(FatVolume, EmitsEverySectorWithBothFatsAndTheLabel) {
    for (uint32_t n : {2047u, 20479u}) {
        const auto r = Layout(n);
        const uint32_t f = r.sectorsPerFat;
        CollectingSink sink(1 + 2 * f + 1);
        size_t steps = 0;
        ASSERT_TRUE(EmitFatVolume(r, sink, [&] { return ++steps, true; }));
        EXPECT_EQ(sink.count, n);  // N sectors after the header
        // One call per 100 data sectors and one more: 2002 data sectors give 21 calls.
        EXPECT_EQ(steps, r.dataSectors() / 100 + 1);
        // The two reserved entries fill 24 bits in FAT12 and 32 bits in FAT16, so the fourth byte
        // tells the two types apart.
        const uint8_t fat12[] = {0xF8, 0xFF, 0xFF, 0x00}, fat16[] = {0xF8, 0xFF, 0xFF, 0xFF};
        const uint8_t* start = r.fatType == 12 ? fat12 : fat16;
        // File sector 2 and 2 + F start the two copies.
        EXPECT_EQ(0, std::memcmp(sink.sectors[1].data(), start, 4));
        EXPECT_EQ(0, std::memcmp(sink.sectors[1 + f].data(), start, 4));
        EXPECT_EQ(sink.sectors[2], std::vector<uint8_t>(512, 0));
        const auto& root = sink.sectors[1 + 2 * f];
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(root.data()), 11), "Container  ");
        // Attribute 0x08 marks the volume label, and the zero first byte of the next 32-byte entry
        // ends the directory.
        EXPECT_EQ(root[11], 0x08);
        EXPECT_EQ(root[32], 0);
    }
}

TEST(FatVolume, StepReturningFalseStops) {
    const auto r = Layout(20479);
    CollectingSink sink(0);
    EXPECT_FALSE(EmitFatVolume(r, sink, [] { return false; }));
    EXPECT_LT(sink.count, 20479u);
}

// Layouts at the edges (and the mended ones) as fsck.fat and mtools read
// them, on sparse plain images of the full size.
TEST(FatVolume, ToolsAcceptTheVolumesAtEveryEdge) {
    velmorex::test::TempDir dir;
    const fs::path image = dir.path() / "volume.img";
    const uint32_t sizes[] = {
        39,     2047,  4095,    20479,   204799, 4194303,  // published sizes
        375,                                               // FAT12 grown
        4142,   4145,  4160,                               // near 4,085 clusters
        28671,                                             // 14 MB: FAT16 grown
        66070,  67583,                                     // 33 MB: next cluster size
        122879,                                            // 60 MB
        65535,  65536, 2097999, 2098000,                   // field and cluster-size edges
    };
    for (uint32_t n : sizes) {
        SCOPED_TRACE(n);
        const auto r = Layout(n, "TESTVOL");
        // O_TRUNC is needed because the sink skips zero sectors: bytes of the previous size would
        // show through the holes.
        const int fd = ::open(image.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        SparseImageSink sink(fd);
        ASSERT_TRUE(EmitFatVolume(r, sink, nullptr));
        // Gives the image its full n sectors, including the zero tail the sink skips, even where
        // the boot sector declares fewer, as at 4194303.
        ASSERT_EQ(::ftruncate(fd, off_t{n} * 512), 0);
        ::close(fd);
        EXPECT_EQ(RunShell("fsck.fat -n '" + image.string() + "' >/dev/null 2>&1"), 0);
        EXPECT_EQ(
            RunShell("MTOOLS_SKIP_CHECK=1 mdir -i '" + image.string() + "' ::/ >/dev/null 2>&1"),
            0);
    }
}
