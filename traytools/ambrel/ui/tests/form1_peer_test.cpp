// Ambrel's window with its real core and HTTP layer against the address
// service's stand-in on loopback.
#include <QCheckBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>

#include "platform/inet/http.h"
#include "platform/threads/ui_invoker.h"
#include "traytools/ambrel/tests/address_service_peer.h"
#include "traytools/ambrel/tests/fake_view.h"
#include "traytools/ambrel/ui/form1.h"
#include "traytools/common/app.h"
#include "traytools/common/settings.h"
#include "traytools/common/testing/scripted_desktop.h"
#include "traytools/common/text.h"
#include "traytools/common/ui/tests/qt_test_app.h"

using namespace traytools::ambrel;
using namespace ambrel_testing;

namespace {

// Leaves building the window to the test; the fixture supplies the service, the stored account and
// the fakes it needs.
class Form1PeerTest : public traytools::testing::QtWindowTest {
  protected:
    void SetUp() override {
        QtWindowTest::SetUp();
        // libcurl heeds such variables, so one inherited from the shell could send the loopback
        // requests to a proxy.
        for (const char* v : {"no_proxy", "NO_PROXY", "http_proxy", "all_proxy", "ALL_PROXY"})
            ::unsetenv(v);
        ::setenv("XDG_CONFIG_HOME", (dir_.path() / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), 1);
        ::setenv("SETTINGS_STORE_MACHINE", (dir_.path() / "machine.sqlite").c_str(), 1);
        traytools::SetAppIdentity("Ambrel", {1, 5, 0});
        std::string why;
        // A skip here also skips the test body, but TearDown still runs, with window_ null.
        if (!service_.start(&why)) GTEST_SKIP() << why;
        // Saved only after the XDG paths point into the temporary directory, and before a window
        // exists, so the test logs on without typing anything.
        traytools::SaveAppSetting(keys::ServiceUrl, service_.url());
        traytools::SaveAppSetting(keys::User, Main);
        traytools::SaveAppSetting(keys::Password, traytools::ScrambleText(Password, true));
    }
    void TearDown() override {
        // The window must go before the base class tears down, which is earlier than the members'
        // own destruction.
        window_.reset();
        QtWindowTest::TearDown();
    }
    void settle() {
        // Waits for both sides, since a finished transfer does not yet mean that the core has
        // finished its request.
        ASSERT_TRUE(invoker_.pumpUntil(
            [&] { return !curl_->executing() && !window_->Core().RequestRunning(); },
            platform::threads::UiInvoker::Clock::now() + 60s));
    }

    platform::testing::TempDir dir_{"ambrel-window-peer"};
    AddressService service_;
    traytools::testing::ScriptedDesktop desktop_;
    platform::threads::TestUiInvoker invoker_;
    std::unique_ptr<platform::inet::HttpTransfer> curl_ =
        platform::inet::makeCurlHttpTransfer(invoker_);
    FakeConnection connection_;
    FakeHint hint_;
    platform::ports::FakeRandom random_;
    // Last, so it is destroyed first: its Ports refer to the members above.
    std::unique_ptr<Form1> window_;
};

}  // namespace

TEST_F(Form1PeerTest, AddAnAddressHideAndFindItInTheTrayMenu) {
    window_ = std::make_unique<Form1>(Form1::Ports{
        *curl_, connection_, hint_, platform::ports::SystemClock::instance(), random_, nullptr});
    Form1& w = *window_;
    w.Load({});

    // Page "Neu" opens once the log-on has succeeded.
    QTabBar* bar = w.tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    // Delivers pending events first; otherwise settle() could find nothing running yet and return
    // at once.
    QCoreApplication::processEvents();
    settle();
    ASSERT_EQ(w.pages()->currentIndex(), 1) << w.accountReport()->toPlainText().toStdString();

    w.expiryBox()->setChecked(false);
    w.localPartBox()->setText("neu");
    QTest::mouseClick(w.button(2), Qt::LeftButton);
    settle();
    const std::string fresh = std::string("neu@") + ServiceDomains[0];
    EXPECT_EQ(desktop_.clipboard.text, fresh);
    ASSERT_EQ(hint_.shown.size(), 1u);
    EXPECT_NE(hint_.shown[0].find(fresh), std::string::npos);

    // Hiding refreshes the tray cache; the menu then lists the address.
    QTest::mouseClick(w.button(ButtonHide), Qt::LeftButton);
    // Checked before settle(): the window hides at once and does not wait for the refresh.
    EXPECT_FALSE(w.isVisible());
    settle();
    QStringList texts;
    w.trayMenuHook = [&](QMenu& menu) {
        for (QAction* a : menu.actions())
            if (!a->isSeparator()) texts << a->text();
    };
    ASSERT_TRUE(desktop_.tray.click(traytools::testing::FakeTray::Click::LeftDown, 1));
    // The test adds only "neu", so "alt" comes from the service's own list. The "&" marks stay
    // because QAction::text() keeps them.
    EXPECT_EQ(texts, (QStringList{QString::fromStdString(std::string("alt@") + ServiceDomains[0]),
                                  QString::fromStdString(fresh), "&Öffnen", "&Abbrechen"}));
}
