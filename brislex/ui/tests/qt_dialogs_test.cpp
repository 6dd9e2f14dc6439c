// The dialog host's windows driven as a user would: the delete
// confirmation's four buttons, the ISO name edit refusing a keystroke with a
// beep, the replace dialog's four lines, "Adding files..." asking before it
// cancels.
#include "brislex/ui/qt_dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "brislex/document/string_table.h"
#include "brislex/document/testing/fakes.h"
#include "brislex/views/adding.h"

namespace brislex::ui {
namespace {

using platform::ports::MsgIcon;
using platform::ports::MsgResult;

// Runs the real Qt dialog host behind the dialogs port and answers its windows as a user would. A
// modal call does not return until its dialog closes, so a test puts its reads and clicks into
// host.onModalShown beforehand; the callback runs while the dialog is up and its last click ends
// the call with an answer. The modeless window is fetched from the host and clicked directly.
class QtDialogs : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "brislex_ui_tests";
        static char* argv[] = {name, nullptr};
        qt = std::make_unique<QApplication>(argc, argv);
        // Starts from the ports in force and swaps only the dialogs, so message boxes and beeps
        // still reach the fake desktop.
        Ports ports = CurrentPorts();
        ports.dialogs = &host;
        guard = std::make_unique<PortsGuard>(ports);
    }
    void TearDown() override {
        // The former ports come back first, while the application still exists, so the host is out
        // of use before Qt is torn down.
        guard.reset();
        qt.reset();
    }
    // Controls here are named "c" plus the number, such as "c107". A missing button gives null
    // without a failure of its own.
    static QPushButton* button(ControlDialog& d, int id) {
        return d.findChild<QPushButton*>(QString("c%1").arg(id));
    }

    std::unique_ptr<QApplication> qt;
    testing::FakeBrislexDesktop desktop;
    // No parent window: the dialogs stand alone.
    QtDialogHost host{[]() -> QWidget* { return nullptr; }};
    std::unique_ptr<PortsGuard> guard;
};

TEST_F(QtDialogs, EachButtonOfTheFolderDeleteConfirmationEndsWithItsAnswer) {
    struct Case {
        int button;
        int result;
    };
    // The first three buttons answer with their own number; button 2 answers IDCANCEL.
    const Case cases[] = {{6, 6}, {107, 107}, {7, 7}, {2, IDCANCEL}};
    for (const Case& c : cases) {
        std::string caption, yesToAll, question;
        // Set anew in each round, as it captures that round's strings by reference.
        host.onModalShown = [&](ControlDialog& d) {
            caption = d.windowTitle().toStdString();
            question = d.text(IDC_QUESTION);
            yesToAll = button(d, 107)->text().toStdString();
            QTest::mouseClick(button(d, c.button), Qt::LeftButton);
        };
        EXPECT_EQ(ConfirmDelete(true, "Docs"), c.result) << c.button;
        EXPECT_EQ(caption, "Confirm Folder Delete");
        EXPECT_EQ(yesToAll, "Yes To &All");
        EXPECT_EQ(question, "Are you sure you want to delete \"Docs\"?");
    }
    std::string yesToAll;
    host.onModalShown = [&](ControlDialog& d) {
        yesToAll = button(d, 107)->text().toStdString();
        QTest::mouseClick(button(d, 7), Qt::LeftButton);
    };
    EXPECT_EQ(ConfirmDelete(false, "f.txt"), 7);
    // The file dialog spells "to" in lower case and the folder dialog "To"; both spellings are
    // expected exactly.
    EXPECT_EQ(yesToAll, "Yes to &All");
}

TEST_F(QtDialogs, TheIsoNameEditRefusesLowerCaseWithABeepAndYesToAllAnswers1151) {
    IsoNamePort::Request request;
    request.invalidName = "bad name";
    request.prompt = LoadString(263);
    request.proposal = "BADNAME";
    host.onModalShown = [&](ControlDialog& d) {
        auto* edit = d.findChild<QLineEdit*>("c1020");
        ASSERT_NE(edit, nullptr);
        edit->setFocus();
        edit->selectAll();
        // With everything selected, an accepted "a" would have replaced the whole name, so the
        // unchanged text proves the key was refused.
        QTest::keyClicks(edit, "a");
        EXPECT_EQ(edit->text(), "BADNAME");
        edit->selectAll();
        QTest::keyClicks(edit, "OK_1.TXT");
        QTest::mouseClick(button(d, 1151), Qt::LeftButton);
    };
    DialogIsoNamePrompt prompt;
    const IsoNamePort::Answer answer = prompt.AskIsoName(request);
    EXPECT_EQ(answer.result, 1151u);
    EXPECT_EQ(answer.name, "OK_1.TXT");
    EXPECT_GE(desktop.ui.beeps, 1);
}

TEST_F(QtDialogs, TheReplaceDialogShowsBothFiles) {
    WIN32_FIND_DATAA a{}, b{};
    a.nFileSizeLow = 1234567;
    b.nFileSizeLow = 3;
    std::snprintf(a.cFileName, sizeof a.cFileName, "same.txt");
    std::snprintf(b.cFileName, sizeof b.cFileName, "same.txt");
    CFileNode existing(&a, 0, "", nullptr, 0, 0), replacement(&b, 0, "", nullptr, 0, 0);
    std::vector<std::string> lines;
    host.onModalShown = [&](ControlDialog& d) {
        for (int id : {1169, 1171, 1172, 1174, 1175}) lines.push_back(d.text(id));
        QTest::mouseClick(button(d, 107), Qt::LeftButton);
    };
    DialogReplacePrompt prompt;
    EXPECT_EQ(prompt.ConfirmReplace(existing, replacement), 107u);
    // Stops here on a wrong count, since the checks below index the vector.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "This folder already contains a file named same.txt.");
    EXPECT_EQ(lines[1], "1,234,567 bytes");
    EXPECT_EQ(lines[3], "3 bytes");
    // Only the opening words are compared, not the date after them.
    EXPECT_EQ(lines[2].rfind("modified on ", 0), 0u);
}

TEST_F(QtDialogs, AddingFilesAsksBeforeItCancels) {
    // The answers are used in order: No to the first click leaves the request unset, Yes to the
    // second sets it.
    desktop.boxes.expect(MsgIcon::Question, LoadString(IDS_CANCEL_OPERATION), MsgResult::No);
    desktop.boxes.expect(MsgIcon::Question, LoadString(IDS_CANCEL_OPERATION), MsgResult::Yes);
    AddingFilesWindow window;
    ControlDialog* d = host.modeless(window.dialog());
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->QWidget::isVisible());
    QTest::mouseClick(button(*d, 2), Qt::LeftButton);
    EXPECT_FALSE(window.dialog().IsCancelRequested());
    QTest::mouseClick(button(*d, 2), Qt::LeftButton);
    EXPECT_TRUE(window.dialog().IsCancelRequested());
    desktop.boxes.verifyAllShown();
}

}  // namespace
}  // namespace brislex::ui
