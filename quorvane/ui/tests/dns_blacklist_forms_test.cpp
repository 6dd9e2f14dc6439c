// The DNS blacklist dialogs offscreen: the zone list from its text, ticks,
// adding, editing and removing entries, and the zone editor's checks.
#include "quorvane/ui/dns_blacklist_forms.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "quorvane/ui/tests/dialog_test_support.h"

namespace quorvane {
namespace {

// Drives the list of blacklist zones and the editor for a single zone as a user would, and checks
// the text that comes out. Zones go in through Setup as quoted entries joined by commas, in the
// form "domain (name)" with a leading "!" for a disabled one, and ZonesText gives them back in the
// same form. A modal dialog blocks the call that opens it, so the steps to take inside it are
// handed to WhenModal beforehand. Answers to message boxes are likewise queued before the click
// that asks.
constexpr const char* kThreeZones =
    "\"a.example.org (First)\",\"b.example.org (Second)\",\"c.example.org (Third)\"";

// The base fixture creates the QApplication before a test body runs and drops it afterwards, so
// forms may be plain locals: they are gone before the application is.
class DNSBlacklistFormsTest : public quorvane_dialog_tests::DialogTest {};

TEST_F(DNSBlacklistFormsTest, EmptyTextGivesAnEmptyListWithoutSelectionButtons) {
    TDNSBlacklistServersForm form;
    form.Setup("");
    form.show();
    Settle();
    EXPECT_EQ(form.windowTitle(), "DNS Blacklist servers");
    EXPECT_EQ(form.ServersListBox->count(), 0);
    EXPECT_FALSE(form.RemoveButton->isEnabled());
    EXPECT_FALSE(form.PropertiesButton->isEnabled());
    EXPECT_TRUE(form.AddButton->isEnabled());
}

TEST_F(DNSBlacklistFormsTest, LinesTicksAndUntickingMarksTheZoneDisabled) {
    TDNSBlacklistServersForm form;
    // Three entries give two lines: "!" makes the second unticked, and "bad", which has no name in
    // brackets, is left out.
    form.Setup("\"a.example.org (First)\",\"!b.example.org (Second)\",\"bad\"");
    form.show();
    Settle();
    Screenshot(form, "dns_blacklist_servers");
    ASSERT_EQ(form.ServersListBox->count(), 2);
    EXPECT_EQ(form.ServersListBox->item(0)->text(), "First   (a.example.org)");
    EXPECT_EQ(form.ServersListBox->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(form.ServersListBox->item(1)->checkState(), Qt::Unchecked);
    EXPECT_EQ(form.ServersListBox->currentRow(), 0);
    EXPECT_TRUE(form.RemoveButton->isEnabled());

    // A click on the first line's box.
    QListWidgetItem* first = form.ServersListBox->item(0);
    const QRect box = form.ServersListBox->visualItemRect(first);
    // The box sits at the left end of the line and is about as wide as the line is high, so half
    // the height lands inside it: 10 pixels in for a line of 20.
    QTest::mouseClick(form.ServersListBox->viewport(), Qt::LeftButton, {},
                      QPoint(box.left() + box.height() / 2, box.center().y()));
    EXPECT_EQ(first->checkState(), Qt::Unchecked);
    EXPECT_EQ(form.ZonesText().find("!a.example.org (First)") != std::string::npos, true)
        << form.ZonesText();

    std::string text = "\"a.example.org (First)\"";
    // Set up before the call below, which does not return until the dialog closes. The step runs
    // from a timer inside the dialog's own loop, unticks the zone and presses OK.
    WhenModal([](QWidget* dialog) {
        auto* servers = static_cast<TDNSBlacklistServersForm*>(dialog);
        servers->ServersListBox->item(0)->setCheckState(Qt::Unchecked);
        servers->OKButton->click();
    });
    EXPECT_TRUE(EditDNSBlacklistZones(nullptr, text));
    EXPECT_EQ(text, "\"!a.example.org (First)\"");
}

TEST_F(DNSBlacklistFormsTest, RemovalAsksAndMovesTheSelection) {
    struct Case {
        const char* text;
        int remove;
        int count, selected;
    };
    // Removing the last remaining zone leaves no selection (-1). Removing the middle one of three
    // keeps row 1, now the former third; removing the third goes back to row 0.
    for (const Case c : {Case{"\"a.example.org (Only)\"", 0, 0, -1}, Case{kThreeZones, 1, 2, 1},
                         Case{kThreeZones, 2, 2, 0}}) {
        TDNSBlacklistServersForm form;
        form.Setup(c.text);
        form.ServersListBox->setCurrentRow(c.remove);
        const std::string line = form.ServersListBox->item(c.remove)->text().toStdString();
        boxes.clear();
        // The first round answers No, so the prompt can be checked while the zone is still there
        // for the second round with Yes.
        boxes.queueAnswer(platform::ports::MsgResult::No);
        form.RemoveButton->click();
        EXPECT_EQ(form.ServersListBox->count(), form.List().Count());
        ASSERT_EQ(boxes.shown().size(), 1u);
        const auto box = boxes.shown()[0];
        EXPECT_EQ(box.text, "Are you sure you want to delete the " + line + " DNS blacklist?");
        EXPECT_EQ(box.caption, "Confirm delete");
        EXPECT_EQ(box.icon, platform::ports::MsgIcon::Error);
        EXPECT_EQ(box.buttons, platform::ports::MsgButtons::YesNo);
        EXPECT_EQ(box.defaultButton, 1);
        boxes.queueAnswer(platform::ports::MsgResult::Yes);
        // The Delete key does what "Remove" does.
        QTest::keyClick(form.ServersListBox, Qt::Key_Delete);
        EXPECT_EQ(form.ServersListBox->count(), c.count) << c.text << " " << c.remove;
        EXPECT_EQ(form.ServersListBox->currentRow(), c.selected) << c.text << " " << c.remove;
        EXPECT_EQ(form.RemoveButton->isEnabled(), c.selected >= 0);
        EXPECT_EQ(form.PropertiesButton->isEnabled(), c.selected >= 0);
        // The line starts with the zone's name, so its first three letters, such as "Sec" for
        // "Second", must no longer occur in the text.
        EXPECT_EQ(form.ZonesText().find(line.substr(0, 3)), std::string::npos);
    }
}

TEST_F(DNSBlacklistFormsTest, AddThroughTheEditorAndCancelLeavesTheListAlone) {
    TDNSBlacklistServersForm form;
    form.Setup(kThreeZones);
    WhenModal([](QWidget* dialog) {
        auto* edit = static_cast<TDNSBlacklistEditForm*>(dialog);
        EXPECT_EQ(edit->windowTitle(), "New DNS blacklist server");
        edit->NameEdit->setText("New one");
        edit->DomainEdit->setText("new.example.org");
        edit->CancelButton->click();
    });
    form.AddButton->click();
    EXPECT_EQ(form.List().Count(), 3);
    // The untouched list gives back the very text it was set up with, quotes and commas included.
    EXPECT_EQ(form.ZonesText(), kThreeZones);

    WhenModal([this](QWidget* dialog) {
        auto* edit = static_cast<TDNSBlacklistEditForm*>(dialog);
        edit->NameEdit->setText(" New one ");
        edit->DomainEdit->setText("new.example.org");
        Screenshot(*edit, "dns_blacklist_edit");
        edit->OKButton->click();
    });
    form.AddButton->click();
    ASSERT_EQ(form.List().Count(), 4);
    EXPECT_EQ(form.ServersListBox->item(3)->text(), "New one   (new.example.org)");

    form.ServersListBox->setCurrentRow(1);
    WhenModal([](QWidget* dialog) {
        auto* edit = static_cast<TDNSBlacklistEditForm*>(dialog);
        EXPECT_EQ(edit->windowTitle(), "DNS blacklist server properties");
        EXPECT_EQ(edit->NameEdit->text(), "Second");
        EXPECT_EQ(edit->DomainEdit->text(), "b.example.org");
        edit->DomainEdit->setText("b2.example.org");
        edit->OKButton->click();
    });
    form.PropertiesButton->click();
    EXPECT_EQ(form.ServersListBox->item(1)->text(), "Second   (b2.example.org)");
    EXPECT_EQ(form.ServersListBox->currentRow(), 1);
    EXPECT_NE(form.ZonesText().find("b2.example.org (Second)"), std::string::npos);
}

TEST_F(DNSBlacklistFormsTest, ZoneEditorChecksInOrderAndRefusesBracketsTyped) {
    TDNSBlacklistEditForm form;
    EXPECT_THROW(form.SetEntry(nullptr), std::invalid_argument);
    TDNSBlacklist entry;
    form.SetEntry(&entry);
    form.show();
    Settle();
    form.NameEdit->setFocus();
    // The field drops typed brackets, since the stored text uses them to set off the name: five
    // keys leave "abc".
    QTest::keyClicks(form.NameEdit, "a(b)c");
    EXPECT_EQ(form.NameEdit->text(), "abc");

    struct Case {
        const char* name;
        const char* zone;
        const char* text;
        bool domainFocused;
    };
    // setText gets past the filter on typing, so "a(b" reaches the check made on OK. A domain
    // needs more than one bare word, and its leading blank is refused, whereas blanks around a
    // name are trimmed.
    for (const Case c : {Case{" ", "bl.org", "The name must not be blank", false},
                         Case{"a(b", "bl.org", "The name cannot contain brackets", false},
                         Case{"Name", "word", "The domain of the DNS blacklist server is not well formed", true},
                         Case{"Name", " bl.org", "The domain of the DNS blacklist server is not well formed", true}}) {
        boxes.clear();
        form.NameEdit->setText(c.name);
        form.DomainEdit->setText(c.zone);
        form.OKButton->click();
        Settle();
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.text}) << c.name << "/" << c.zone;
        QLineEdit* focused = c.domainFocused ? form.DomainEdit : form.NameEdit;
        EXPECT_TRUE(focused->hasFocus()) << c.name << "/" << c.zone;
        // The refused field has its whole text selected, so typing replaces it at once.
        EXPECT_EQ(focused->selectedText(), focused->text());
        EXPECT_TRUE(form.isVisible());
    }
    // An accepted entry is written back to the object given to SetEntry, with the name trimmed to
    // "Spam zone".
    form.NameEdit->setText("  Spam zone ");
    form.DomainEdit->setText("bl.example.org");
    form.OKButton->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(entry.Description(), "Spam zone");
    EXPECT_EQ(entry.Domain(), "bl.example.org");
}

}  // namespace
}  // namespace quorvane
