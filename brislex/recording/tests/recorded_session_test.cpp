// Data layouts written by the data-disc writer onto the virtual recorder,
// then read back: verified against their sources (the report and its
// viewer), and loaded into a new layout by the Loading session dialog so
// that a second session continues the first.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "brislex/document/log.h"
#include "brislex/document/tests/app_fixture.h"
#include "brislex/recording/loading_session.h"
#include "brislex/recording/verify_data.h"
#include "disclibs/ferrow/drive_test_control.h"
#include "disclibs/ferrowex/virtual_recorder.h"
#include "disclibs/quillanex/data_writer.h"

namespace brislex::testing {
namespace {

namespace fs = std::filesystem;
using platform::ports::MsgIcon;
using platform::ports::MsgResult;
using platform::testing::ReadFile;
using platform::testing::WriteFile;

// The tests compare the whole report text, so any extra or missing line fails them. Difference
// lines stand between the two frames, and a run without differences gives exactly kFrameStart
// followed by kFrameEnd.
constexpr const char kFrameStart[] =
    "\r\n==== BEGIN OF VERIFICATION ====\r\n\r\nResult: (only differences, if any, are listed)\r\n\r\n";
constexpr const char kFrameEnd[] = "\r\n\r\n==== END OF VERIFICATION ====\r\n";
constexpr const char kImportQuestion[] =
    "Would you like to add the data session already written on the target CD to make an "
    "incremental multisession CD?\nRecommendation: Yes.";

// Runs every pump through `onPump` (for a Cancel in the middle of a run).
class PumpingUi : public UiHost {
  public:
    // An empty onPump is skipped, because calling an empty std::function would throw.
    void runPendingEvents() override {
        if (onPump) onPump();
    }
    // Posted functions are dropped, so nothing may depend on them running while this host is
    // installed.
    void postToUi(std::function<void()>) override {}
    void beginWaitCursor() override {}
    void endWaitCursor() override {}
    std::function<void()> onPump;
};

// Fixture for the round trip: addFolder and addSource fill the layout and the source folder
// together, burn() writes the layout to the virtual recorder and refreshes the disc information,
// and verify() compares the disc with the sources. Tests change sources between burn() and
// verify() to produce differences.
class RecordedSession : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        fs::create_directories(sources());
        fs::create_directories(temp());
        // The drive description is written before start(), so that the virtual writer is there to
        // become m_currentWriter.
        WriteFile(dir_ / "drives.ini",
                  "[Burner0]\nKind=VirtualRecorder\nLetter=W\nName=Virtual Writer\nDriveClass=1\n"
                  "DiscAtOnce=1\nSessionAtOnce=1\nHolds=burner0\n");
        ASSERT_TRUE(start());
        ASSERT_NE(app().m_currentWriter, nullptr);
        recorder = ferrowex::VirtualRecorderOf(app().m_currentWriter);
        ASSERT_NE(recorder, nullptr);
        ASSERT_EQ(recorder->InsertBlank(ferrowex::Medium::CdR, 359849), 0u);
        // The program's temporary folder is directed into the test directory, where verify() looks
        // for VerifyCD.txt.
        app().m_settings.UseSystemTemp = 0;
        app().m_settings.TempDir = temp().string();
        SetLogSink([](const std::string&) {});
        newLayout();
    }
    void TearDown() override {
        // The drive control is one instance shared by the whole process. Without this reset, a
        // journal left on or an unused failNext would reach into the next test.
        ferrow::DriveTestControl::instance().reset();
        SetLogSink(nullptr);
        AppFixture::TearDown();
    }
    CBrislexDoc& doc() { return *app().Document(); }
    fs::path sources() const { return dir_ / "src"; }
    fs::path temp() const { return dir_ / "temp"; }
    // Also called in the middle of a test: the layout starts again empty while the disc keeps its
    // sessions.
    void newLayout() {
        doc().InitNewLayout(kLayoutData);
        ASSERT_EQ(doc().SetVolumeLabel("RECORDED"), 0u);
    }

    // The place on disk and the place in the tree are given separately. For a file in a folder,
    // name carries the folder ("Sub Folder/big.dat") and parent must be that folder's node; a null
    // parent means the root.
    CFileNode* addSource(const std::string& name, const std::string& content, CFileNode* parent = nullptr) {
        const fs::path path = sources() / name;
        WriteFile(path, content);
        // The find data is taken from the file as just written, so a test that rewrites the file
        // later leaves the node with the earlier data.
        WIN32_FIND_DATAA data;
        EXPECT_TRUE(platform::findfile::FillFindData(path.c_str(), &data));
        return doc().AddFileNode(&data, path.c_str(), parent ? parent : &doc().m_root, 0);
    }
    CFileNode* addFolder(const std::string& name) {
        // The find data is made by hand: zeroed, then given just the directory attribute and the
        // name, which snprintf cuts to the size of cFileName.
        WIN32_FIND_DATAA data{};
        data.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
        std::snprintf(data.cFileName, sizeof data.cFileName, "%s", name.c_str());
        fs::create_directories(sources() / name);
        return doc().AddFileNode(&data, "", &doc().m_root, 0);
    }
    // The layout written as a track-at-once session left open, and the
    // recorder's disc information read again.
    void burn() {
        // Flattens the tree into the list the burn takes beside the root. Children are appended
        // before their folder is expanded, so a folder precedes its contents: a root with "Sub
        // Folder" and "over.bin" gives Sub Folder, over.bin, big.dat. The root itself is not in
        // the list.
        CFileNodeList order;
        std::vector<CFileNode*> pending{&doc().m_root};
        while (!pending.empty()) {
            CFileNode* folder = pending.back();
            pending.pop_back();
            for (auto* o : *folder->GetChildListPtr()) {
                auto* n = static_cast<CFileNode*>(o);
                order.AddTail(n);
                if (n->IsDirNode()) pending.push_back(n);
            }
        }
        // The burn takes the writer's position in the drive list, not its pointer. The -1 remains
        // if the writer is not listed, and the assertion then stops before it is used.
        int index = -1;
        for (int i = 0; i < ferrow::DriveList::instance().WriterCount(); ++i)
            if (ferrow::DriveList::instance().Writer(i) == app().m_currentWriter) index = i;
        ASSERT_GE(index, 0);
        uint8_t discByte = 0;
        uint32_t next = 0, free = 0;
        // Asked anew at each burn, since a second session has to start behind the first and finds
        // less room.
        ASSERT_EQ(app().m_currentWriter->GetNextWritableAddress(&discByte, &next), 0u);
        ASSERT_EQ(app().m_currentWriter->GetWritableCapacity(&free), 0u);
        ASSERT_EQ(CDWriter_DataCDInit(&doc().m_volume, 0, 0, nullptr, nullptr, nullptr, nullptr, 0), 0u);
        const uint32_t burned = CDWriter_DataCDBurnProcess(
            0, index, 0, 8, 0, doc().FileNameFormat, 1, 0, &doc().m_root, &order, temp().c_str(),
            [](uint16_t, void*, uint32_t, uint32_t) -> uint32_t { return 0; }, nullptr, nullptr, 0, "", 1,
            discByte, next, free, "");
        (void)CDWriter_DataCDDeinit();
        // Checked after the deinit call, because a failing ASSERT leaves the function at once and
        // would skip it.
        ASSERT_EQ(burned, 0u);
        readRecorderDisc();
    }
    // Verification and the loading dialog work from m_recorderDiscInfo, so it has to be read again
    // after each change of the disc. A failing ASSERT here ends this helper, not the calling test.
    void readRecorderDisc() {
        int changed = 0;
        ASSERT_EQ(app().m_currentWriter->GetDiscSessionTrackInfo(&app().m_recorderDiscInfo, nullptr, nullptr,
                                                                 changed, 1),
                  0u);
    }
    // Verifies as the Record routine does; the report's text.
    std::string verify(uint32_t expected = 0) {
        CDlgVerifyData dialog(doc(), app());
        EXPECT_TRUE(desktop.dialogs.createModeless(dialog));
        dialog.SetDiscInfo(app().m_recorderDiscInfo);
        EXPECT_EQ(dialog.RunVerification(), expected);
        // The count and the view are copied out before destroy(), so that tests can look at them
        // after the dialog has gone.
        bytesCompared = dialog.BytesCompared();
        progress = *desktop.dialogs.modelessView(dialog);
        desktop.dialogs.destroy(dialog);
        // A missing report gives an empty string, which differs from a report without differences,
        // since that still has its frame.
        return fs::exists(temp() / "VerifyCD.txt") ? ReadFile(temp() / "VerifyCD.txt") : std::string();
    }
    // onDisc begins with a backslash, as it follows the "W:" of the drive set up in drives.ini.
    // Files not recorded on the disc have no target and need another line format.
    std::string line(const std::string& name, const std::string& onDisc, const std::string& what) {
        return "Source: " + (sources() / name).string() + "; Target: W:" + onDisc + " ==> " + what + "\r\n";
    }

    ferrowex::VirtualRecorderBackend* recorder = nullptr;
    // Set by verify(); tests that run their own dialog ask that dialog instead.
    uint64_t bytesCompared = 0;
    FakeDialogView progress;
};

TEST_F(RecordedSession, AFaithfulSessionGivesTheFrameOnlyAndNoViewer) {
    CFileNode* folder = addFolder("Sub Folder");
    addSource("empty.txt", "");
    // 2,049 is one byte more than a 2,048-byte block, so the last byte lies alone in a second
    // block.
    addSource("over.bin", std::string(2049, 'o'));
    std::string big(150000, '\0');
    // The pattern repeats every 251 bytes, which does not divide 2,048: the next block starts 40
    // bytes further into it. No two blocks of this file are alike, so a block read from the wrong
    // place would show as a difference.
    for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7 % 251);
    addSource("Sub Folder/big.dat", big, folder);
    burn();
    // Switched on after the burn, so that the journal holds the calls of the verification alone.
    ferrow::DriveTestControl::instance().setJournal(true);
    EXPECT_EQ(verify(), std::string(kFrameStart) + kFrameEnd);
    EXPECT_TRUE(desktop.opener.opened.empty());
    // The empty file is never read; the 2,049 bytes are compared in one
    // piece against two blocks; the big file in reads of at most 32 blocks.
    EXPECT_EQ(bytesCompared, 2049u + big.size());
    int twoBlocks = 0, largest = 0;
    for (const auto& e : ferrow::DriveTestControl::instance().journal("Read")) {
        // The block count is the third argument: the inner find gives the first comma, the outer
        // one the second, and stoi reads the number behind it.
        const int count = std::stoi(e.arguments.substr(e.arguments.find(", ", e.arguments.find(", ") + 2) + 2));
        twoBlocks += count == 2;
        largest = std::max(largest, count);
    }
    // A lower bound, because the journal takes in all reads of the run, not just those of
    // over.bin. The 150,000 bytes fill 74 blocks, more than two reads of 32 can hold, so the limit
    // of 32 is reached.
    EXPECT_GE(twoBlocks, 1);
    EXPECT_EQ(largest, 32);
    EXPECT_EQ(progress.text(CDlgVerifyData::kStatusLabel), "Verifying...");
    EXPECT_EQ(progress.text(CDlgVerifyData::kPercent), "100%");
}

TEST_F(RecordedSession, DifferencesAreReportedInTreeOrderAndShown) {
    addSource("a deleted.txt", "gone soon");
    addSource("b grown.txt", "grows");
    addSource("c changed.txt", std::string(5000, 'c'));
    addSource("d equal.txt", "stays");
    CFileNode* earlier = addSource("e earlier.txt", "from an earlier session");
    burn();
    // The mark is set after the burn, which makes the node look like one from an earlier session.
    // Its source is changed below as well, so a check made by mistake would add a line to the
    // report.
    earlier->SetWrittenInCD(1);
    fs::remove(sources() / "a deleted.txt");
    WriteFile(sources() / "b grown.txt", "grows more");
    std::string changed(5000, 'c');
    // The size stays 5,000, so the contents have to be compared. Byte 4,500 lies in the third
    // block (4,096 + 404), so comparing the first block would not find it.
    changed[4500] = 'C';
    WriteFile(sources() / "c changed.txt", changed);
    WriteFile(sources() / "e earlier.txt", "changed, but not checked");
    EXPECT_EQ(verify(), std::string(kFrameStart) +
                            line("a deleted.txt", "\\a deleted.txt", "Unable to open source file for verifying.") +
                            line("b grown.txt", "\\b grown.txt", "Different sizes.") +
                            line("c changed.txt", "\\c changed.txt", "Different contents.") + kFrameEnd);
    // Three differences still open the report once.
    EXPECT_EQ(desktop.opener.opened, std::vector<std::string>{(temp() / "VerifyCD.txt").string()});
}

TEST_F(RecordedSession, ASessionThatCannotBeReadReportsEveryNewFile) {
    addSource("one.txt", "1");
    addSource("two.txt", "22");
    burn();
    // Armed after the burn, so that it strikes the verification's first read. The run still
    // returns 0, the default that verify() expects: the failure shows in the report, not in the
    // result.
    ferrow::DriveTestControl::instance().failNext(app().m_currentWriter->Id(), "Read", 1016, 1);
    EXPECT_EQ(verify(), std::string(kFrameStart) + "Source: " + (sources() / "one.txt").string() +
                            " ==> Not recorded in CD.\r\n" + "Source: " + (sources() / "two.txt").string() +
                            " ==> Not recorded in CD.\r\n" + kFrameEnd);
    EXPECT_EQ(desktop.opener.opened.size(), 1u);
}

TEST_F(RecordedSession, AViewerThatDoesNotStartGives271) {
    addSource("one.txt", "1");
    burn();
    // A difference is needed, since the viewer is not opened for a report without any.
    WriteFile(sources() / "one.txt", "11");
    // With a viewer that opens, a run with differences returns 0; when the launch fails, the code
    // of the difference found comes back.
    desktop.opener.opens = false;
    desktop.boxes.expect(MsgIcon::Error, "Failed to launch the NotePad program: error code = 2.");
    (void)verify(CDlgVerifyData::kDifferentSizes);
    desktop.boxes.verifyAllShown();
}

TEST_F(RecordedSession, AReportThatCannotBeWrittenGives370) {
    addSource("one.txt", "1");
    burn();
    app().m_settings.TempDir = (dir_ / "no such folder").string();
    desktop.boxes.expect(MsgIcon::None, "File IO error!");
    CDlgVerifyData dialog(doc(), app());
    dialog.SetDiscInfo(app().m_recorderDiscInfo);
    EXPECT_EQ(dialog.RunVerification(), CDlgVerifyData::kReportFailed);
    desktop.boxes.verifyAllShown();
    EXPECT_TRUE(desktop.opener.opened.empty());
}

TEST_F(RecordedSession, ACancelInTheMiddleGives201AndClosesTheReport) {
    addSource("a.bin", std::string(100000, 'a'));
    addSource("b.bin", std::string(100000, 'b'));
    burn();
    // One byte longer than what was burned: had the run gone on to b.bin, the report would hold
    // "Different sizes."
    WriteFile(sources() / "b.bin", std::string(100001, 'b'));
    CDlgVerifyData dialog(doc(), app());
    PumpingUi ui;
    bool asked = false;
    ui.onPump = [&] {
        if (asked || dialog.BytesCompared() == 0) return;  // the first file's first piece is done
        // Set before onCancel(), so that a further pump, even one during the question, does not
        // ask a second time.
        asked = true;
        dialog.onCancel();
    };
    // A copy of the current ports with just the UI replaced, so the question still reaches the
    // desktop's boxes. ui is declared before the guard and therefore outlives it.
    Ports ports = CurrentPorts();
    ports.ui = &ui;
    PortsGuard guard(ports);
    desktop.boxes.expect(MsgIcon::Question, "Would you like to cancel this operation?", MsgResult::Yes);
    dialog.SetDiscInfo(app().m_recorderDiscInfo);
    EXPECT_EQ(dialog.RunVerification(), 201u);
    desktop.boxes.verifyAllShown();
    // b.bin was never looked at.
    EXPECT_EQ(ReadFile(temp() / "VerifyCD.txt"), std::string(kFrameStart) + kFrameEnd);
}

TEST_F(RecordedSession, FindNodeByPathSearchesFoldersByCaseAndMatchesWithoutCase) {
    CDlgVerifyData dialog(doc(), app());
    CFileNode& root = dialog.SessionRoot();
    // Both folders are named "Sub" on purpose: the mixed-case path below depends on it. No disc is
    // needed, as the tree is built by hand under the dialog's session root.
    auto* sub = new CFileNodeEx;
    sub->SetFileName("Sub");
    sub->SetFileAttributesA(FILE_ATTRIBUTE_DIRECTORY);
    ASSERT_EQ(root.AddChild(sub), 0u);
    auto* inner = new CFileNodeEx;
    inner->SetFileName("Sub");
    inner->SetFileAttributesA(FILE_ATTRIBUTE_DIRECTORY);
    ASSERT_EQ(sub->AddChild(inner), 0u);
    auto* file = new CFileNodeEx;
    file->SetFileName("File.TXT");
    ASSERT_EQ(inner->AddChild(file), 0u);
    EXPECT_EQ(dialog.FindNodeByPath("\\Sub\\Sub\\File.TXT", &root), file);
    // A folder is searched only when its name occurs with its case ...
    EXPECT_EQ(dialog.FindNodeByPath("\\SUB\\SUB\\File.TXT", &root), nullptr);
    // The file's own name has to occur with its case too: "File.TXT" is not found in this path.
    EXPECT_EQ(dialog.FindNodeByPath("\\Sub\\Sub\\file.txt", &root), nullptr);
    // ... and the whole path is compared without case.
    EXPECT_EQ(dialog.FindNodeByPath("\\sub\\Sub\\File.TXT", &root), file);
    EXPECT_EQ(dialog.FindNodeByPath("\\Sub\\Sub\\other.txt", &root), nullptr);
    EXPECT_EQ(dialog.FindNodeByPath("", &root), nullptr);
}

// --- Loading session ------------------------------------------------------------

TEST_F(RecordedSession, ADiscWithoutSessionEndsTheDialogWithOkAndAddsNothing) {
    // Nothing has been burned, so the information of the blank disc is read here explicitly.
    readRecorderDisc();
    ASSERT_EQ(app().m_recorderDiscInfo.SessionCount(), 0);
    CDlgLoadingSession dialog(&doc(), app().m_recorderDiscInfo, app().m_currentWriter, app().m_mergeAnswers);
    desktop.dialogs.expect(CDlgLoadingSession::IDD);
    EXPECT_EQ(RunModal(dialog), IDOK);
    EXPECT_TRUE(doc().m_root.GetChildListPtr()->IsEmpty());
    EXPECT_EQ(doc().m_sessionImported, 0);
    // Without a layout it ends with Cancel.
    DISC_SESSION_TRACK_INFO one;
    // The count is set by hand to one session, so that the missing layout is what ends the dialog,
    // not an empty disc.
    one.setU8(DISC_SESSION_TRACK_INFO::kSessionCount, 1);
    CDlgLoadingSession noLayout(nullptr, one, app().m_currentWriter, app().m_mergeAnswers);
    desktop.dialogs.expect(CDlgLoadingSession::IDD);
    EXPECT_EQ(RunModal(noLayout), IDCANCEL);
}

TEST_F(RecordedSession, ASecondSessionContinuesTheImportedFirstAndVerifies) {
    CFileNode* folder = addFolder("Sub Folder");
    addSource("first.txt", "first session");
    addSource("Sub Folder/inner.dat", std::string(3000, 'i'), folder);
    burn();
    // Kept now, because the second burn reads the disc information again and changes it.
    const uint32_t used = app().m_recorderDiscInfo.UsedBlocks();

    // A new layout imports the session through the Loading session dialog.
    newLayout();
    // A label different from the disc's, so that the check for "RECORDED" below proves the import
    // replaced it.
    ASSERT_EQ(doc().SetVolumeLabel("OTHER"), 0u);
    LoadingSessionRunner runner(app());
    // The application keeps a plain pointer to this local runner, which must live until the import
    // has returned.
    app().m_checkPorts.loadingSession = &runner;
    desktop.boxes.expect(MsgIcon::Question, kImportQuestion, MsgResult::Yes);
    // Loading starts from the dialog's timer, not from its opening. No real time passes here, so
    // the handler checks the interval and fires the timer itself.
    desktop.dialogs.expect(CDlgLoadingSession::IDD, [](DialogController& c, FakeDialogView& v) {
        EXPECT_EQ(v.timers.at(CDlgLoadingSession::kTimer), 50);
        c.onTimer(CDlgLoadingSession::kTimer);
    });
    doc().ImportPreviousSession();
    desktop.boxes.verifyAllShown();
    desktop.dialogs.verifyAllShown();
    EXPECT_EQ(doc().m_sessionImported, 1);
    EXPECT_EQ(doc().m_previousSessionsSize, used);
    EXPECT_EQ(doc().GetVolumeId(_CDVolumeInfo::kVolumeId), "RECORDED");
    // burn() passes the layout's FileNameFormat on, so the second session is written with the
    // imported format.
    EXPECT_EQ(doc().FileNameFormat, quillan::kFormatJoliet);
    EXPECT_EQ(doc().m_jolietLocked, 1u);
    CFileNode* first = doc().m_root.GetChildListPtr()->FindNode("first.txt", 0);
    ASSERT_NE(first, nullptr);
    // This mark makes the verification pass over the imported file, which is why bytesCompared
    // below is just the 14 bytes of second.txt.
    EXPECT_TRUE(first->IsWrittenInCD());
    CFileNode* sub = doc().m_root.GetChildListPtr()->FindNode("Sub Folder", 0);
    ASSERT_NE(sub, nullptr);
    ASSERT_NE(sub->GetChildListPtr()->FindNode("inner.dat", 0), nullptr);

    // The second session holds both, and verifies without a difference.
    addSource("second.txt", "second session");
    burn();
    EXPECT_EQ(app().m_recorderDiscInfo.SessionCount(), 2);
    EXPECT_EQ(verify(), std::string(kFrameStart) + kFrameEnd);
    EXPECT_EQ(bytesCompared, std::string("second session").size());
    CFileNodeEx session;
    // Reads the last session straight from the disc, independent of the layout that was burned.
    CSessionDirectoryReader reader(SessionReaderVariant::Explorer, *app().m_currentWriter, app().m_recorderDiscInfo);
    ASSERT_EQ(reader.ReadLastSession(&session), 0u);
    EXPECT_EQ(session.GetFileName(), "RECORDED");
    // The same block address as in the imported layout: the second session refers to the first
    // file where it already lies instead of writing it again.
    EXPECT_EQ(session.GetChildListPtr()->FindNode("first.txt", 0)->GetLBA(), first->GetLBA());
    EXPECT_NE(session.GetChildListPtr()->FindNode("second.txt", 0), nullptr);
    // With 1 the search goes down into folders: inner.dat lies in "Sub Folder", not directly under
    // the root.
    EXPECT_NE(session.GetChildListPtr()->FindNode("inner.dat", 1), nullptr);
}

TEST_F(RecordedSession, AReadErrorWhileLoadingLeavesTheLayoutAndSaysSo) {
    addSource("first.txt", "first session");
    burn();
    newLayout();
    LoadingSessionRunner runner(app());
    app().m_checkPorts.loadingSession = &runner;
    // Armed after the burn and before the import, so the failing read is one made while loading
    // the session.
    ferrow::DriveTestControl::instance().failNext(app().m_currentWriter->Id(), "Read", 1016, 1);
    desktop.boxes.expect(MsgIcon::Question, kImportQuestion, MsgResult::Yes);
    desktop.boxes.expect(MsgIcon::None, "Unable to load existing session on the CD");
    desktop.dialogs.expect(CDlgLoadingSession::IDD,
                           [](DialogController& c, FakeDialogView&) { c.onTimer(CDlgLoadingSession::kTimer); });
    doc().ImportPreviousSession();
    desktop.boxes.verifyAllShown();
    // After the failure the layout holds no partly loaded tree and is not marked as imported.
    EXPECT_TRUE(doc().m_root.GetChildListPtr()->IsEmpty());
    EXPECT_EQ(doc().m_sessionImported, 0);
}

}  // namespace
}  // namespace brislex::testing
