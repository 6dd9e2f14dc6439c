// "Options" opened by the program's own commands over the main window: the
// first page each command asks for, Help, and a filter added there judging
// the listed messages again and reaching "filters.txt".
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <filesystem>

#include "quorvane/core/prefs.h"
#include "quorvane/ui/controller/help_links.h"
#include "quorvane/ui/filter_edit_form.h"
#include "quorvane/ui/options_form.h"
#include "quorvane/ui/tests/dialog_test_support.h"
#include "quorvane/ui/tests/window_fixture.h"

using namespace quorvane;
using namespace quorvane::window_testing;
using quorvane_dialog_tests::WhenModalDialog;

namespace {

// Records the addresses that Help asks for and reports success, so the test can compare them
// afterwards without a browser being started.
class OptionsWindowPages : public IWebPageOpener {
  public:
    bool OpenWebPage(const std::string& url) override {
        urls.push_back(url);
        return true;
    }
    std::vector<std::string> urls;
};

class OptionsWindowTest : public WindowFixture {
  protected:
    void AddServices(TMainFormServices& s) override { s.Options = &optionsPort; }
    TQtOptionsDialog optionsPort;
};

}  // namespace

TEST_F(OptionsWindowTest, EachCommandOpensItsPageAndHelpFollowsThePage) {
    OptionsWindowPages pages;
    SetUrlOpener(&pages);
    struct Case {
        TControllerAction* action;
        TOptionsFormPage page;
    };
    std::vector<TOptionsFormPage> seen;
    bool checksHeld = false;
    for (const Case& c : {Case{&form->OptionsAction, TOptionsFormPage::General},
                          Case{&form->OptionsBlacklistAction, TOptionsFormPage::Lists},
                          Case{&form->OptionsFiltersAction, TOptionsFormPage::Filters}}) {
        // The callback has to be waiting before Execute, which runs the dialog modally and returns
        // once it is closed. The ASSERT in it leaves the lambda but not the test; seen.back()
        // therefore relies on the dialog having been a TOptionsForm.
        WhenModalDialog([&](QWidget* dialog) {
            auto* options = dynamic_cast<TOptionsForm*>(dialog);
            ASSERT_NE(options, nullptr);
            seen.push_back(options->CurrentPage());
            // Read while the dialog is up, because the action is enabled again once it closes.
            checksHeld = !form->CheckDefaultAccountsAction.Enabled();
            // Help comes before Cancel, while the page the command asked for is still current, so
            // the recorded address belongs to that page.
            options->HelpButton->click();
            options->CancelButton->click();
        });
        ASSERT_TRUE(c.action->Execute());
        EXPECT_EQ(seen.back(), c.page);
        EXPECT_TRUE(checksHeld);  // "editing options" while it is open
    }
    SetUrlOpener(nullptr);
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_TRUE(form->CheckDefaultAccountsAction.Enabled());
    // The addresses come in the order of the cases: General gives section 12, Lists 4 and Filters
    // 10.
    EXPECT_EQ(pages.urls, (std::vector<std::string>{HelpSectionPage(12), HelpSectionPage(4), HelpSectionPage(10)}));
}

TEST_F(OptionsWindowTest, ANewFilterJudgesTheListAgainAndIsSaved) {
    auto message = Add("Cheap money for you");
    const std::string before = message->GetStatusText();
    const auto filtersFile = GetDataFolder() / "filters.txt";
    // With the old file gone, finding one at the end proves that this run wrote it.
    std::filesystem::remove(filtersFile);
    WhenModalDialog([&](QWidget* dialog) {
        auto* options = dynamic_cast<TOptionsForm*>(dialog);
        ASSERT_NE(options, nullptr);
        // A second callback, nested in the first, fills in the filter form. It must be in place
        // before AddFilterClick, which opens that form modally on top of the options.
        WhenModalDialog([](QWidget* inner) {
            auto* edit = dynamic_cast<TFilterEditForm*>(inner);
            ASSERT_NE(edit, nullptr);
            edit->NameEdit->setText("Money");
            edit->StatusDescEdit->setText("Money talk");
            edit->DeleteCheckBox->setChecked(true);
            // The rule's value occurs in the subject "Cheap money for you", so the new filter
            // matches the message already listed.
            edit->Row(0)->ValueEdit->setText("money");
            edit->OKButton->click();
        });
        options->AddFilterClick();
        Screenshot("options_over_window", options);
        options->OKButton->click();
    });
    ASSERT_TRUE(form->OptionsFiltersAction.Execute());
    Settle();
    EXPECT_NE(message->GetStatusText(), before);
    EXPECT_EQ(message->GetStatusText(), "Money talk");
    ASSERT_EQ(form->FilterList().Count(), 1);
    ASSERT_TRUE(std::filesystem::exists(filtersFile));
    // A separate list is loaded from disk, so these checks judge the saved file and not the
    // filters the form holds in memory.
    TMessageFilterList saved;
    saved.LoadFromFile(filtersFile);
    ASSERT_EQ(saved.Count(), 1);
    EXPECT_EQ(saved.GetFilter(0)->Name, "Money");
}
