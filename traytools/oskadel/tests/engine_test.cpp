// The publishing engine with a fake clock, the scripted transfer control,
// a fake FTP upload and scripted boxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "platform/inet/fake_http_transfer.h"
#include "platform/inet/ftp.h"
#include "platform/testing/testing.h"
#include "platform/threads/ui_invoker.h"
#include "traytools/common/app.h"
#include "traytools/common/testing/scripted_desktop.h"
#include "traytools/oskadel/invitation.h"
#include "traytools/oskadel/publisher_engine.h"

using namespace traytools::oskadel;
namespace fs = std::filesystem;
namespace inet = platform::inet;
using platform::ports::MsgIcon;
using platform::testing::ReadFile;
using platform::testing::WriteFile;

namespace {

// The engine's own constant is local to its source file, so the text is repeated here and must
// follow each change there.
const char* const NoEchoAddress =
    "Die aktuelle IP konnte nicht ermittelt werden (Ggf. ist der Pellago-IP-Server down. Sind "
    "Sie online?)";

// Keeps every text and state in order, so a test can check the last one and also that nothing new
// was shown.
class RecordingView : public PublisherView {
  public:
    void SetStatusText(const std::string& text) override { statuses.push_back(text); }
    void ShowPublisherState(int busy) override { states.push_back(busy); }
    std::string status() const { return statuses.empty() ? "" : statuses.back(); }
    std::vector<std::string> statuses;
    std::vector<int> states;
};

// One call of the upload as the fake FTP port saw it.
struct Upload {
    std::string server, user, password, localFile, remoteFolder, remoteName;
    int16_t activeMode = 0, binary = 0;
    std::string page;             // the local file's bytes during the call
    std::vector<int> statesThen;  // the state display during the call
};

// An engine with complete settings, publishing on and local interfaces as the address source,
// surrounded by fakes. The engine reads model_ by reference when it acts, so the tests change
// settings there without telling it.
class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        traytools::SetAppIdentity("Oskadel", {1, 2, 0});
        // A temporary folder of its own lets tmpEmpty() notice a page left behind.
        fs::create_directories(dir_ / "tmp");
        ::setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
        // The CR LF shows whether the uploaded page has had its line ends converted.
        WriteFile(templateFile(), "<p>IP: %IP%</p>\r\n");
        PublisherSettings& p = model_.publisher;
        p.server = "ftp.example.org";
        p.remoteFolder = "htdocs";
        p.user = "web";
        p.password = "geheim";
        p.templateFile = templateFile().string();
        p.remoteName = "ip.htm";
        p.publisherOn = true;
        p.echoUrl = "https://echo.example/?tool=oskadel";
        p.invitationUrl = "https://notify.example";
        model_.identifier = "OKABCDEFGHIJKLMNOPQRSTUV";
        makeEngine();
    }
    void TearDown() override {
        engine_.reset();
        ::unsetenv("TMPDIR");
    }

    // A later call acts as a restart: counter and remembered addresses begin anew, while settings,
    // view and transfer stay.
    void makeEngine() {
        // The old engine must go before the new one is built. Its destructor clears the transfer's
        // end handler, and run later it would take away the handler the new engine has just set.
        engine_.reset();
        engine_ = std::make_unique<PublisherEngine>(model_, view_, transfer_, clock_);
        engine_->setStopWait(std::chrono::seconds(10));
        // Reads addresses_ at each call, so a test can change the interfaces between two ticks.
        engine_->setLocalAddresses([this] {
            ++addressLookups_;
            return addresses_;
        });
        engine_->setUploader([this](const std::string& server, const std::string& user,
                                    const std::string& password, int16_t active, int16_t binary,
                                    const std::string& local, const std::string& folder,
                                    const std::string& name, std::string& status) -> int16_t {
            // The file must be read during the call, because the engine removes it when
            // UploadIpPage returns.
            uploads_.push_back({server, user, password, local, folder, name, active, binary,
                                fs::exists(local) ? ReadFile(local) : "<missing>", view_.states});
            // Set on success too; the engine shows this text only when the result is not 0.
            status = uploadStatus_;
            return uploadResult_;
        });
    }
    fs::path templateFile() const { return dir_ / "vorlage.htm"; }
    bool tmpEmpty() const { return fs::is_empty(dir_ / "tmp"); }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) engine_->TimerEvent();
    }
    // Runs UI work until the echo request has ended one way or the other.
    void awaitEcho(size_t statusesBefore, int beepsBefore) {
        // A failed echo request sets no status text and only beeps, so either sign ends the wait.
        // The limit of 20 seconds makes a lost end event fail the test instead of hanging it.
        ASSERT_TRUE(invoker_.pumpUntil(
            [&] {
                return !transfer_.executing() && (view_.statuses.size() > statusesBefore ||
                                                  desktop_.beep.count > beepsBefore);
            },
            std::chrono::steady_clock::now() + std::chrono::seconds(20)));
    }

    platform::testing::TempDir dir_{"oskadel-engine"};
    // Must stand before transfer_, which is built with it.
    platform::threads::TestUiInvoker invoker_;
    inet::FakeHttpTransfer transfer_{invoker_};
    // 10:11:12 local time.
    platform::ports::FakeClock clock_{
        std::chrono::system_clock::time_point(std::chrono::seconds(int64_t{20000} * 86400 + 36672)),
        0};
    RecordingView view_;
    OskadelModel model_;
    traytools::testing::ScriptedDesktop desktop_;
    // An address reserved for documentation that IsPublicAddress lets pass, unlike those that
    // begin with "192.0.2.".
    std::vector<std::string> addresses_{"203.0.113.7"};
    int addressLookups_ = 0;
    std::vector<Upload> uploads_;
    int16_t uploadResult_ = 0;
    std::string uploadStatus_ = "OK";
    // Declared last and so destroyed first, while the transfer and the view it refers to still
    // exist.
    std::unique_ptr<PublisherEngine> engine_;
};

// The local way finishes its upload inside TimerEvent, so the counter read right after it is the
// second of the trigger.
TEST_F(EngineTest, TimerModeUpdatesEveryIntervalAndOnTheWrap) {
    model_.publisher.updateType = 1;
    model_.publisher.intervalMinutes = 1;
    std::vector<int32_t> at;
    for (int second = 1; second <= 180; ++second) {
        const size_t before = uploads_.size();
        engine_->TimerEvent();
        if (uploads_.size() > before) at.push_back(engine_->secondCounter());
    }
    // One minute is 60 seconds, so three updates are due in 180 ticks and none at the first tick.
    EXPECT_EQ(at, (std::vector<int32_t>{60, 120, 180}));
    EXPECT_EQ(addressLookups_, 3);  // only the updates ask, never the timer itself

    // An interval accepted while running counts at once.
    model_.publisher.intervalMinutes = 2;
    // Takes the counter from 180 to 239; the next multiple of 120 is 240.
    ticks(59);
    EXPECT_EQ(uploads_.size(), 3u);
    ticks(1);  // 240
    EXPECT_EQ(uploads_.size(), 4u);

    // The first tick gives 599999, which is no multiple of 120; the second reaches the wrap and
    // sets 0, which counts as one.
    engine_->setSecondCounter(CounterWrap - 2);
    ticks(1);
    EXPECT_EQ(uploads_.size(), 4u);
    ticks(1);
    EXPECT_EQ(engine_->secondCounter(), 0);
    EXPECT_EQ(uploads_.size(), 5u);
}

// The steps build on each other through the address the engine remembers. A is new after none, and
// the same A again is not; B differs from A. After "Offline" the known address A counts as new
// once more.
TEST_F(EngineTest, DialInWatchLooksEveryFifthTickAndActsOnChanges) {
    model_.publisher.updateType = 0;
    const std::string A = "203.0.113.7", B = "198.51.100.9";
    struct Step {
        std::vector<std::string> addresses;
        bool update;
        const char* status;  // after the step, "" for no new status
    } steps[] = {
        {{}, false, ""},        {{"10.0.0.2"}, false, ""},  // only private addresses: still none
        {{A}, true, ""},        {{A}, false, ""},          {{"10.0.0.2", B}, true, ""},
        {{}, false, "Offline"}, {{}, false, ""},           {{A}, true, ""},
    };
    for (const auto& s : steps) {
        addresses_ = s.addresses;
        const size_t uploads = uploads_.size(), statuses = view_.statuses.size();
        const int lookups = addressLookups_;
        // Each step takes five ticks, so the counter is a multiple of 5 at its end and the first
        // four ticks must not look at the interfaces.
        ticks(4);
        EXPECT_EQ(addressLookups_, lookups);
        ticks(1);
        // At least one more, not exactly one: the watch looks once, and an update it starts looks
        // again for the address to publish.
        EXPECT_GE(addressLookups_, lookups + 1);
        EXPECT_EQ(uploads_.size() > uploads, s.update) << ::testing::PrintToString(s.addresses);
        // In each step with an update the public address is the last of the list, so it is the one
        // the page must hold.
        if (s.update) {
            EXPECT_NE(uploads_.back().page.find(s.addresses.back()), std::string::npos);
        }
        if (*s.status) {
            EXPECT_EQ(view_.status(), s.status);
        } else if (!s.update) {
            // A step without a change must leave the status bar alone, otherwise the result of the
            // last upload would be overwritten every five seconds.
            EXPECT_EQ(view_.statuses.size(), statuses);
        }
    }
}

// The switch stops automatic triggers only; a forced update skips that test but not the check of
// the settings.
TEST_F(EngineTest, WithThePublisherOffOnlyAForcedUpdatePublishes) {
    model_.publisher.publisherOn = false;
    model_.publisher.updateType = 1;
    // The interval is 1 minute, so 60 ticks bring one trigger.
    ticks(60);
    EXPECT_EQ(view_.status(), "Automatisches IP-Publishing ist NICHT aktiviert");
    EXPECT_TRUE(uploads_.empty());
    // Also with incomplete settings: the switch is tested first.
    model_.publisher.server = "";
    ticks(60);
    EXPECT_EQ(view_.status(), "Automatisches IP-Publishing ist NICHT aktiviert");
    // Put back because the forced update below would otherwise end in the box about incomplete
    // settings.
    model_.publisher.server = "ftp.example.org";

    engine_->StartIpUpdate(true);
    ASSERT_EQ(uploads_.size(), 1u);
    EXPECT_EQ(view_.status(),
              "Die aktuelle IP lautet 203.0.113.7, IP-Daten hochgeladen [10:11:12]");
}

TEST_F(EngineTest, LocalAddressesSkipPrivateRangesAndTakeTheFirstOtherOne) {
    // The public cases lie next to the private ones. 172.15 and 172.32 are just outside 16 to 31;
    // 172.1 and 172.160 share leading digits with private numbers; 100.64 starts with "10" but
    // without the dot, and 1.10 has the 10 in second place.
    struct Case {
        const char* address;
        bool isPublic;
    } cases[] = {{"10.1.2.3", false},     {"172.20.0.1", false},  {"172.16.0.1", false},
                 {"172.31.255.1", false}, {"192.168.0.2", false}, {"169.254.3.4", false},
                 {"127.0.1.1", false},    {"0.1.2.3", false},     {"192.0.2.5", false},
                 {"172.15.0.1", true},    {"172.32.0.1", true},   {"100.64.0.1", true},
                 {"172.1.0.1", true},     {"172.160.0.1", true},  {"1.10.0.1", true}};
    for (const auto& c : cases) EXPECT_EQ(IsPublicAddress(c.address), c.isPublic) << c.address;

    // The first three are refused, so the fourth is taken although the fifth would pass as well.
    addresses_ = {"127.0.0.1", "10.1.2.3", "172.20.0.1", "172.15.0.1", "100.64.0.1"};
    EXPECT_EQ(engine_->GetPublicLocalIp(), "172.15.0.1");
    addresses_ = {"127.0.0.1", "192.168.0.2"};
    EXPECT_EQ(engine_->GetPublicLocalIp(), "");

    // The list still holds only refused addresses. The update therefore publishes "", and access
    // type 0 chooses the text about dialling in.
    model_.publisher.accessType = 0;
    engine_->StartIpUpdate(true);
    EXPECT_TRUE(uploads_.empty());
    EXPECT_EQ(view_.status(),
              "Die aktuelle IP konnte nicht ermittelt werden (Ist der PC bereits ins Internet "
              "EINGEWÄHLT? Sind Sie online?)");
}

// The cases fall into three groups: an address is uploaded, a completed reply that is no address
// gives the status text, and a failed request gives only a beep.
TEST_F(EngineTest, EchoBodiesArePublishedOnlyAsDottedQuads) {
    model_.publisher.accessType = 1;
    struct Case {
        const char* name;
        int status;  // 0: a transport failure
        std::string body;
        const char* published;  // "" for no upload
    } cases[] = {
        {"address", 200, "203.0.113.7", "203.0.113.7"},
        {"with CR LF", 200, "203.0.113.7\r\n", "203.0.113.7"},
        {"empty", 200, "", ""},
        {"html", 200, "<html><body>Wartung</body></html>", ""},
        {"out of range", 200, "256.1.1.1", ""},
        {"three parts", 200, "1.2.3", ""},
        {"five parts", 200, "1.2.3.4.5", ""},
        {"not found", 404, "<html>404</html>", ""},
        {"failure", 0, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Queued before the start, so the scripted transfer has its answer ready when the engine
        // asks.
        if (c.status == 0)
            transfer_.queueFailure(inet::inet_error::CannotConnect);
        else
            transfer_.queueReply(c.status, c.status == 200 ? "OK" : "Not Found", c.body);
        // The counts run on from case to case, so each case compares with its own starting point.
        const size_t uploads = uploads_.size(), statuses = view_.statuses.size();
        const int beeps = desktop_.beep.count;
        // Returns before the reply is there; awaitEcho then runs the UI work that delivers the end
        // event.
        engine_->StartIpUpdate(false);
        awaitEcho(statuses, beeps);
        // The page of a 404 reply counts as a failure, not as a body that is no address.
        const bool failed = c.status != 200;
        EXPECT_EQ(desktop_.beep.count, beeps + (failed ? 1 : 0));
        if (*c.published) {
            ASSERT_EQ(uploads_.size(), uploads + 1);
            // The address stands in the page without the CR LF of the reply, and the template's
            // own CR LF has become LF.
            EXPECT_EQ(uploads_.back().page, std::string("<p>IP: ") + c.published + "</p>\n");
        } else {
            EXPECT_EQ(uploads_.size(), uploads);
            // A failed request leaves the status alone.
            if (failed) {
                EXPECT_EQ(view_.statuses.size(), statuses);
            } else {
                EXPECT_EQ(view_.status(), NoEchoAddress);
            }
        }
    }
    const auto requests = transfer_.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().url, "https://echo.example/?tool=oskadel");
}

// The second trigger is forced as well: forcing gets past the switch but not past a running
// request.
TEST_F(EngineTest, ASecondTriggerWhileTheEchoRunsIsDropped) {
    model_.publisher.accessType = 1;
    // The last argument holds the reply back until release(), so the request is still running at
    // the second trigger.
    transfer_.queueReply(200, "OK", "203.0.113.7", true);
    engine_->StartIpUpdate(true);
    EXPECT_TRUE(engine_->echoExecuting());
    engine_->StartIpUpdate(true);
    // A second request would show here at once, before the first has been answered.
    EXPECT_EQ(transfer_.requests().size(), 1u);
    transfer_.release();
    awaitEcho(view_.statuses.size(), 0);
    EXPECT_EQ(uploads_.size(), 1u);
}

// The password and the folder may be empty; the other four boxes are blanked one at a time.
TEST_F(EngineTest, IncompleteSettingsShowABoxAndAStatus) {
    struct Case {
        const char* name;
        void (*blank)(PublisherSettings&);
        bool complete;
    } cases[] = {
        {"complete", [](PublisherSettings&) {}, true},
        {"no password, no folder",
         [](PublisherSettings& p) {
             p.password = "";
             p.remoteFolder = "";
         },
         true},
        {"no server", [](PublisherSettings& p) { p.server = ""; }, false},
        {"no user", [](PublisherSettings& p) { p.user = ""; }, false},
        {"no template", [](PublisherSettings& p) { p.templateFile = ""; }, false},
        {"no remote name", [](PublisherSettings& p) { p.remoteName = ""; }, false},
    };
    // Copied back before each case, so that no blank of an earlier case remains.
    const PublisherSettings full = model_.publisher;
    for (const auto& c : cases) {
        model_.publisher = full;
        c.blank(model_.publisher);
        EXPECT_EQ(engine_->FtpSettingsComplete(), c.complete) << c.name;
    }
    // The last case has left the remote name empty, so the settings are incomplete here. The box
    // is announced before the trigger that opens it.
    desktop_.boxes.expect(MsgIcon::Error,
                          "Die Angaben über den Server, Ihre Kennung oder das Passwort sind "
                          "nicht vollständig - bitte überprüfen.");
    engine_->StartIpUpdate(true);
    desktop_.boxes.verifyAllShown();
    EXPECT_EQ(view_.status(), "Bitte Login-Angaben prüfen!");
    EXPECT_TRUE(uploads_.empty());
}

TEST_F(EngineTest, AMissingTemplateShowsABoxAndChangesNothingElse) {
    model_.publisher.templateFile = (dir_ / "fehlt.htm").string();
    desktop_.boxes.expect(MsgIcon::Error,
                          "Angegebene Wrapper-Datei nicht gefunden, daher kein Upload möglich.");
    engine_->UploadIpPage("203.0.113.7");
    desktop_.boxes.verifyAllShown();
    // The check comes before the busy display is switched on, so not even a change to busy and
    // back may appear.
    EXPECT_TRUE(view_.statuses.empty());
    EXPECT_TRUE(view_.states.empty());
    EXPECT_TRUE(uploads_.empty());
}

TEST_F(EngineTest, TemplatesAreFilledAndGoUpWithUnixLineEnds) {
    // These bytes in a row are not valid UTF-8. They must come through unchanged, which shows that
    // the page is treated as bytes and not converted.
    std::string high;
    // The counter is an int because an unsigned char would go from 0xFF back to 0 and the loop
    // would not end.
    for (int b = 0x80; b <= 0xFF; ++b) high += static_cast<char>(b);
    // Besides the spellings of the placeholder, the cases cover a page without one, an empty page
    // and a lone CR, which stays while a CR before an LF goes.
    struct Case {
        std::string templ, page;
    } cases[] = {
        {"a %IP% b", "a 1.2.3.4 b"},
        {"%ip%|%Ip%|%iP%", "1.2.3.4|1.2.3.4|1.2.3.4"},
        {"kein Platzhalter\r\nzweite\r\n", "kein Platzhalter\nzweite\n"},
        {"cr\ralone\n\r\n", "cr\ralone\n\n"},
        {"", ""},
        {high + "%IP%", high + "1.2.3.4"},
    };
    for (const auto& c : cases) {
        WriteFile(templateFile(), c.templ);
        // Emptied so that the states compared below belong to this upload alone.
        view_.states.clear();
        engine_->UploadIpPage("1.2.3.4");
        ASSERT_FALSE(uploads_.empty());
        EXPECT_EQ(uploads_.back().page, c.page) << c.templ;
        // Busy from filling to the end; the temporary page is gone after.
        EXPECT_EQ(uploads_.back().statesThen, std::vector<int>{1});
        EXPECT_EQ(view_.states, (std::vector<int>{1, 0}));
        EXPECT_TRUE(tmpEmpty());
    }
    const Upload& u = uploads_.back();
    EXPECT_EQ(u.server, "ftp.example.org");
    EXPECT_EQ(u.user, "web");
    EXPECT_EQ(u.password, "geheim");
    EXPECT_EQ(u.remoteFolder, "htdocs");
    EXPECT_EQ(u.remoteName, "ip.htm");
    // Binary mode keeps the line ends of the page as the engine wrote them.
    EXPECT_NE(u.binary, 0);
    // The upload reads the filled copy in the temporary folder, not the template.
    EXPECT_EQ(fs::path(u.localFile).parent_path(), dir_ / "tmp");
    EXPECT_EQ(ReadFile(templateFile()), high + "%IP%");  // the template stays as it was
}

TEST_F(EngineTest, ThePassiveBoxChoosesTheTransferMode) {
    model_.publisher.passive = false;
    engine_->UploadIpPage("1.2.3.4");
    model_.publisher.passive = true;
    engine_->UploadIpPage("1.2.3.4");
    ASSERT_EQ(uploads_.size(), 2u);
    // The model stores passive and the uploader takes active, so the two must be opposite. Only
    // zero or not zero is compared, not the exact value.
    EXPECT_NE(uploads_[0].activeMode, 0);
    EXPECT_EQ(uploads_[1].activeMode, 0);
}

TEST_F(EngineTest, AFailedUploadShowsTheStepsTextAndRemovesThePage) {
    // The uploader's text must appear between the engine's prefix and the time unchanged, with its
    // line break.
    uploadResult_ = -1;
    uploadStatus_ = "FtpPutFile error code: 12003 Message: x\r\n550 Not enough privileges.";
    // Switched on so that the empty request list at the end means something: without it no
    // invitation would be due anyway.
    model_.publisher.inviteByMail = true;
    engine_->UploadIpPage("1.2.3.4");
    EXPECT_EQ(view_.status(),
              "FTP-Upload-Problem: FtpPutFile error code: 12003 Message: x\r\n550 Not enough "
              "privileges. [10:11:12]");
    EXPECT_TRUE(tmpEmpty());
    EXPECT_EQ(view_.states, (std::vector<int>{1, 0}));
    EXPECT_TRUE(transfer_.requests().empty());  // no invitation after a failure
}

TEST_F(EngineTest, ATemporaryFileThatCannotBeMadeEndsLikeAFailedUpload) {
    // A temporary folder this process may not write (run without root rights).
    const fs::path locked = dir_ / "locked";
    // The folder exists and can be listed but not written, so the upload must fail at the
    // temporary file and not earlier.
    fs::create_directories(locked);
    // The template must stay readable without root rights, or the test would end at the read error
    // instead.
    fs::permissions(templateFile(), fs::perms::all, fs::perm_options::add);
    // Passing through the parent folder needs the execute right; without it neither template nor
    // temporary folder could be reached.
    fs::permissions(dir_.path(), fs::perms::others_exec, fs::perm_options::add);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                fs::perms::others_exec);
    ::setenv("TMPDIR", locked.c_str(), 1);
    // The checks run inside the callback and come out as one number, 0 when all hold.
    const int result = platform::testing::RunUnprivileged([&] {
        engine_->UploadIpPage("1.2.3.4");
        // Only the start and the time of the text are compared, since the middle depends on the
        // step that failed. The states 1 and 0 show that the busy display was taken back.
        const bool ended = uploads_.empty() &&
                           view_.status().rfind("FTP-Upload-Problem: ", 0) == 0 &&
                           view_.status().find(" [10:11:12]") != std::string::npos &&
                           view_.states == std::vector<int>{1, 0};
        return ended ? 0 : 1;
    });
    EXPECT_EQ(result, 0);
}

TEST_F(EngineTest, AnUnreadableTemplateUploadsNothing) {
    fs::permissions(dir_.path(), fs::perms::others_exec, fs::perm_options::add);
    // Replaces all rights, so reading fails while the file still exists. That leads past the box
    // for a missing template to the status text with the error number.
    fs::permissions(templateFile(), fs::perms::owner_write);  // nobody may read it
    const int result = platform::testing::RunUnprivileged([&] {
        engine_->UploadIpPage("1.2.3.4");
        // The busy display has already been switched on when the read error is examined, so it
        // must also go off again.
        return uploads_.empty() &&
                       view_.status() ==
                           "FTP-Upload-Problem: Wrapper-Datei nicht lesbar (Fehler "
                           "70) [10:11:12]" &&
                       view_.states == std::vector<int>{1, 0}
                   ? 0
                   : 1;
    });
    EXPECT_EQ(result, 0);
}

// Each further case uses a new address, because a known one would send no request and its queued
// reply would be left over.
TEST_F(EngineTest, InvitationGoesOutOncePerNewAddressAndReportsFailures) {
    model_.publisher.inviteByMail = true;
    model_.invitation.fields = {"ich@ambrel.example", "pw", "a@x.example", "IP: %IP%"};
    transfer_.queueReply(200, "OK", "OK");
    engine_->UploadIpPage("1.2.3.4");
    ASSERT_EQ(transfer_.requests().size(), 1u);
    // The expected query comes from InvitationQuery itself, so this tests that address, data and
    // identifier are passed on, not how they are obscured.
    EXPECT_EQ(transfer_.requests()[0].url,
              "https://notify.example/?" +
                  InvitationQuery(model_.invitation, "1.2.3.4", model_.identifier));
    // A good reply leaves the text of the upload standing.
    EXPECT_EQ(view_.status(), "Die aktuelle IP lautet 1.2.3.4, IP-Daten hochgeladen [10:11:12]");

    engine_->UploadIpPage("1.2.3.4");  // the same address: no second invitation
    EXPECT_EQ(transfer_.requests().size(), 1u);

    // The request itself succeeds; the service reports its error in the body. The spaces around
    // the text must be gone in the status.
    transfer_.queueReply(200, "OK", "ERR:  kaputt  ");
    engine_->UploadIpPage("5.6.7.8");
    EXPECT_EQ(view_.status(), "Fehler beim Email-Versand: kaputt");

    transfer_.queueFailure(inet::inet_error::CannotConnect);
    engine_->UploadIpPage("9.9.9.9");
    EXPECT_EQ(view_.status(), "Fehler beim Email-Versand: " +
                                  inet::transferErrorMessage(inet::inet_error::CannotConnect));
    // The address is noted before the request, so even an invitation that failed counts as sent
    // for it.
    EXPECT_EQ(engine_->lastInvitedIp(), "9.9.9.9");  // not asked again for it
    engine_->UploadIpPage("9.9.9.9");
    EXPECT_EQ(transfer_.requests().size(), 3u);

    // A server error ends as a failed request, and its status text is what the user sees.
    transfer_.queueReply(500, "Internal Server Error", "");
    engine_->UploadIpPage("4.4.4.4");
    EXPECT_EQ(view_.status(), "Fehler beim Email-Versand: Internal Server Error");

    // A new engine (a restart) invites again for the same address.
    makeEngine();
    transfer_.queueReply(200, "OK", "OK");
    engine_->UploadIpPage("4.4.4.4");
    // The fourth request was the one answered with 500; the fifth comes from the new engine, which
    // has no remembered address.
    EXPECT_EQ(transfer_.requests().size(), 5u);
}

// The invitation request waits on the UI thread but lets UI work run, so the engine can be called
// again from inside its own UploadIpPage.
TEST_F(EngineTest, TriggersWhileTheInvitationWaitsAreDropped) {
    model_.publisher.inviteByMail = true;
    model_.publisher.updateType = 1;
    // Held back so that the request is still waiting when the other thread sends its triggers.
    transfer_.queueReply(200, "OK", "OK", true);
    bool ranDuringWait = false;
    // A second thread is needed because this one is blocked in UploadIpPage until the reply is
    // released.
    std::thread other([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Waits until the invitation is under way, with a time limit so that a request that is
        // never made cannot hang the test.
        while (!transfer_.executing() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Runs on the UI thread while the invitation request waits there.
        invoker_.invoke([&] {
            // Forced and with complete settings, so only the test for a running update can drop
            // it.
            engine_->StartIpUpdate(true);
            // The next tick makes 60 and is due at the interval of 1 minute, so the timer's
            // trigger is tried as well.
            engine_->setSecondCounter(59);
            engine_->TimerEvent();
            ranDuringWait = true;
        });
        transfer_.release();
    });
    engine_->UploadIpPage("1.2.3.4");
    // The thread uses local variables by reference and must end before they go.
    other.join();
    // Without this the counts below would also hold if the triggers had never run.
    EXPECT_TRUE(ranDuringWait);
    EXPECT_EQ(uploads_.size(), 1u);
    EXPECT_EQ(transfer_.requests().size(), 1u);
    EXPECT_EQ(view_.status(), "Die aktuelle IP lautet 1.2.3.4, IP-Daten hochgeladen [10:11:12]");
}

TEST(LocalAddresses, TheSystemListHoldsTheLoopbackAndIsNeverPublished) {
    const auto addresses = SystemLocalAddresses();
    // The system list is not filtered, so the loopback belongs in it; this expects an IPv4
    // loopback that is up on the machine running the test.
    EXPECT_NE(std::find(addresses.begin(), addresses.end(), "127.0.0.1"), addresses.end());
    // The list holds plain addresses, with no prefix length or interface name attached.
    for (const auto& a : addresses) EXPECT_TRUE(IsDottedQuad(a)) << a;
    EXPECT_FALSE(IsPublicAddress("127.0.0.1"));
}

TEST_F(EngineTest, DottedQuadsAndTimeOfDay) {
    // A leading zero is accepted as long as the number has at most three digits.
    for (const char* good : {"0.0.0.0", "255.255.255.255", "203.0.113.7", "01.2.3.4"})
        EXPECT_TRUE(IsDottedQuad(good)) << good;
    // White space at the end is refused here; the engine strips it from an echo reply before it
    // asks. "1.2.3.1000" and "1.2.3.0004" fail for their four digits, the second although its
    // value is only 4.
    for (const char* bad : {"", "1.2.3.", ".1.2.3", "1..2.3", "1.2.3.4 ", "1.2.3.1000", "1.2.3.256",
                            "a.b.c.d", "1.2.3.4\n", "-1.2.3.4", "1.2.3.0004"})
        EXPECT_FALSE(IsDottedQuad(bad)) << bad;
    // The offset is in minutes and is added to the clock's time: 10:11:12 becomes 11:11:12.
    clock_.setUtcOffset(60);
    EXPECT_EQ(TimeOfDayText(clock_), "11:11:12");
    // Eleven hours back from 10:11:12 reaches into the day before, so the hour must come out as 23
    // and not as a negative number.
    clock_.setUtcOffset(-11 * 60);
    EXPECT_EQ(TimeOfDayText(clock_), "23:11:12");
}

}  // namespace
