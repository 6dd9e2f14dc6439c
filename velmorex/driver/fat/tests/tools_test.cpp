// The standard FAT tools, which share no code with this library, judge the
// volumes it writes, and it reads the volumes they write.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <map>
#include <set>

#include "velmorex/driver/fat/tests/fat_test_support.h"
#include "velmorex/engine/container_file.h"

namespace velmorex::fat {
namespace {

using namespace test;
namespace fs = std::filesystem;

// What a volume should hold after a script. Paths start with a slash and have none at the end, the
// root is not in dirs, and the label is in the upper-case form that is stored. Judge and ReadBack
// compare a volume with it, so a script must mirror here each change that lasts.
struct Model {
    std::map<std::string, std::string> files;
    std::set<std::string> dirs;
    std::string label;
};

// A failed write returns before the model changes. The assertion leaves only this helper, so the
// calling script goes on.
void Put(Volume& v, Model& m, const std::string& path, const std::string& bytes) {
    ASSERT_EQ(WriteFile(v, path, bytes), 0) << path;
    m.files[path] = bytes;
}

void Mkdir(Volume& v, Model& m, const std::string& path) {
    ASSERT_EQ(v.makeDirectory(path), 0) << path;
    m.dirs.insert(path);
}

// Files of every size that matters, long and non-ASCII names, names that
// differ only in case, and a label.
void FilesScript(Volume& v, Model& m) {
    // Sizes are set around the cluster size to catch chains that are one cluster off. With
    // 512-byte clusters, 511 and 512 bytes take one cluster, 513 take two, and 7 * 512 + 13 = 3597
    // take eight.
    const size_t cb = v.clusterBytes();
    Put(v, m, "/empty", "");
    Put(v, m, "/one byte", "1");
    Put(v, m, "/less.bin", Pattern(cb - 1, 1));
    Put(v, m, "/exact.bin", Pattern(cb, 2));
    Put(v, m, "/more.bin", Pattern(cb + 1, 3));
    Put(v, m, "/Many Clusters.dat", Pattern(7 * cb + 13, 4));
    Put(v, m, "/Grüße aus Köln.txt", "Grüße");
    Put(v, m, "/日本語のファイル名.txt", Pattern(50, 5));
    Put(v, m, "/lower.txt", "lower");
    Put(v, m, "/UPPER.TXT", "upper");
    Put(v, m, "/Mixed.Txt", "mixed");
    // A long-name entry holds 13 UTF-16 units, so this name of 71 needs six of them besides its
    // short entry.
    Put(v, m, "/a name that is much longer than thirteen characters and has blanks.text",
        "long");
    // Names that differ only in case are the same name on FAT. The refused files are not in the
    // model, so an entry left behind by either attempt would show up in the listing.
    EXPECT_EQ(WriteFile(v, "/MIXED.TXT", "clash"), -EEXIST);
    EXPECT_EQ(WriteFile(v, "/upper.txt", "clash"), -EEXIST);
    ASSERT_EQ(v.setLabel("Script One"), 0);
    m.label = "SCRIPT ONE";
}

// Deep folders, renames of every kind, removal, truncation both ways.
void TreeScript(Volume& v, Model& m) {
    const size_t cb = v.clusterBytes();
    std::string deep;
    // Each pass makes one folder inside the last. The model takes every level, because the
    // recursive listing names each folder on the way down.
    for (int i = 1; i <= 10; ++i) {
        deep += "/level " + std::to_string(i);
        Mkdir(v, m, deep);
    }
    Put(v, m, deep + "/deep file.txt", Pattern(3 * cb, 6));
    Mkdir(v, m, "/r");
    // Written without Put because this path does not last; the model learns only the final one,
    // after both renames.
    ASSERT_EQ(WriteFile(v, "/r/a.txt", "moving"), 0);
    ASSERT_EQ(v.rename("/r/a.txt", "/r/b.txt"), 0);
    ASSERT_EQ(v.rename("/r/b.txt", "/level 1/level 2/moved across folders.txt"), 0);
    m.files["/level 1/level 2/moved across folders.txt"] = "moving";
    ASSERT_EQ(WriteFile(v, "/r/target", "old target"), 0);
    Put(v, m, "/r/src", Pattern(cb + 7, 7));
    ASSERT_EQ(v.rename("/r/src", "/r/target"), 0);
    // The copy must come before the erase: looking up an erased key with [] would insert an empty
    // file.
    m.files["/r/target"] = m.files["/r/src"];
    m.files.erase("/r/src");
    Put(v, m, "/r/keep one", "1");
    Put(v, m, "/r/keep two", "2");
    // The last argument forbids replacing the target. Both files stay in the model, so the refusal
    // must leave both with their contents.
    EXPECT_EQ(v.rename("/r/keep one", "/r/keep two", false), -EEXIST);
    // The file and the folder made here are removed again and never enter the model, so whatever
    // remains of them counts as an error.
    ASSERT_EQ(WriteFile(v, "/r/gone", Pattern(2 * cb, 8)), 0);
    ASSERT_EQ(v.unlink("/r/gone"), 0);
    ASSERT_EQ(v.makeDirectory("/r/empty folder"), 0);
    ASSERT_EQ(v.removeDirectory("/r/empty folder"), 0);
    Put(v, m, "/r/up", Pattern(100, 9));
    // Growing must fill the new part with zeros, as the model does. With 512-byte clusters the
    // file goes from 100 to 1541 bytes, from one cluster to four.
    ASSERT_EQ(v.truncate("/r/up", 3 * cb + 5), 0);
    m.files["/r/up"].resize(3 * cb + 5, '\0');
    Put(v, m, "/r/down", Pattern(5 * cb, 10));
    // Shrinks five clusters to half of one. The other four must be freed, or the chain is longer
    // than the size calls for.
    ASSERT_EQ(v.truncate("/r/down", cb / 2), 0);
    m.files["/r/down"].resize(cb / 2);
    Put(v, m, "/r/Case", "case");
    // Ignoring case, the new name matches the file being renamed. Treating that match as a target
    // to replace would destroy the file itself.
    ASSERT_EQ(v.rename("/r/Case", "/r/CASE"), 0);
    m.files["/r/CASE"] = "case";
    m.files.erase("/r/Case");
    Mkdir(v, m, "/r/folder to move");
    Put(v, m, "/r/folder to move/inside", "inside");
    // A folder's \"..\" entry holds the first cluster of its parent, so a move to another parent
    // must rewrite it. The file inside moves along, and its path changes in the model too.
    ASSERT_EQ(v.rename("/r/folder to move", "/level 1/Moved Folder"), 0);
    m.dirs.erase("/r/folder to move");
    m.dirs.insert("/level 1/Moved Folder");
    m.files.erase("/r/folder to move/inside");
    m.files["/level 1/Moved Folder/inside"] = "inside";
    // The second call meets an existing label and must replace it, not add another.
    ASSERT_EQ(v.setLabel("first"), 0);
    ASSERT_EQ(v.setLabel("tree 2"), 0);
    m.label = "TREE 2";
}

// The tools' view of an image agrees with the model.
void Judge(const fs::path& image, const Model& m, const std::string& what) {
    // The tools open the image by its path and see only what has reached the file, so the volume
    // must be closed before this is called.
    SCOPED_TRACE(what);
    const ToolRun fsck = Tool({"fsck.fat", "-n", image.string()});
    EXPECT_EQ(fsck.status, 0) << fsck.output;
    {
        // Boot sector and FATs only: the images can be large.
        ImageFileDevice device(image, false);
        // The boot sector is read first because it says how much more is needed: the reserved
        // sectors are in bytes 14-15 and the sectors of one FAT in bytes 22-23, low byte first.
        // With 1 reserved sector and 9 a FAT, that is 1 + 2 * 9 = 19. The second read starts at 0
        // again because FatCopiesEqual finds the FATs from the start of the image.
        std::vector<uint8_t> head(kSectorBytes);
        ASSERT_TRUE(device.read(0, 1, head.data()));
        const uint32_t sectors = (head[14] | (head[15] << 8)) + 2 * (head[22] | (head[23] << 8));
        head.resize(size_t{sectors} * kSectorBytes);
        ASSERT_TRUE(device.read(0, sectors, head.data()));
        EXPECT_TRUE(FatCopiesEqual(head));
    }

    // The options ask for subfolders, bare paths and hidden files, which gives one full path on
    // each line.
    const ToolRun listing = Tool({"mdir", "-/", "-b", "-a", "-i", image.string(), "::"});
    EXPECT_EQ(listing.status, 0) << listing.output;
    std::set<std::string> listed;
    size_t start = 0;
    while (start < listing.output.size()) {
        size_t end = listing.output.find('\n', start);
        if (end == std::string::npos) end = listing.output.size();
        if (end > start) listed.insert(listing.output.substr(start, end - start));
        start = end + 1;
    }
    // Built in mdir's notation, where a folder ends in a slash: \"/r\" becomes \"::/r/\".
    // Comparing sets leaves the order in the folders open, and finds extra entries as well as
    // absent ones.
    std::set<std::string> expected;
    for (const auto& d : m.dirs) expected.insert("::" + d + "/");
    for (const auto& [path, _] : m.files) expected.insert("::" + path);
    EXPECT_EQ(listed, expected);

    for (const auto& [path, bytes] : m.files) {
        // The target \"-\" sends the file to standard output, where Tool collects it.
        const ToolRun copy = Tool({"mcopy", "-n", "-i", image.string(), "::" + path, "-"});
        EXPECT_EQ(copy.status, 0) << path;
        EXPECT_TRUE(copy.output == bytes) << path << ": " << copy.output.size() << " bytes, "
                                          << bytes.size() << " expected";
    }
    const ToolRun label = Tool({"fatlabel", image.string()});
    EXPECT_EQ(label.output, (m.label.empty() ? std::string("NO NAME") : m.label) + "\n");
    const ToolRun dir = Tool({"mdir", "-i", image.string(), "::"});
    // mdir prints the whole 11-character label field, so \"TREE 2\" is followed by five blanks
    // before the line ends.
    std::string padded = m.label;
    padded.resize(11, ' ');
    EXPECT_NE(dir.output.find("Volume in drive : is " + padded + "\n"), std::string::npos)
        << dir.output;
}

// The library reads back what it wrote.
void ReadBack(Volume& v, const Model& m) {
    for (const auto& [path, bytes] : m.files) EXPECT_EQ(ReadFile(v, path), bytes) << path;
    for (const auto& d : m.dirs) {
        NodeInfo info;
        // Stops at the first folder that is not found, since info would then hold nothing to test.
        ASSERT_EQ(v.stat(d, info), 0) << d;
        EXPECT_TRUE(info.directory) << d;
    }
    EXPECT_EQ(v.label(), m.label);
    // The scripts replace, shrink and remove files, so clusters that were not given back would
    // turn up in these counts.
    const CheckReport report = v.check();
    EXPECT_TRUE(report.problems.empty());
    EXPECT_EQ(report.lostClusters, 0u);
    EXPECT_EQ(report.clustersBeyondSize, 0u);
}

using Script = std::function<void(Volume&, Model&)>;
const std::pair<const char*, Script> kScripts[] = {{"files", FilesScript}, {"tree", TreeScript}};

// The arguments go to mkfs.fat before the image path. The last two fields repeat what they ask
// for, so that the test can confirm the opened volume has that layout before it runs a script.
struct Layout {
    uint32_t sectors;
    std::vector<std::string> args;
    int bits;
    uint32_t spc;
};

// GoogleTest finds this through the namespace of Layout, and prints the text for a failing
// parameter in place of raw bytes.
void PrintTo(const Layout& l, std::ostream* os) {
    *os << "FAT" << l.bits << ", " << l.spc << " sectors a cluster";
}

class FatToolsOnMkfsImages : public ::testing::TestWithParam<Layout> {};

TEST_P(FatToolsOnMkfsImages, ScriptsLeaveVolumesTheToolsAgreeWith) {
    const Layout& layout = GetParam();
    for (const auto& [name, script] : kScripts) {
        const std::string what = std::string(name) + " on FAT" + std::to_string(layout.bits) +
                                 " with " + std::to_string(layout.spc) + " sectors a cluster";
        TempDir dir("fat-tools");
        const fs::path image = dir / "image";
        WriteImage(image, {});
        // Extending an empty file avoids a buffer of the full size, which for 300000 sectors would
        // be 153,600,000 bytes.
        fs::resize_file(image, uint64_t{layout.sectors} * kSectorBytes);  // sparse
        std::vector<std::string> argv{"mkfs.fat"};
        argv.insert(argv.end(), layout.args.begin(), layout.args.end());
        argv.push_back(image.string());
        ASSERT_EQ(Tool(argv).status, 0) << what;
        Model model;
        {
            // The block ends before the tools run, so that the file is closed by then. The volume
            // uses the device and is declared after it, so it is destroyed first.
            ImageFileDevice device(image, true);
            ASSERT_TRUE(device.isOpen());
            auto v = MustOpen(device);
            ASSERT_TRUE(v);
            ASSERT_EQ(v->fatBits(), layout.bits) << what;
            ASSERT_EQ(v->clusterBytes(), layout.spc * kSectorBytes) << what;
            script(*v, model);
            ASSERT_EQ(v->close(), 0);
        }
        Judge(image, model, what);
        // A new device and a new volume, opened read-only, make sure that the contents come from
        // the file and not from anything the writing volume still held.
        ImageFileDevice device(image, false);
        VolumeOptions options;
        options.writable = false;
        auto v = MustOpen(device, options);
        ReadBack(*v, model);
    }
}

// The FAT width follows from the number of clusters, with FAT16 starting at 4085. The layouts come
// close from both sides: 16000 / 4 is at most 4000 clusters, and 300000 / 64 is about 4687 before
// the FATs and root folder are taken off. The sizes from 70000 up also exceed what the 16-bit
// sector count in the boot sector can hold.
INSTANTIATE_TEST_SUITE_P(
    ClusterSizes, FatToolsOnMkfsImages,
    ::testing::Values(Layout{2880, {"-F", "12", "-s", "1"}, 12, 1},
                      Layout{16000, {"-F", "12", "-s", "4"}, 12, 4},
                      Layout{60000, {"-F", "12", "-s", "64"}, 12, 64},
                      Layout{20000, {"-F", "16", "-s", "1"}, 16, 1},
                      Layout{70000, {"-F", "16", "-s", "2"}, 16, 2},
                      Layout{80000, {"-F", "16", "-s", "8"}, 16, 8},
                      Layout{300000, {"-F", "16", "-s", "64"}, 16, 64}),
    [](const ::testing::TestParamInfo<Layout>& paramInfo) {
        // GoogleTest needs a distinct suffix of letters and digits for each case, such as
        // Fat12Cluster1; no two layouts share both numbers.
        return "Fat" + std::to_string(paramInfo.param.bits) + "Cluster" +
               std::to_string(paramInfo.param.spc);
    });

// Decrypts the whole volume of a container into a plain image.
void Decrypt(const fs::path& container, const std::string& password, const fs::path& image) {
    ContainerVolume volume;
    ASSERT_EQ(volume.open(container, password), ContainerVolume::OpenResult::Ok);
    // Reading starts at container sector 1, the volume's boot sector, so the image begins where
    // the tools expect it. Container sector 0 is not part of the volume and is left out.
    std::vector<uint8_t> plain(size_t{volume.sectorCount()} * kSectorBytes);
    ASSERT_TRUE(volume.readSectors(1, volume.sectorCount(), plain.data()));
    WriteImage(image, plain);
}

struct ContainerCase {
    uint64_t size;
    uint16_t cipher;
    int bits;
};

void PrintTo(const ContainerCase& c, std::ostream* os) {
    *os << c.size << " bytes, cipher " << c.cipher;
}

class FatToolsOnContainers : public ::testing::TestWithParam<ContainerCase> {};

TEST_P(FatToolsOnContainers, ScriptsThroughTheCipher) {
    const ContainerCase& c = GetParam();
    {
        for (const auto& [name, script] : kScripts) {
            const std::string what = std::string(name) + " in a container of " +
                                     std::to_string(c.size) + " bytes";
            TempDir dir("fat-container");
            const fs::path path = dir / "c.vx";
            FormatRecord record;
            // The name given at creation becomes the first label. Both scripts set another, so
            // they also replace a label that the driver did not write.
            record.volumeName = "Named";
            ASSERT_EQ(CreateVolumeFile(path, 0, c.size, kVolumeTypeContainer, "pass word", c.cipher,
                                       0, record, {}),
                      kCreateOk);
            Model model;
            {
                // Container, device and volume each use the one declared before, so this order
                // also gives the right order of destruction. The container is closed at the end of
                // the block, before Decrypt opens the same path.
                ContainerVolume container;
                ASSERT_EQ(container.open(path, "pass word", true), ContainerVolume::OpenResult::Ok);
                ContainerDevice device(container);
                auto v = MustOpen(device);
                ASSERT_TRUE(v);
                EXPECT_EQ(v->fatBits(), c.bits) << what;
                EXPECT_EQ(v->label(), "Named") << what;  // the creation's label entry
                // Creation and driver work out the number of usable clusters separately, and must
                // agree on where the data area ends.
                EXPECT_EQ(v->allocatableClusters(), record.readerClusters()) << what;
                script(*v, model);
                ASSERT_EQ(v->close(), 0);
            }
            // The tools cannot read through the cipher, so they judge a decrypted copy.
            Decrypt(path, "pass word", dir / "plain");
            Judge(dir / "plain", model, what);
            ContainerVolume container;
            ASSERT_EQ(container.open(path, "pass word"), ContainerVolume::OpenResult::Ok);
            ContainerDevice device(container);
            VolumeOptions options;
            options.writable = false;
            auto v = MustOpen(device, options);
            ReadBack(*v, model);
        }
    }
}

// The second size is 4096 + 30 = 4126 sectors. At one sector a cluster, what is left after the
// container's own sector, the boot sector, the FATs and the root folder is still below the 4085
// clusters of FAT16.
INSTANTIATE_TEST_SUITE_P(Sizes, FatToolsOnContainers,
                         ::testing::Values(ContainerCase{1048576, kCipherBlowfish, 12},
                                           // near the FAT12 bound
                                           ContainerCase{2097152 + 30 * 512, kCipherCast, 12},
                                           ContainerCase{4194304, kCipherTripleDes, 16},
                                           // the smallest size with two-sector clusters
                                           ContainerCase{68002 * 512, kCipherBlowfish, 16}),
                         [](const ::testing::TestParamInfo<ContainerCase>& paramInfo) {
                             // The size is rounded down to whole KiB, so 2112512 bytes give
                             // Fat12Of2063KiB. Sizes in the list must differ by enough to keep the
                             // names distinct.
                             return "Fat" + std::to_string(paramInfo.param.bits) + "Of" +
                                    std::to_string(paramInfo.param.size / 1024) + "KiB";
                         });

TEST(FatTools, ImagesTheToolsWroteReadBack) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-F", "12", "-s", "2"}, {"-F", "16", "-s", "4"}}) {
        TempDir dir("fat-mtools");
        const fs::path image = dir / "image";
        // The size is chosen to suit the FAT width: 4000 sectors at two a cluster stay under 2000
        // clusters, while 40000 at four give nearly 10000.
        WriteImage(image, Mkfs(args[1] == "12" ? 4000 : 40000, args));
        const std::string img = image.string();
        const std::map<std::string, std::string> files = {
            {"/Long Name With Blanks.txt", Pattern(3000, 1)},
            {"/Grüße.txt", "grüße"},
            {"/UPPER.TXT", "upper"},
            {"/Folder/Sub/a much longer name than fits.data", Pattern(10000, 2)},
            {"/Folder/plain.c", ""},
        };
        // Folders are made first, parents before children, because mcopy does not create them.
        // Gone exists only to be removed again.
        ASSERT_EQ(Tool({"mmd", "-i", img, "::/Folder", "::/Folder/Sub", "::/Gone"}).status, 0);
        for (const auto& [path, bytes] : files) {
            // One local file is reused for every copy; the name on the volume comes from the
            // target path.
            const fs::path local = dir / "local";
            platform::testing::WriteFile(local, bytes);
            ASSERT_EQ(Tool({"mcopy", "-i", img, local.string(), "::" + path}).status, 0) << path;
        }
        // Deletion on FAT only marks the entries in the folder, so this leaves marked entries that
        // the driver must skip.
        platform::testing::WriteFile(dir / "local", "bye");
        ASSERT_EQ(Tool({"mcopy", "-i", img, (dir / "local").string(), "::/Folder/deleted.txt"})
                      .status,
                  0);
        ASSERT_EQ(Tool({"mdel", "-i", img, "::/Folder/deleted.txt"}).status, 0);
        ASSERT_EQ(Tool({"mrd", "-i", img, "::/Gone"}).status, 0);
        ASSERT_EQ(Tool({"mattrib", "-i", img, "+r", "::/UPPER.TXT"}).status, 0);
        ASSERT_EQ(Tool({"mattrib", "-i", img, "+h", "::/Grüße.txt"}).status, 0);
        ASSERT_EQ(Tool({"mlabel", "-i", img, "::Tool Label"}).status, 0);

        ImageFileDevice device(image, false);
        VolumeOptions options;
        options.writable = false;
        auto v = MustOpen(device, options);
        ASSERT_TRUE(v);
        for (const auto& [path, bytes] : files) {
            EXPECT_EQ(ReadFile(*v, path), bytes) << path;
            NodeInfo info;
            ASSERT_EQ(v->stat(path, info), 0) << path;
            EXPECT_EQ(info.size, bytes.size()) << path;
        }
        std::vector<NodeInfo> root;
        ASSERT_EQ(v->list("/", root), 0);
        std::set<std::string> names;
        for (const NodeInfo& n : root) names.insert(n.name);
        // The label is also stored as an entry in the root folder, so this shows that list leaves
        // it out, along with the removed folder.
        EXPECT_EQ(names, (std::set<std::string>{"Long Name With Blanks.txt", "Grüße.txt",
                                                "UPPER.TXT", "Folder"}));
        std::vector<NodeInfo> folder;
        ASSERT_EQ(v->list("/Folder", folder), 0);
        EXPECT_EQ(folder.size(), 2u);  // Sub and plain.c; the deleted file is gone
        NodeInfo info;
        ASSERT_EQ(v->stat("/UPPER.TXT", info), 0);
        EXPECT_EQ(info.attributes & kAttrReadOnly, kAttrReadOnly);
        ASSERT_EQ(v->stat("/Grüße.txt", info), 0);
        // The mask takes in the read-only bit to show that it is clear here. Other bits, such as
        // the archive bit, are left open.
        EXPECT_EQ(info.attributes & (kAttrHidden | kAttrReadOnly), kAttrHidden);
        EXPECT_EQ(v->label(), "TOOL LABEL");
        const CheckReport report = v->check();
        EXPECT_TRUE(report.problems.empty());
        EXPECT_EQ(report.lostClusters, 0u);
    }
}

}  // namespace
}  // namespace velmorex::fat

namespace velmorex::fat {
namespace {

using namespace test;

// The three devices agree on bounds, and the container's device sector k is
// the container's sector k + 1, through the cipher.
TEST(FatDevices, RunsWithinBoundsOnEveryDevice) {
    TempDir dir("fat-devices");
    const std::filesystem::path path = dir / "c.vx";
    FormatRecord record;
    // A container of 100 sectors holds a volume of 99, because its first sector is its own. The
    // other two devices are made with 99 to match.
    ASSERT_EQ(CreateVolumeFile(path, 0, 100 * 512, kVolumeTypeContainer, "pw", kCipherCast, 1,
                               record, {}),
              kCreateOk);
    ContainerVolume container;
    ASSERT_EQ(container.open(path, "pw", true), ContainerVolume::OpenResult::Ok);
    WriteImage(dir / "image", std::vector<uint8_t>(99 * 512));
    MemoryDevice memory(99);
    ImageFileDevice file(dir / "image", true);
    ContainerDevice sealed(container);
    for (SectorDevice* device : {static_cast<SectorDevice*>(&memory),
                                 static_cast<SectorDevice*>(&file),
                                 static_cast<SectorDevice*>(&sealed)}) {
        ASSERT_EQ(device->sectorCount(), 99u);
        const std::string data = Pattern(3 * 512, 1);
        std::vector<uint8_t> back(3 * 512);
        // Sectors 96 to 98 are the last three, so this run ends exactly at the end of the device.
        // The run from 97 further down would need sector 99 and must be refused.
        EXPECT_TRUE(device->write(96, 3, reinterpret_cast<const uint8_t*>(data.data())));
        EXPECT_TRUE(device->read(96, 3, back.data()));
        EXPECT_EQ(std::string(back.begin(), back.end()), data);
        EXPECT_FALSE(device->write(97, 3, reinterpret_cast<const uint8_t*>(data.data())));
        EXPECT_FALSE(device->read(97, 3, back.data()));
        // In 32 bits, 0xFFFFFFFF + 2 wraps to 1, so a bounds check that adds first and count would
        // let this run through.
        EXPECT_FALSE(device->read(0xFFFFFFFFu, 2, back.data()));
        // An empty run that starts just past the last sector still lies on the device and
        // succeeds.
        EXPECT_TRUE(device->read(99, 0, back.data()));
        EXPECT_TRUE(device->flush());
    }
    uint8_t sector[512];
    // Device sector 96 is container sector 97, so this must give the first 512 bytes of the
    // pattern written through the device.
    ASSERT_TRUE(container.readSector(97, sector));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(sector), 512), Pattern(3 * 512, 1).substr(0, 512));
    // Stored encrypted.
    const std::string raw = platform::testing::ReadFile(path);
    EXPECT_NE(raw.substr(97 * 512, 512), Pattern(3 * 512, 1).substr(0, 512));
}

}  // namespace
}  // namespace velmorex::fat
