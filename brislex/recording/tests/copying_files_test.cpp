// Copying files and folders off a disc held in memory: names from the disc
// that would leave the chosen folder, symbolic links planted at targets,
// the read-error rules with their retry and run-out, cancel; the Audio
// Track Extraction dialog's choices.
#include "brislex/recording/copying_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <set>

#include "brislex/document/log.h"
#include "brislex/document/string_table.h"
#include "brislex/document/testing/fakes.h"
#include "brislex/recording/testing/memory_disc.h"
#include "disclibs/ferrow/drive_test_control.h"
#include "platform/testing/testing.h"

namespace brislex::testing {
namespace {

namespace fs = std::filesystem;
using platform::ports::MsgIcon;
using platform::ports::MsgResult;
using platform::testing::ReadFile;
using platform::testing::WriteFile;

// Limits where a test may place a file: source() indexes the image with no check, so a block
// address plus the file's length must not pass 200.
constexpr uint32_t kDiscBlocks = 200;

// Block b of the disc holds bytes that tell its place.
std::vector<uint8_t> PatternDisc() {
    std::vector<uint8_t> image(size_t{kDiscBlocks} * 2048);
    // The sum is cut to 8 bits, and the cycle of 251 runs on across block borders. Block 0 starts
    // with 0 and block 1 with 7 + 2048 % 251 = 47, so data copied from the wrong block shows up as
    // a mismatch.
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i / 2048 * 7 + i % 251);
    return image;
}

// Hand-made nodes over that disc.
CFileNode* AddFile(CFileNode* folder, const std::string& name, uint32_t lba, uint64_t size) {
    auto* node = new CFileNodeEx;
    node->SetFileName(name);
    node->SetLBA(lba);
    node->SetFileSize(size);
    // Rounds up to whole blocks: 5,000 bytes give 3, 2048 * 3 + 1 bytes give 4 and an empty file
    // gives 0.
    node->SetSectors(uint32_t((size + 2047) / 2048));
    node->SetFileAttributesA(FILE_ATTRIBUTE_ARCHIVE);
    node->SetParent(folder);
    folder->GetChildListPtr()->AddTail(node);
    return node;
}
CFileNode* AddFolder(CFileNode* folder, const std::string& name) {
    auto* node = new CFileNodeEx;
    node->SetFileName(name);
    node->SetFileAttributesA(FILE_ATTRIBUTE_DIRECTORY);
    node->SetParent(folder);
    folder->GetChildListPtr()->AddTail(node);
    return node;
}

// Read counts from the drive's journal.
std::vector<uint32_t> ReadCounts() {
    std::vector<uint32_t> counts;
    for (const auto& e : ferrow::DriveTestControl::instance().journal("Read")) {
        // The block count is the third argument of a journalled call. The inner find gives the
        // first ", ", the outer one the second, and stoul reads the digits after it, stopping at
        // whatever follows them. An entry such as "a, b, 27" gives 27.
        const size_t second = e.arguments.find(", ", e.arguments.find(", ") + 2);
        counts.push_back(uint32_t(std::stoul(e.arguments.substr(second + 2))));
    }
    return counts;
}

// A host whose event pump runs a hook (the Cancel button pressed while a
// copy runs).
class HookedUi : public UiHost {
  public:
    void runPendingEvents() override {
        // Counted before the hook runs, so the first pump passes 1 and a hook can pick the exact
        // pump at which to act.
        ++pumps;
        if (hook) hook(pumps);
    }
    void postToUi(std::function<void()>) override {}
    void beginWaitCursor() override {}
    void endWaitCursor() override {}
    std::function<void(int)> hook;
    int pumps = 0;
};

// The drive control is one shared object, so settings left by one test could reach the next; it is
// reset both before and after each test. ReadCounts() needs the journal to be on.
class CopyingFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetLogSink([](const std::string&) {});
        ferrow::DriveTestControl::instance().reset();
        ferrow::DriveTestControl::instance().setJournal(true);
    }
    void TearDown() override {
        ferrow::DriveTestControl::instance().reset();
        SetLogSink(nullptr);
    }
    // The bytes a file node stands for on the disc.
    std::string source(const CFileNode* n) const {
        // Taken straight from the image and not through the drive, so the expected bytes don't
        // depend on the read path under test.
        const auto* p = reinterpret_cast<const char*>(image_.data()) + size_t{n->GetLBA()} * 2048;
        return std::string(p, n->GetFileSize64());
    }
    // The disc information with one track of `length` blocks from 0.
    DISC_SESSION_TRACK_INFO oneTrack(uint32_t length) const {
        // Works on a copy, so the disc's own information stays as it is and the fields not set
        // below keep their values.
        DISC_SESSION_TRACK_INFO info = disc_.info;
        info.setU8(DISC_SESSION_TRACK_INFO::kTrackCount, 1);
        info.setU8(DISC_SESSION_TRACK_INFO::kLastTrack, 1);
        info.setU8(DISC_SESSION_TRACK_INFO::TrackOffset(0) + DISC_SESSION_TRACK_INFO::kTrackNumber, 1);
        info.setU32(DISC_SESSION_TRACK_INFO::TrackOffset(0) + DISC_SESSION_TRACK_INFO::kTrackLength, length);
        return info;
    }

    // Members are built in the order declared. disc_ takes image_ and sleeper_ takes clock_, so
    // the one taken has to come first.
    std::vector<uint8_t> image_ = PatternDisc();
    MemoryDisc disc_{image_};
    platform::testing::TempDir dir_{"copying-files"};
    platform::ports::FakeClock clock_;
    // Moves clock_ on in place of really waiting, which lets a test measure a retry's pause
    // exactly.
    platform::ports::FakeSleeper sleeper_{clock_};
    FakeBrislexDesktop desktop;
    CFileNodeEx session;
};

TEST_F(CopyingFilesTest, NamesThatWouldLeaveTheFolderAreRefusedAndTheRestIsCopied) {
    session.SetFileName("Session 1 [HOSTILE]");
    session.SetFileAttributesA(FILE_ATTRIBUTE_DIRECTORY);
    const char* hostile[] = {"..", ".", "", "a/b", "../x", "/abs", "tab\tname", "del\x7f"};
    for (const char* name : hostile) AddFile(&session, name, 10, 100);
    CFileNode* good = AddFile(&session, "good.txt", 11, 5000);
    CFileNode* sub = AddFolder(&session, "sub");
    AddFolder(sub, "..");
    CFileNode* inner = AddFile(sub, "inner name.dat", 20, 2048 * 3 + 1);

    // Each refused node on its own: 12, nothing written, no question.
    CDlgCopyingFiles dialog(disc_.drive.get(), nullptr, &sleeper_);
    // Two levels deep, so that a file escaping by one level still lands inside the temporary
    // folder, where the scan below finds it.
    const fs::path out = dir_.path() / "out" / "in";
    fs::create_directories(out);
    dialog.m_targetFolder = out.string();
    for (auto* o : *session.GetChildListPtr()) {
        auto* n = static_cast<CFileNode*>(o);
        if (IsSafeDiscName(n->GetFileName())) continue;
        dialog.m_selection = {n};
        EXPECT_EQ(dialog.CopySelection(), CopyResult::FileError) << n->GetFileName();
    }
    EXPECT_TRUE(fs::is_empty(out));

    // The whole session: the good nodes copied, nothing outside `out`.
    dialog.m_selection = {&session};
    (void)dialog.CopySelection();
    const fs::path copied = out / "Session 1 [HOSTILE]";
    EXPECT_EQ(ReadFile(copied / "good.txt"), source(good));
    EXPECT_EQ(ReadFile(copied / "sub" / "inner name.dat"), source(inner));
    std::set<fs::path> written;
    for (const auto& e : fs::recursive_directory_iterator(dir_.path())) written.insert(e.path());
    const std::set<fs::path> expected = {dir_.path() / "out",       out,
                                         copied,                     copied / "good.txt",
                                         copied / "sub",             copied / "sub" / "inner name.dat"};
    EXPECT_EQ(written, expected);
    desktop.boxes.verifyAllShown();
}

TEST_F(CopyingFilesTest, SymbolicLinksAtTargetPathsAreLeftUntouched) {
    session.SetFileName("S");
    session.SetFileAttributesA(FILE_ATTRIBUTE_DIRECTORY);
    AddFile(&session, "planted.txt", 11, 100);
    CFileNode* folder = AddFolder(&session, "linked");
    AddFile(folder, "inside.txt", 12, 100);
    CFileNode* other = AddFile(&session, "other.txt", 13, 10);

    const fs::path out = dir_.path() / "out";
    const fs::path victim = dir_.path() / "victim.txt";
    const fs::path elsewhere = dir_.path() / "elsewhere";
    WriteFile(victim, "keep me");
    fs::create_directories(elsewhere);
    // The session's folder has to exist beforehand so that links can stand at the very paths the
    // copy will use.
    fs::create_directories(out / "S");
    // Opening this path for writing in the usual way would follow the link and overwrite
    // victim.txt.
    fs::create_symlink(victim, out / "S" / "planted.txt");
    fs::create_directory_symlink(elsewhere, out / "S" / "linked");

    CDlgCopyingFiles dialog(disc_.drive.get(), nullptr, &sleeper_);
    dialog.m_targetFolder = out.string();
    dialog.m_selection = {&session};
    (void)dialog.CopySelection();
    EXPECT_EQ(ReadFile(victim), "keep me");
    // The link must also survive as a link: removing it and writing a plain file in its place
    // would fail here.
    EXPECT_TRUE(fs::is_symlink(out / "S" / "planted.txt"));
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_EQ(ReadFile(out / "S" / "other.txt"), source(other));
    // CopyFile refuses the link when called directly too, so the refusal doesn't rest on the
    // folder walk in CopySelection.
    EXPECT_EQ(dialog.CopyFile(session.GetChildListPtr()->FindNode("planted.txt", 0), (out / "S/planted.txt").string()),
              CopyResult::FileError);
    EXPECT_EQ(ReadFile(victim), "keep me");
}

// Files are read in chunks of 27 blocks. A failed last chunk of 3 is tried again after a pause,
// first 1 block and then the other 2. A failed last chunk of 2 is not tried again: it becomes
// zeros when the file, starting at block 40, ends with the track or 2 blocks before its end (40 +
// 29 = 69 against a track of 69 or 71), and is an error when the track goes on to 100. A failed
// chunk with more to follow is an error at once.
TEST_F(CopyingFilesTest, ReadErrorsFollowTheRetryAndRunOutRules) {
    struct Case {
        const char* what;
        uint32_t blocks;       // of the file, at block 40
        uint32_t trackLength;  // the track from block 0
        uint32_t failingCall;  // the Read call that fails (once)
        uint32_t failures;     // how many calls from there
        uint32_t result;
        std::vector<uint32_t> reads;
        uint32_t zeroTail;  // blocks left zero at the end
        int retryWaits;
    } cases[] = {
        {"a last chunk of 3 retried with 1 block after 5 s", 30, 100, 2, 1, 0, {27, 3, 1, 2}, 0, 1},
        {"the last two blocks in the run-out", 29, 40 + 29, 2, 1, 0, {27, 2}, 2, 0},
        {"the last two blocks just before the run-out", 29, 40 + 29 + 2, 2, 1, 0, {27, 2}, 2, 0},
        {"a 2-block chunk in the middle of the track", 29, 100, 2, 1, CopyResult::ReadError, {27, 2}, 0, 0},
        {"a middle chunk of 27", 60, 200, 1, 1, CopyResult::ReadError, {27}, 0, 0},
        {"a last chunk failing again after the retry", 30, 100, 2, 2, CopyResult::ReadError, {27, 3, 1}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a fresh drive: the failing call is counted from the case's own first
        // read, and the journal must hold that case's reads alone.
        ferrow::DriveTestControl::instance().reset();
        ferrow::DriveTestControl::instance().setJournal(true);
        ferrow::DriveTestControl::instance().failCalls("", "Read", 1016, c.failingCall, c.failures);
        CFileNodeEx node;
        node.SetFileName("f.bin");
        node.SetLBA(40);
        node.SetSectors(c.blocks);
        // Ends 100 bytes short of a block border, so the copy has to cut its last block: 30 blocks
        // give 61,340 bytes.
        node.SetFileSize(uint64_t{c.blocks} * 2048 - 100);
        const fs::path target = dir_.path() / "f.bin";
        // A read that fails for good leaves a partial file, and the user is asked about that path;
        // the successful cases must ask nothing.
        if (c.result != 0) desktop.boxes.expect(MsgIcon::Question, FormatString(225, {target.string()}), MsgResult::Yes);
        // Declared before the dialog, which is given its address, so that it is destroyed after
        // it.
        const DISC_SESSION_TRACK_INFO info = oneTrack(c.trackLength);
        CDlgCopyingFiles dialog(disc_.drive.get(), &info, &sleeper_);
        const auto before = clock_.monotonic();
        EXPECT_EQ(dialog.CopyFile(&node, target.string()), c.result);
        EXPECT_EQ(ReadCounts(), c.reads);
        EXPECT_EQ(clock_.monotonic() - before, std::chrono::milliseconds(5000) * c.retryWaits);
        desktop.boxes.verifyAllShown();
        if (c.result != 0) {
            EXPECT_FALSE(fs::exists(target));  // Yes deleted it
            continue;
        }
        std::string expected = source(&node);
        // For 29 blocks with 2 lost, keep is 27 * 2048 = 55,296 of 59,292 bytes, so the last 3,996
        // become zeros. The file still has its full length.
        const size_t keep = size_t{c.blocks - c.zeroTail} * 2048;
        if (c.zeroTail) expected.replace(keep, std::string::npos, expected.size() - keep, '\0');
        EXPECT_EQ(ReadFile(target), expected);
    }
}

TEST_F(CopyingFilesTest, AnEmptyFileIsCreatedWithoutAReadAndTimesAreSet) {
    CFileNodeEx node;
    node.SetFileName("empty");
    // No size or sector count is set, so the node keeps its initial size of 0 although it has a
    // block address.
    node.SetLBA(5);
    FILETIME t;  // 2020-01-02 03:04:06 UTC
    // A FILETIME counts steps of 100 ns from 1601. Adding the 11,644,473,600 seconds between 1601
    // and 1970 to the Unix time and multiplying by 10,000,000 gives the ticks, which are then
    // split into two 32-bit halves.
    const uint64_t ticks = (1577934246ull + 11644473600ull) * 10000000ull;
    t.dwLowDateTime = uint32_t(ticks);
    t.dwHighDateTime = uint32_t(ticks >> 32);
    node.SetLastWriteTime(t);
    node.SetLastAccessTime(t);
    FakeDialogView view;
    CDlgCopyingFiles dialog(disc_.drive.get(), nullptr, &sleeper_);
    dialog.attach(&view);
    const fs::path target = dir_.path() / "empty";
    EXPECT_EQ(dialog.CopyFile(&node, target.string()), 0u);
    EXPECT_TRUE(ReadCounts().empty());
    EXPECT_EQ(fs::file_size(target), 0u);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1577934246);
    EXPECT_EQ(view.text(CDlgCopyingFiles::kTotalText), "0");
}

TEST_F(CopyingFilesTest, AFolderGivenWithATrailingSeparatorGetsNoSecondOne) {
    // Exactly 30 blocks, read as 27 + 3. The file node itself is selected and not its session, so
    // it lands directly in the target folder.
    CFileNode* file = AddFile(&session, "one.txt", 3, 2048 * 30);
    FakeDialogView view;
    CDlgCopyingFiles dialog(disc_.drive.get(), nullptr, &sleeper_);
    dialog.attach(&view);
    dialog.m_targetFolder = (dir_.path() / "t").string() + "/";
    fs::create_directories(dir_.path() / "t");
    dialog.m_selection = {file};
    EXPECT_EQ(dialog.CopySelection(), 0u);
    // Checks the shown path, since the file system accepts a doubled separator and the copied file
    // alone would not reveal it.
    EXPECT_EQ(view.text(CDlgCopyingFiles::kTargetText).find("//"), std::string::npos);
    EXPECT_EQ(ReadFile(dir_.path() / "t" / "one.txt"), source(file));
    EXPECT_EQ(view.text(CDlgCopyingFiles::kTotalText), "61,440");
    EXPECT_EQ(view.text(CDlgCopyingFiles::kCopiedText), "61,440");
    EXPECT_EQ(view.text(CDlgCopyingFiles::kPercentText), "100%");
    EXPECT_EQ(ReadCounts(), (std::vector<uint32_t>{27, 3}));
}

TEST_F(CopyingFilesTest, CancelStopsEveryFurtherNodeAndOffersToDeleteOnlyTheCurrentFile) {
    session.SetFileName("S");
    session.SetFileAttributesA(FILE_ATTRIBUTE_DIRECTORY);
    CFileNode* first = AddFile(&session, "first.bin", 0, 2048 * 10);
    // Sixty blocks need three chunks, 27 + 27 + 6, so a cancel after the first one catches the
    // file partly written.
    AddFile(&session, "second.bin", 20, 2048 * 60);
    AddFile(&session, "third.bin", 100, 2048 * 5);
    HookedUi ui;
    Ports ports = CurrentPorts();
    ports.ui = &ui;
    PortsGuard guard(ports);
    FakeDialogView view;
    CDlgCopyingFiles dialog(disc_.drive.get(), nullptr, &sleeper_);
    dialog.attach(&view);
    // first.bin: two pumps (0 and after its chunk); second.bin: its first
    // pump, then Cancel after its first chunk.
    ui.hook = [&](int pump) {
        if (pump == 4) dialog.onCancel();
    };
    const fs::path out = dir_.path() / "out";
    // The questions follow the run: this one comes from onCancel() inside the pump, the one about
    // the partial file only after the copy has seen the cancel.
    desktop.boxes.expect(MsgIcon::Question, LoadString(IDS_CANCEL_OPERATION), MsgResult::Yes);
    desktop.boxes.expect(MsgIcon::Question, FormatString(225, {(out / "S" / "second.bin").string()}),
                         MsgResult::Yes);
    dialog.m_targetFolder = out.string();
    dialog.m_selection = {&session};
    EXPECT_EQ(dialog.CopySelection(), CopyResult::Cancelled);
    desktop.boxes.verifyAllShown();
    EXPECT_EQ(view.ended, IDCANCEL);
    EXPECT_EQ(ReadFile(out / "S" / "first.bin"), source(first));
    EXPECT_FALSE(fs::exists(out / "S" / "second.bin"));
    EXPECT_FALSE(fs::exists(out / "S" / "third.bin"));
    EXPECT_EQ(ReadCounts(), (std::vector<uint32_t>{10, 27}));
}

TEST_F(CopyingFilesTest, CancelAnsweredNoGoesOn) {
    desktop.boxes.expect(MsgIcon::Question, LoadString(IDS_CANCEL_OPERATION), MsgResult::No);
    CDlgCopyingFiles dialog(disc_.drive.get(), nullptr, &sleeper_);
    dialog.onCancel();
    EXPECT_FALSE(dialog.m_cancel);
    // A result of 0 lets the copy carry on.
    EXPECT_EQ(dialog.UpdateProgress(1, 2), 0u);
}

// --- Audio Track Extraction ----------------------------------------------------

class TrackExtractionTest : public ::testing::Test {
  protected:
    void SetUp() override { SetLogSink([](const std::string&) {}); }
    void TearDown() override { SetLogSink(nullptr); }
    platform::testing::TempDir dir_{"track-extraction"};
    FakeBrislexDesktop desktop;
    FakeDialogView view;
};

TEST_F(TrackExtractionTest, TheChoiceEnablesTheFolderControls) {
    for (bool extract : {true, false}) {
        CDlgTrackExtraction::Owner owner{extract, "/music/waves", true};
        CDlgTrackExtraction dialog(&owner);
        dialog.attach(&view);
        dialog.onInitDialog(view);
        // The choice is the index of the radio button: 0 for Yes, 1 for No.
        EXPECT_EQ(dialog.m_choice, extract ? 0 : 1);
        EXPECT_EQ(view.text(CDlgTrackExtraction::kFolderEdit), "/music/waves");
        EXPECT_EQ(view.isEnabled(CDlgTrackExtraction::kFolderEdit), extract);
        EXPECT_EQ(view.isEnabled(CDlgTrackExtraction::kBrowse), extract);
    }
    // Switching to No by the radio button.
    view.setCheck(CDlgTrackExtraction::kYes, 0);
    view.setCheck(CDlgTrackExtraction::kNo, 1);
    CDlgTrackExtraction dialog;
    dialog.attach(&view);
    dialog.onCommand(CDlgTrackExtraction::kNo, 0);
    EXPECT_FALSE(view.isEnabled(CDlgTrackExtraction::kBrowse));
}

TEST_F(TrackExtractionTest, BrowseReplacesTheFolder) {
    desktop.chooser.folderAnswers.push_back(dir_.path());
    CDlgTrackExtraction dialog;
    dialog.attach(&view);
    dialog.onCommand(CDlgTrackExtraction::kBrowse, 0);
    EXPECT_EQ(view.text(CDlgTrackExtraction::kFolderEdit), dir_.path().string());
}

TEST_F(TrackExtractionTest, ContinueWithAMissingFolderAsksAndCreatesIt) {
    const std::string ask = LoadString(IDS_CREATE_MISSING_FOLDER);
    struct Case {
        const char* what;
        std::string folder;
        MsgResult answer;  // Ok: no question
        bool ends;
        bool failText;
    } cases[] = {
        {"an existing folder with a trailing separator", dir_.path().string() + "/", MsgResult::Ok, true, false},
        {"a missing folder, Yes", (dir_.path() / "new/waves").string(), MsgResult::Yes, true, false},
        {"a missing folder, No", (dir_.path() / "not made").string(), MsgResult::No, false, true},
        {"a folder that cannot be made", (dir_.path() / "file.txt" / "sub").string(), MsgResult::Yes, false, true},
    };
    // A plain file where a folder is needed makes creating "file.txt/sub" fail even after a Yes.
    WriteFile(dir_.path() / "file.txt", "x");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new view for each case, because the end result of an earlier case would otherwise
        // still be there when a dialog is expected to stay open.
        FakeDialogView v;
        v.setCheck(CDlgTrackExtraction::kYes, 1);
        v.setText(CDlgTrackExtraction::kFolderEdit, c.folder);
        if (c.answer != MsgResult::Ok) desktop.boxes.expect(MsgIcon::None, ask, c.answer);
        // The failure text comes after a No as well as after a failed creation; both leave the
        // dialog open.
        if (c.failText) desktop.boxes.expect(MsgIcon::None, kFailCreateDirectoryText);
        CDlgTrackExtraction dialog;
        dialog.attach(&v);
        dialog.onOk();
        desktop.boxes.verifyAllShown();
        if (c.ends)
            EXPECT_EQ(v.ended, IDOK);
        else
            EXPECT_FALSE(v.ended.has_value());
        if (c.ends) {
            EXPECT_TRUE(fs::is_directory(dialog.m_folder));
        }
        // Holds for the cases that stay open too: m_folder is set without its trailing separator
        // whether or not the dialog ends.
        EXPECT_NE(dialog.m_folder.back(), '/');
    }
}

}  // namespace
}  // namespace brislex::testing
