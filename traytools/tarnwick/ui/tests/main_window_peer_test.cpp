// The window with the real engine and FTP layer against pyftpdlib.
#include <QCheckBox>
#include <QLineEdit>
#include <QTest>
#include <filesystem>

#include "platform/inet/ftp.h"
#include "platform/inet/tests/ftp_peer.h"
#include "traytools/common/app.h"
#include "traytools/common/ui/tests/qt_test_app.h"
#include "traytools/tarnwick/tests/fakes.h"
#include "traytools/tarnwick/ui/main_window.h"

using namespace traytools::tarnwick;
using namespace traytools::tarnwick::ui;
namespace fs = std::filesystem;

namespace {

// Ticks until one lands on the interval ("sofort": a multiple of 3), as
// the window's own timer may tick in between.
void runPass(MainWindow& w) {
    // The body runs before the condition is checked, so a counter that already stands on a
    // multiple of 3 still gets fresh ticks until the next multiple, and a file written just before
    // the call is looked at.
    do w.engine().tick();
    while (w.engine().secondCounter() % 3 != 0);
}

class MainWindowPeerTest : public traytools::testing::QtWindowTest {
  protected:
    // The environment is redirected before a window exists, so the definition and the protocol
    // land in the temporary folder and not in the user's own.
    void SetUp() override {
        QtWindowTest::SetUp();
        ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
        ::setenv("HOME", (dir_ / "home").c_str(), 1);
        traytools::SetAppIdentity("Tarnwick", {2, 1, 0});
        std::string why;
        server_ = ftp_peer::Server::start(ftp_peer::Server::Kind::Pyftpdlib, &why);
        // A fatal failure here skips the test body, but TearDown still runs; it must therefore not
        // rely on server_ being set.
        ASSERT_TRUE(server_) << why;
        platform::inet::FtpSettings s;
        s.defaultPort = server_->port();
        s.connectTimeout = s.responseTimeout = s.stallTimeout = std::chrono::seconds(10);
        platform::inet::setFtpSettings(s);
    }
    void TearDown() override {
        // Default settings go back in, so that a later test in this process does not connect to
        // this server's port.
        platform::inet::setFtpSettings({});
        QtWindowTest::TearDown();
    }
    void type(QLineEdit* edit, const std::string& text) {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromStdString(text));
        QTest::keyClick(edit, Qt::Key_Return);
    }

    platform::testing::TempDir dir_{"tarnwick-window-peer"};
    std::unique_ptr<ftp_peer::Server> server_;
};

}  // namespace

TEST_F(MainWindowPeerTest, AddedFileReachesTheServer) {
    // Declared before the window and so destroyed after it; the window reaches the tray and the
    // message boxes through it.
    traytools::testing::ScriptedDesktop desktop;
    const fs::path site = dir_ / "site";
    fs::create_directories(site);
    fs::create_directories(server_->root() / "www");
    CommonFtp ftp;
    traytools::tarnwick::testing::FakeSound sound;
    // The ports left out keep their defaults: the Qt file dialog, the Qt folder browser and the
    // system clock.
    MainWindow w({ftp, sound});
    w.startUp({});
    type(w.box(BoxServer), "127.0.0.1");
    type(w.box(BoxRemoteFolder), "/www");
    type(w.box(BoxUser), "writer");
    type(w.box(BoxPassword), ftp_peer::Password);
    type(w.box(BoxLocalFolder), site.string());
    type(w.box(BoxExcluded), "\\backups");
    w.switchBox(MirrorView::Switch::Passive)->setChecked(true);
    w.switchBox(MirrorView::Switch::Watch)->setChecked(true);
    ASSERT_TRUE(w.tickTimer()->isActive());

    // Written only once the watch is on: a file already there at activation belongs to the
    // baseline and would not be uploaded.
    platform::testing::WriteFile(site / "index.htm", "<p>hi</p>");
    runPass(w);
    EXPECT_EQ(platform::testing::ReadFile(server_->root() / "www" / "index.htm"), "<p>hi</p>");
    const std::string status = w.statusText();
    EXPECT_TRUE(status.starts_with("Upload von ftp://127.0.0.1/www/index.htm OK [")) << status;
    // The time differs from run to run, so only the length is compared; any eight-character time
    // such as 12:34:56 between the brackets fits.
    EXPECT_EQ(status.size(),
              std::string("Upload von ftp://127.0.0.1/www/index.htm OK [12:34:56]").size());
}
