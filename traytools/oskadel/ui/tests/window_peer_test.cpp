// End to end in process: the window with the real engine, HTTP transfer and
// FTP upload; nginx as the IP echo and pyftpdlib on loopback.
#include <sys/stat.h>

#include <QPushButton>
#include <filesystem>

#include "platform/inet/ftp.h"
#include "platform/inet/tests/ftp_peer.h"
#include "platform/inet/tests/http_peer.h"
#include "platform/testing/testing.h"
#include "platform/threads/ui_invoker.h"
#include "traytools/common/app.h"
#include "traytools/common/settings.h"
#include "traytools/common/testing/scripted_desktop.h"
#include "traytools/common/ui/logo_images.h"
#include "traytools/common/ui/tests/qt_test_app.h"
#include "traytools/oskadel/ui/main_window.h"

using namespace traytools::oskadel;
namespace fs = std::filesystem;
namespace inet = platform::inet;
using platform::testing::ReadFile;
using platform::testing::WriteFile;

namespace {

// Publishes an address with real network traffic on loopback: nginx answers the address request
// and pyftpdlib takes the upload. SetUp starts both servers, points the FTP defaults and the
// stored settings at them and leaves the window to the test. The click then sends the address from
// the HTTP reply through the template into a file under the FTP server's root. If a server cannot
// be started, the test is skipped with the reason.
class WindowPeerTest : public traytools::testing::QtWindowTest {
  protected:
    void SetUp() override {
        std::string why;
        nginx_ = http_peer::Nginx::start(&why);
        // A skip leaves SetUp at once, but TearDown still runs, so it has to cope with a fixture
        // that is only partly set up.
        if (!nginx_) GTEST_SKIP() << "nginx: " << why;
        ftp_ = ftp_peer::Server::start(ftp_peer::Server::Kind::Pyftpdlib, &why);
        if (!ftp_) GTEST_SKIP() << "pyftpdlib: " << why;
        QtWindowTest::SetUp();
        ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
        ::setenv("SETTINGS_STORE_MACHINE", (dir_ / "machine.sqlite").c_str(), 1);
        fs::create_directories(dir_ / "run");
        ::chmod((dir_ / "run").c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
        traytools::SetAppIdentity("Oskadel", {1, 2, 0});
        // These settings apply to the whole process, so the old ones are kept for TearDown. The
        // port has to be changed there because the stored server is a bare host without one.
        saved_ = inet::ftpSettings();
        inet::FtpSettings s = saved_;
        s.defaultPort = ftp_->port();
        s.connectTimeout = s.responseTimeout = s.stallTimeout = std::chrono::seconds(20);
        inet::setFtpSettings(s);

        WriteFile(dir_ / "vorlage.htm", "Server: http://%IP%/\r\n");
        OskadelModel stored;
        stored.publisher.server = "127.0.0.1";
        stored.publisher.user = "writer";
        stored.publisher.password = ftp_peer::Password;
        stored.publisher.templateFile = (dir_ / "vorlage.htm").string();
        stored.publisher.remoteName = "ip.htm";
        // Type 1 asks the echo address for the IP, which is why EchoUrl is stored below.
        stored.publisher.accessType = 1;
        stored.publisher.passive = true;
        LoadSaveSettings(Save, stored);
        // The echo address is a setting; here it points at nginx.
        traytools::SaveAppSetting("EchoUrl", nginx_->url("/ip"));
    }
    void TearDown() override {
        // The window uses the transfer and the transfer uses invoker_, so they are released in
        // that order.
        main_.reset();
        transfer_.reset();
        if (ftp_) inet::setFtpSettings(saved_);
        ::unsetenv("XDG_RUNTIME_DIR");
        // app_ is unset when SetUp skipped before reaching the base class; its TearDown would then
        // have nothing to undo.
        if (app_) QtWindowTest::TearDown();
    }

    std::unique_ptr<http_peer::Nginx> nginx_;
    std::unique_ptr<ftp_peer::Server> ftp_;
    platform::testing::TempDir dir_{"oskadel-window-peer"};
    inet::FtpSettings saved_;
    traytools::testing::ScriptedDesktop desktop_;
    platform::threads::TestUiInvoker invoker_;
    platform::ports::FakeClock clock_{
        std::chrono::system_clock::time_point(std::chrono::seconds(int64_t{20000} * 86400 + 36672)),
        0};
    std::unique_ptr<inet::HttpTransfer> transfer_;
    OskadelModel model_;
    std::unique_ptr<Main> main_;
};

TEST_F(WindowPeerTest, ManualUpdatePublishesTheEchoedAddress) {
    transfer_ = inet::makeCurlHttpTransfer(invoker_);
    main_ = std::make_unique<Main>(model_, *transfer_, clock_);
    ASSERT_TRUE(main_->Load(""));
    // The click only starts the work. The replies arrive through invoker_, so nothing more happens
    // until it is pumped below, for at most 60 seconds.
    QTest::mouseClick(main_->updateButton(), Qt::LeftButton);
    const std::string expected =
        "Die aktuelle IP lautet 127.0.0.1, IP-Daten hochgeladen [10:11:12]";
    EXPECT_TRUE(
        invoker_.pumpUntil([&] { return main_->statusBar()->text().toStdString() == expected; },
                           std::chrono::steady_clock::now() + std::chrono::seconds(60)))
        << main_->statusBar()->text().toStdString();
    ASSERT_TRUE(fs::exists(ftp_->root() / "ip.htm"));
    EXPECT_EQ(ReadFile(ftp_->root() / "ip.htm"), "Server: http://127.0.0.1/\n");
    // A manual update does not switch the publisher on.
    EXPECT_EQ(main_->shownState(), StateOff);
}

}  // namespace
