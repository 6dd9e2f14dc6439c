// Adding from disk: the admission checks and their questions, the depth
// limit under ISO 9660 names, merging with Yes to All, Cancel in "Adding
// files...", a file the node library refuses, and the ISO name dialog's
// edit rule.
#include "brislex/views/adding.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "brislex/document/string_table.h"
#include "brislex/document/testing/fakes.h"
#include "brislex/views/data_panes.h"
#include "brislex/views/tests/pane_fakes.h"
#include "platform/testing/testing.h"

namespace brislex::testing {
namespace {

namespace fs = std::filesystem;
using platform::ports::MsgIcon;
using platform::ports::MsgResult;
using platform::testing::WriteFile;

// Holds one data layout with both panes over fake widgets. The real tree and list views run
// against the real document, so a test drops paths on the tree and reads the result from the
// document or from the fake tree's outline.
class Adding : public ::testing::Test {
  protected:
    // The panes are linked to each other before the tree is filled, and the root is selected last.
    // Dropped entries then arrive directly under the root, where rootNames() looks for them.
    void SetUp() override {
        doc.InitNewLayout(kLayoutData);
        tree.SetFileView(&list);
        list.SetDirView(&tree);
        tree.FillTree();
        tree.SelectRoot();
    }
    fs::path file(const std::string& name, const std::string& content = "x") {
        WriteFile(dir.path() / name, content);
        return dir.path() / name;
    }
    // Lists files and folders directly under the root in the node list's own order; entries inside
    // subfolders do not appear.
    std::vector<std::string> rootNames() {
        std::vector<std::string> out;
        const CFileNodeList* l = doc.m_root.GetChildListPtr();
        for (size_t i = 0; i < l->GetCount(); ++i) out.push_back(l->NodeAt(i)->GetFileName());
        return out;
    }

    platform::testing::TempDir dir{"brislex-adding"};
    FakeBrislexDesktop desktop;
    // Must stay above doc: the initialiser of doc passes on this object's address, and members are
    // built in the order of declaration and destroyed in reverse, so the prompt outlives the
    // document that points to it.
    DialogReplacePrompt replace;
    CBrislexDoc doc{[this] {
        LayoutDocumentPorts p;
        p.replace = &replace;
        return p;
    }()};
    FakeTree treeWidget;
    FakeList listWidget;
    CDirView tree{doc, treeWidget};
    CFileView list{doc, listWidget};
};

// Three paths are dropped but one box is scripted: the layout's own file is named in it, while the
// path that does not exist is passed over without a message in the script.
TEST_F(Adding, TheLayoutFileItselfIsRefusedAndTheRestStillAdded) {
    const fs::path layout = file("mine.brl");
    doc.SetPathName(layout);
    const fs::path other = file("other.txt");
    desktop.boxes.expect(MsgIcon::None, FormatString(IDS_LAYOUT_FILE_ITSELF, {layout.string()}));
    tree.AddDroppedFiles({layout, dir.path() / "vanished.txt", other});
    desktop.boxes.verifyAllShown();
    EXPECT_EQ(rootNames(), std::vector<std::string>{"other.txt"});
    EXPECT_TRUE(doc.IsModified());
}

TEST_F(Adding, NameLengthsAskByFormatAndLock) {
    // With ".txt" this makes 100 characters, which is over the limit of 64 but under that of 128.
    const std::string n100(96, 'h');
    struct Case {
        const char* what;
        uint8_t format;
        uint32_t locked;
        std::string name;
        MsgIcon icon;
        uint32_t text;
        MsgResult answer;
        bool added;
        uint8_t formatAfter;
    };
    // The extension counts towards the limits: 125 letters and ".txt" make 129, which is refused
    // without a choice. At 100 the answer decides: Yes adds the file and raises the name format
    // from 0 to 3. With the format locked there is only a warning and the file stays out, and when
    // the format is already 3 nothing is asked.
    const Case cases[] = {
        {"129", 0, 0, std::string(125, 'x'), MsgIcon::None, IDS_NAME_OVER_128, MsgResult::Ok, false, 0},
        {"yes", 0, 0, n100, MsgIcon::Question, IDS_NAME_OVER_64, MsgResult::Yes, true, 3},
        {"no", 0, 0, n100, MsgIcon::Question, IDS_NAME_OVER_64, MsgResult::No, false, 0},
        {"cancel", 0, 0, n100, MsgIcon::Question, IDS_NAME_OVER_64, MsgResult::Cancel, false, 0},
        {"locked ok", 0, 1, n100, MsgIcon::Warning, IDS_NAME_OVER_64_LOCKED, MsgResult::Ok, false, 0},
        {"locked cancel", 0, 1, n100, MsgIcon::Warning, IDS_NAME_OVER_64_LOCKED, MsgResult::Cancel, false, 0},
        {"romeo", 3, 0, n100, MsgIcon::None, 0, MsgResult::Ok, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh layout per case, because the names of earlier cases would still be in the root;
        // format and lock are then set anew, since an earlier Yes changes the format.
        doc.InitNewLayout(kLayoutData);
        tree.FillTree();
        doc.FileNameFormat = c.format;
        doc.m_jolietLocked = c.locked;
        const fs::path path = file(c.name + ".txt");
        const fs::path next = file("next.txt");
        const std::string name = c.name + ".txt";
        // A text of 0 stands for "no box expected".
        if (c.text) desktop.boxes.expect(c.icon, FormatString(c.text, {name}), c.answer);
        tree.AddDroppedFiles({path, next});
        desktop.boxes.verifyAllShown();
        const auto names = rootNames();
        EXPECT_EQ(std::find(names.begin(), names.end(), name) != names.end(), c.added);
        // Cancel ends the batch: the next path is not added.
        const bool stopped = c.answer == MsgResult::Cancel;
        EXPECT_EQ(std::find(names.begin(), names.end(), "next.txt") != names.end(), !stopped);
        EXPECT_EQ(doc.FileNameFormat, c.formatAfter);
        fs::remove(path);
    }
}

// L1 to L9 form one chain, M9 lies beside L9 inside L8, and N8 beside L8 inside L7. L9 is the
// ninth folder below the root and fails, which also ends the remaining folders of L8, but L7
// carries on with N8.
TEST_F(Adding, IsoNamesStopNineLevelsDownAndTheLevelAboveGoesOn) {
    doc.FileNameFormat = quillan::kFormatIso9660;
    fs::path deep = dir.path() / "L1";
    for (int level = 2; level <= 9; ++level) deep /= "L" + std::to_string(level);
    fs::create_directories(deep);
    fs::create_directories(dir.path() / "L1/L2/L3/L4/L5/L6/L7/L8/M9");
    fs::create_directories(dir.path() / "L1/L2/L3/L4/L5/L6/L7/N8");
    // The parent of L9 is L8, the deepest folder still admitted, so this file tests that files
    // there are taken.
    WriteFile(deep.parent_path() / "F.TXT", "deep");
    desktop.boxes.expect(MsgIcon::Warning, FormatString(IDS_TOO_DEEP, {"L9"}));
    desktop.boxes.expect(MsgIcon::None, LoadString(IDS_NO_NODE));
    tree.AddDroppedFiles({dir.path() / "L1"});
    desktop.boxes.verifyAllShown();
    const std::string outline = treeWidget.Outline();
    EXPECT_NE(outline.find("L8"), std::string::npos) << outline;
    EXPECT_EQ(outline.find("L9"), std::string::npos) << outline;
    EXPECT_EQ(outline.find("M9"), std::string::npos) << outline;  // its sibling is left out
    EXPECT_NE(outline.find("N8"), std::string::npos) << outline;  // the level above goes on
    // The root's only child is L1, so the search has to descend through the subfolders to reach
    // L8.
    CFileNode* l8 = doc.m_root.GetChildListPtr()->FindNode("L8", 1);
    ASSERT_NE(l8, nullptr);
    EXPECT_NE(l8->FindChildNode("F.TXT"), nullptr);  // files are not limited
}

TEST_F(Adding, AFolderDroppedAgainMergesAndYesToAllAnswersEveryClash) {
    fs::create_directories(dir.path() / "Merge");
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) WriteFile(dir.path() / "Merge" / name, "old");
    tree.AddDroppedFiles({dir.path() / "Merge"});
    // Rewriting the same three files from 3 to 13 bytes lets the sizes in the dialog and in the
    // nodes tell old from new.
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) WriteFile(dir.path() / "Merge" / name, "newer content");
    WriteFile(dir.path() / "Merge" / "d.txt", "d");
    // Scripted once for three clashes: the answer given for a.txt has to cover b.txt and c.txt as
    // well. d.txt is new and clashes with nothing.
    desktop.dialogs.expect(IDD_CONFIRM_REPLACE, [](DialogController& c, FakeDialogView& v) {
        EXPECT_EQ(v.text(1169), "This folder already contains a file named a.txt.");
        EXPECT_EQ(v.text(1171), "3 bytes");
        EXPECT_EQ(v.text(1174), "13 bytes");
        // Only the beginning is compared, as the date after it depends on when the test runs.
        EXPECT_EQ(v.text(1172).rfind("modified on ", 0), 0u);
        c.onCommand(int(kAnswerYesToAll), 0);
    });
    tree.AddDroppedFiles({dir.path() / "Merge"});
    desktop.dialogs.verifyAllShown();
    // One child under the root means the second drop went into the existing folder instead of
    // making another "Merge".
    EXPECT_EQ(treeWidget.nodes[tree.RootItem()].children.size(), 1u);
    CFileNode* merge = doc.m_root.FindChildNode("Merge");
    ASSERT_NE(merge, nullptr);
    EXPECT_EQ(merge->GetChildListPtr()->GetCount(), 4u);
    EXPECT_EQ(merge->FindChildNode("c.txt")->GetFileSize(), 13u);
}

TEST_F(Adding, CancelInTheProgressWindowAsksAndStopsOnlyOnYes) {
    for (const char* name : {"1.txt", "2.txt", "3.txt"}) file(name);
    std::vector<fs::path> paths = {dir.path() / "1.txt", dir.path() / "2.txt", dir.path() / "3.txt"};
    // The window's Cancel pressed while the first entry is handled.
    desktop.boxes.expect(MsgIcon::Question, LoadString(IDS_CANCEL_OPERATION), MsgResult::No);
    desktop.boxes.expect(MsgIcon::Question, LoadString(IDS_CANCEL_OPERATION), MsgResult::Yes);
    struct CancellingUi : FakeUiHost {
        int count = 0;
        void runPendingEvents() override {
            ++count;
            // Cancel is pressed in the second and third round of events. The first press is
            // answered No and adding goes on; the second is answered Yes, after which 1.txt and
            // 2.txt are in the layout and 3.txt is not.
            if (count == 2 || count == 3)
                for (DialogController* c : open) c->onCancel();
        }
        std::vector<DialogController*> open;
    } ui;
    struct Recording : ScriptedDialogHost {
        CancellingUi* ui = nullptr;
        bool createModeless(DialogController& c) override {
            ui->open.push_back(&c);
            return ScriptedDialogHost::createModeless(c);
        }
        void destroy(DialogController& c) override {
            // Taken off the list before the window is destroyed, so that a later round of events
            // cannot call a controller that is gone.
            std::erase(ui->open, &c);
            ScriptedDialogHost::destroy(c);
        }
    } host;
    host.ui = &ui;
    // Starts from the current ports and swaps two of them, so the questions still reach
    // desktop.boxes.
    Ports ports = CurrentPorts();
    ports.ui = &ui;
    ports.dialogs = &host;
    PortsGuard guard(ports);
    tree.AddDroppedFiles(paths);
    desktop.boxes.verifyAllShown();
    EXPECT_EQ(rootNames(), (std::vector<std::string>{"1.txt", "2.txt"}));
}

TEST_F(Adding, AFileOfFourGigabytesIsReportedAndTheBatchGoesOn) {
    const fs::path big = dir.path() / "big.bin";
    {
        const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        // Sets the length without writing data. The size is 4294967296, one more than 32 bits can
        // hold, and the cast on the first factor keeps the product from overflowing an int.
        ASSERT_EQ(::ftruncate(fd, off_t(4) * 1024 * 1024 * 1024), 0);
        ::close(fd);
    }
    const fs::path small = file("small.txt");
    desktop.boxes.expect(MsgIcon::Warning, FormatString(IDS_CANNOT_CREATE, {big.string()}));
    tree.AddDroppedFiles({big, small});
    desktop.boxes.verifyAllShown();
    EXPECT_EQ(rootNames(), std::vector<std::string>{"small.txt"});
}

TEST_F(Adding, TheIsoNameEditTakesOnlyEightDotThreeCapitals) {
    IsoNamePort::Request request;
    request.invalidName = "bad name.text";
    request.prompt = LoadString(264);
    request.proposal = "BADNAME.TEX";
    desktop.dialogs.expect(IDD_ISO_FILE_NAME, [this](DialogController& c, FakeDialogView& v) {
        EXPECT_EQ(v.text(1019), "bad name.text");
        EXPECT_EQ(v.text(CDlgIsoFileName::kEdit), "BADNAME.TEX");
        struct Step {
            const char* typed;
            const char* shown;
        };
        // A refused text is replaced by the last accepted one: "ABCDEF.TEXT" has four letters
        // after the dot and falls back to "ABCDEF.TXT", and the empty text falls back to "A". The
        // steps therefore build on each other and cannot be reordered.
        const Step steps[] = {{"ABCDEF.TXT", "ABCDEF.TXT"}, {"ABCDEF.TEXT", "ABCDEF.TXT"},
                              {"abcdef.txt", "ABCDEF.TXT"}, {"A", "A"}, {"", "A"}};
        for (const Step& s : steps) {
            v.setText(CDlgIsoFileName::kEdit, s.typed);
            // Setting the text does not run the rule by itself here; the update notice sent by
            // hand does.
            c.onCommand(CDlgIsoFileName::kEdit, CDlgIsoFileName::kEditUpdate);
            EXPECT_EQ(v.text(CDlgIsoFileName::kEdit), s.shown) << s.typed;
        }
        // One beep for each refused text: the long extension, the small letters and the empty
        // name.
        EXPECT_EQ(desktop.ui.beeps, 3);
        c.onCommand(int(kAnswerIsoYesToAll), 0);
    });
    DialogIsoNamePrompt prompt;
    const IsoNamePort::Answer answer = prompt.AskIsoName(request);
    EXPECT_EQ(answer.result, kAnswerIsoYesToAll);
    EXPECT_EQ(answer.name, "A");
}

// Neither bytes nor characters are counted: the last name is a single character but needs a
// surrogate pair, so it counts as 2.
TEST_F(Adding, NameLengthsCountUtf16Units) {
    EXPECT_EQ(NameLength("abc"), 3u);
    EXPECT_EQ(NameLength("\xc3\xa4\xc3\xb6"), 2u);          // two letters, four bytes
    EXPECT_EQ(NameLength("\xf0\x9f\x8e\xb5"), 2u);          // one character outside the BMP
}

}  // namespace
}  // namespace brislex::testing
