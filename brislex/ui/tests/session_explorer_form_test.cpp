// The Session Explorer from the main window, offscreen, over a disc with a
// data session (a genisoimage image labelled DATA) and an audio session
// (a sox tone) written onto the virtual recorder: the drive box, the status
// line, the Loading sessions window, the tree and the list, copying out
// through the Copying files window (compared with cmp and with what
// osirrox extracts), the menu swap and the help hit test.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <memory>

#include "brislex/document/app.h"
#include "brislex/document/log.h"
#include "brislex/document/string_table.h"
#include "brislex/document/testing/fakes.h"
#include "brislex/recording/tests/explorer_discs.h"
#include "brislex/ui/main_window.h"
#include "brislex/ui/menus.h"
#include "brislex/ui/program.h"
#include "brislex/ui/tests/program_harness.h"
#include "brislex/ui/session_explorer_form.h"
#include "brislex/ui/qt_dialogs.h"
#include "brislex/document/view_helpers.h"
#include "disclibs/ferrow/drive_list.h"
#include "disclibs/ferrow/drive_test_control.h"
#include "disclibs/ferrowex/virtual_recorder.h"
#include "disclibs/quillanex/data_writer.h"
#include "platform/ports/testing/scripted_message_boxes.h"
#include "platform/qtui/program_host.h"
#include "platform/testing/testing.h"

namespace brislex::ui {
namespace {

namespace fs = std::filesystem;
using platform::ports::MsgIcon;
using platform::ports::MsgResult;
using platform::testing::ReadFile;
using platform::testing::RunProgram;

class ExplorerHelp : public HelpPort {
  public:
    void ShowHelp(Mode mode, uint32_t context) override { shown.push_back({mode, context}); }
    std::vector<std::pair<Mode, uint32_t>> shown;
};

class SessionExplorerWindow : public testing::ExplorerDiscFixture {
  protected:
    void SetUp() override {
        if (std::string missing; !ToolsPresent(&missing)) GTEST_SKIP() << missing << " is not installed";
        SetLogSink([](const std::string&) {});
        VirtualFixture::SetUp();
        testing_support::KeepSettingsIn(env, dir_.path());
        insertBlank();
    }
    void TearDown() override {
        boxesGuard.reset();
        testing_support::DestroyProgram(qt, host, program);
        VirtualFixture::TearDown();
        SetLogSink(nullptr);
    }
    // The program started on the disc written so far; its message boxes
    // come from the script.
    void startProgram() {
        BrislexProgram::Options options;
        options.chooser = &chooser;
        options.help = &help;
        options.opener = &opener;
        testing_support::CreateProgram(qt, host, program, dir_.path(), options);
        ASSERT_TRUE(program->Start({}));
        program->Window().explorerSleeper = &sleeper_;
        Ports ports = CurrentPorts();
        ports.messageBoxes = &boxes;
        boxesGuard = std::make_unique<PortsGuard>(ports);
        program->Dialogs().onModalShown = [this](ControlDialog& d) { modalShown.push_back(d.objectName()); };
    }
    SessionExplorerForm* openExplorer() {
        program->Window().RunCommand(ID_SESSION_EXPLORER);
        return program->Window().CurrentExplorerForm();
    }
    void shot(const std::string& name) { testing_support::SaveShot(program->Window(), name); }
    static std::string outline(QTreeWidgetItem* item, int level = 0) {
        std::string out = std::string(size_t(level) * 2, ' ') + item->text(0).toStdString() + "\n";
        for (int i = 0; i < item->childCount(); ++i) out += outline(item->child(i), level + 1);
        return out;
    }
    static QTreeWidgetItem* childNamed(QTreeWidgetItem* item, const QString& name) {
        for (int i = 0; i < item->childCount(); ++i)
            if (item->child(i)->text(0) == name) return item->child(i);
        return nullptr;
    }
    static std::vector<std::string> column(QTreeWidget* list, int c) {
        std::vector<std::string> out;
        for (int r = 0; r < list->topLevelItemCount(); ++r) out.push_back(list->topLevelItem(r)->text(c).toStdString());
        return out;
    }
    static int image(QTreeWidgetItem* item) { return item->data(0, Qt::UserRole + 2).toInt(); }
    // The commands of the menu bar's second popup (separators left out).
    std::vector<uint32_t> editCommands() {
        std::vector<uint32_t> out;
        QMenu* menu = program->Window().menuBar()->actions().at(1)->menu();
        for (QAction* a : menu->actions())
            if (!a->isSeparator()) out.push_back(a->data().toUInt());
        return out;
    }
    std::string letter() const { return std::string(1, recorder_->DriveLetter()); }
    // A data session from the sources and an audio session after it.
    fs::path writeTwoSessions() {
        const fs::path src = makeSources();
        iso = genisoimage(src, "DATA");
        writeData(ReadFile(iso));
        writeAudio();
        return src;
    }

    platform::testing::ScopedEnvironment env;
    std::unique_ptr<QApplication> qt;
    std::unique_ptr<platform::qtui::QtProgramHost> host;
    testing::FakeFileChooser chooser;
    ExplorerHelp help;
    testing::FakeOpener opener;
    platform::ports::testing::ScriptedMessageBoxes boxes;
    std::unique_ptr<PortsGuard> boxesGuard;
    std::unique_ptr<BrislexProgram> program;
    std::vector<QString> modalShown;
    fs::path iso;
};

TEST_F(SessionExplorerWindow, OpensOnTheDiscAndBrowsesItsSessions) {
    writeTwoSessions();
    startProgram();
    BrislexMainWindow& window = program->Window();
    window.RefreshStates();
    ASSERT_NE(window.ActionOf(ID_SESSION_EXPLORER), nullptr);
    EXPECT_TRUE(window.ActionOf(ID_SESSION_EXPLORER)->isEnabled());
    SessionExplorerForm* form = openExplorer();
    ASSERT_NE(form, nullptr);
    window.resize(1000, 700);

    // The drive box: the recorder with its letter (it reports no firmware).
    DRIVE_INFO info;
    (void)recorder_->GetDriveInfo(&info);
    ASSERT_EQ(form->DriveBox()->count(), 1);
    ASSERT_EQ(info.Firmware(), "");
    EXPECT_EQ(form->DriveBox()->itemText(0).toStdString(), info.Name() + " (" + letter() + ":)");
    EXPECT_EQ(form->Tree()->topLevelItem(0)->text(0).toStdString(), "[" + letter() + ":]");
    EXPECT_TRUE(form->LoadTimerActive());

    // The first tick: the status line and the Loading sessions window once.
    form->OnTimer(CSesExpFormView::kLoadTimer);
    EXPECT_EQ(modalShown, (std::vector<QString>{"dialog32561"}));
    EXPECT_FALSE(form->LoadTimerActive());
    std::string description;
    FormatDiscInfoText(&program->App().m_readerDiscInfo, description);
    EXPECT_FALSE(description.empty());
    EXPECT_EQ(form->StatusLine()->text().toStdString(), description);
    form->OnTimer(SessionExplorerForm::kStatusTimer);
    EXPECT_EQ(modalShown.size(), 1u);

    QTreeWidgetItem* root = form->Tree()->topLevelItem(0);
    EXPECT_EQ(outline(root), "[" + letter() + ":]\n  Session 1 [DATA]\n    Docs\n      deeper\n  Session 2 [Audio]\n");
    EXPECT_EQ(image(root), 2);
    // The list shows the root's children: the data session.
    EXPECT_EQ(column(form->List(), 0), (std::vector<std::string>{"Session 1 [DATA]"}));

    // A session: folders first, then files, with sizes and "In CD".
    QTreeWidgetItem* data = childNamed(root, "Session 1 [DATA]");
    ASSERT_NE(data, nullptr);
    form->Tree()->setCurrentItem(data);
    EXPECT_EQ(column(form->List(), 0),
              (std::vector<std::string>{"Docs", "Audio notes.txt", "big.bin", "empty.txt"}));
    EXPECT_EQ(column(form->List(), 1), (std::vector<std::string>{"", "26", "200,000", "0"}));
    EXPECT_EQ(column(form->List(), 4), (std::vector<std::string>(4, "In CD")));
    EXPECT_FALSE(form->List()->topLevelItem(1)->text(2).isEmpty());  // the desktop's type name
    EXPECT_EQ(image(data), 1);
    EXPECT_EQ(image(root), 2);
    shot("session_explorer");

    // Size twice: descending, the exact reverse (files first, the largest first).
    form->List()->header()->sectionClicked(1);
    EXPECT_EQ(column(form->List(), 0), (std::vector<std::string>{"Docs", "empty.txt", "Audio notes.txt", "big.bin"}));
    form->List()->header()->sectionClicked(1);
    EXPECT_EQ(column(form->List(), 0), (std::vector<std::string>{"big.bin", "Audio notes.txt", "empty.txt", "Docs"}));
    EXPECT_EQ(form->SortKey(), 3);

    // A double click on a folder row selects it in the tree.
    QTreeWidgetItem* docsRow = form->List()->findItems("Docs", Qt::MatchExactly).value(0);
    ASSERT_NE(docsRow, nullptr);
    emit form->List()->itemDoubleClicked(docsRow, 0);
    QTreeWidgetItem* docs = childNamed(data, "Docs");
    EXPECT_EQ(form->Tree()->currentItem(), docs);
    EXPECT_EQ(image(docs), 1);
    EXPECT_EQ(image(data), 0);
    EXPECT_EQ(column(form->List(), 0), (std::vector<std::string>{"Read me.txt", "deeper"}));  // key 3 kept

    // The menu bar: menu 239 in place of Edit while the form exists.
    EXPECT_EQ(window.MenuCaptions().at(1), "&Edit");
    EXPECT_EQ(editCommands(), (std::vector<uint32_t>{ID_SESEXP_COPY, ID_SELECT_ALL, ID_INVERT_SELECTION}));

    // Help and the hit test.
    form->Help();
    ASSERT_FALSE(help.shown.empty());
    EXPECT_EQ(help.shown.back(), std::make_pair(HelpPort::Mode::Context, kSessionExplorerHelp));
    EXPECT_EQ(form->HelpContextAt(form->EjectButton()), 194300u);
    EXPECT_EQ(form->HelpContextAt(form->DriveBox()), 194200u);
    EXPECT_EQ(form->HelpContextAt(form->findChild<QPushButton*>("formHelp")), 194990u);
    EXPECT_EQ(form->HelpContextAt(form->CopyButton()), 194910u);
    EXPECT_EQ(form->HelpContextAt(form->RefreshButton()), 194900u);
    EXPECT_EQ(form->HelpContextAt(form->List()->viewport()), 194500u);
    EXPECT_EQ(form->HelpContextAt(window.MainToolBar()), 1u);

    // The status line follows the disc: out, back in, and nothing while
    // polling is off.
    backend_->Eject();
    form->OnTimer(SessionExplorerForm::kStatusTimer);
    EXPECT_EQ(form->StatusLine()->text().toStdString(), "No disc inserted!");
    insertBlank();
    form->OnTimer(SessionExplorerForm::kStatusTimer);
    std::string blank;
    FormatDiscInfoText(&program->App().m_readerDiscInfo, blank);
    EXPECT_EQ(form->StatusLine()->text().toStdString(), blank);
    EXPECT_NE(blank, description);
    ferrow::DriveTestControl::instance().setJournal(true);
    form->OnTimer(SessionExplorerForm::kStatusTimer);
    EXPECT_EQ(ferrow::DriveTestControl::instance().journal("GetDiscID").size(), 1u);
    program->App().EnableDiscPolling(false);
    form->OnTimer(SessionExplorerForm::kStatusTimer);
    EXPECT_EQ(ferrow::DriveTestControl::instance().journal("GetDiscID").size(), 1u);
    program->App().EnableDiscPolling(true);
    // Eject opens the tray of the chosen drive.
    form->EjectButton()->click();
    EXPECT_EQ(ferrow::DriveTestControl::instance().journal("OpenTray").size(), 1u);

    // Refresh empties the tree and loads again after the next tick.
    form->RefreshButton()->click();
    EXPECT_EQ(outline(form->Tree()->topLevelItem(0)), "[" + letter() + ":]\n");
    EXPECT_TRUE(form->LoadTimerActive());
    form->OnTimer(CSesExpFormView::kLoadTimer);
    EXPECT_EQ(modalShown.size(), 2u);
    EXPECT_EQ(outline(form->Tree()->topLevelItem(0)), "[" + letter() + ":]\n");  // a blank disc

    // Another project puts Edit back.
    window.RunCommand(ID_PROJECT_DATA);
    EXPECT_EQ(window.CurrentExplorerForm(), nullptr);
    EXPECT_EQ(window.MenuCaptions().at(1), "&Edit");
    EXPECT_EQ(editCommands().at(0), ID_ADD_ITEMS);
    boxes.verifyAllShown();
}

TEST_F(SessionExplorerWindow, CopiesFilesFoldersAndSessionsOut) {
    const fs::path src = writeTwoSessions();
    startProgram();
    SessionExplorerForm* form = openExplorer();
    ASSERT_NE(form, nullptr);
    form->OnTimer(CSesExpFormView::kLoadTimer);
    QTreeWidgetItem* root = form->Tree()->topLevelItem(0);
    QTreeWidgetItem* data = childNamed(root, "Session 1 [DATA]");
    ASSERT_NE(data, nullptr);

    // The root: 677. A session: 678 asked (No copies nothing).
    form->Tree()->setCurrentItem(root);
    boxes.expect(MsgIcon::None, LoadString(IDS_SELECT_WHAT_TO_COPY));
    form->CopyButton()->click();
    form->Tree()->setCurrentItem(data);
    boxes.expect(MsgIcon::Question, LoadString(IDS_COPY_SESSIONS), MsgResult::No);
    form->CopyButton()->click();
    boxes.verifyAllShown();
    EXPECT_TRUE(chooser.folderTitles.empty());

    // One file from the list: the save-as chooser with its name.
    const fs::path out = dir_.path() / "out";
    fs::create_directories(out);
    QTreeWidgetItem* bigRow = form->List()->findItems("big.bin", Qt::MatchExactly).value(0);
    ASSERT_NE(bigRow, nullptr);
    bigRow->setSelected(true);
    chooser.fileAnswers.push_back(out / "chosen.bin");
    // The Copying files window as the copy runs.
    std::vector<std::array<std::string, 3>> seen;
    int percent = -1;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() != "dialog32542" || !w->isVisible()) continue;
            auto* d = static_cast<ControlDialog*>(w);
            seen.push_back({d->text(1121), d->text(1061), d->text(1060)});
            percent = std::max(percent, static_cast<QProgressBar*>(d->control(1101))->value());
        }
    });
    watch.start(0);
    form->CopyButton()->click();
    ASSERT_FALSE(chooser.fileRequests.empty());
    EXPECT_EQ(chooser.fileRequests.back().fileName, "big.bin");
    EXPECT_TRUE(SameBytes(out / "chosen.bin", src / "big.bin"));
    ASSERT_FALSE(seen.empty());
    EXPECT_NE(seen.back()[0].find("chosen.bin"), std::string::npos);
    EXPECT_EQ(seen.back()[1], "200,000");
    EXPECT_EQ(percent, 100);

    // A folder and a file through the folder chooser, then the whole
    // session from the tree: equal to osirrox's extraction.
    seen.clear();
    form->List()->clearSelection();
    form->List()->findItems("Docs", Qt::MatchExactly).value(0)->setSelected(true);
    form->List()->findItems("empty.txt", Qt::MatchExactly).value(0)->setSelected(true);
    chooser.folderAnswers.push_back(out);
    form->CopyButton()->click();
    ASSERT_FALSE(seen.empty());
    bool showedBlocks = false;
    for (const auto& s : seen) showedBlocks |= s[0].find("blocks.bin") != std::string::npos && s[1] == "81,937";
    EXPECT_TRUE(showedBlocks);
    watch.stop();

    const fs::path extracted = dir_.path() / "osirrox";
    std::string log;
    ASSERT_EQ(RunProgram({"osirrox", "-indev", iso.string(), "-extract", "/", extracted.string()}, &log), 0) << log;
    for (const char* rel : {"Docs/Read me.txt", "Docs/deeper/blocks.bin", "empty.txt"}) {
        SCOPED_TRACE(rel);
        EXPECT_TRUE(SameBytes(extracted / rel, out / rel));
    }
    EXPECT_FALSE(fs::exists(out / "big.bin"));

    const fs::path whole = dir_.path() / "whole";
    fs::create_directories(whole);
    form->Tree()->setCurrentItem(root);
    form->Tree()->setCurrentItem(data);
    boxes.expect(MsgIcon::Question, LoadString(IDS_COPY_SESSIONS), MsgResult::Yes);
    chooser.folderAnswers.push_back(whole);
    program->Window().RunCommand(ID_SESEXP_COPY);
    boxes.verifyAllShown();
    size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(extracted)) {
        if (!e.is_regular_file()) continue;
        ++files;
        SCOPED_TRACE(e.path().string());
        EXPECT_TRUE(SameBytes(e.path(), whole / "Session 1 [DATA]" / fs::relative(e.path(), extracted)));
    }
    EXPECT_EQ(files, 5u);
    // The Copying files window is gone.
    for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_NE(w->objectName(), "dialog32542");

    // The audio session cannot be copied: 134, and its Copy is off.
    form->Tree()->setCurrentItem(childNamed(root, "Session 2 [Audio]"));
    EXPECT_FALSE(form->CommandEnabled(ID_SESEXP_COPY));
    boxes.expect(MsgIcon::None, LoadString(IDS_COPY_NOT_SUPPORTED));
    form->CopyButton()->click();
    boxes.verifyAllShown();
}

TEST_F(SessionExplorerWindow, ADriveChangeLoadsTheOtherDrive) {
    writeTwoSessions();
    // A second, empty virtual recorder.
    std::string config = ReadFile(dir_.path() / "drives.ini");
    config += "[Second]\nKind=VirtualRecorder\nHolds=second\nName=Second Writer\nDriveClass=1\n";
    platform::testing::WriteFile(dir_.path() / "drives.ini", config);
    ferrow::DriveList::instance().Acquire();
    startProgram();
    SessionExplorerForm* form = openExplorer();
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(form->DriveBox()->count(), 2);
    EXPECT_EQ(form->DriveBox()->currentIndex(), 0);
    // Both drives record: each item shows the recorder's picture, as CD
    // Copy's lists do, and a drive without firmware shows no "()".
    const QImage recorderPicture = DriveListIcon(3).pixmap(16).toImage();
    ASSERT_NE(recorderPicture, DriveListIcon(1).pixmap(16).toImage());
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(form->DriveBox()->itemIcon(i).pixmap(16).toImage(), recorderPicture) << i;
        EXPECT_EQ(form->DriveBox()->itemText(i).indexOf("()"), -1) << form->DriveBox()->itemText(i).toStdString();
    }
    form->OnTimer(CSesExpFormView::kLoadTimer);
    EXPECT_EQ(form->Tree()->topLevelItem(0)->childCount(), 2);

    form->DriveBox()->setCurrentIndex(1);
    const std::string other = form->DriveBox()->itemText(1).toStdString();
    const std::string otherLetter = other.substr(other.size() - 3, 1);
    EXPECT_NE(otherLetter, letter());
    EXPECT_EQ(program->App().m_currentReader, form->Controller().CurrentDrive());
    EXPECT_EQ(outline(form->Tree()->topLevelItem(0)), "[" + otherLetter + ":]\n");
    EXPECT_TRUE(form->LoadTimerActive());
    form->OnTimer(CSesExpFormView::kLoadTimer);
    EXPECT_EQ(modalShown.size(), 2u);
    EXPECT_EQ(form->StatusLine()->text().toStdString(), "No disc inserted!");
    EXPECT_EQ(outline(form->Tree()->topLevelItem(0)), "[" + otherLetter + ":]\n");

    form->DriveBox()->setCurrentIndex(0);
    form->OnTimer(CSesExpFormView::kLoadTimer);
    EXPECT_EQ(form->Tree()->topLevelItem(0)->childCount(), 2);
    EXPECT_NE(form->StatusLine()->text().toStdString(), "No disc inserted!");
}

TEST_F(SessionExplorerWindow, WithoutAReaderTheCommandSays805) {
    startProgram();
    program->App().m_readers.clear();
    boxes.expect(MsgIcon::Warning, LoadString(IDS_NO_READER));
    EXPECT_EQ(openExplorer(), nullptr);
    boxes.verifyAllShown();
}

}  // namespace
}  // namespace brislex::ui
