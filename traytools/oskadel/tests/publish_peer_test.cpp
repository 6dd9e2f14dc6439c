// End to end on loopback: nginx as the IP echo, pyftpdlib receiving the
// page, and the invitation service's stand-in (invitation_service.py).
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "platform/inet/ftp.h"
#include "platform/inet/http.h"
#include "platform/inet/tests/ftp_peer.h"
#include "platform/inet/tests/http_peer.h"
#include "platform/testing/testing.h"
#include "platform/threads/ui_invoker.h"
#include "traytools/common/app.h"
#include "traytools/common/testing/scripted_desktop.h"
#include "traytools/oskadel/publisher_engine.h"

using namespace traytools::oskadel;
namespace fs = std::filesystem;
namespace inet = platform::inet;
using platform::testing::ReadFile;
using platform::testing::WriteFile;

namespace {

// The invitation service's stand-in: decodes the five fields with the
// constant it is given and records them, one JSON list per line.
class InvitationService {
  public:
    // Starts the script and polls every 20 ms, for at most 15 seconds, until its port file
    // appears. On failure the result is null and the reason goes to why, which the suite turns
    // into a skip.
    static std::unique_ptr<InvitationService> start(std::string* why) {
        // The constructor is private, so std::make_unique could not reach it.
        std::unique_ptr<InvitationService> s(new InvitationService);
        const fs::path portFile = s->dir_ / "port";
        if (!s->process_.start(
                {"/usr/bin/python3", INVITATION_SERVICE_SCRIPT, std::to_string(ObscureConstant),
                 portFile.string(), s->records().string(), (s->dir_ / "reply").string()},
                s->dir_.path(), s->dir_ / "service.out", why))
            return nullptr;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < deadline) {
            if (fs::exists(portFile)) {
                s->port_ = static_cast<uint16_t>(std::stoi(ReadFile(portFile)));
                return s;
            }
            // A script that has already ended will not write its port any more; leaving the loop
            // here reports its log at once instead of after the full 15 seconds.
            if (!s->process_.running()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (why) *why = "invitation service did not start: " + s->process_.log();
        return nullptr;
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    fs::path records() const { return dir_ / "records.jsonl"; }
    // Gives an empty string as long as no records file exists, so a test can take its length as a
    // starting point before the first request.
    std::string recorded() const { return fs::exists(records()) ? ReadFile(records()) : ""; }
    // Writes to the path handed to the script at its start, so a test can change the answer while
    // the process keeps running.
    void reply(const std::string& text) { WriteFile(dir_ / "reply", text); }

  private:
    InvitationService() = default;
    // Declared before process_ and therefore destroyed after it: the folder is the process's
    // working directory and holds its port, reply, record and output files.
    platform::testing::TempDir dir_{"invitation-service"};
    platform::testing::PeerProcess process_;
    uint16_t port_ = 0;
};

// Keeps just the latest status text, which is what the tests wait for and compare; state changes
// are dropped.
class View : public PublisherView {
  public:
    void SetStatusText(const std::string& text) override { status = text; }
    void ShowPublisherState(int) override {}
    std::string status;
};

// The three servers are started once and shared by the tests of the suite, while model, view,
// transfer and engine are new for each test. What a test leaves behind on a server is therefore
// visible to the next one, unless TearDown removes it or the test measures from a starting point.
class PublishPeerTest : public ::testing::Test {
  protected:
    // Each server that fails to start adds its reason to skip_, and the others are still tried.
    // The raw pointers own the servers until TearDownTestSuite deletes them; deleting a null one
    // does nothing.
    static void SetUpTestSuite() {
        std::string why;
        nginx_ = http_peer::Nginx::start(&why).release();
        if (!nginx_) skip_ += "nginx: " + why + "; ";
        ftp_ = ftp_peer::Server::start(ftp_peer::Server::Kind::Pyftpdlib, &why).release();
        if (!ftp_) skip_ += "pyftpdlib: " + why + "; ";
        invites_ = InvitationService::start(&why).release();
        if (!invites_) skip_ += why;
    }
    static void TearDownTestSuite() {
        delete nginx_;
        delete ftp_;
        delete invites_;
    }

    void SetUp() override {
        // Leaves SetUp before a null server pointer is used. GoogleTest still calls TearDown after
        // a skip, which is why the checks there are needed.
        if (!skip_.empty()) GTEST_SKIP() << skip_;
        traytools::SetAppIdentity("Oskadel", {1, 2, 0});
        // The FTP settings are shared by the whole process, so the earlier ones are kept here and
        // put back in TearDown.
        saved_ = inet::ftpSettings();
        inet::FtpSettings s = saved_;
        s.defaultPort = ftp_->port();
        s.connectTimeout = s.responseTimeout = s.stallTimeout = std::chrono::seconds(20);
        inet::setFtpSettings(s);
        // The two spellings of the placeholder and the CRLF line ends are deliberate input: the
        // uploaded page is expected with both replaced and with LF only.
        WriteFile(dir_ / "vorlage.htm", "<html>\r\n<a href=\"http://%ip%:8080/\">%IP%</a>\r\n");
        PublisherSettings& p = model_.publisher;
        p.server = "127.0.0.1";
        p.user = "writer";
        p.password = ftp_peer::Password;
        p.templateFile = (dir_ / "vorlage.htm").string();
        p.remoteName = "ip.htm";
        p.accessType = 1;
        p.publisherOn = true;
        p.echoUrl = nginx_->url("/ip");
        p.invitationUrl = invites_->url();
        model_.identifier = "OKABCDEFGHIJKLMNOPQRSTUV";
        transfer_ = inet::makeCurlHttpTransfer(invoker_);
        engine_ = std::make_unique<PublisherEngine>(model_, view_, *transfer_,
                                                    platform::ports::SystemClock::instance());
    }
    void TearDown() override {
        // The engine was built on *transfer_, so it has to go first.
        engine_.reset();
        transfer_.reset();
        // After a skip saved_ was never filled, and writing it back would replace the process's
        // settings with default ones.
        if (skip_.empty()) inet::setFtpSettings(saved_);
        // The FTP root outlives the test; a page left there would break the next test that expects
        // no upload.
        if (ftp_) fs::remove(ftp_->root() / "ip.htm");
    }

    // Runs the update and waits until the status tells how it ended.
    void update() {
        // An old status would satisfy the wait below before the new run has reported anything.
        view_.status.clear();
        const int beeps = desktop_.beep.count;
        engine_->StartIpUpdate(false);
        // Waits up to 60 seconds for one of five endings: the address reported, an upload problem,
        // no address found, another error, or a beep. The transfer must also be idle, since a
        // status can be set while a request is still under way. A timeout ends only update(), not
        // the calling test, because ASSERT returns from the function it stands in.
        ASSERT_TRUE(invoker_.pumpUntil(
            [&] {
                return !transfer_->executing() &&
                       (view_.status.rfind("Die aktuelle IP lautet 127.0.0.1,", 0) == 0 ||
                        view_.status.rfind("FTP-Upload-Problem", 0) == 0 ||
                        view_.status.rfind("Die aktuelle IP konnte", 0) == 0 ||
                        view_.status.rfind("Fehler", 0) == 0 || desktop_.beep.count > beeps);
            },
            std::chrono::steady_clock::now() + std::chrono::seconds(60)))
            << view_.status;
    }
    fs::path page() const { return ftp_->root() / "ip.htm"; }

    static inline http_peer::Nginx* nginx_ = nullptr;
    static inline ftp_peer::Server* ftp_ = nullptr;
    static inline InvitationService* invites_ = nullptr;
    static inline std::string skip_;

    platform::testing::TempDir dir_{"oskadel-peer"};
    inet::FtpSettings saved_;
    platform::threads::TestUiInvoker invoker_;
    traytools::testing::ScriptedDesktop desktop_;
    std::unique_ptr<inet::HttpTransfer> transfer_;
    View view_;
    OskadelModel model_;
    std::unique_ptr<PublisherEngine> engine_;
};

TEST_F(PublishPeerTest, TheEchoedAddressGoesUpInPassiveAndActiveMode) {
    for (bool passive : {true, false}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        // Removes the page of the passive round; otherwise the active round could pass without
        // uploading anything.
        fs::remove(page());
        model_.publisher.passive = passive;
        update();
        // rfind with position 0 is a prefix test; what follows the bracket is left open.
        EXPECT_EQ(view_.status.rfind("Die aktuelle IP lautet 127.0.0.1, IP-Daten hochgeladen [", 0),
                  0u)
            << view_.status;
        ASSERT_TRUE(fs::exists(page()));
        EXPECT_EQ(ReadFile(page()), "<html>\n<a href=\"http://127.0.0.1:8080/\">127.0.0.1</a>\n");
    }
    // Read after both rounds, so one log must show a passive and an active command. Either the
    // classic or the extended form will do, for example PASV or EPSV.
    const std::string commands = ftp_->commands();
    EXPECT_TRUE(commands.find("PASV") != std::string::npos ||
                commands.find("EPSV") != std::string::npos)
        << commands;
    EXPECT_TRUE(commands.find("PORT") != std::string::npos ||
                commands.find("EPRT") != std::string::npos)
        << commands;
    EXPECT_EQ(commands.find(ftp_peer::Password), std::string::npos);
}

TEST_F(PublishPeerTest, AReadOnlyUserGetsTheServersReply) {
    // The password from SetUp stays; only the user changes, to one whose upload the server refuses
    // with 550. That reply must reach the status, the password must not.
    model_.publisher.user = "reader";
    update();
    EXPECT_EQ(view_.status.rfind("FTP-Upload-Problem: FtpPutFile error code: 12003", 0), 0u)
        << view_.status;
    EXPECT_NE(view_.status.find("550"), std::string::npos) << view_.status;
    EXPECT_EQ(view_.status.find(ftp_peer::Password), std::string::npos);
    EXPECT_FALSE(fs::exists(page()));
}

TEST_F(PublishPeerTest, EchoErrorsAndPagesGiveNoUpload) {
    // 404 ends the request as a failure (a beep); an HTML page is no address.
    model_.publisher.echoUrl = nginx_->url("/gibt-es-nicht");
    // Taken before the run so that exactly one further beep can be demanded.
    const int beeps = desktop_.beep.count;
    update();
    EXPECT_EQ(desktop_.beep.count, beeps + 1);
    EXPECT_FALSE(fs::exists(page()));

    // This request succeeds, so the body itself has to be rejected as an address, and the user
    // gets a message instead of the upload.
    WriteFile(nginx_->docs() / "big.bin", "<html><body>Wartungsarbeiten</body></html>\r\n");
    model_.publisher.echoUrl = nginx_->url("/big");
    update();
    EXPECT_EQ(view_.status,
              "Die aktuelle IP konnte nicht ermittelt werden (Ggf. ist der Pellago-IP-Server "
              "down. Sind Sie online?)");
    EXPECT_FALSE(fs::exists(page()));
}

TEST_F(PublishPeerTest, AfterAGoodUploadTheInvitationReachesTheService) {
    model_.publisher.inviteByMail = true;
    model_.invitation.fields = {"ich@ambrel.example", " Kontopass ", "a@x.example b@y.example",
                                "Neue Adresse: http://%Ip%/ & Grüße"};
    // The records file is shared by the suite, so only what is appended after this point belongs
    // to this test.
    const std::string before = invites_->recorded();
    invites_->reply("OK");
    update();
    EXPECT_EQ(view_.status.rfind("Die aktuelle IP lautet 127.0.0.1, IP-Daten hochgeladen [", 0), 0u)
        << view_.status;
    const std::string added = invites_->recorded().substr(before.size());
    // The record shows the work done before sending: the blanks around the second field are gone,
    // %Ip% has become the address and the identifier comes fifth. The doubled backslashes stand
    // for JSON's own escapes of the two non-ASCII letters.
    EXPECT_EQ(added,
              "[\"ich@ambrel.example\", \"Kontopass\", \"a@x.example b@y.example\", \"Neue "
              "Adresse: http://127.0.0.1/ & Gr\\u00fc\\u00dfe\", \"OKABCDEFGHIJKLMNOPQRSTUV\"]\n");

    // The service's refusal reaches the status; the address is not tried again.
    invites_->reply("ERR:  Absender unbekannt  ");
    engine_.reset();  // a restart
    engine_ = std::make_unique<PublisherEngine>(model_, view_, *transfer_,
                                                platform::ports::SystemClock::instance());
    update();
    // The "ERR:" mark and the blanks around the text are removed before it is shown.
    EXPECT_EQ(view_.status, "Fehler beim Email-Versand: Absender unbekannt");
    // This is a length in bytes, not a count of lines; it stays equal only if the third update
    // adds no record.
    const size_t lines = invites_->recorded().size();
    update();
    EXPECT_EQ(invites_->recorded().size(), lines);
}

}  // namespace
