/*
 * Drives WizardNavigator with a fake window and fake pages, and checks which page ends up active,
 * which buttons are on and in what order the hooks ran. The window and the pages append to one
 * shared log, so calls across both can be compared as a single sequence. The fixture numbers its
 * pages from 100 and starts the navigation in its constructor; tests clear the log after their
 * set-up moves when only the later calls matter.
 */
#include "velmorex/ui/controller/wizard.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace velmorex::ui {
namespace {

// What happened, in order, across the window and the pages.
using Log = std::vector<std::string>;

struct FakeWindow : WizardWindow {
    Log* log = nullptr;
    bool CreatePageWindow(WizardPage& page) override {
        log->push_back("create " + std::to_string(page.pageId()));
        return true;
    }
    void ShowPageWindow(WizardPage& page, bool shown) override {
        log->push_back((shown ? "show " : "hide ") + std::to_string(page.pageId()));
    }
    void DestroyPageWindow(WizardPage& page) override {
        log->push_back("destroy " + std::to_string(page.pageId()));
    }
    // Button changes stay out of the log; the tests read them back through IsEnabled instead.
    void EnableButton(int, bool) override {}
};

struct FakePage : WizardPage {
    Log* log = nullptr;
    // With 0 the navigator takes the neighbouring page, so a page left at its defaults walks the
    // list in order.
    int next = 0, back = 0;
    bool killActive = true, queryCancel = true, finish = true;
    std::string id() const { return std::to_string(pageId()); }
    bool OnCreatePage() override {
        log->push_back("OnCreatePage " + id());
        return true;
    }
    void OnDestroyPage() override { log->push_back("OnDestroyPage " + id()); }
    // The call is logged before the answer is given, so refusals appear in the log too.
    bool OnKillActive() override {
        log->push_back("OnKillActive " + id());
        return killActive;
    }
    void OnSetActive() override { log->push_back("OnSetActive " + id()); }
    bool OnQueryCancel() override {
        log->push_back("OnQueryCancel " + id());
        return queryCancel;
    }
    // Next and back answers aren't logged, so the expected logs below hold no entry for them.
    int OnWizardNext() override { return next; }
    int OnWizardBack() override { return back; }
    bool OnWizardFinish() override {
        log->push_back("OnWizardFinish " + id());
        return finish;
    }
};

struct Wizard {
    Log log;
    // Declared before nav, which is built from a reference to it.
    FakeWindow window;
    WizardNavigator nav{window};
    std::vector<std::unique_ptr<FakePage>> pages;

    explicit Wizard(int count) {
        // The log pointers must be set before Start, which already creates and shows the first
        // page.
        window.log = &log;
        for (int i = 0; i < count; ++i) {
            // The navigator keeps the raw pointer, so each page sits in its own allocation and
            // doesn't move when the vector grows.
            pages.push_back(std::make_unique<FakePage>());
            pages.back()->log = &log;
            nav.AddPage(pages.back().get(), 100 + i);
        }
        nav.Start();
    }
    // Back, Next, Finish as "bnf" with '-' for a disabled button.
    std::string buttons() const {
        std::string s;
        s += nav.IsEnabled(ID_WIZBACK) ? 'b' : '-';
        s += nav.IsEnabled(ID_WIZNEXT) ? 'n' : '-';
        s += nav.IsEnabled(ID_WIZFINISH) ? 'f' : '-';
        return s;
    }
    // 0 stands for no active page and can't be mistaken for one, since ids begin at 100.
    int activeId() const { return nav.GetActivePage() ? nav.GetActivePage()->pageId() : 0; }
};

// Each case runs on a fresh wizard, so changed answers and button states don't leak into the next
// one. Finish goes on when the last page is reached and off again only on return to the first,
// hence "bnf" for a middle page reached by going back.
TEST(Wizard, NavigationFollowsTheFrameworkRules) {
    struct Case {
        const char* what;
        int pages;
        std::function<void(Wizard&)> act;
        int activeId;
        const char* buttons;
    } cases[] = {
        {"one page", 1, [](Wizard&) {}, 100, "--f"},
        {"start of three", 3, [](Wizard&) {}, 100, "-n-"},
        {"next to the middle", 3, [](Wizard& w) { w.nav.Next(); }, 101, "bn-"},
        {"next to the last", 3, [](Wizard& w) { w.nav.Next(), w.nav.Next(); }, 102, "b-f"},
        {"unknown page id", 3,
         [](Wizard& w) {
             // No page has id 999, so the lookup gives null and neither page nor buttons change.
             w.pages[0]->next = 999;
             w.nav.Next();
         },
         100, "-n-"},
        {"a page id jumps", 3,
         [](Wizard& w) {
             // Page 101 is skipped and never created; 102 is last in the list, so Next goes off
             // and Finish on.
             w.pages[0]->next = 102;
             w.nav.Next();
         },
         102, "b-f"},
        {"-1 stays", 3,
         [](Wizard& w) {
             w.pages[0]->next = -1;
             w.nav.Next();
         },
         100, "-n-"},
        {"next on the last page", 3,
         [](Wizard& w) {
             w.nav.Next(), w.nav.Next();
             // Reaching the last page turned Next off. Turning it on by hand shows that the
             // following Next, which finds no page at index 3, leaves the buttons as they were.
             w.nav.EnableNext(true);
             w.nav.Next();
         },
         102, "bnf"},
        {"kill-active refuses next", 3,
         [](Wizard& w) {
             w.pages[0]->killActive = false;
             w.nav.Next();
         },
         100, "-n-"},
        {"kill-active refuses back", 3,
         [](Wizard& w) {
             // The refusal is set only after the move to 101, because that page has to be the one
             // being left.
             w.nav.Next();
             w.pages[1]->killActive = false;
             w.nav.Back();
         },
         101, "bn-"},
        {"back to a middle page keeps finish", 3,
         [](Wizard& w) { w.nav.Next(), w.nav.Next(), w.nav.Back(); }, 101, "bnf"},
        {"back to the first", 3,
         [](Wizard& w) { w.nav.Next(), w.nav.Next(), w.nav.Back(), w.nav.Back(); }, 100, "-n-"},
        {"back on the first page", 3, [](Wizard& w) { w.nav.Back(); }, 100, "-n-"},
    };
    for (const auto& c : cases) {
        Wizard w(c.pages);
        c.act(w);
        EXPECT_EQ(w.activeId(), c.activeId) << c.what;
        EXPECT_EQ(w.buttons(), c.buttons) << c.what;
    }
}

TEST(Wizard, PagesAreCreatedOnceAndSetActiveAtEveryVisit) {
    Wizard w(2);
    w.nav.Next();
    w.nav.Back();
    w.nav.Next();
    // In the log, "create 101" comes before "OnKillActive 100": the target is built before the
    // current page is asked to leave. Later visits only hide, show and set active.
    EXPECT_EQ(w.log,
              (Log{"create 100", "OnCreatePage 100", "show 100", "OnSetActive 100", "create 101",
                   "OnCreatePage 101", "OnKillActive 100", "hide 100", "show 101",
                   "OnSetActive 101", "OnKillActive 101", "hide 101", "show 100", "OnSetActive 100",
                   "OnKillActive 100", "hide 100", "show 101", "OnSetActive 101"}));
    EXPECT_TRUE(w.pages[0]->created());
    EXPECT_FALSE(w.pages[0]->active());
}

// Page 102 was never visited, so it isn't created and gets no OnWizardFinish. The active page is
// asked first through OnKillActive, and asking doesn't deactivate it, so the next Finish asks 101
// again.
TEST(Wizard, FinishAsksTheActivePageThenEveryCreatedPageInOrder) {
    Wizard w(3);
    w.nav.Next();
    w.log.clear();
    EXPECT_TRUE(w.nav.Finish());
    EXPECT_EQ(w.log, (Log{"OnKillActive 101", "OnWizardFinish 100", "OnWizardFinish 101"}));

    // The first refusal ends the round, so 101 is no longer asked to finish.
    w.pages[0]->finish = false;
    w.log.clear();
    EXPECT_FALSE(w.nav.Finish());
    EXPECT_EQ(w.log, (Log{"OnKillActive 101", "OnWizardFinish 100"}));

    w.pages[1]->killActive = false;
    EXPECT_FALSE(w.nav.Finish());
}

// Cancel leaves the pages' state untouched, so once page 101 agrees a second call succeeds.
TEST(Wizard, CancelIsRefusedByAnyCreatedPage) {
    Wizard w(3);
    w.nav.Next();
    w.pages[1]->queryCancel = false;
    w.log.clear();
    EXPECT_FALSE(w.nav.Cancel());
    EXPECT_EQ(w.log, (Log{"OnQueryCancel 100", "OnQueryCancel 101"}));
    w.pages[1]->queryCancel = true;
    EXPECT_TRUE(w.nav.Cancel());
}

TEST(Wizard, DestroyTakesDownCreatedPagesInListOrderSkippingRefusals) {
    Wizard w(3);
    w.nav.Next();
    // Set after Next, as the move away from 100 would otherwise have been refused. Although 100 is
    // no longer active, Destroy still asks it, and its refusal keeps it created while 101 is taken
    // down.
    w.pages[0]->killActive = false;
    w.log.clear();
    w.nav.Destroy();
    EXPECT_EQ(w.log,
              (Log{"OnKillActive 100", "OnKillActive 101", "OnDestroyPage 101", "destroy 101"}));
    EXPECT_TRUE(w.pages[0]->created());
    EXPECT_FALSE(w.pages[1]->created());
    EXPECT_FALSE(w.pages[2]->created());
}

TEST(Wizard, LookupsByIndexAndId) {
    Wizard w(2);
    EXPECT_EQ(w.nav.GetPageCount(), 2);
    // Two pages have indexes 0 and 1; 2 and -1 are just outside and give null.
    EXPECT_EQ(w.nav.GetPage(2), nullptr);
    EXPECT_EQ(w.nav.GetPage(-1), nullptr);
    EXPECT_EQ(w.nav.GetLastPage(), w.pages[1].get());
    EXPECT_EQ(w.nav.GetPageByID(101), w.pages[1].get());
    EXPECT_EQ(w.nav.GetPageByID(7), nullptr);
    EXPECT_EQ(w.pages[1]->owner(), &w.nav);
}

}  // namespace
}  // namespace velmorex::ui
