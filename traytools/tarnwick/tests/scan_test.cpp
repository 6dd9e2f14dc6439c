/*
 * Checks which files a folder scan finds, in what order and with which times, and how it treats
 * links and folders that cannot be listed. One test feeds ScanFolder from a listing held in
 * memory, where the order is fixed. The other uses a real directory tree and sorts the result
 * before comparing. Both read the ScanList, whose row 0 is an empty entry in front of the files.
 */
#include "traytools/tarnwick/scan.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/testing/testing.h"
#include "traytools/tarnwick/tests/fakes.h"

using namespace traytools::tarnwick;
using traytools::tarnwick::testing::SeamFileSystem;
using traytools::tarnwick::testing::SetModified;
namespace fs = std::filesystem;
using platform::testing::WriteFile;

namespace {

// Names in scan order, relative to the root.
std::vector<std::string> relative(const ScanList& list, const std::string& root) {
    std::vector<std::string> out;
    // Starts at 1 to pass over the empty row 0. The root is cut off by length alone, so it must be
    // given with its closing slash.
    for (size_t i = 1; i < list.size(); ++i) out.push_back(list.paths[i].substr(root.size()));
    return out;
}

// A fake listing that returns names in a fixed order, so that the order
// of the scan can be checked independently of the file system's.
class OrderedFileSystem : public FileSystem {
  public:
    // The closing slash in the keys matters: stat calls a path a folder exactly when the path plus
    // a slash is a key.
    std::map<std::string, std::vector<std::string>> folders;  // "/r/" -> names
    std::optional<std::vector<std::string>> list(const std::string& folder) override {
        auto it = folders.find(folder);
        // No value means that the folder cannot be listed, which differs from an empty listing.
        if (it == folders.end()) return std::nullopt;
        return it->second;
    }
    EntryError stat(const std::string& path, Entry& entry) override {
        entry.kind = folders.count(path + "/") ? Kind::Folder : Kind::File;
        entry.modified = 7;
        return EntryError::None;
    }
    std::optional<dev_t> device(const std::string&) override { return 1; }
};

}  // namespace

TEST(ScanFolderTest, FilesBeforeSubfoldersLastListedSubfolderFirst) {
    OrderedFileSystem fs;
    // The last three names must be missing from the result: a hidden file, a name with a question
    // mark and the parent folder.
    fs.folders["/r/"] = {"a", "s1", "b", "s2", ".hidden", "what?.htm", ".."};
    fs.folders["/r/s1/"] = {"c", "s3"};
    fs.folders["/r/s1/s3/"] = {"d"};
    fs.folders["/r/s2/"] = {"e"};
    ScanList list;
    // The default options start a new list, so this entry has to disappear.
    list.add("stale", 1);
    int yields = 0;
    ScanFolder(fs, list, "/r", {}, [&] { ++yields; });
    ASSERT_EQ(list.paths[0], "");
    EXPECT_EQ(list.times[0], 0);
    // Subfolders wait on a stack. After a and b, s2 is taken first and gives e, then s1 gives c
    // and puts s3 on the stack, which gives d.
    EXPECT_EQ(relative(list, "/r/"),
              (std::vector<std::string>{"a", "b", "s2/e", "s1/c", "s1/s3/d"}));
    EXPECT_EQ(yields, 4);  // once per folder listed

    ScanFolder(fs, list, "/r/", {.noSubfolders = true}, {});
    EXPECT_EQ(relative(list, "/r/"), (std::vector<std::string>{"a", "b"}));

    // Without reset the files are appended.
    ScanFolder(fs, list, "/r/s2/", {.reset = false}, {});
    // Row 0, the a and b of the scan before, and the appended e.
    EXPECT_EQ(list.size(), 4u);
}

TEST(ScanFolderTest, RealTreeTimesSymlinksAndUnlistableFolders) {
    platform::testing::TempDir dir("tarnwick-scan");
    const std::string root = dir.path().string() + "/";
    WriteFile(dir / "a.htm", "a");
    SetModified(dir / "a.htm", 1234567890);
    WriteFile(dir / "sub/b.htm", "b");
    WriteFile(dir / "locked/c.htm", "c");
    fs::create_directory_symlink(dir.path(), dir / "loop");  // a folder link: not followed
    fs::create_symlink(dir / "a.htm", dir / "link.htm");     // a file link: the file
    fs::create_symlink(dir / "gone", dir / "dangling.htm");  // a link to nothing: skipped

    SeamFileSystem seam;
    seam.unlistable.insert(root + "locked/");
    ScanList list;
    std::vector<std::string> unlistable;
    ScanFolder(seam, list, root, {}, {}, &unlistable);
    auto names = relative(list, root);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.htm", "link.htm", "sub/b.htm"}));
    // Picks a.htm and link.htm, leaving out b.htm, whose time was not set. The link must carry the
    // time of the file it points to.
    for (size_t i = 1; i < list.size(); ++i)
        if (list.paths[i].ends_with(".htm") && !list.paths[i].ends_with("b.htm")) {
            EXPECT_EQ(list.times[i], 1234567890) << list.paths[i];
        }
    // The skipped folder is reported, so a caller can tell files it could not see from files that
    // are gone.
    EXPECT_EQ(unlistable, std::vector<std::string>{root + "locked/"});

    EXPECT_TRUE(DirExists(seam, root));
    // A linked folder counts as existing here, although the scan does not enter it.
    EXPECT_TRUE(DirExists(seam, root + "loop/"));
    // Being there is not enough: a folder that cannot be listed counts as missing.
    EXPECT_FALSE(DirExists(seam, root + "locked/"));
    EXPECT_FALSE(DirExists(seam, root + "a.htm"));
    EXPECT_FALSE(DirExists(seam, root + "missing/"));
    EXPECT_FALSE(DirExists(seam, ""));
}
