/*
 * Exercises a FAT12 and FAT16 volume driver through its public calls, mostly on disk images built
 * by mkfs and held in memory. The usual path is to open a volume on a device, change it, close it,
 * then judge the result twice: by reopening the image with the driver and by running an external
 * checker over the raw bytes. The raw image is therefore looked at after a flush or close where
 * cached data matters. The damage tests patch bytes of a closed image before opening it, so they
 * depend on fixed cluster numbers. The crash tests record a volume's device writes and inspect the
 * image at successive stops, and a random run compares the driver with a plain in-memory model.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "platform/bytes/byte_order.h"
#include "velmorex/driver/fat/tests/fat_test_support.h"
#include "velmorex/engine/fat_format.h"

namespace velmorex::fat {
namespace {

using namespace test;
using platform::bytes::GetLe16;
using platform::bytes::PutLe16;
using platform::bytes::PutLe32;

// --- Opening ---------------------------------------------------------------------

class FailingDevice : public MemoryDevice {
  public:
    using MemoryDevice::MemoryDevice;
    // Fails every read while the image underneath stays valid, so an open can only end in
    // DeviceError because of the device and not because of what the boot sector says.
    bool read(uint32_t, uint32_t, uint8_t*) override { return false; }
};

// Each case damages one boot sector field of an otherwise good floppy image. The open has to
// return null, give the expected reason and leave the device bytes unchanged, which also rules out
// setting the dirty flag before the boot sector has been accepted.
TEST(FatOpen, RefusesWhatItCannotServeWithItsReason) {
    const std::vector<uint8_t> good = Mkfs(2880, {"-F", "12"});
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        OpenFailure expected;
    };
    // The numbers index boot sector fields: 11 sector size, 13 sectors per cluster, 14 reserved
    // sectors, 16 FAT count, 17 root entries, 19 the 16-bit total, 22 sectors per FAT, 32 the
    // 32-bit total. A total of 30 leaves no clusters because this floppy spends 1 + 2 * 9 + 14 =
    // 33 sectors before its data area. A total of 2881 is one more than the device has.
    const Case cases[] = {
        {"no 55 AA", [](auto& i) { i[511] = 0; }, OpenFailure::NotFat},
        {"1024-byte sectors", [](auto& i) { PutLe16(&i[11], 1024); }, OpenFailure::NotFat},
        {"3 sectors per cluster", [](auto& i) { i[13] = 3; }, OpenFailure::Unsupported},
        {"128 sectors per cluster", [](auto& i) { i[13] = 128; }, OpenFailure::Unsupported},
        {"no reserved sector", [](auto& i) { PutLe16(&i[14], 0); }, OpenFailure::Unsupported},
        {"three FATs", [](auto& i) { i[16] = 3; }, OpenFailure::Unsupported},
        {"no root entries", [](auto& i) { PutLe16(&i[17], 0); }, OpenFailure::Unsupported},
        {"FAT32 layout", [](auto& i) { PutLe16(&i[22], 0); }, OpenFailure::Unsupported},
        {"total beyond the device", [](auto& i) { PutLe16(&i[19], 2881); },
         OpenFailure::Unsupported},
        {"32-bit total beyond the device",
         [](auto& i) {
             // The 16-bit total must be zero for the 32-bit field at 32 to count; otherwise the
             // reader would go on using 2880 and the volume would open.
             PutLe16(&i[19], 0);
             PutLe32(&i[32], 100000);
         },
         OpenFailure::Unsupported},
        {"no data clusters", [](auto& i) { PutLe16(&i[19], 30); }, OpenFailure::Unsupported},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps one damage from adding to the next, so a refusal
        // belongs to the named field alone.
        std::vector<uint8_t> image = good;
        c.damage(image);
        MemoryDevice device(image);
        // Starts at None, which no case expects, so a refusal that forgets to store its reason
        // fails the check below.
        OpenFailure why = OpenFailure::None;
        EXPECT_EQ(Volume::Open(device, Options(), &why), nullptr) << c.what;
        EXPECT_EQ(why, c.expected) << c.what;
        EXPECT_EQ(device.image(), image) << c.what << ": a refused volume is not written";
    }
    MemoryDevice empty(std::vector<uint8_t>{});
    OpenFailure why = OpenFailure::None;
    EXPECT_EQ(Volume::Open(empty, Options(), &why), nullptr);
    EXPECT_EQ(why, OpenFailure::NotFat);
    // `why` still holds NotFat from the empty device here. DeviceError therefore has to be stored
    // by this open; a leftover value would not pass.
    FailingDevice failing(good);
    EXPECT_EQ(Volume::Open(failing, Options(), &why), nullptr);
    EXPECT_EQ(why, OpenFailure::DeviceError);
}

// Every boot sector the container creation builds opens with the type and
// cluster count readers derive, and every one of those clusters is used.
TEST(FatOpen, AgreesWithTheContainerCreationForEverySize) {
    // No volume is opened in this loop. The boot sector is built and parsed directly, which is
    // what makes it affordable to run over more than four million sizes.
    uint8_t boot[kSectorBytes];
    for (uint32_t n = 37; n <= 4194303; ++n) {
        FormatRecord record;
        record.totalSectors = n;
        FormatComputeLayout(record, 1);
        BuildBootSector(record, boot);
        Geometry g;
        const OpenFailure why = ReadBootSector(boot, n, g);
        // Cluster numbers start at 2, so the highest usable number minus 1 is the count of usable
        // clusters: numbers 2 to 340 are 339 clusters. Comparing that with the readers' count
        // shows that neither the FAT's length nor a cap cuts any cluster off.
        if (why != OpenFailure::None || g.fatBits != static_cast<int>(record.fatType) ||
            g.clusterCount != record.readerClusters() ||
            g.maxAllocatable - 1 != record.readerClusters()) {
            ADD_FAILURE() << "N " << n << ": open " << static_cast<int>(why) << " FAT" << g.fatBits
                          << " clusters " << g.clusterCount << " allocatable "
                          << g.maxAllocatable - 1 << ", creation FAT" << record.fatType << " "
                          << record.readerClusters();
            // Stops at the first size that disagrees, since one wrong formula could otherwise
            // report a failure for millions of sizes.
            return;
        }
    }
}

// --- Tables -------------------------------------------------------------------------

TEST(FatTables, Fat12ChainsThroughEntriesThatStraddleSectors) {
    // One sector per cluster makes the chain long enough to run over several FAT sectors. The file
    // of 800 * 512 - 100 bytes needs exactly 800 clusters, the last one only partly filled, so it
    // occupies clusters 2 to 801.
    MemoryDevice device(Mkfs(1400, {"-F", "12", "-s", "1"}));
    auto v = MustOpen(device);
    ASSERT_EQ(v->fatBits(), 12);
    // One cluster per sector: a file of 800 clusters runs from cluster 2
    // through 340-343 and 681-684, whose entries cross FAT sectors.
    const std::string bytes = Pattern(800 * 512 - 100, 7);
    ASSERT_EQ(WriteFile(*v, "/long.bin", bytes), 0);
    ASSERT_EQ(v->close(), 0);

    const std::vector<uint8_t>& image = device.image();
    const uint32_t fatStart = 512;  // one reserved sector
    // An entry starts at byte c * 3 / 2 of the FAT. Cluster 341 starts at byte 511 and cluster 682
    // at byte 1023, so both have one byte in each of two sectors; their neighbours show that
    // writing the split entry left the adjacent ones intact.
    for (uint32_t c : {340u, 341u, 342u, 343u, 681u, 682u, 683u, 684u}) {
        // Read the 12-bit entry the plain way.
        const uint32_t at = fatStart + c * 3 / 2;
        // Two bytes, low one first, hold the entry plus four bits of a neighbour. Even clusters
        // use the low 12 bits and odd ones the high 12, so for cluster 341 the pair shifted right
        // by 4 must give 342, the next link of an unfragmented chain.
        const uint32_t pair = image[at] | (image[at + 1] << 8);
        EXPECT_EQ((c & 1) ? pair >> 4 : pair & 0xFFF, c + 1) << "cluster " << c;
    }
    // The Fsck call after << is evaluated only when the comparison fails, so a passing run starts
    // the tool once.
    EXPECT_EQ(Fsck(image).status, 0) << Fsck(image).output;
    auto again = MustOpen(device);
    EXPECT_EQ(ReadFile(*again, "/long.bin"), bytes);
}

// --- Space ---------------------------------------------------------------------------

TEST(FatSpace, AFullVolumeAnswersEnospcAndARemovalGivesBackExactlyItsClusters) {
    // The free count read at the start is the yardstick for the whole test. Nothing here assumes
    // how many clusters mkfs leaves, only that there are more than 20.
    MemoryDevice device(Mkfs(400, {"-F", "12", "-s", "2"}));
    auto v = MustOpen(device);
    const uint32_t cb = v->clusterBytes();
    const uint32_t total = v->space().freeClusters;
    ASSERT_GT(total, 20u);
    ASSERT_EQ(WriteFile(*v, "/three", Pattern(3 * cb, 1)), 0);
    // Fill the rest; the last write returns what it placed.
    Handle h = 0;
    ASSERT_EQ(v->create("/rest", h), 0);
    const std::string big = Pattern(size_t{total} * cb, 2);
    // Asks for all clusters although 3 are taken, so the write must place total - 3 clusters and
    // report that shorter length instead of an error. The following one-byte write can place
    // nothing and so has to return -ENOSPC.
    EXPECT_EQ(v->write(h, 0, big.data(), big.size()), ssize_t((total - 3) * cb));
    EXPECT_EQ(v->write(h, (total - 3) * cb, "x", 1), -ENOSPC);
    v->release(h);
    EXPECT_EQ(v->space().freeClusters, 0u);
    // A new folder needs a cluster for its own entries and fails. /more still gets its entry,
    // because the root folder of FAT12 lies in a fixed area and takes no data cluster; only its
    // one byte finds no room.
    EXPECT_EQ(v->makeDirectory("/d"), -ENOSPC);
    EXPECT_EQ(WriteFile(*v, "/more", "y"), -ENOSPC);  // created, but no room for a byte

    // /more owns no cluster, so removing it must give back nothing. The count of 3 after the
    // second removal comes from /three alone.
    ASSERT_EQ(v->unlink("/more"), 0);
    ASSERT_EQ(v->unlink("/three"), 0);
    EXPECT_EQ(v->space().freeClusters, 3u);
    // Filling the three clusters again shows that they can really be allocated, not just counted.
    // /rest is compared later in full, so handing out one of its clusters by mistake would show.
    ASSERT_EQ(WriteFile(*v, "/again", Pattern(3 * cb, 3)), 0);
    EXPECT_EQ(v->space().freeClusters, 0u);
    ASSERT_EQ(v->close(), 0);
    const ToolRun fsck = Fsck(device.image());
    EXPECT_EQ(fsck.status, 0) << fsck.output;
    auto again = MustOpen(device);
    EXPECT_EQ(ReadFile(*again, "/rest"), big.substr(0, (total - 3) * cb));
    EXPECT_EQ(ReadFile(*again, "/again"), Pattern(3 * cb, 3));
}

// The limit tested is the fixed number of root slots, not data space: 512 slots divided by 3 per
// file gives 170 files, which use 510. The 171st needs 3 slots with 2 left, and must fail without
// using up either of them.
TEST(FatSpace, TheRootFolderFillsWithLongNames) {
    MemoryDevice device(Mkfs(2880, {"-F", "12", "-r", "512"}));
    auto v = MustOpen(device);
    // 20 characters: two long-name entries and the short one.
    int made = 0;
    for (;; ++made) {
        char name[32];
        // The three-digit number keeps every name at 20 characters. A long-name entry holds 13, so
        // a name of more than 26 would need a third one and change the count expected below.
        std::snprintf(name, sizeof name, "/a long file name %03d", made);
        Handle h = 0;
        const int rc = v->create(name, h);
        if (rc != 0) {
            EXPECT_EQ(rc, -ENOSPC);
            break;
        }
        v->release(h);
    }
    EXPECT_EQ(made, 512 / 3);
    // Two slots are left, for two short names.
    EXPECT_EQ(v->makeDirectory("/x"), 0);
    EXPECT_EQ(v->makeDirectory("/y"), 0);
    // /x and /y took the last two slots, so /z fails for want of a slot although there are still
    // free clusters.
    EXPECT_EQ(v->makeDirectory("/z"), -ENOSPC);
    std::vector<NodeInfo> listed;
    ASSERT_EQ(v->list("/", listed), 0);
    EXPECT_EQ(listed.size(), size_t(made) + 2);
    ASSERT_EQ(v->close(), 0);
    EXPECT_EQ(Fsck(device.image()).status, 0) << Fsck(device.image()).output;
}

// --- Files and folders ---------------------------------------------------------

TEST(FatFiles, WritesReadsTruncatesAndFillsGapsWithZeros) {
    // Clusters are 1024 bytes here, so the write at 3000 into an empty file also has to supply the
    // two whole clusters before it and the start of the third.
    MemoryDevice device(Mkfs(2880, {"-F", "12", "-s", "2"}));
    platform::ports::FakeClock clock(std::chrono::sys_days(std::chrono::year(2024) / 3 / 9) +
                                         std::chrono::hours(13) + std::chrono::seconds(7),
                                     60);
    auto v = MustOpen(device, Options(&clock));
    Handle h = 0;
    ASSERT_EQ(v->create("/f.bin", h), 0);
    // Bytes 0 to 2999 were never written and must read as zeros; the size becomes 3000 + 4.
    EXPECT_EQ(v->write(h, 3000, "tail", 4), 4);
    std::string expected = std::string(3000, '\0') + "tail";
    NodeInfo info;
    ASSERT_EQ(v->stat(h, info), 0);
    EXPECT_EQ(info.size, 3004u);
    // Cutting to 10 and growing to 2000 has to give zeros from 10 on. The bytes "tail" were at
    // 3000, beyond the new size, so the expected content is zeros throughout until "ab" is put at
    // 5.
    ASSERT_EQ(v->truncate(h, 10), 0);
    ASSERT_EQ(v->truncate(h, 2000), 0);
    expected = std::string(2000, '\0');
    EXPECT_EQ(v->write(h, 5, "ab", 2), 2);
    expected.replace(5, 2, "ab");
    v->release(h);
    EXPECT_EQ(ReadFile(*v, "/f.bin"), expected);
    ASSERT_EQ(v->stat("/f.bin", info), 0);
    // FAT stores the modification time in steps of two seconds, so 13:00:07 is kept as 13:00:06.
    // The creation time has an extra field for hundredths and keeps the odd second.
    EXPECT_EQ(info.modified, clock.now() - std::chrono::seconds(1));  // two-second steps
    EXPECT_EQ(info.created, clock.now());                             // hundredths
    EXPECT_EQ(info.attributes & kAttrArchive, kAttrArchive);

    // A file cannot grow beyond 4 GiB - 1 bytes.
    ASSERT_EQ(v->open("/f.bin", true, h), 0);
    // The size field has 32 bits. One byte written at offset kMaxFileSize would make the file one
    // byte longer than the field can express, which is why both a write and a truncate have to
    // answer -EFBIG.
    EXPECT_EQ(v->write(h, kMaxFileSize, "x", 1), -EFBIG);
    EXPECT_EQ(v->truncate(h, kMaxFileSize + 1), -EFBIG);
    v->release(h);

    // The read-only attribute.
    ASSERT_EQ(v->setReadOnly("/f.bin", true), 0);
    // The attribute is enforced when a file is opened for writing. Clearing it has to make the
    // same open succeed again, so the refusal must not leave anything behind.
    EXPECT_EQ(v->open("/f.bin", true, h), -EACCES);
    ASSERT_EQ(v->stat("/f.bin", info), 0);
    EXPECT_EQ(info.attributes & kAttrReadOnly, kAttrReadOnly);
    ASSERT_EQ(v->setReadOnly("/f.bin", false), 0);
    EXPECT_EQ(v->open("/f.bin", true, h), 0);
    v->release(h);
}

TEST(FatFiles, SetTimesKeepsWhatFatHoldsAndSurvivesAnOpenHandle) {
    using namespace std::chrono;
    MemoryDevice device(Mkfs(2880, {"-F", "12"}));
    platform::ports::FakeClock clock(sys_days(year(2024) / 3 / 9) + hours(13), 0);
    auto v = MustOpen(device, Options(&clock));
    Handle h = 0;
    // The handle stays open across setTimes on purpose. A driver that kept its own copy of the
    // entry for the handle would write the creation times back at release and lose the ones just
    // set.
    ASSERT_EQ(v->create("/f.bin", h), 0);
    // The odd second and the 30 hours are chosen for rounding. 04:05:07 is kept as 04:05:06, and 3
    // February 04:05 plus 30 hours is 4 February 10:05, of which FAT keeps only the date for the
    // access time.
    const system_clock::time_point when = sys_days(year(2001) / 2 / 3) + hours(4) + minutes(5) +
                                          seconds(7);
    ASSERT_EQ(v->setTimes("/f.bin", when, when + hours(30)), 0);
    v->release(h);  // the open handle's entry carries the new times
    NodeInfo info;
    ASSERT_EQ(v->stat("/f.bin", info), 0);
    EXPECT_EQ(info.modified, when - seconds(1));
    EXPECT_EQ(info.accessed, sys_days(year(2001) / 2 / 4));
    // Only what is given changes.
    ASSERT_EQ(v->setTimes("/f.bin", std::nullopt, sys_days(year(2010) / 1 / 1)), 0);
    ASSERT_EQ(v->stat("/f.bin", info), 0);
    EXPECT_EQ(info.modified, when - seconds(1));
    EXPECT_EQ(info.accessed, sys_days(year(2010) / 1 / 1));
    // The root folder has no entry of its own that could hold times, yet the call is accepted,
    // unlike the one for a path that does not exist.
    EXPECT_EQ(v->setTimes("/", when, when), 0);
    EXPECT_EQ(v->setTimes("/none", when, when), -ENOENT);
}

TEST(FatFolders, NamesCaseAndLookupRules) {
    MemoryDevice device(Mkfs(2880, {"-F", "12"}));
    auto v = MustOpen(device);
    // Two rules meet here. Creating a name collides with an existing one regardless of case, while
    // a plain lookup needs the exact spelling; Match::IgnoreCase relaxes the lookup and returns
    // the name as it is stored.
    ASSERT_EQ(WriteFile(*v, "/Mixed Case.txt", "1"), 0);
    EXPECT_EQ(WriteFile(*v, "/MIXED CASE.TXT", "2"), -EEXIST);
    EXPECT_EQ(v->makeDirectory("/mixed case.txt"), -EEXIST);
    NodeInfo info;
    EXPECT_EQ(v->stat("/mixed case.txt", info), -ENOENT);
    ASSERT_EQ(v->stat("/mixed case.txt", info, Match::IgnoreCase), 0);
    EXPECT_EQ(info.name, "Mixed Case.txt");
    // A rename may change the case of its own entry only.
    ASSERT_EQ(v->rename("/Mixed Case.txt", "/MIXED case.txt"), 0);
    EXPECT_EQ(v->stat("/MIXED case.txt", info), 0);
    EXPECT_EQ(v->stat("/Mixed Case.txt", info), -ENOENT);

    // The set covers a forbidden character, a trailing dot, a dot-dot component, a colon and a
    // control character. They are refused as -EINVAL, before the question whether the parent
    // exists: /x is not there, yet /x/.. is not -ENOENT.
    for (const char* bad : {"/a*b", "/trailing.", "/x/..", "/con:x", "/tab\t"})
        EXPECT_EQ(v->makeDirectory(bad), -EINVAL) << bad;
    EXPECT_EQ(v->makeDirectory("/"), -EEXIST);
    EXPECT_EQ(v->makeDirectory("/missing/x"), -ENOENT);
    // The parent exists but is a file, so the answer differs from the missing parent above.
    EXPECT_EQ(v->makeDirectory("/MIXED case.txt/x"), -ENOTDIR);
    EXPECT_EQ(v->removeDirectory("/MIXED case.txt"), -ENOTDIR);
    EXPECT_EQ(v->unlink("/"), -EISDIR);
    Handle h = 0;
    EXPECT_EQ(v->open("/", false, h), -EISDIR);
    // No handle with this number was handed out, and the null buffer is not touched because the
    // length is 0.
    EXPECT_EQ(v->read(12345, 0, nullptr, 0), -EBADF);
}

TEST(FatFolders, RenameRules) {
    MemoryDevice device(Mkfs(2880, {"-F", "12"}));
    auto v = MustOpen(device);
    ASSERT_EQ(v->makeDirectory("/a"), 0);
    ASSERT_EQ(v->makeDirectory("/a/b"), 0);
    ASSERT_EQ(v->makeDirectory("/empty"), 0);
    ASSERT_EQ(WriteFile(*v, "/a/b/f", "file"), 0);
    ASSERT_EQ(WriteFile(*v, "/g", "other"), 0);
    // Moving a folder below itself would cut the whole subtree off from the root, leaving a loop
    // that no path reaches. /a/x is refused too, although nothing of that name exists yet.
    EXPECT_EQ(v->rename("/a", "/a/b/c"), -EINVAL);  // into its own subtree
    EXPECT_EQ(v->rename("/a", "/a/x"), -EINVAL);
    // The last argument set to false forbids replacing, so an existing target is an error even for
    // file over file; the same kind of rename is allowed further down with the default.
    EXPECT_EQ(v->rename("/g", "/a/b/f", false), -EEXIST);
    // What may replace what: a folder cannot replace a file, a file cannot replace a folder, and a
    // folder can replace another only if that one is empty. /a still holds b, so it cannot be
    // replaced.
    EXPECT_EQ(v->rename("/a", "/g"), -ENOTDIR);
    EXPECT_EQ(v->rename("/g", "/empty"), -EISDIR);
    EXPECT_EQ(v->rename("/empty", "/a"), -ENOTEMPTY);
    EXPECT_EQ(v->rename("/missing", "/x"), -ENOENT);
    EXPECT_EQ(v->rename("/g", "/G"), 0);  // case only
    EXPECT_EQ(v->rename("/G", "/a/b/f"), 0);  // over a file
    EXPECT_EQ(ReadFile(*v, "/a/b/f"), "other");
    // The empty target disappears and /a/b takes its name together with its content. The root then
    // holds a and empty, and after the next rename only a, which is what the listing at the end
    // counts.
    EXPECT_EQ(v->rename("/a/b", "/empty"), 0);  // a folder over an empty folder
    EXPECT_EQ(ReadFile(*v, "/empty/f"), "other");
    // The moved folder's ".." names its new parent.
    ASSERT_EQ(v->rename("/empty", "/a/moved"), 0);
    ASSERT_EQ(v->close(), 0);
    // A wrong ".." would not show up in path lookups, which go from the root downwards. The
    // external checker compares it with the real parent.
    const ToolRun fsck = Fsck(device.image());
    EXPECT_EQ(fsck.status, 0) << fsck.output;
    auto again = MustOpen(device);
    EXPECT_EQ(ReadFile(*again, "/a/moved/f"), "other");
    std::vector<NodeInfo> listed;
    ASSERT_EQ(again->list("/", listed), 0);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, "a");
}

// Clusters must stay allocated until the last handle is gone, otherwise a new file could take them
// while the old one is still being read. The free count is followed step by step to see when they
// are given back.
TEST(FatHandles, RemovedAndReplacedOpenFilesKeepTheirClustersUntilReleased) {
    MemoryDevice device(Mkfs(2880, {"-F", "12"}));
    auto v = MustOpen(device);
    const std::string body = Pattern(5000, 4);
    ASSERT_EQ(WriteFile(*v, "/open", body), 0);
    ASSERT_EQ(WriteFile(*v, "/replacement", "new"), 0);
    // Taken after both files are written, so later differences come only from the new file and
    // from the removed one.
    const uint32_t freeBefore = v->space().freeClusters;
    Handle reader = 0, second = 0;
    ASSERT_EQ(v->open("/open", false, reader), 0);
    ASSERT_EQ(v->open("/open", true, second), 0);
    ASSERT_EQ(v->unlink("/open"), 0);
    NodeInfo info;
    EXPECT_EQ(v->stat("/open", info), -ENOENT);
    ASSERT_EQ(WriteFile(*v, "/open", "a new file of the same name"), 0);
    // The write through one handle has to be visible through the other even though the file no
    // longer has a name, so both must refer to the same open file. The new file of the same name
    // must not receive these bytes.
    EXPECT_EQ(v->write(second, 0, "XY", 2), 2);
    char buffer[6000];
    // The buffer is larger than the file, so the read ends at its 5000 bytes and reports that
    // length.
    ASSERT_EQ(v->read(reader, 0, buffer, sizeof buffer), ssize_t(body.size()));
    EXPECT_EQ(std::string(buffer, 2), "XY");
    EXPECT_EQ(std::string(buffer + 2, body.size() - 2), body.substr(2));
    EXPECT_EQ(v->space().freeClusters, freeBefore - 1);  // the new file's cluster
    // Releasing the first handle must free nothing, because the second still refers to the file.
    // The second release frees 10 clusters: 5000 bytes at 512 per cluster need 9.8, rounded up.
    v->release(reader);
    EXPECT_EQ(v->space().freeClusters, freeBefore - 1);
    v->release(second);
    EXPECT_EQ(v->space().freeClusters, freeBefore - 1 + 10);

    // Replaced by a rename: the same.
    Handle h = 0;
    ASSERT_EQ(v->open("/replacement", false, h), 0);
    // The replaced file loses its entry just as in a removal, but the handle has to go on reading
    // its three bytes and not those of the file that took its name.
    ASSERT_EQ(v->rename("/open", "/replacement"), 0);
    ASSERT_EQ(v->read(h, 0, buffer, sizeof buffer), 3);
    EXPECT_EQ(std::string(buffer, 3), "new");
    v->release(h);
    EXPECT_EQ(ReadFile(*v, "/replacement"), "a new file of the same name");

    // A handle follows its file through a rename into another folder.
    ASSERT_EQ(v->makeDirectory("/sub"), 0);
    ASSERT_EQ(v->open("/replacement", true, h), 0);
    // The entry moves to another folder and gets a different number of slots, so the handle must
    // learn the new place. If it kept the old one, the update at release would write into a slot
    // of the root folder that is no longer its own.
    ASSERT_EQ(v->rename("/replacement", "/sub/Moved Name With Blanks"), 0);
    // Overwrites "a new" with five bytes and leaves the rest, hence the expected "MOVED file of
    // the same name".
    ASSERT_EQ(v->write(h, 0, "MOVED", 5), 5);
    ASSERT_EQ(v->stat(h, info), 0);
    EXPECT_EQ(info.name, "Moved Name With Blanks");
    v->release(h);
    EXPECT_EQ(ReadFile(*v, "/sub/Moved Name With Blanks"), "MOVED file of the same name");
    ASSERT_EQ(v->close(), 0);
    EXPECT_EQ(Fsck(device.image()).status, 0) << Fsck(device.image()).output;
}

// --- Label -----------------------------------------------------------------------

TEST(FatLabel, TheRootEntryIsTheLabel) {
    // mkfs.fat writes "NO NAME" into the boot sector and no root entry.
    MemoryDevice device(Mkfs(2880, {"-F", "12"}));
    // The empty label shows that the "NO NAME" of the boot sector is not taken for one.
    auto v = MustOpen(device);
    EXPECT_EQ(v->label(), "");
    // Long-name entries (whose attribute carries the label bit) come first.
    ASSERT_EQ(WriteFile(*v, "/a long name ahead of the label", "x"), 0);
    // The label is stored in upper case, and the volume answers with the stored form.
    ASSERT_EQ(v->setLabel("my Disk"), 0);
    EXPECT_EQ(v->label(), "MY DISK");
    // A dot, 12 characters where 11 fit, a forbidden character and a letter outside ASCII. Each
    // refusal must leave the earlier label in place, which is checked after the loop.
    for (const char* bad : {"my.files", "twelve chars", "a*b", "ümlaut"})
        EXPECT_EQ(v->setLabel(bad), -EINVAL) << bad;
    EXPECT_EQ(v->label(), "MY DISK");
    ASSERT_EQ(v->close(), 0);
    // The boot sector has its own copy of the label at byte 43, padded with blanks to 11 bytes.
    // Setting the label has to update both places, since other tools may read either.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&device.image()[43]), 11), "MY DISK    ");
    // `tool` needs a value before the block that runs fatlabel. It is declared out here so that
    // its output can still be checked after the temporary folder's object is gone.
    ToolRun tool = Tool({"true"});
    {
        TempDir dir;
        WriteImage(dir / "img", device.image());
        tool = Tool({"fatlabel", (dir / "img").string()});
    }
    EXPECT_EQ(tool.output, "MY DISK\n");
    EXPECT_EQ(Fsck(device.image()).status, 0) << Fsck(device.image()).output;

    auto again = MustOpen(device);
    EXPECT_EQ(again->label(), "MY DISK");
    ASSERT_EQ(again->setLabel(""), 0);
    EXPECT_EQ(again->label(), "");
    ASSERT_EQ(again->close(), 0);
    // Removing the label puts the boot sector back to the text that mkfs.fat writes for a volume
    // without one.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&device.image()[43]), 11), "NO NAME    ");

    // The creation's label entry is read as it stands, with characters a
    // label may not hold.
    FormatRecord record;
    // setLabel refuses "my.files" because of the dot, but reading must not apply that rule or
    // change the case, or labels already on such volumes would vanish.
    record.volumeName = "my.files";
    record.totalSectors = 200;
    FormatComputeLayout(record, 1);
    // Collects the sectors in the order they are emitted, so the vector becomes the complete
    // volume image with sector n at byte n * 512.
    struct Sink : VolumeSectorSink {
        std::vector<uint8_t> image;
        bool writeSector(uint8_t s[512]) override {
            image.insert(image.end(), s, s + 512);
            return true;
        }
    } sink;
    ASSERT_TRUE(EmitFatVolume(record, sink, {}));
    MemoryDevice created(sink.image);
    auto fresh = MustOpen(created);
    EXPECT_EQ(fresh->label(), "my.files");
}

// --- Damage ------------------------------------------------------------------------

// A floppy image (one sector per cluster, FATs of 9 sectors from sector 1,
// the root folder from sector 19, cluster c at sector 31 + c) for damage.
constexpr size_t kFloppyRoot = 19 * 512;
// Cluster 2 is the first, at sector 33, directly after the 14 sectors of the root folder (19 to
// 32). Cluster 5 is at sector 36, byte 18432.
constexpr size_t ClusterOffset(uint32_t c) {
    return (31 + size_t{c}) * 512;
}

// Builds the image the damage tests patch. The cluster numbers beside the calls depend on the
// order of creation and the file sizes, so anything inserted or enlarged here shifts them and the
// patches hit other files. Additions belong at the end.
std::vector<uint8_t> DamageBase() {
    MemoryDevice device(Mkfs(2880, {"-F", "12"}));
    auto v = MustOpen(device);
    EXPECT_EQ(WriteFile(*v, "/victim", Pattern(3 * 512, 1)), 0);  // clusters 2-4
    EXPECT_EQ(v->makeDirectory("/dir"), 0);                        // cluster 5
    EXPECT_EQ(WriteFile(*v, "/dir/inner", "inner"), 0);            // cluster 6
    EXPECT_EQ(WriteFile(*v, "/healthy", Pattern(700, 2)), 0);      // clusters 7-8
    EXPECT_EQ(v->makeDirectory("/dir/sub"), 0);                    // cluster 9
    EXPECT_EQ(v->close(), 0);
    // ClusterOffset and SetFat12Entry have these two values built in. If mkfs chose another
    // layout, the failure would show here and not as a puzzling result in a damage test.
    EXPECT_EQ(device.image()[22], 9);  // sectors per FAT
    EXPECT_EQ(device.image()[13], 1);  // sectors per cluster
    return device.image();
}

// Sets the 12-bit entry of cluster c in both FAT copies, so that the damage is not merely a
// difference between them. The value has to fit in 12 bits, since an even cluster's entry is
// merged without masking and would spill into its neighbour.
void SetFat12Entry(std::vector<uint8_t>& image, uint32_t c, uint32_t value) {
    for (uint32_t copy = 0; copy < 2; ++copy) {
        uint8_t* p = &image[512 + copy * 9 * 512 + c * 3 / 2];
        uint16_t v = static_cast<uint16_t>(p[0] | (p[1] << 8));
        // Half a byte belongs to the neighbouring entry and has to survive. For c = 3 the pair
        // starts at byte 4 of the FAT; its low four bits are the top of cluster 2's entry and are
        // kept, while 4000 (0xFA0) goes into the upper twelve.
        v = (c & 1) ? static_cast<uint16_t>((v & 0xF) | (value << 4))
                    : static_cast<uint16_t>((v & 0xF000) | value);
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
    }
}

// The short entry named `name` (11 bytes) in the 16 slots of the sector at
// `offset`.
uint8_t* ShortEntry(std::vector<uint8_t>& image, size_t offset, const char* name) {
    // Searches a single sector, so an entry that has moved on to the next one is not found. The
    // name is compared in its stored form, padded with blanks and without a dot. The returned
    // pointer leads into the vector and is valid only until that is resized.
    for (size_t slot = 0; slot < 16; ++slot) {
        uint8_t* p = &image[offset + slot * 32];
        if (std::memcmp(p, name, 11) == 0) return p;
    }
    // A missing entry fails the test but not the process: callers write through the result at
    // once, and the 32 static bytes take that write instead of a null pointer.
    ADD_FAILURE() << "no entry " << name;
    static uint8_t none[32];
    return none;
}

// Damage has to stay local. The broken path answers -EIO, while a healthy file can still be read
// and a new one written, and the new one must survive a reopen, which shows that its clusters were
// not mixed up with the damaged chain.
TEST(FatDamage, DamagedFilesAndFoldersGiveEioAndNothingElseBreaks) {
    const std::vector<uint8_t> clean = DamageBase();
    auto setEntry = SetFat12Entry;
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* broken;
    };
    // /victim has the chain 2, 3, 4 and a size of 1536 bytes; /dir is cluster 5. Ending the chain
    // at 3 leaves 1024 bytes for that size. Cluster 4000 is outside, since 2880 - 33 sectors give
    // 2847 clusters and the highest number is 2848. 0xFF7 is the mark of a bad cluster.
    const Case cases[] = {
        {"chain loops", [&](auto& i) { setEntry(i, 4, 2); }, "/victim"},
        {"chain leaves the volume", [&](auto& i) { setEntry(i, 3, 4000); }, "/victim"},
        {"chain hits a free cluster", [&](auto& i) { setEntry(i, 3, 0); }, "/victim"},
        {"bad-cluster mark in the chain", [&](auto& i) { setEntry(i, 3, 0xFF7); }, "/victim"},
        {"size beyond its chain", [&](auto& i) { setEntry(i, 3, 0xFFF); }, "/victim"},
        {"folder loops", [&](auto& i) { setEntry(i, 5, 5); }, "/dir"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image = clean;
        c.damage(image);
        MemoryDevice device(image);
        auto v = MustOpen(device);
        NodeInfo info;
        std::vector<NodeInfo> listed;
        int error = 0;
        if (std::string(c.broken) == "/dir") {
            // With its own chain damaged, a folder cannot be listed, searched or extended. Lookup
            // has to say -EIO rather than -ENOENT, because the name may lie in the part that
            // cannot be followed.
            EXPECT_EQ(v->list("/dir", listed), -EIO) << c.what;
            EXPECT_EQ(v->stat("/dir/inner", info), -EIO) << c.what;
            EXPECT_EQ(WriteFile(*v, "/dir/new", "x"), -EIO) << c.what;
        } else {
            // Only the error counts here; whatever bytes were read before the damage was met are
            // ignored. Opening for writing and cutting are refused as well, since both could go on
            // to change a chain that cannot be trusted to belong to the file.
            ReadFile(*v, c.broken, &error);
            EXPECT_EQ(error, -EIO) << c.what;
            Handle h = 0;
            EXPECT_EQ(v->open(c.broken, true, h), -EIO) << c.what;
            EXPECT_EQ(v->truncate(c.broken, 1), -EIO) << c.what;
        }
        EXPECT_EQ(ReadFile(*v, "/healthy"), Pattern(700, 2)) << c.what;
        EXPECT_EQ(WriteFile(*v, "/added", Pattern(2000, 3)), 0) << c.what;
        EXPECT_FALSE(v->check().problems.empty()) << c.what;
        ASSERT_EQ(v->close(), 0);
        auto again = MustOpen(device);
        EXPECT_EQ(ReadFile(*again, "/added"), Pattern(2000, 3)) << c.what;
        again->close();
    }
}

// The callback keeps a reference to the vector, which must therefore outlive the volume. The
// callers declare it before the volume, so it is destroyed after it.
VolumeOptions Logging(std::vector<std::string>& notices) {
    VolumeOptions o;
    o.log = [&notices](const std::string& line) { notices.push_back(line); };
    return o;
}

// Once two files share a chain, freeing it for one would give away the other's data, and writing
// through one would change both. So every operation that frees or changes these clusters must be
// refused, while reading stays possible.
TEST(FatDamage, ACrossLinkedChainIsNeitherFreedNorWritten) {
    std::vector<uint8_t> image = DamageBase();
    // /healthy was given /victim's chain.
    PutLe16(ShortEntry(image, kFloppyRoot, "HEALTHY    ") + 26, 2);
    MemoryDevice device(image);
    std::vector<std::string> notices;
    auto v = MustOpen(device, Logging(notices));
    EXPECT_EQ(v->unlink("/healthy"), -EIO);
    EXPECT_EQ(v->unlink("/victim"), -EIO);
    EXPECT_EQ(v->truncate("/healthy", 0), -EIO);
    EXPECT_EQ(v->truncate("/victim", 5000), -EIO);
    Handle h = 0;
    // The open itself succeeds, so the refusal has to come at the write: at 0 inside the existing
    // data as well as at 700, which would append.
    ASSERT_EQ(v->open("/healthy", true, h), 0);
    EXPECT_EQ(v->write(h, 0, "x", 1), -EIO);
    EXPECT_EQ(v->write(h, 700, "x", 1), -EIO);
    v->release(h);
    ASSERT_EQ(WriteFile(*v, "/other", "other"), 0);
    // Replacing /victim would free its chain, so this must fail like the removal. /other has to
    // keep its name, which the later rename to /renamed relies on.
    EXPECT_EQ(v->rename("/other", "/victim"), -EIO);
    ASSERT_FALSE(notices.empty());
    EXPECT_NE(notices.back().find("shares clusters"), std::string::npos) << notices.back();
    // The rest of the volume is served as before.
    EXPECT_EQ(v->unlink("/dir/inner"), 0);
    EXPECT_EQ(v->rename("/other", "/renamed"), 0);
    ASSERT_EQ(v->close(), 0);
    // Bit 0 of byte 37 in the boot sector is the dirty flag. The volume was clean when it was
    // opened, so it is the shared chain found in between that has to keep the flag set through a
    // regular close.
    EXPECT_EQ(device.image()[37] & 1, 1) << "left marked for a check";
    auto again = MustOpen(device);
    EXPECT_EQ(ReadFile(*again, "/victim"), Pattern(3 * 512, 1));
    // The entry of /healthy still says 700 bytes but now starts at cluster 2, so it shows the
    // first 700 bytes of /victim.
    EXPECT_EQ(ReadFile(*again, "/healthy"), Pattern(3 * 512, 1).substr(0, 700));
    EXPECT_EQ(ReadFile(*again, "/renamed"), "other");
}

// Two entries on one chain count as a stopped move only if their sizes agree and the volume was
// left dirty. In the other two cases nothing tells which file the clusters belong to, so both
// names stay and neither can be removed.
TEST(FatDamage, TwoNamesAStoppedMoveLeftOnOneFileBecomeOneAtTheNextWritableOpen) {
    // /victim's entry copied into /dir as MOVED (what a stop between the
    // two writes of a move leaves), with or without the dirty flag.
    const struct {
        const char* what;
        uint32_t movedSize;
        bool dirty;
        bool settled;
    } cases[] = {
        {"a stopped move", 3 * 512, true, true},
        {"a cross-link of another size", 700, true, false},
        {"a volume closed cleanly", 3 * 512, false, false},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> image = DamageBase();
        uint8_t* moved = &image[ClusterOffset(5) + 4 * 32];  // after ., .., INNER and SUB
        ASSERT_EQ(moved[0], 0) << c.what;
        // Copying all 32 bytes gives the new entry the same first cluster and size as /victim.
        // Then only the 11 name bytes and the size at offset 28 are replaced, so the case alone
        // decides whether the sizes agree.
        std::memcpy(moved, ShortEntry(image, kFloppyRoot, "VICTIM     "), 32);
        std::memcpy(moved, "MOVED      ", 11);  // shown as "moved": the case flags are victim's
        PutLe32(moved + 28, c.movedSize);
        if (c.dirty) image[37] |= 1;
        MemoryDevice device(image);
        std::vector<std::string> notices;
        auto v = MustOpen(device, Logging(notices));
        NodeInfo info;
        const bool atVictim = v->stat("/victim", info) == 0;
        const bool atMoved = v->stat("/dir/moved", info) == 0;
        if (!c.settled) {
            EXPECT_TRUE(atVictim && atMoved) << c.what;
            EXPECT_EQ(v->unlink("/dir/moved"), -EIO) << c.what;
            EXPECT_EQ(v->unlink("/victim"), -EIO) << c.what;
            continue;
        }
        // Exactly one name has to remain. Which one is left open, and the rest of the loop works
        // with whichever was found.
        ASSERT_NE(atVictim, atMoved) << c.what;
        const std::string name = atVictim ? "/victim" : "/dir/moved";
        EXPECT_EQ(ReadFile(*v, name), Pattern(3 * 512, 1)) << c.what;
        ASSERT_FALSE(notices.empty());
        EXPECT_NE(notices.back().find("interrupted move"), std::string::npos) << notices.back();
        EXPECT_TRUE(v->check().problems.empty()) << c.what;
        // The checker sees the image while the volume is still open, so the choice of one name
        // must already be on the device and not wait for the close.
        const ToolRun settled = Fsck(device.image());
        EXPECT_TRUE(SeriousFindings(settled.output, true).empty()) << settled.output;
        // With a single name left, the file must be removable again, which shows that its clusters
        // no longer count as shared.
        EXPECT_EQ(v->unlink(name), 0) << c.what;
        ASSERT_EQ(v->close(), 0);
        const ToolRun removed = Fsck(device.image());
        EXPECT_TRUE(SeriousFindings(removed.output, true).empty()) << removed.output;
        auto again = MustOpen(device);
        EXPECT_EQ(again->stat(name, info), -ENOENT);
        EXPECT_EQ(ReadFile(*again, "/healthy"), Pattern(700, 2));
    }
}

// With /dir/sub starting at cluster 5 like /dir, every descent would find the same entries again
// and paths could grow without end. The parent can still be listed, since reading the entry does
// no harm; stepping into the folder must fail.
TEST(FatDamage, AFolderThatStartsWhereAnAncestorStartsGivesEio) {
    std::vector<uint8_t> image = DamageBase();
    // /dir/sub points at /dir.
    PutLe16(ShortEntry(image, ClusterOffset(5), "SUB        ") + 26, 5);
    MemoryDevice device(image);
    auto v = MustOpen(device);
    std::vector<NodeInfo> listed;
    ASSERT_EQ(v->list("/dir", listed), 0);
    // inner and sub are counted; the "." and ".." entries are not part of a listing.
    EXPECT_EQ(listed.size(), 2u);
    NodeInfo info;
    EXPECT_EQ(v->stat("/dir/sub", info), -EIO);
    EXPECT_EQ(v->list("/dir/sub", listed), -EIO);
    EXPECT_EQ(v->stat("/dir/sub/sub/inner", info), -EIO);
    EXPECT_EQ(WriteFile(*v, "/dir/sub/new", "x"), -EIO);
    EXPECT_EQ(v->makeDirectory("/dir/sub/new"), -EIO);
    EXPECT_EQ(ReadFile(*v, "/dir/inner"), "inner");
    EXPECT_EQ(ReadFile(*v, "/healthy"), Pattern(700, 2));
}

TEST(FatDamage, NamesNoPathCanHoldAreLeftOutAndTheRestIsListed) {
    // The names are made with valid characters first, because the driver would refuse the bad
    // ones, and altered in the raw image afterwards. The body of each file is its own path, which
    // lets the loop below tell files apart. The two "ok" names contain neither of the replaced
    // characters.
    std::vector<uint8_t> image = [] {
        MemoryDevice device(Mkfs(2880, {"-F", "12"}));
        auto v = MustOpen(device);
        for (const char* name :
             {"/..-..-etc-passwd", "/XY.TXT", "/surrogate name.txt", "/ok.txt", "/ok other name.txt"})
            EXPECT_EQ(WriteFile(*v, name, name), 0);
        EXPECT_EQ(v->close(), 0);
        return device.image();
    }();
    // In the long names, "-" becomes "/" and "g" an unpaired surrogate; the
    // short name XY.TXT becomes X/Y.TXT.
    static constexpr int kUnits[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    // One sector is enough: three long names with 3 slots each and two short ones make 11 of 16.
    // Changing long-name units does not disturb the checksum, which covers only the 11 bytes of
    // the short name.
    for (size_t slot = 0; slot < 16; ++slot) {
        uint8_t* p = &image[kFloppyRoot + slot * 32];
        if (p[11] != kAttrLongName) continue;
        for (int at : kUnits) {
            if (GetLe16(p + at) == u'-') PutLe16(p + at, u'/');
            if (GetLe16(p + at) == u'g') PutLe16(p + at, 0xD800);
        }
    }
    // Index 1 is the Y, so the stored name reads X/.TXT. This file has no long-name entries whose
    // checksum the change could break.
    ShortEntry(image, kFloppyRoot, "XY      TXT")[1] = '/';
    MemoryDevice device(image);
    std::vector<std::string> notices;
    auto v = MustOpen(device, Logging(notices));
    // The second round must give the same list and add nothing to the log, which the count after
    // the loop confirms.
    for (int round = 0; round < 2; ++round) {
        std::vector<NodeInfo> listed;
        ASSERT_EQ(v->list("/", listed), 0);
        std::set<std::string> names;
        for (const NodeInfo& n : listed) names.insert(n.name);
        EXPECT_EQ(names, (std::set<std::string>{"ok.txt", "ok other name.txt"}));
        // What is listed opens.
        for (const std::string& name : names) EXPECT_EQ(ReadFile(*v, "/" + name), "/" + name);
    }
    EXPECT_EQ(notices.size(), 1u) << "logged once";
}

// --- Old layouts ------------------------------------------------------------------

// A boot sector from the plain creation formulas, without the later mends.
std::vector<uint8_t> PlainBootSector(uint32_t n, uint32_t spc, uint32_t fatSectors, int type) {
    // The layout is computed first because the caller's cluster size, FAT length and type replace
    // what it yields. Only one of the two total fields is filled: 375 goes into the 16-bit one,
    // 4194303 into the 32-bit one.
    FormatRecord r;
    r.totalSectors = n;
    FormatComputeLayout(r, 1);
    r.sectorsPerCluster = spc;
    r.sectorsPerFat = fatSectors;
    r.fatType = static_cast<uint32_t>(type);
    r.totalSectors16 = n < 65536 ? n : 0;
    r.totalSectors32 = n < 65536 ? 0 : n;
    std::vector<uint8_t> boot(512);
    BuildBootSector(r, boot.data());
    return boot;
}

// Writes the two reserved entries at the start of each FAT copy: three bytes for FAT12 (2 * 12
// bits) and four for FAT16. The rest of the sector is zero, so all real clusters in it are free.
void PrepareFat(SectorDevice& device, uint32_t fatSectors, int type) {
    for (uint32_t copy = 0; copy < 2; ++copy) {
        uint8_t s[512] = {0xF8, 0xFF, 0xFF, 0};
        if (type == 16) s[3] = 0xFF;
        device.write(1 + copy * fatSectors, 1, s);
    }
}

TEST(FatOldLayouts, AreServedWithoutAllocatingBeyondTheCap) {
    struct Case {
        const char* what;
        uint32_t n, spc, fat;
        int type;
        uint32_t clusters;     // as readers derive them
        uint32_t allocatable;  // what the library hands out
    };
    // The data area starts at 1 + 2 * fat + 32. For N 375 that is sector 35, leaving 340 clusters,
    // but one FAT sector holds 341 whole entries, two of them reserved, so 339 can be used. In the
    // 2 GB case the numbers would run to 65528, and 0xFFF7 and 0xFFF8 already mean a bad cluster
    // and the end of a chain; a cap of 65524 stops at 65525.
    const Case cases[] = {
        {"N 375, the FAT one entry short", 375, 1, 1, 12, 340, 339},
        {"4,085 clusters written as FAT12", 4142, 1, 12, 12, 4085, 4084},
        {"2 GB with 65,527 clusters", 4194303, 64, 256, 16, 65527, 65524},
    };
    for (const Case& c : cases) {
        SparseDevice device(c.n);
        const std::vector<uint8_t> boot = PlainBootSector(c.n, c.spc, c.fat, c.type);
        device.write(0, 1, boot.data());
        PrepareFat(device, c.fat, c.type);
        const uint32_t dataStart = 1 + 2 * c.fat + 32;
        // The 2 GB image: only the last clusters are free.
        const uint32_t firstFree = c.clusters > 60000 ? 65520 : 2;
        if (firstFree > 2) {
            std::vector<uint8_t> fat(size_t{c.fat} * 512);
            device.read(1, c.fat, fat.data());
            for (uint32_t cl = 2; cl < firstFree; ++cl) PutLe16(&fat[cl * 2], 0xFFFF);
            device.write(1, c.fat, fat.data());
            device.write(1 + c.fat, c.fat, fat.data());
        }
        auto v = MustOpen(device);
        ASSERT_TRUE(v) << c.what;
        EXPECT_EQ(v->fatBits(), c.type) << c.what;
        EXPECT_EQ(v->clusterCount(), c.clusters) << c.what;
        EXPECT_EQ(v->allocatableClusters(), c.allocatable) << c.what;
        EXPECT_EQ(v->space().freeClusters, c.allocatable + 2 - firstFree) << c.what;
        // Write until full.
        Handle h = 0;
        ASSERT_EQ(v->create("/fill", h), 0);
        const uint32_t cb = c.spc * 512;
        const std::string chunk = Pattern(cb, 9);
        uint64_t offset = 0;
        // Each chunk is exactly one cluster, so a write either places it whole or finds nothing
        // left. The total must match the free count computed above, with no cluster lost to the
        // file's entry, which lies in the root folder.
        for (;;) {
            const ssize_t done = v->write(h, offset, chunk.data(), chunk.size());
            if (done <= 0) {
                EXPECT_EQ(done, -ENOSPC) << c.what;
                break;
            }
            offset += static_cast<uint64_t>(done);
        }
        EXPECT_EQ(offset, uint64_t{c.allocatable + 2 - firstFree} * cb) << c.what;
        v->release(h);
        ASSERT_EQ(v->close(), 0) << c.what;
        // No sector of a cluster beyond the cap was written, and no FAT
        // entry beyond it changed.
        const uint32_t firstBeyond = dataStart + (c.allocatable) * c.spc;
        for (const auto& [sector, bytes] : device.written())
            EXPECT_LT(sector, firstBeyond) << c.what;
        std::vector<uint8_t> fat(size_t{c.fat} * 512);
        device.read(1, c.fat, fat.data());
        for (uint32_t cl = c.allocatable + 2; cl <= c.clusters + 1; ++cl) {
            if (c.type == 16) {
                EXPECT_EQ(GetLe16(&fat[cl * 2]), 0) << c.what << " cluster " << cl;
            } else if (cl * 3 / 2 + 1 < fat.size()) {
                const uint32_t pair = GetLe16(&fat[cl * 3 / 2]);
                EXPECT_EQ((cl & 1) ? pair >> 4 : pair & 0xFFF, 0u) << c.what << " cluster " << cl;
            }
        }
        auto again = MustOpen(device);
        NodeInfo info;
        ASSERT_EQ(again->stat("/fill", info), 0);
        EXPECT_EQ(info.size, offset);
        EXPECT_TRUE(again->check().problems.empty()) << c.what;
    }
}

// --- Crash safety -----------------------------------------------------------------

VolumeOptions ReadOnly() {
    // Used to look at a stopped image as it is. A writable open may already change it, for example
    // by settling a half-done move, and would hide the state the crash tests want to judge.
    VolumeOptions o;
    o.writable = false;
    return o;
}

// Several kinds of change go into one flush, and the image is then judged at the stops ForEachStop
// supplies. Clusters that belong to no file are acceptable; wrong contents, shared chains or
// broken folders are not.
TEST(FatCrash, AStopAtAnyWriteOfAFlushLeavesAtMostLostClusters) {
    const std::vector<uint8_t> base = [] {
        MemoryDevice device(Mkfs(2880, {"-F", "12"}));
        auto v = MustOpen(device);
        EXPECT_EQ(WriteFile(*v, "/doomed", Pattern(4000, 1)), 0);
        EXPECT_EQ(WriteFile(*v, "/shrinks", Pattern(6000, 2)), 0);
        EXPECT_EQ(WriteFile(*v, "/grows", Pattern(700, 3)), 0);
        EXPECT_EQ(WriteFile(*v, "/regrows", Pattern(6000, 12)), 0);
        EXPECT_EQ(v->makeDirectory("/dir"), 0);
        EXPECT_EQ(v->close(), 0);
        return device.image();
    }();
    // The change, flushed at once: remove one file, cut another, extend a
    // third, cut a fourth and let it grow again, and add files with long
    // names in a folder that has to grow.
    RecordingDevice device(base);
    {
        // The inner block ends the volume before the recorded writes are replayed, so nothing more
        // can be added to them.
        auto v = MustOpen(device);
        EXPECT_EQ(v->unlink("/doomed"), 0);
        EXPECT_EQ(v->truncate("/shrinks", 1000), 0);
        Handle h = 0;
        EXPECT_EQ(v->open("/grows", true, h), 0);
        EXPECT_EQ(v->write(h, 700, Pattern(3000, 4).data(), 3000), 3000);
        v->release(h);
        EXPECT_EQ(v->open("/regrows", true, h), 0);
        // Clusters freed by the cut may be taken again by the write that follows at once. The file
        // ends at 512 + 600 = 1112 bytes, which is where the length of the third accepted content
        // below comes from.
        EXPECT_EQ(v->truncate(h, 512), 0);  // one cluster kept
        EXPECT_EQ(v->write(h, 512, Pattern(600, 13).data(), 600), 600);
        v->release(h);
        // Each name has 29 characters and takes 3 long-name entries and a short one. Six files
        // need 24 slots, and with "." and ".." that is 26, more than the 16 of the folder's first
        // cluster, so the folder's own chain has to grow.
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(WriteFile(*v, "/dir/a new file with a long name " + std::to_string(i),
                                Pattern(900, 5 + i)),
                      0);
        ASSERT_EQ(v->flush(), 0);
        ASSERT_EQ(v->close(), 0);
    }
    ASSERT_GT(device.writes(), 6u);
    ForEachStop(base, device, [&](const std::vector<uint8_t>& image, size_t k, bool settled) {
        MemoryDevice stopped(image);
        auto after = MustOpen(stopped, ReadOnly());
        // An ASSERT inside the lambda leaves only this call of it. The value k in the messages
        // tells which stop failed.
        ASSERT_TRUE(after) << "k " << k;
        const CheckReport report = after->check();
        // The two FAT copies are written one after the other, so a stop in between leaves them
        // different. That is the one problem accepted here.
        for (const std::string& p : report.problems)
            if (p.find("FATs differ") == std::string::npos) ADD_FAILURE() << "k " << k << ": " << p;
        if (settled) {
            EXPECT_EQ(report.clustersBeyondSize, 0u) << "k " << k;
        }
        const ToolRun fsck = Fsck(image);
        for (const std::string& line : SeriousFindings(fsck.output, settled))
            ADD_FAILURE() << "k " << k << ": fsck.fat: " << line;
        // What is there reads back whole.
        const std::string grows = ReadFile(*after, "/grows");
        EXPECT_TRUE(grows == Pattern(700, 3) || grows == Pattern(700, 3) + Pattern(3000, 4))
            << "k " << k;
        const std::string regrows = ReadFile(*after, "/regrows");
        EXPECT_TRUE(regrows == Pattern(6000, 12) ||
                    regrows == Pattern(6000, 12).substr(0, 512) + Pattern(600, 13) ||
                    // Between the new size and the new link: the old
                    // clusters up to the new size, stale bytes but its own.
                    regrows == Pattern(6000, 12).substr(0, 1112))
            << "k " << k << ": " << regrows.size() << " bytes";
    });
}

// A file's content as a stop left it: "" with `exists` false when it has no
// entry; a read error fails the test.
std::string Survivor(Volume& v, const std::string& path, bool& exists) {
    // A missing file is a valid answer, and the caller decides whether it may be missing. `exists`
    // is overwritten on each call, so the same variables can be used for several paths.
    int error = 0;
    const std::string bytes = ReadFile(v, path, &error);
    exists = error == 0;
    EXPECT_TRUE(error == 0 || error == -ENOENT) << path << ": " << error;
    return bytes;
}

// Entries change in place on the device, so the order of writes decides whether a file has its old
// name, its new one, both or none at a stop. None must never happen, and both is accepted only for
// the move between folders.
TEST(FatCrash, ARenamedFileKeepsOneOfItsNamesAtEveryWrite) {
    const std::string oldDoc = Pattern(3000, 1), newDoc = Pattern(5000, 3);
    const std::string plain = Pattern(1000, 2), moved = Pattern(2500, 4);
    const std::vector<uint8_t> base = [&] {
        MemoryDevice device(Mkfs(2880, {"-F", "12"}));
        auto v = MustOpen(device);
        EXPECT_EQ(WriteFile(*v, "/doc.txt", oldDoc), 0);
        EXPECT_EQ(WriteFile(*v, "/plain.txt", plain), 0);
        EXPECT_EQ(v->makeDirectory("/dir"), 0);
        EXPECT_EQ(v->close(), 0);
        return device.image();
    }();
    // A safe save (write a temporary file, sync it, rename it over the
    // document), a rename to a long name, and a move to another folder.
    RecordingDevice device(base);
    size_t docSynced = 0, movedSynced = 0;
    {
        auto v = MustOpen(device);
        ASSERT_EQ(WriteFile(*v, "/doc.tmp", newDoc), 0);
        ASSERT_EQ(v->flush(), 0);
        // The write count right after a flush marks the point from which the flushed data is
        // guaranteed. Stops with k at or beyond it are held to the stricter rule in the loop
        // below.
        docSynced = device.writes();
        ASSERT_EQ(v->rename("/doc.tmp", "/doc.txt"), 0);
        ASSERT_EQ(v->rename("/plain.txt", "/renamed plain.txt"), 0);
        ASSERT_EQ(WriteFile(*v, "/a long file name.bin", moved), 0);
        ASSERT_EQ(v->flush(), 0);
        movedSynced = device.writes();
        ASSERT_EQ(v->rename("/a long file name.bin", "/dir/moved long name.bin"), 0);
        ASSERT_EQ(v->close(), 0);
    }
    // Has to match the wording of check() for these two paths, since it is searched for as text.
    const std::string shared =
        "in /a long file name.bin and /dir/moved long name.bin";  // the move's two names
    ForEachStop(base, device, [&](const std::vector<uint8_t>& image, size_t k, bool settled) {
        MemoryDevice stopped(image);
        auto after = MustOpen(stopped, ReadOnly());
        ASSERT_TRUE(after) << "k " << k;
        bool doc = false, tmp = false, a = false, b = false;
        const std::string docBytes = Survivor(*after, "/doc.txt", doc);
        const std::string tmpBytes = Survivor(*after, "/doc.tmp", tmp);
        // The document is never without a name, and once the new version
        // was synced it is never lost.
        EXPECT_TRUE(doc && (docBytes == oldDoc || docBytes == newDoc)) << "k " << k;
        if (k >= docSynced) {
            EXPECT_TRUE(docBytes == newDoc || (tmp && tmpBytes == newDoc)) << "k " << k;
        }
        // /plain.txt was already in the base image, so it must be complete under one of its names
        // at every stop. The moved file exists only from movedSynced on and is checked from there.
        const std::string p1 = Survivor(*after, "/plain.txt", a);
        const std::string p2 = Survivor(*after, "/renamed plain.txt", b);
        EXPECT_TRUE((a && p1 == plain) || (b && p2 == plain)) << "k " << k;
        if (k >= movedSynced) {
            const std::string m1 = Survivor(*after, "/a long file name.bin", a);
            const std::string m2 = Survivor(*after, "/dir/moved long name.bin", b);
            EXPECT_TRUE((a && m1 == moved) || (b && m2 == moved)) << "k " << k;
        }
        // Nothing worse than lost clusters; a move whose two names lie in
        // different sectors has its two names for a moment.
        bool bothNames = false;
        for (const std::string& p : after->check().problems) {
            if (p.find(shared) != std::string::npos)
                bothNames = true;
            else if (p.find("FATs differ") == std::string::npos)
                ADD_FAILURE() << "k " << k << ": " << p;
        }
        const ToolRun fsck = Fsck(image);
        // The external checker describes two names on one chain in its own words, so these
        // messages are allowed only when check() has reported exactly that pair. At all other
        // stops they count as failures.
        std::vector<std::string> expected;
        if (bothNames)
            expected = {"share clusters", "Truncating second to 0 bytes",
                        "cluster chain length is 0 bytes", "Truncating file to 0 bytes"};
        for (const std::string& line : SeriousFindings(fsck.output, settled, expected))
            ADD_FAILURE() << "k " << k << ": fsck.fat: " << line;
        if (!bothNames) return;
        // The next writable open keeps the moved file under one name.
        MemoryDevice reopened(image);
        {
            auto v = MustOpen(reopened);
            const std::string m1 = Survivor(*v, "/a long file name.bin", a);
            const std::string m2 = Survivor(*v, "/dir/moved long name.bin", b);
            // Exactly one of the two names may be left, and it has to carry the whole content,
            // whichever it is.
            EXPECT_NE(a, b) << "k " << k;
            EXPECT_EQ(a ? m1 : m2, moved) << "k " << k;
            ASSERT_EQ(v->close(), 0);
        }
        const ToolRun again = Fsck(reopened.image());
        for (const std::string& line : SeriousFindings(again.output, true))
            ADD_FAILURE() << "k " << k << ": after the next open, fsck.fat: " << line;
    });
}

// Data, FAT and folder entry reach the device in separate writes while a long write is under way.
// At any stop a file may be shorter than in the end, but its size must be covered by its chain and
// its bytes must be its own.
TEST(FatCrash, ASustainedWriteKeepsSizeAndChainTogether) {
    const std::string grown = Pattern(700, 5), appended = Pattern(128 * 1024, 6);
    const std::string big = Pattern(256 * 1024, 7);
    const size_t bigSyncedBytes = 128 * 1024;
    const std::vector<uint8_t> base = [&] {
        MemoryDevice device(Mkfs(2880, {"-F", "12"}));
        auto v = MustOpen(device);
        EXPECT_EQ(WriteFile(*v, "/grows", grown), 0);
        EXPECT_EQ(v->close(), 0);
        return device.image();
    }();
    // Writes in pieces as large as FUSE hands over, through a small cache
    // that flushes on its own in the middle of each; one sync halfway.
    RecordingDevice device(base);
    size_t halfSynced = 0, allSynced = 0;
    {
        VolumeOptions options;
        // 64 sectors are 32 KiB, half of one 64 KiB piece, so every write overflows the cache and
        // forces sectors out before it is finished.
        options.cacheSectors = 64;
        auto v = MustOpen(device, options);
        Handle file = 0, grows = 0;
        ASSERT_EQ(v->create("/big.bin", file), 0);
        ASSERT_EQ(v->open("/grows", true, grows), 0);
        const size_t piece = 64 * 1024;
        for (size_t at = 0; at < big.size(); at += piece) {
            // Reached before the third of the four pieces, when 128 KiB are written. After the
            // flush /grows receives its 128 KiB too, so from then on two open files are growing
            // with unsynced sizes.
            if (at == bigSyncedBytes) {
                ASSERT_EQ(v->flush(), 0);
                halfSynced = device.writes();
                for (size_t g = 0; g < appended.size(); g += piece)
                    ASSERT_EQ(v->write(grows, grown.size() + g, appended.data() + g, piece),
                              ssize_t(piece));
            }
            ASSERT_EQ(v->write(file, at, big.data() + at, piece), ssize_t(piece));
        }
        ASSERT_EQ(v->flush(), 0);
        allSynced = device.writes();
        v->release(file);
        v->release(grows);
        ASSERT_EQ(v->close(), 0);
    }
    size_t settledStops = 0;
    ForEachStop(base, device, [&](const std::vector<uint8_t>& image, size_t k, bool settled) {
        MemoryDevice stopped(image);
        auto after = MustOpen(stopped, ReadOnly());
        ASSERT_TRUE(after) << "k " << k;
        settledStops += settled;
        bool exists = false;
        const std::string b = Survivor(*after, "/big.bin", exists);
        // Whatever is there is the file's own bytes; what was synced stays.
        EXPECT_TRUE(b == big.substr(0, b.size())) << "k " << k;
        const size_t synced = k >= allSynced ? big.size() : k >= halfSynced ? bigSyncedBytes : 0;
        EXPECT_GE(b.size(), synced) << "k " << k;
        const std::string g = Survivor(*after, "/grows", exists);
        // Unlike /big.bin, /grows was in the base image, so it has to exist with at least its
        // first 700 bytes at every stop.
        EXPECT_TRUE(exists) << "k " << k;
        EXPECT_GE(g.size(), grown.size()) << "k " << k;
        EXPECT_TRUE(g == (grown + appended).substr(0, g.size())) << "k " << k;
        const CheckReport report = after->check();
        for (const std::string& p : report.problems)
            if (p.find("FATs differ") == std::string::npos) ADD_FAILURE() << "k " << k << ": " << p;
        if (settled) {
            EXPECT_EQ(report.clustersBeyondSize, 0u) << "k " << k;
        }
        for (const std::string& line : SeriousFindings(Fsck(image).output, settled))
            ADD_FAILURE() << "k " << k << ": fsck.fat: " << line;
    });
    // The cache flushed on its own many times.
    EXPECT_GT(settledStops, 10u);
}

// --- Model ------------------------------------------------------------------------

void RunModel(uint32_t sectors, uint32_t seed) {
    // Adds the seed to every failure message below, which is what is needed to repeat the run.
    SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(sectors) + " sectors");
    std::mt19937 rng(seed);
    MemoryDevice device(Mkfs(sectors, {"-F", "12", "-s", "1"}));
    VolumeOptions options;
    options.cacheSectors = 64;  // evictions and flushes along the way
    auto v = MustOpen(device, options);
    std::map<std::string, std::string> files;
    // The empty string stands for the root, so that dir + "/" + name gives a valid path for the
    // root and for folders alike.
    std::set<std::string> dirs{""};
    const std::vector<std::string> names = {"a", "B", "long name ä", "Mixed.Case", "x.y",
                                            "a very long name that needs several entries"};
    // Needs a non-empty container, since the remainder by a size of 0 is undefined. `dirs` always
    // holds the root; `files` is tested before it is passed. The element is returned as a copy and
    // stays valid when the container changes.
    auto pick = [&](const auto& set) {
        auto it = set.begin();
        std::advance(it, rng() % set.size());
        return *it;
    };
    // Mirrors the driver's rule that names collide regardless of case, for files and folders
    // together. Where the path is taken but is no file of the model, the steps skip it, because it
    // then names a folder.
    auto taken = [&](const std::string& path) {
        std::u16string p16, q16;
        Utf8ToUtf16(path, p16);
        for (const auto& [f, _] : files)
            if (Utf8ToUtf16(f, q16) && EqualIgnoringCase(p16, q16)) return true;
        for (const auto& d : dirs)
            if (Utf8ToUtf16(d, q16) && EqualIgnoringCase(p16, q16)) return true;
        return false;
    };
    bool full = false;
    for (int step = 0; step < 400 && !full; ++step) {
        const std::string dir = pick(dirs);
        const std::string path = dir + "/" + names[rng() % names.size()];
        switch (rng() % 6) {
            case 0: {  // write at an offset
                const size_t offset = rng() % 3000;
                const std::string data = Pattern(rng() % 2500, static_cast<uint32_t>(step));
                if (!files.count(path) && taken(path)) break;
                Handle h = 0;
                if (files.count(path)) {
                    ASSERT_EQ(v->open(path, true, h), 0) << path;
                } else {
                    ASSERT_EQ(v->create(path, h), 0) << path;
                    files[path];
                }
                const ssize_t done = v->write(h, offset, data.data(), data.size());
                v->release(h);
                // A short write also means the volume is full. How much was placed is not
                // modelled, so the file is removed from both sides. The break leaves only the
                // switch; it is `full` that ends the loop.
                if (done == -ENOSPC || (done >= 0 && size_t(done) < data.size())) {
                    full = true;  // the model no longer knows the file's bytes
                    files.erase(path);
                    ASSERT_EQ(v->unlink(path), 0);
                    break;
                }
                ASSERT_EQ(done, ssize_t(data.size())) << path;
                std::string& f = files[path];
                // Besides matching the driver, this keeps replace() from throwing when the offset
                // lies beyond the end of the model's string.
                if (data.empty()) break;  // writing nothing does not extend the file
                // A gap reads as zeros. Writing 100 bytes at 2000 into a file of 500 makes it 2100
                // long, with zeros from 500 to 1999.
                if (f.size() < offset + data.size()) f.resize(offset + data.size(), '\0');
                f.replace(offset, data.size(), data);
                break;
            }
            case 1:  // truncate
                if (files.count(path)) {
                    const size_t size = rng() % 4000;
                    const int rc = v->truncate(path, size);
                    if (rc == -ENOSPC) {  // the file keeps its old size
                        full = true;
                        break;
                    }
                    ASSERT_EQ(rc, 0) << path;
                    files[path].resize(size, '\0');
                }
                break;
            case 2:  // remove
                if (files.count(path)) {
                    ASSERT_EQ(v->unlink(path), 0);
                    files.erase(path);
                }
                break;
            case 3:  // make a folder
                // The length limit keeps folders from nesting ever deeper. Where there is no room
                // for the folder, the model stays as it was, so the failed call must not leave an
                // entry behind.
                if (!taken(path) && dir.size() < 60) {
                    const int rc = v->makeDirectory(path);
                    if (rc == -ENOSPC) {
                        full = true;
                        break;
                    }
                    ASSERT_EQ(rc, 0) << path;
                    dirs.insert(path);
                }
                break;
            case 4: {  // rename a file
                if (files.empty()) break;
                const std::string from = pick(files).first;
                if (from == path) break;
                // A file may be replaced, a folder may not, so only targets that are folders are
                // skipped.
                if (taken(path) && !files.count(path)) break;
                const int rc = v->rename(from, path);
                if (rc == -ENOSPC) {
                    full = true;
                    break;
                }
                ASSERT_EQ(rc, 0) << from << " -> " << path;
                // The body is copied before the erase, which would destroy it. Assigning to
                // files[path] then covers both a new name and a replaced file.
                std::string body = files[from];
                files.erase(from);
                files[path] = body;
                break;
            }
            case 5:  // flush now and then
                ASSERT_EQ(v->flush(), 0);
                break;
        }
    }
    // Compares in both directions: each file of the model must have the right bytes, and each
    // folder must list exactly as many entries as the model has, which catches entries that should
    // be gone.
    auto verify = [&](Volume& vol) {
        for (const auto& [path, body] : files) {
            int error = 0;
            const std::string read = ReadFile(vol, path, &error);
            EXPECT_EQ(error, 0) << path;
            EXPECT_TRUE(read == body) << path << ": " << read.size() << " bytes, " << body.size()
                                      << " expected";
        }
        for (const auto& d : dirs) {
            std::vector<NodeInfo> listed;
            ASSERT_EQ(vol.list(d, listed), 0) << d;
            size_t expected = 0;
            // A direct child starts with the folder's path and a slash and has no further slash
            // after it. For the root d is empty, so the search for another slash begins at
            // position 1; the root itself is left out of the folders counted.
            for (const auto& [path, _] : files)
                if (path.rfind(d + "/", 0) == 0 && path.find('/', d.size() + 1) == std::string::npos)
                    ++expected;
            for (const auto& sub : dirs)
                if (!sub.empty() && sub.rfind(d + "/", 0) == 0 &&
                    sub.find('/', d.size() + 1) == std::string::npos)
                    ++expected;
            EXPECT_EQ(listed.size(), expected) << d;
        }
    };
    // Run once on the open volume, where answers may come from the cache, and once after a reopen,
    // where they must come from the image.
    verify(*v);
    ASSERT_EQ(v->close(), 0);
    auto again = MustOpen(device);
    verify(*again);
    // All operations ended regularly, so the rules are stricter than after a stop: lost clusters
    // and clusters beyond a file's size are not accepted either.
    const CheckReport report = again->check();
    EXPECT_TRUE(report.problems.empty());
    EXPECT_EQ(report.lostClusters, 0u);
    EXPECT_EQ(report.clustersBeyondSize, 0u);
    ASSERT_EQ(again->close(), 0);
    const ToolRun fsck = Fsck(device.image());
    EXPECT_EQ(fsck.status, 0) << fsck.output;
}

TEST(FatModel, RandomOperationsAgreeWithASimpleModel) {
    // FAT_MODEL_SEED repeats a run.
    const char* fixed = std::getenv("FAT_MODEL_SEED");
    const uint32_t seed =
        fixed ? static_cast<uint32_t>(std::stoul(fixed)) : std::random_device{}();
    // With 4000 sectors there is room for long runs of mixed operations; the small size reaches
    // the paths that report a lack of space.
    RunModel(4000, seed);
    RunModel(200, seed);  // runs full
}

// --- Threads ----------------------------------------------------------------------

TEST(FatThreads, CallsFromSeveralThreadsAndAFlusher) {
    // A small cache makes the threads push out each other's sectors, while the extra thread
    // flushes without pause. No ASSERT may stand between starting and joining the threads, since
    // leaving the function would destroy running thread objects and end the process.
    MemoryDevice device(Mkfs(8000, {"-F", "16", "-s", "1"}));
    VolumeOptions options;
    options.cacheSectors = 64;
    auto v = MustOpen(device, options);
    std::atomic<bool> stop{false};
    std::thread flusher([&] {
        while (!stop) v->flush();
    });
    std::vector<std::thread> workers;
    for (int t = 0; t < 3; ++t) {
        // `t` is captured by value because the loop changes it while the thread is starting. The
        // volume is shared by reference and must outlive the joins.
        workers.emplace_back([&, t] {
            const std::string folder = "/t" + std::to_string(t);
            EXPECT_EQ(v->makeDirectory(folder), 0);
            for (int i = 0; i < 20; ++i)
                EXPECT_EQ(WriteFile(*v, folder + "/file " + std::to_string(i),
                                    Pattern(100 * i + 1, t * 100 + i)),
                          0);
        });
    }
    // The workers are joined first so that flushes run until the last of them is done. The volume
    // is closed only when no thread can call it any more.
    for (auto& w : workers) w.join();
    stop = true;
    flusher.join();
    ASSERT_EQ(v->close(), 0);
    auto again = MustOpen(device);
    // Sizes go from 1 to 1901 bytes and each file has its own pattern seed, t * 100 + i with i
    // below 20, so data that ended up in another file would be noticed.
    for (int t = 0; t < 3; ++t)
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(ReadFile(*again, "/t" + std::to_string(t) + "/file " + std::to_string(i)),
                      Pattern(100 * i + 1, t * 100 + i));
    EXPECT_TRUE(again->check().problems.empty());
}

// --- Dirty flag and cache --------------------------------------------------------

TEST(FatVolume, DirtyWhileOpenCleanAfterCloseNoticedAndKeptWhenLeftDirty) {
    MemoryDevice device(Mkfs(2880, {"-F", "12"}));
    std::vector<std::string> notices;
    VolumeOptions options;
    options.log = [&](const std::string& line) { notices.push_back(line); };
    auto v = MustOpen(device, options);
    // The flag must be on the device as soon as the volume is open for writing, before any change.
    // wasDirty() tells how the volume was found, not how it is marked now.
    EXPECT_EQ(device.image()[37] & 1, 1);
    EXPECT_FALSE(v->wasDirty());
    ASSERT_EQ(WriteFile(*v, "/secret", "plain text that must not stay in memory"), 0);
    ASSERT_EQ(v->close(), 0);
    EXPECT_EQ(device.image()[37] & 1, 0);
    // After close() the object still exists but must refuse calls. The temporary NodeInfo lives
    // until the end of the statement.
    EXPECT_EQ(v->stat("/secret", *std::make_unique<NodeInfo>()), -EIO);  // closed
    // Left dirty (no close): served and noticed.
    {
        auto w = MustOpen(device, options);
        ASSERT_EQ(w->flush(), 0);
        // Copying the image while w is still open gives the state that a sudden stop would leave:
        // flushed data with the flag set. From here on the copy and the first device are
        // independent.
        MemoryDevice copy(device.image());
        auto third = MustOpen(copy, options);
        EXPECT_TRUE(third->wasDirty());
        EXPECT_EQ(ReadFile(*third, "/secret"), "plain text that must not stay in memory");
        // Lost clusters may remain: a clean close keeps the flag for a
        // checker.
        ASSERT_EQ(WriteFile(*third, "/more", "more"), 0);
        ASSERT_EQ(third->close(), 0);
        EXPECT_EQ(copy.image()[37] & 1, 1);
        // Opens the copy once more, which also gives the second notice counted at the end. The
        // first came from `third`; the opens of the clean device must stay silent.
        EXPECT_TRUE(MustOpen(copy, options)->wasDirty());
    }
    // w was never closed explicitly, so its destruction at the end of the block has to clear the
    // flag that its open had set.
    EXPECT_EQ(device.image()[37] & 1, 0) << "clean when opened: cleared";
    EXPECT_EQ(notices.size(), 2u);
}

}  // namespace
}  // namespace velmorex::fat
