/*
 * Tests the single-file upload and delete calls against a real FTP server started on this machine.
 * Each test gets a fresh server and a small local page, calls through the two fixture helpers, and
 * checks the return code (0 or -1) together with the status text. The server's folder and its
 * command log show what really happened. The last test needs no server and looks only at how error
 * texts are built.
 */
#include "traytools/common/simple_ftp.h"

#include <gtest/gtest.h>

#include "platform/inet/ftp.h"
#include "platform/inet/tests/ftp_peer.h"

using namespace traytools;
using ftp_peer::Server;
namespace fs = std::filesystem;

namespace {

// Holds the server for one test. The helpers fix the host and the local file, so a test names just
// what it varies.
class SimpleFtpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        server_ = Server::start(Server::Kind::Pyftpdlib, &why);
        ASSERT_TRUE(server_) << why;
        platform::inet::FtpSettings s;
        // The calls under test are given no port, so they reach the server through the default
        // port set here.
        s.defaultPort = server_->port();
        // Short limits make a stuck transfer fail within seconds instead of holding up the whole
        // run.
        s.connectTimeout = s.responseTimeout = s.stallTimeout = std::chrono::seconds(5);
        platform::inet::setFtpSettings(s);
        local_ = (server_->dir() / "ip.html").string();
        ftp_peer::WriteFile(local_, "<p>192.0.2.7</p>\n");
        fs::create_directories(server_->root() / "htdocs");
    }
    // These settings outlive the fixture, so the defaults are put back before other tests run.
    void TearDown() override { platform::inet::setFtpSettings({}); }

    int16_t upload(const std::string& user, const std::string& password, Bool16 active,
                   const std::string& folder, const std::string& name, std::string& status) {
        return VornFTPSingleFileUpload("127.0.0.1", user, password, active, True16, local_, folder,
                                       name, status);
    }
    int16_t remove(const std::string& user, const std::string& folder, const std::string& name,
                   std::string& status) {
        return VornFTPSingleFileDelete("127.0.0.1", user, ftp_peer::Password, False16, True16,
                                       folder, name, status);
    }

    std::unique_ptr<Server> server_;
    std::string local_;
};

// The status of a refused step: the first line names step, number and
// text; the second is the server's reply.
void expectServerRefusal(const std::string& status, const std::string& step,
                         const std::string& reply) {
    const std::string head =
        step + " error code: 12003 Message: " + platform::inet::inetErrorMessage(12003) + "\r\n";
    EXPECT_EQ(status.substr(0, head.size()), head) << status;
    EXPECT_EQ(status.substr(head.size(), reply.size()), reply) << status;
    // Nothing may follow the reply line, so no further line break is allowed after the first
    // line's own.
    EXPECT_EQ(status.find('\n', head.size()), std::string::npos) << status;
}

}  // namespace

TEST_F(SimpleFtpTest, UploadSucceedsInEitherMode) {
    std::string status;
    // The blank and the "#" must reach the server unchanged, as the file name on its side shows.
    EXPECT_EQ(upload("writer", ftp_peer::Password, False16, "", "index #1.html", status), 0);
    EXPECT_EQ(status, "OK");
    EXPECT_EQ(ftp_peer::ReadFile(server_->root() / "index #1.html"), "<p>192.0.2.7</p>\n");
    // Passes 1 instead of -1 for active mode, since any nonzero value counts as true. The folder
    // has a leading slash here and none in the other tests.
    EXPECT_EQ(upload("writer", ftp_peer::Password, 1, "/htdocs", "index.html", status), 0);
    EXPECT_EQ(status, "OK");
    EXPECT_TRUE(fs::exists(server_->root() / "htdocs" / "index.html"));
    const std::string commands = server_->commands();
    // In active mode the client tells the server where to connect, with EPRT or PORT. One of them
    // in the log proves that the flag had an effect.
    EXPECT_TRUE(commands.find("EPRT") != std::string::npos ||
                commands.find("PORT") != std::string::npos)
        << commands;
}

TEST_F(SimpleFtpTest, FailedStepsGiveTheirErrorTexts) {
    std::string status;
    // This user can log in and enter the folder but may not write, so the refusal comes from the
    // transfer step.
    EXPECT_EQ(upload("reader", ftp_peer::Password, False16, "htdocs", "index.html", status), -1);
    expectServerRefusal(status, "FtpPutFile", "550 ");

    // The folder is changed before the transfer, so a missing folder is reported under that step's
    // name.
    EXPECT_EQ(upload("writer", ftp_peer::Password, False16, "nowhere", "index.html", status), -1);
    expectServerRefusal(status, "FtpSetCurrentDirectory", "550 ");

    // A failed login gives a single line with no server reply after it, hence the comparison of
    // the whole text.
    EXPECT_EQ(upload("writer", "wrong", False16, "htdocs", "index.html", status), -1);
    EXPECT_EQ(status, "InternetConnect error code: 12014 Message: " +
                          platform::inet::inetErrorMessage(12014));

    // FTP ends a command at CR LF, so this name would split into two commands. It has to be turned
    // down with error 87 and no server reply.
    EXPECT_EQ(upload("writer", ftp_peer::Password, False16, "htdocs", "a.html\r\nDELE b", status),
              -1);
    EXPECT_EQ(status, "FtpPutFile error code: 87 Message: The parameter is incorrect.");
    EXPECT_EQ(status.find(ftp_peer::Password), std::string::npos);
}

TEST_F(SimpleFtpTest, DeleteRemovesOrReportsTheServersAnswer) {
    ftp_peer::WriteFile(server_->root() / "htdocs" / "old page.html", "x");
    std::string status;
    EXPECT_EQ(remove("writer", "htdocs", "old page.html", status), 0);
    EXPECT_EQ(status, "OK");
    EXPECT_FALSE(fs::exists(server_->root() / "htdocs" / "old page.html"));

    // The file is gone after the first call, so the same call now brings the server's refusal.
    EXPECT_EQ(remove("writer", "htdocs", "old page.html", status), -1);
    expectServerRefusal(status, "FtpDeleteFile", "550 ");
    EXPECT_EQ(remove("writer", "nowhere", "x.html", status), -1);
    expectServerRefusal(status, "FtpSetCurrentDirectory", "550 ");
}

TEST(FtpErrorText, AddsTheResponseOnlyForExtendedErrors) {
    EXPECT_EQ(
        FtpErrorText(12029, "InternetConnect"),
        "InternetConnect error code: 12029 Message: " + platform::inet::inetErrorMessage(12029));
    // A number without a known text still names the step and the code, and leaves the message
    // empty.
    EXPECT_EQ(FtpErrorText(99999, "FtpPutFile"), "FtpPutFile error code: 99999 Message: ");
}
