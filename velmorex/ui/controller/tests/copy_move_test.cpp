// The selection's collection and the copy and move engine on real files,
// with a fake dialog; the other file system is a container mounted by the
// real volume service (or /dev/shm where FUSE cannot be used).
#include "velmorex/ui/controller/copy_move.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include "platform/testing/testing.h"
#include "platform/threads/ui_invoker.h"
#include "velmorex/driver/volumed/testing/volume_service_peer.h"
#include "velmorex/engine/container_file.h"
#include "velmorex/engine/driver_client.h"

namespace velmorex {
namespace {
namespace fs = std::filesystem;
using platform::ports::MessageBoxRequest;
using platform::ports::MsgResult;
using platform::testing::ReadFile;
using platform::testing::TempDir;
using platform::testing::WriteFile;

// Fills a selection entry by hand. The folder flag is taken from the caller and not checked on
// disk, so a link to a folder can be offered as a folder.
ui::ShellItem Item(const fs::path& path, bool folder) {
    auto item = std::make_shared<ui::ShellItemData>();
    item->kind = ui::ItemKind::FileSystem;
    item->path = path;
    item->displayName = path.filename().string();
    item->relativeId = item->displayName;
    item->isFolder = folder;
    return item;
}

// Records every call of the worker; answers from queues.
struct FakeDialog : CopyMoveDialogPort {
    // Must be set before the engine runs: the cancel flag is raised and read through it.
    CopyMoveRun* run = nullptr;
    std::vector<std::string> calls;
    std::deque<int> overwriteAnswers;
    std::deque<MsgResult> boxAnswers;
    // The count of bar updates starts at 1, so -1 matches none of them and the run is not
    // cancelled.
    int cancelAfterFileBars = -1;
    int fileBars = 0, totalBars = 0, refreshes = 0;
    bool inputsEnabled = true;

    void EnableInputs(bool enabled) override { inputsEnabled = enabled; }
    void SetStatusText(const std::string& text) override { calls.push_back("status " + text); }
    void SetFileBar(int) override {
        // The flag goes up inside the update with this number, so the engine finds it set when the
        // call returns.
        if (++fileBars == cancelAfterFileBars) run->cancelRequested = true;
    }
    void SetTotalBar(int) override { ++totalBars; }
    void ShowWipeBar(bool shown) override { calls.push_back(shown ? "wipe shown" : "wipe hidden"); }
    void SetWipeBar(int) override {}
    bool WipeCancelled() const override { return run->cancelRequested; }
    int AskOverwrite(const std::string& target) override {
        calls.push_back("ask " + target);
        if (overwriteAnswers.empty()) return kOverwriteYes;
        const int answer = overwriteAnswers.front();
        // The last answer stays in the queue and repeats, so a queue holding one kOverwriteNo
        // refuses all the questions of a run.
        if (overwriteAnswers.size() > 1) overwriteAnswers.pop_front();
        return answer;
    }
    MsgResult Message(const MessageBoxRequest& request) override {
        calls.push_back("box " + request.caption + ": " + request.text);
        // Unlike the overwrite answers, these are used up one by one, and Ok follows when none is
        // left.
        if (boxAnswers.empty()) return MsgResult::Ok;
        const MsgResult answer = boxAnswers.front();
        boxAnswers.pop_front();
        return answer;
    }
    void ShowLastError(int error) override { calls.push_back("last error " + std::to_string(error)); }
    void Refresh() override { ++refreshes; }

    size_t count(const std::string& prefix) const {
        size_t n = 0;
        // rfind from position 0 matches at the start only, so "ask " counts the questions whatever
        // target they name.
        for (const auto& c : calls) n += c.rfind(prefix, 0) == 0;
        return n;
    }
};

// One pass without flushing keeps the many rows of the table quick; the remaining settings stay at
// their defaults.
ManagerSettings QuickShred() {
    ManagerSettings s;
    s.bShredPasses = 1;
    s.bShredFlush = 0;
    s.bShredZapPasses = 3;
    return s;
}

// A folder on another file system than the temporary folders: a container
// mounted by the volume service, else /dev/shm when it is another one.
class OtherFileSystem {
  public:
    // Nothing is mounted or created here; open does that, and its result decides what the
    // destructor has to undo.
    explicit OtherFileSystem(const fs::path& work) : dir_(work) {}
    ~OtherFileSystem() {
        // The client exists only if open got as far as starting the service. The dismount has to
        // happen here, while `peer_` is still alive.
        if (client_) {
            int error = 0;
            uint32_t status = 0;
            (void)client_->DismountVolumeNt(5, error, status);
            client_->CloseDriver();
        }
        if (!shm_.empty()) fs::remove_all(shm_);
    }

    // The folder, or nullopt with the reason in `why`.
    std::optional<fs::path> open(std::string& why) {
        if (auto fuse = testing::VolumeServicePeer::FuseUnavailable()) {
            struct stat a{}, b{};
            // The device numbers must differ. On a shared one a move would be a plain rename, and
            // the rows meant for another file system would check the wrong path.
            if (::stat("/dev/shm", &a) == 0 && ::stat(dir_.c_str(), &b) == 0 && a.st_dev != b.st_dev) {
                // The process number keeps test programs running at the same time out of each
                // other's folder.
                shm_ = fs::path("/dev/shm") / ("velmorex-copy-" + std::to_string(::getpid()));
                fs::create_directories(shm_);
                return shm_;
            }
            why = *fuse + "; /dev/shm is no other file system";
            return std::nullopt;
        }
        peer_.emplace(dir_ / "service");
        const fs::path container = dir_ / "box.vx";
        FormatRecord record;
        record.volumeName = "CopyBox";
        if (CreateVolumeFile(container, 0, 4 << 20, kVolumeTypeContainer, "copy pw", kCipherBlowfish, 0, record,
                             {}) != kCreateOk) {
            why = "the container could not be made";
            return std::nullopt;
        }
        // The service has to be running before the device is given its socket and the client sends
        // the mount request.
        if (!peer_->start(&why)) return std::nullopt;
        device_.emplace(peer_->socket(), std::chrono::seconds(20));
        client_.emplace(*device_, boxes_, [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); });
        int error = 0;
        std::string password = "copy pw";
        if (client_->OpenDriver(error) != 0 || !client_->SendMountRequest(container.string(), password, 5)) {
            why = "mount failed: " + peer_->log();
            return std::nullopt;
        }
        // Drives count from 0, so the 5 of the mount request is the letter F. The destructor
        // dismounts the same number.
        return peer_->drives() / "F";
    }

  private:
    fs::path dir_, shm_;
    platform::ports::RecordingMessageBoxes boxes_;
    // The order of these three matters: the client is built on the device, and the device on the
    // service's socket. Destruction runs backwards, so the client goes first and the service last.
    std::optional<testing::VolumeServicePeer> peer_;
    std::optional<SocketDriverDevice> device_;
    std::optional<DriverClient> client_;
};

// The sources: two files and a folder tree, each with a hard link outside
// the selection that shows what became of it (kept, deleted or wiped).
struct SourceTree {
    fs::path root;
    std::vector<ui::ShellItem> selection;
    std::map<std::string, std::string> contents;  // relative path -> bytes

    explicit SourceTree(const fs::path& at) : root(at) {
        // 70,000 bytes take three chunks of 30,720 in a copy (30,720 + 30,720 + 8,560), while the
        // short texts fit in one.
        contents = {{"a.txt", "alpha"}, {"b.txt", std::string(70000, 'b')},
                    {"dir/c.txt", "gamma"}, {"dir/sub/d.txt", "delta"}};
        for (const auto& [rel, bytes] : contents) {
            WriteFile(root / "src" / rel, bytes);
            fs::create_directories((root / "links" / rel).parent_path());
            // Both names share one inode. Removing the source leaves the bytes readable through
            // the link, while overwriting it in place changes what the link shows.
            fs::create_hard_link(root / "src" / rel, root / "links" / rel);
        }
        // The folder is selected as one item, so its two files reach the records only through the
        // walk of the tree.
        selection = {Item(root / "src" / "a.txt", false), Item(root / "src" / "b.txt", false),
                     Item(root / "src" / "dir", true)};
    }
    enum Fate { Kept, Deleted, Wiped };
    // A source that still exists counts as kept without a look at its bytes. For a missing one the
    // link decides: if links/a.txt still reads "alpha" the file was deleted or renamed, otherwise
    // it was wiped.
    Fate fate(const std::string& rel) const {
        if (fs::exists(root / "src" / rel)) return Kept;
        return ReadFile(root / "links" / rel) == contents.at(rel) ? Deleted : Wiped;
    }
};

// Has to run before CopyMoveFiles, which works from the records and folders gathered here.
void Collect(CopyMoveRun& run, const std::vector<ui::ShellItem>& selection) {
    CollectSelectedFiles(selection, run.records, run.folders, run.totalSize, run.fileCount);
}

TEST(CollectSelectedFiles, FilesAndFolderTreesWithRelativePathsAndSortedFolders) {
    TempDir dir("collect");
    SourceTree tree(dir.path());
    // The dot file, the dot folder with its content, the .lnk file and the symbolic links made
    // from here on must all be missing from the records; only the sparse file is to be added.
    WriteFile(dir / "src" / "dir" / ".hidden", "h");
    fs::create_directories(dir / "src" / "dir" / ".hiddendir");
    WriteFile(dir / "src" / "dir" / ".hiddendir" / "x", "x");
    WriteFile(dir / "src" / "dir" / "short.lnk", "l");
    fs::create_symlink(dir / "src" / "a.txt", dir / "src" / "dir" / "link.txt");
    // Points back at its own ancestor, so a walk that followed it would go round in a circle.
    fs::create_directory_symlink(dir / "src" / "dir", dir / "src" / "dir" / "sub" / "loop");
    fs::create_directory_symlink(dir / "src", dir / "src" / "linkdir");
    // Sparse: 5 GiB without the blocks.
    {
        const int fd = ::open((dir / "src" / "dir" / "sparse.bin").c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        // 5 << 30 is 5,368,709,120, more than 32 bits hold, so a total kept in a narrower type
        // would show up below.
        ASSERT_EQ(::ftruncate(fd, off_t{5} << 30), 0);
        ::close(fd);
    }
    auto selection = tree.selection;
    // Selected directly, links and .lnk files must be passed over just as they are inside a
    // folder.
    selection.push_back(Item(dir / "src" / "linkdir", true));
    selection.push_back(Item(dir / "src" / "dir" / "short.lnk", false));

    CopyMoveRun run;
    Collect(run, selection);
    // A map makes the comparison independent of the order in which the file system lists a folder.
    std::map<std::string, std::string> records;
    for (const auto& r : run.records) records[r->relativePath] = r->sourcePath;
    const std::map<std::string, std::string> expected = {
        {"a.txt", (dir / "src" / "a.txt").string()},
        {"b.txt", (dir / "src" / "b.txt").string()},
        {"dir/c.txt", (dir / "src" / "dir" / "c.txt").string()},
        {"dir/sub/d.txt", (dir / "src" / "dir" / "sub" / "d.txt").string()},
        {"dir/sparse.bin", (dir / "src" / "dir" / "sparse.bin").string()},
    };
    EXPECT_EQ(records, expected);
    // The order of the selection itself is kept, so these two positions can be checked.
    EXPECT_EQ(run.records[0]->relativePath, "a.txt");
    EXPECT_EQ(run.records[1]->relativePath, "b.txt");
    EXPECT_EQ(run.fileCount, 5u);
    // The four texts add 5 + 70,000 + 5 + 5 = 70,015 bytes, giving 5,368,779,135 in all. Divided
    // by 1,048,576 and rounded down, that is the 5120 MB of the question below.
    EXPECT_EQ(run.totalSize, (uint64_t{5} << 30) + 5 + 70000 + 5 + 5);
    // A parent has to come before its subfolder, so that walking the list backwards meets the
    // inner folder first.
    EXPECT_EQ(std::vector<std::string>(run.folders.begin(), run.folders.end()),
              (std::vector<std::string>{(dir / "src" / "dir").string(), (dir / "src" / "dir" / "sub").string()}));
    EXPECT_EQ(CopyMoveQuestion(run.fileCount, run.totalSize, kModeMoveWipe, "/media/F"),
              "5 files (5120 MB) will be moved to \"/media/F\". Are you sure? (Source files will be WIPED)");
}

TEST(CopyMoveFiles, ModesPlacesAndAnswersAsOneTable) {
    TempDir work("copy-table");
    // Mounted once for the whole table, since a mount per row would be slow; rows on it keep apart
    // by using folders named after their number.
    OtherFileSystem other(work.path());
    std::string why;
    const std::optional<fs::path> otherRoot = other.open(why);
    // 0 stands for a row without existing targets, where no question may come up. With three modes
    // and two places this gives 30 rows.
    const int answers[] = {0, kOverwriteYes, kOverwriteYesToAll, kOverwriteNo, kOverwriteNoToAll};
    int row = 0;
    for (int mode : {kModeCopy, kModeMove, kModeMoveWipe}) {
        for (bool sameFs : {true, false}) {
            for (int answer : answers) {
                ++row;
                const std::string label = "mode " + std::to_string(mode) + (sameFs ? " same" : " other") +
                                          " answer " + std::to_string(answer);
                // Without a second file system the other half of the table still runs, and the
                // skip is reported at the end.
                if (!sameFs && !otherRoot) continue;
                // Moves use up their sources, so a row cannot share its tree with the next one.
                TempDir dir("copy-row");
                SourceTree tree(dir.path());
                const fs::path dest = (sameFs ? dir.path() / "dest" : *otherRoot / ("r" + std::to_string(row)));
                if (answer) {
                    // Two of the four files meet an older one, one at the top and one in a folder.
                    // The other two must arrive whatever the answer is.
                    WriteFile(dest / "a.txt", "OLD");
                    WriteFile(dest / "dir" / "c.txt", "OLD");
                }
                const ManagerSettings shred = QuickShred();
                CopyMoveRun run;
                run.destination = dest.string();
                run.mode = mode;
                run.shred = &shred;
                platform::ports::FakeRandom random;
                run.random = &random;
                Collect(run, tree.selection);
                FakeDialog dialog;
                dialog.run = &run;
                // The fake repeats this answer, so a plain Yes or No serves both conflicts.
                dialog.overwriteAnswers = {answer};
                ASSERT_TRUE(CopyMoveFiles(run, dialog)) << label;
                EXPECT_FALSE(dialog.inputsEnabled);
                EXPECT_EQ(dialog.refreshes, 1);
                EXPECT_FALSE(run.running);
                EXPECT_TRUE(run.records.empty());

                const bool overwritten = answer == kOverwriteYes || answer == kOverwriteYesToAll;
                // Two files conflict, so a plain Yes or No is asked for twice, while the "to all"
                // forms settle the second conflict without asking: one question.
                const size_t asked = answer == 0 ? 0 : (answer == kOverwriteYes || answer == kOverwriteNo) ? 2 : 1;
                EXPECT_EQ(dialog.count("ask "), asked) << label;
                for (const auto& [rel, bytes] : tree.contents) {
                    // A refusal touches only the two conflicting files: the old target stays, and
                    // in a move the source stays too.
                    const bool skipped = answer && !overwritten && (rel == "a.txt" || rel == "dir/c.txt");
                    EXPECT_EQ(ReadFile(dest / rel), skipped ? "OLD" : bytes) << label << " " << rel;
                    SourceTree::Fate fate = SourceTree::Kept;
                    // Wiping is expected only between file systems. Within one, the move is a
                    // rename: the data lives on under its new name, so the link still shows the
                    // old bytes and the fate reads as deleted.
                    if (mode != kModeCopy && !skipped)
                        fate = mode == kModeMoveWipe && !sameFs ? SourceTree::Wiped : SourceTree::Deleted;
                    EXPECT_EQ(tree.fate(rel), fate) << label << " " << rel;
                }
                // Nothing else arrived.
                size_t files = 0;
                // Counting the regular files would reveal a leftover temporary or a file written
                // to a wrong folder.
                for (const auto& e : fs::recursive_directory_iterator(dest)) files += e.is_regular_file();
                EXPECT_EQ(files, 4u) << label;
                // After a refusal dir/c.txt is still in its place, so the folder is not empty and
                // has to stay.
                const bool folderLeft = mode == kModeCopy || (answer && !overwritten);
                EXPECT_EQ(fs::exists(dir / "src" / "dir"), folderLeft) << label;
                // dir/sub holds only d.txt, which has no conflict, so a move empties and removes
                // it under any answer.
                EXPECT_EQ(fs::exists(dir / "src" / "dir" / "sub"), mode == kModeCopy) << label;
                // The wipe bar comes up once per wiped file: 4 times, or 4 - 2 = 2 when the two
                // conflicting files were refused.
                EXPECT_EQ(dialog.count("wipe shown"), mode == kModeMoveWipe && !sameFs ? tree.contents.size() - (answer && !overwritten ? 2 : 0) : 0u) << label;
            }
        }
    }
    // Placed after the loop, so that the rows on one file system have been checked before the test
    // is marked as skipped.
    if (!otherRoot) GTEST_SKIP() << "rows on another file system skipped: " << why;
}

TEST(CopyMoveFiles, AReadOnlyTargetIsOverwrittenAfterYes) {
    TempDir dir("copy-ro");
    WriteFile(dir / "src" / "f.txt", "new");
    WriteFile(dir / "dest" / "f.txt", "old");
    // Without the write bit an ordinary user cannot simply open the target for writing, so the
    // engine has to get past the permission itself.
    fs::permissions(dir / "dest" / "f.txt", fs::perms::owner_read);
    CopyMoveRun run;
    run.destination = (dir / "dest").string();
    Collect(run, {Item(dir / "src" / "f.txt", false)});
    FakeDialog dialog;
    dialog.run = &run;
    ASSERT_TRUE(CopyMoveFiles(run, dialog));
    // No answer was queued, so the fake said yes to this one question.
    EXPECT_EQ(dialog.count("ask " + (dir / "dest" / "f.txt").string()), 1u);
    EXPECT_EQ(ReadFile(dir / "dest" / "f.txt"), "new");
}

TEST(CopyMoveFiles, AnUnreadableSourceIsReportedAndTheUserDecides) {
    for (MsgResult goOn : {MsgResult::Yes, MsgResult::No}) {
        TempDir dir("copy-err");
        WriteFile(dir / "src" / "gone.txt", "g");
        WriteFile(dir / "src" / "next.txt", "n");
        CopyMoveRun run;
        run.destination = (dir / "dest").string();
        run.mode = kModeMove;
        Collect(run, {Item(dir / "src" / "gone.txt", false), Item(dir / "src" / "next.txt", false)});
        // Removed after the collection, so the record names a source that is gone. That fails with
        // ENOENT for any user, whereas a file without read permission would still open for root.
        fs::remove(dir / "src" / "gone.txt");
        FakeDialog dialog;
        dialog.run = &run;
        // Two boxes follow the failure: the first answer closes the error message, the second
        // decides whether to go on.
        dialog.boxAnswers = {MsgResult::Ok, goOn};
        EXPECT_EQ(CopyMoveFiles(run, dialog), goOn == MsgResult::Yes);
        EXPECT_EQ(run.stopAfterError, goOn == MsgResult::No);
        const std::vector<std::string> expected = {
            "status " + (dir / "src" / "gone.txt").string(),
            "last error " + std::to_string(ENOENT),
            "box File error: Unable to read " + (dir / "src" / "gone.txt").string(),
            "box Question: Error occured. Would you like to process other files?",
        };
        ASSERT_GE(dialog.calls.size(), expected.size());
        // Only the first four calls are compared, because after a Yes the next file adds its own.
        EXPECT_EQ(std::vector<std::string>(dialog.calls.begin(), dialog.calls.begin() + 4), expected);
        // After a Yes the second file is moved, so it is found only in the destination; after a No
        // it is found only in the source folder.
        EXPECT_EQ(fs::exists(dir / "dest" / "next.txt"), goOn == MsgResult::Yes);
        EXPECT_EQ(fs::exists(dir / "src" / "next.txt"), goOn == MsgResult::No);
    }
}

TEST(CopyMoveFiles, ADestinationEqualToTheSourceFolderLosesNothing) {
    for (int mode : {kModeCopy, kModeMove, kModeMoveWipe}) {
        TempDir dir("copy-same");
        WriteFile(dir / "src" / "keep.txt", "precious");
        const ManagerSettings shred = QuickShred();
        platform::ports::FakeRandom random;
        CopyMoveRun run;
        // Source and target are then the same file. Opening it for writing with truncation, or
        // deleting it after the copy, would destroy the only data.
        run.destination = (dir / "src").string();
        run.mode = mode;
        run.shred = &shred;
        run.random = &random;
        Collect(run, {Item(dir / "src" / "keep.txt", false)});
        FakeDialog dialog;
        dialog.run = &run;
        dialog.overwriteAnswers = {kOverwriteYesToAll};
        EXPECT_TRUE(CopyMoveFiles(run, dialog));
        // Yes to all was on offer, yet no question may come up: the file has to be recognised as
        // its own target before the conflict check.
        EXPECT_EQ(dialog.count("ask "), 0u);
        EXPECT_EQ(ReadFile(dir / "src" / "keep.txt"), "precious") << mode;
    }
}

TEST(CopyMoveFiles, EscapingPathsAndLinksOnTheWayAreRefused) {
    // "a/../../out.txt" starts inside and then climbs above the root, and "a//b" has an empty part
    // in the middle.
    for (const char* rel : {"../out.txt", "/abs.txt", "a/../../out.txt", "a//b", "."}) EXPECT_FALSE(IsContainedRelativePath(rel)) << rel;
    // "..x" is an ordinary name: only a part that is exactly two dots climbs.
    for (const char* rel : {"a.txt", "dir/sub/x", "..x"}) EXPECT_TRUE(IsContainedRelativePath(rel)) << rel;

    TempDir dir("copy-escape");
    WriteFile(dir / "src" / "dir" / "f.txt", "f");
    fs::create_directories(dir / "dest");
    fs::create_directories(dir / "elsewhere");
    // The text of "dir/f.txt" is harmless, but this link would carry the write into the other
    // folder, so the folders on the way have to be checked as well as the path.
    fs::create_directory_symlink(dir / "elsewhere", dir / "dest" / "dir");
    CopyMoveRun run;
    run.destination = (dir / "dest").string();
    run.mode = kModeMove;
    Collect(run, {Item(dir / "src" / "dir", true)});
    // Made by hand, since it needs a relative path that leaves the destination. It names the same
    // source as the collected record, so both refusals must leave that file alone.
    auto evil = std::make_unique<FileRecord>();
    evil->sourcePath = (dir / "src" / "dir" / "f.txt").string();
    evil->relativePath = "../escaped.txt";
    run.records.push_back(std::move(evil));
    FakeDialog dialog;
    dialog.run = &run;
    // A refusal shows an error and then asks whether to go on: two refusals use four answers, and
    // Yes is needed for the second record to be reached.
    dialog.boxAnswers = {MsgResult::Ok, MsgResult::Yes, MsgResult::Ok, MsgResult::Yes};
    EXPECT_TRUE(CopyMoveFiles(run, dialog));
    EXPECT_EQ(dialog.count("box File error: Unable to write to "), 2u);
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
    EXPECT_FALSE(fs::exists(dir / "escaped.txt"));
    // The mode is a move, so this shows that a refused file is not deleted at its source.
    EXPECT_EQ(ReadFile(dir / "src" / "dir" / "f.txt"), "f");
}

TEST(CopyMoveFiles, CancelInALargeFileKeepsTheSourceAndThePartialTarget) {
    TempDir work("copy-cancel");
    OtherFileSystem other(work.path());
    std::string why;
    const auto otherRoot = other.open(why);
    // A move within one file system is a rename with no chunks, so there would be no point inside
    // the file at which to cancel.
    if (!otherRoot) GTEST_SKIP() << why;
    TempDir dir("copy-cancel-src");
    // Ten chunks, 307,200 bytes, leave plenty still to write when the cancel comes at the second
    // bar update.
    const std::string big(30720 * 10, 'L');
    WriteFile(dir / "big.bin", big);
    WriteFile(dir / "later.txt", "later");
    CopyMoveRun run;
    run.destination = (*otherRoot / "c").string();
    run.mode = kModeMove;
    Collect(run, {Item(dir / "big.bin", false), Item(dir / "later.txt", false)});
    FakeDialog dialog;
    dialog.run = &run;
    dialog.cancelAfterFileBars = 2;
    EXPECT_FALSE(CopyMoveFiles(run, dialog));
    // A cancel is not an error, so neither a message nor the question about other files may
    // appear.
    EXPECT_EQ(dialog.count("box "), 0u);
    EXPECT_EQ(ReadFile(dir / "big.bin"), big);
    EXPECT_TRUE(fs::exists(dir / "later.txt"));
    // The size must lie strictly between nothing and the whole: the copy had begun, and it stopped
    // early.
    const auto partial = fs::file_size(*otherRoot / "c" / "big.bin");
    EXPECT_GT(partial, 0u);
    EXPECT_LT(partial, big.size());
    EXPECT_FALSE(fs::exists(*otherRoot / "c" / "later.txt"));
}

TEST(CopyMoveFiles, AnEmptyFolderAloneIsCopiedAsNothingAndRemovedByAMove) {
    for (int mode : {kModeCopy, kModeMove}) {
        TempDir dir("copy-empty");
        fs::create_directories(dir / "src" / "empty");
        CopyMoveRun run;
        run.destination = (dir / "dest").string();
        run.mode = mode;
        Collect(run, {Item(dir / "src" / "empty", true)});
        // Nothing is there to copy, yet the folder is remembered so that a move can remove it.
        EXPECT_EQ(run.fileCount, 0u);
        EXPECT_EQ(run.folders.size(), 1u);
        // kModeCopy is 0, so the mode itself picks the word. The text ends in a space when the
        // notice about wiping does not follow.
        EXPECT_EQ(CopyMoveQuestion(run.fileCount, run.totalSize, mode, run.destination),
                  "0 files (0 MB) will be " + std::string(mode ? "moved" : "copied") + " to \"" + run.destination +
                      "\". Are you sure? ");
        FakeDialog dialog;
        dialog.run = &run;
        EXPECT_TRUE(CopyMoveFiles(run, dialog));
        // Folders are made only for files that arrive, so not even the destination appears.
        EXPECT_FALSE(fs::exists(dir / "dest"));
        EXPECT_EQ(fs::exists(dir / "src" / "empty"), mode == kModeCopy);
    }
}

TEST(CopyMoveFiles, AMoveOnOneFileSystemRenamesAndCountsTheWholeSizeAtOnce) {
    TempDir dir("copy-rename");
    WriteFile(dir / "src" / "f.bin", std::string(100000, 'r'));
    struct stat before{};
    ASSERT_EQ(::stat((dir / "src" / "f.bin").c_str(), &before), 0);
    CopyMoveRun run;
    run.destination = (dir / "dest").string();
    run.mode = kModeMove;
    Collect(run, {Item(dir / "src" / "f.bin", false)});
    FakeDialog dialog;
    dialog.run = &run;
    EXPECT_TRUE(CopyMoveFiles(run, dialog));
    // The progress count must take in the whole size even though no byte was copied; otherwise the
    // total would fall short after a rename.
    EXPECT_EQ(run.bytesDone, 100000u);
    // File bar updates come with copied chunks, and a rename has none.
    EXPECT_EQ(dialog.fileBars, 0);
    struct stat after{};
    ASSERT_EQ(::stat((dir / "dest" / "f.bin").c_str(), &after), 0);
    // The same inode shows that the file itself was moved; a copy followed by a delete would have
    // made a new one.
    EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST(CopyMoveFiles, CopiesKeepThePermissionBitsOfTheSource) {
    TempDir dir("copy-mode");
    WriteFile(dir / "src" / "private.txt", "p");
    // Owner only. A target created with the usual default permissions would let others read the
    // copy of a private file.
    fs::permissions(dir / "src" / "private.txt", fs::perms::owner_read | fs::perms::owner_write);
    CopyMoveRun run;
    run.destination = (dir / "dest").string();
    Collect(run, {Item(dir / "src" / "private.txt", false)});
    FakeDialog dialog;
    dialog.run = &run;
    EXPECT_TRUE(CopyMoveFiles(run, dialog));
    EXPECT_EQ(fs::status(dir / "dest" / "private.txt").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

// The worker's port as the dialog builds it: questions and messages are
// answered on the user-interface thread through the invoker; bars wait for
// it too here, so that the test can press Cancel at a known point.
struct InvokingDialog : CopyMoveDialogPort {
    platform::threads::UiInvoker& invoker;
    CopyMoveRun& run;
    // Taken at construction, so the object has to be built on the thread that later pumps the
    // invoker.
    const std::thread::id uiThread = std::this_thread::get_id();
    int cancelAtFileBar = -1;
    // Touched on the user-interface thread only.
    int fileBars = 0, questions = 0, refreshes = 0;
    bool everythingOnUi = true;

    InvokingDialog(platform::threads::UiInvoker& i, CopyMoveRun& r) : invoker(i), run(r) {}
    void onUi(const std::function<void()>& fn) {
        invoker.invoke([&] {
            // Once false it stays false, so a single call on the wrong thread is still visible at
            // the end.
            everythingOnUi = everythingOnUi && std::this_thread::get_id() == uiThread;
            fn();
        });
    }
    void EnableInputs(bool) override {}
    void SetStatusText(const std::string&) override {}
    void SetFileBar(int) override {
        onUi([&] {
            if (++fileBars == cancelAtFileBar) run.cancelRequested = true;
        });
    }
    void SetTotalBar(int) override {}
    void ShowWipeBar(bool) override {}
    void SetWipeBar(int) override {}
    // Read directly on the calling thread, without a trip through the invoker.
    bool WipeCancelled() const override { return run.cancelRequested; }
    int AskOverwrite(const std::string&) override {
        onUi([&] { ++questions; });
        return kOverwriteYes;
    }
    MsgResult Message(const MessageBoxRequest&) override {
        onUi([] {});
        return MsgResult::Yes;
    }
    void ShowLastError(int) override { onUi([] {}); }
    void Refresh() override {
        onUi([&] { ++refreshes; });
    }
};

TEST(CopyMoveWorker, RunsOnItsOwnThreadAsksOnTheUiThreadAndStopsWithinAChunkOfCancel) {
    // -1 lets the copy finish; 3 presses Cancel during the third update of the file bar.
    for (int cancelAt : {-1, 3}) {
        TempDir dir("copy-worker");
        const std::string big(30720 * 8, 'w');
        WriteFile(dir / "src" / "big.bin", big);
        WriteFile(dir / "src" / "small.txt", "s");
        // An older target for the large file alone accounts for the one question expected below.
        WriteFile(dir / "dest" / "big.bin", "old");
        platform::threads::TestUiInvoker invoker;
        CopyMoveRun run;
        run.destination = (dir / "dest").string();
        run.mode = kModeCopy;
        Collect(run, {Item(dir / "src" / "big.bin", false), Item(dir / "src" / "small.txt", false)});
        InvokingDialog dialog(invoker, run);
        dialog.cancelAtFileBar = cancelAt;
        // Written by the worker while the test's thread reads `done`, so both are atomic.
        std::atomic<bool> done{false}, result{false};
        std::thread worker([&] {
            result = CopyMoveFiles(run, dialog);
            done = true;
        });
        // This thread plays the user interface and has to run what the worker hands over. Joining
        // first would deadlock, with the worker waiting for an answer nobody gives.
        const bool ended = invoker.pumpUntil([&] { return done.load(); },
                                             platform::threads::UiInvoker::Clock::now() + std::chrono::seconds(60));
        // Joined before the assertion, which leaves the test when it fails: destroying a thread
        // that is still joinable ends the program.
        worker.join();
        ASSERT_TRUE(ended);
        EXPECT_TRUE(dialog.everythingOnUi);
        EXPECT_EQ(dialog.questions, 1);
        EXPECT_EQ(dialog.refreshes, 1);
        // Holds in both rounds, because a copy leaves its source alone whether or not it is
        // cancelled.
        EXPECT_EQ(ReadFile(dir / "src" / "big.bin"), big);
        if (cancelAt < 0) {
            EXPECT_TRUE(result);
            EXPECT_EQ(ReadFile(dir / "dest" / "big.bin"), big);
            EXPECT_EQ(ReadFile(dir / "dest" / "small.txt"), "s");
            // Eight chunks of big.bin and one of small.txt.
            EXPECT_EQ(dialog.fileBars, 9);
        } else {
            EXPECT_FALSE(result);
            // The chunk in hand when Cancel came is the last one written.
            EXPECT_EQ(dialog.fileBars, cancelAt);
            // 3 x 30,720 = 92,160 bytes: what was written stays, and nothing is added after the
            // cancel.
            EXPECT_EQ(fs::file_size(dir / "dest" / "big.bin"), 30720u * cancelAt);
            EXPECT_FALSE(fs::exists(dir / "dest" / "small.txt"));
        }
    }
}

TEST(EnsureDirectory, CreatesMissingParents) {
    TempDir dir("ensure");
    EXPECT_TRUE(EnsureDirectory((dir / "a" / "b" / "c").string()));
    EXPECT_TRUE(fs::is_directory(dir / "a" / "b" / "c"));
    // A regular file in the place of a parent cannot hold a folder, and the call has to report
    // that by returning false.
    WriteFile(dir / "file", "x");
    EXPECT_FALSE(EnsureDirectory((dir / "file" / "sub").string()));
}

}  // namespace
}  // namespace velmorex
