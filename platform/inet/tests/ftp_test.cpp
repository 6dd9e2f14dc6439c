/*
 * Runs the FTP client against real servers and checks both sides: the returned outcome (step,
 * error, last reply) and what the server logged or holds on disk. The TEST_F cases share a fixture
 * that starts a fresh pyftpdlib server and points the client's settings at its port. Those
 * settings outlast a call, so whoever changes them puts the defaults back. The command log grows
 * across sessions, so a test notes its text or size first and then looks at the rest, or expects
 * it unchanged when input must be refused locally.
 */
#include "platform/inet/ftp.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/inet/tests/ftp_peer.h"

using namespace platform::inet;
using ftp_peer::Server;
namespace fs = std::filesystem;

// An empty result means the pair was refused. A leading slash in the folder becomes %2F, which in
// an FTP URL makes the path absolute instead of relative to the logon folder: "/htdocs/img/" with
// "x" gives "/%2Fhtdocs/img/x". Empty segments vanish, so "a//b" turns into "/a/b/". The name is
// held to stricter rules than the folder, where ".." passes.
TEST(FtpUrlPath, SegmentsAreEncodedAndControlCharactersRefused) {
    struct Case {
        std::string folder, name, path;
    } cases[] = {
        {"", "a.txt", "/a.txt"},
        {"htdocs", "my page #1 100%.html", "/htdocs/my%20page%20%231%20100%25.html"},
        {"/htdocs/img/", "x", "/%2Fhtdocs/img/x"},
        {"/", "x", "/%2Fx"},
        {"a//b", "?;x", "/a/b/%3F%3Bx"},
        {"dir", "", "/dir/"},
        {"", "b\r\nDELE x", ""},
        {"a\nb", "x", ""},
        {"", std::string("a\0b", 3), ""},
        {"", "../x", ""},
        {"dir", "a/b", ""},
        {"dir", "..", ""},
        {"dir", "a\tb", ""},
        {"a\tb", "x", ""},
        {"../up", "x", "/../up/x"},  // the folder stays the user's choice
    };
    for (const auto& c : cases) EXPECT_EQ(ftpUrlPath(c.folder, c.name), c.path) << c.name;
}

namespace {

// Gives each test its own server, root folder and log, so no test sees another's files or
// commands. A failed ASSERT in SetUp keeps the test body from running, while TearDown still
// restores the settings.
class FtpPeerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        server_ = Server::start(Server::Kind::Pyftpdlib, &why);
        ASSERT_TRUE(server_) << why;
        FtpSettings s;
        s.defaultPort = server_->port();
        // Five seconds for each wait bounds a test whose server hangs.
        s.connectTimeout = std::chrono::seconds(5);
        s.responseTimeout = std::chrono::seconds(5);
        s.stallTimeout = std::chrono::seconds(5);
        setFtpSettings(s);
        // The upload source sits beside the served root, not in it, so a file found under root()
        // can only have come through the server or from the test itself.
        local_ = server_->dir() / "local.bin";
        // The content mixes a CRLF, a bare LF, a NUL and a byte above 127, so a binary transfer
        // that altered any of them would fail the comparison. The length of 23 is needed because
        // the literal holds a NUL.
        ftp_peer::WriteFile(local_, std::string("line 1\r\nbinary \0\xff data\n", 23));
        fs::create_directories(server_->root() / "sub");
    }
    void TearDown() override { setFtpSettings(FtpSettings{}); }

    // The tests use "writer" where changes should succeed and "reader" where the server should
    // refuse them; both log on with the same password.
    FtpLogin login(const std::string& user = "writer", bool passive = true) const {
        return {"127.0.0.1", user, ftp_peer::Password, passive};
    }
    std::string remote(const fs::path& rel) const {
        return ftp_peer::ReadFile(server_->root() / rel);
    }

    std::unique_ptr<Server> server_;
    fs::path local_;
};

}  // namespace

// The logon folder is the server's root, so the relative and the absolute spelling of a folder
// must land in the same place: "sub" and "/sub/" both end in sub, "" and "/" both in the root.
TEST_F(FtpPeerTest, UploadsIntoFoldersAndOverwrites) {
    struct Case {
        std::string folder;
        fs::path landsIn;
    } cases[] = {{"", "."}, {"sub", "sub"}, {"/sub/", "sub"}, {"/", "."}};
    for (const auto& c : cases) {
        auto out = ftpPutFile(login(), local_, c.folder, "page.html", true);
        EXPECT_TRUE(out.ok) << c.folder << " " << out.error << " " << out.lastResponse;
        EXPECT_EQ(remote(c.landsIn / "page.html"), ftp_peer::ReadFile(local_)) << c.folder;
    }
    // The second upload is shorter than the first, so any leftover tail of the old file would show
    // in the comparison.
    ftp_peer::WriteFile(local_, "shorter");
    ASSERT_TRUE(ftpPutFile(login(), local_, "sub", "page.html", true).ok);
    EXPECT_EQ(remote("sub/page.html"), "shorter");
    EXPECT_EQ(lastInetError(), 0u);
    // The password is handed over on the wire but kept nowhere else.
    EXPECT_EQ(lastResponseInfo().find(ftp_peer::Password), std::string::npos);
}

// The characters @, :, /, # and the blank have a meaning in a URL and would cut the credentials
// short if they were put in unescaped. The log masks the password, so the successful logon is the
// evidence for it, while the user name is checked in the log itself.
TEST_F(FtpPeerTest, CredentialsWithUrlCharactersLogOn) {
    const FtpLogin web{"127.0.0.1", "web@example.org", "p:@/ss word#1", true};
    auto out = ftpPutFile(web, local_, "sub", "web.html", true);
    EXPECT_TRUE(out.ok) << out.error << " " << out.lastResponse;
    EXPECT_TRUE(fs::exists(server_->root() / "sub" / "web.html"));
    EXPECT_NE(server_->commands().find("USER web@example.org"), std::string::npos);
}

// A blank, # or % must be encoded on the way into a URL and arrive decoded. The file is looked up
// on disk under its literal name, and the delete has to find that same name again.
TEST_F(FtpPeerTest, NameWithBlanksHashAndPercentArrivesVerbatim) {
    const std::string name = "my page #1 100%.html";
    auto out = ftpPutFile(login(), local_, "sub", name, true);
    ASSERT_TRUE(out.ok) << out.lastResponse;
    EXPECT_TRUE(fs::exists(server_->root() / "sub" / name));
    ASSERT_TRUE(ftpDeleteFile(login(), "sub", name).ok);
    EXPECT_FALSE(fs::exists(server_->root() / "sub" / name));
}

// The fourth login field selects passive or active mode, and the last argument of ftpPutFile
// selects binary (TYPE I) or text (TYPE A). Either the extended or the classic command is accepted
// for each mode, since the client may choose between them.
TEST_F(FtpPeerTest, ModeAndTypeFollowTheFlags) {
    ASSERT_TRUE(ftpPutFile(login("writer", true), local_, "", "a.bin", true).ok);
    std::string passive = server_->commands();
    EXPECT_NE(passive.find("TYPE I"), std::string::npos);
    EXPECT_TRUE(passive.find("EPSV") != std::string::npos ||
                passive.find("PASV") != std::string::npos);
    EXPECT_EQ(passive.find("PORT"), std::string::npos);

    ASSERT_TRUE(ftpPutFile(login("writer", false), local_, "", "a.txt", false).ok);
    std::string all = server_->commands();
    // The log only grows, so what follows the first snapshot belongs to the second upload alone.
    std::string active = all.substr(passive.size());
    EXPECT_NE(active.find("TYPE A"), std::string::npos);
    EXPECT_TRUE(active.find("EPRT") != std::string::npos ||
                active.find("PORT") != std::string::npos)
        << active;
    EXPECT_EQ(active.find("PASV"), std::string::npos);
    EXPECT_TRUE(fs::exists(server_->root() / "a.txt"));
}

// Pins the order in which an upload can fail: logon, then change of folder, then the transfer. The
// second row has both a wrong password and a missing local file and must report the password. An
// empty replyStart matches any reply, so the last row makes no demand on the server's text.
TEST_F(FtpPeerTest, FailuresNameTheirStepErrorAndServerReply) {
    struct Case {
        const char* what;
        FtpLogin login;
        fs::path local;
        std::string folder;
        FtpStep step;
        uint32_t error;
        std::string replyStart;
    };
    const FtpLogin wrongPassword{"127.0.0.1", "writer", "wrong", true};
    const Case cases[] = {
        {"wrong password", wrongPassword, local_, "", FtpStep::Connect,
         inet_error::IncorrectPassword, "530"},
        {"wrong password beats missing file", wrongPassword, "/no/such/file", "", FtpStep::Connect,
         inet_error::IncorrectPassword, "530"},
        {"missing folder", login(), local_, "nowhere", FtpStep::SetCurrentDirectory,
         inet_error::ExtendedError, "550"},
        {"refused upload", login("reader"), local_, "sub", FtpStep::PutFile,
         inet_error::ExtendedError, "550"},
        {"missing local file", login(), "/no/such/file", "sub", FtpStep::PutFile,
         inet_error::FileNotFound, ""},
    };
    for (const auto& c : cases) {
        auto out = ftpPutFile(c.login, c.local, c.folder, "page.html", true);
        EXPECT_FALSE(out.ok) << c.what;
        EXPECT_EQ(out.step, c.step) << c.what;
        EXPECT_EQ(out.error, c.error) << c.what;
        // rfind with position 0 can match only at the start, which makes this a prefix test.
        EXPECT_EQ(out.lastResponse.rfind(c.replyStart, 0), 0u)
            << c.what << ": " << out.lastResponse;
        // The last error and response must agree with the outcome after every failure, since
        // callers can read either.
        EXPECT_EQ(lastInetError(), c.error) << c.what;
        EXPECT_EQ(lastResponseInfo(), out.lastResponse) << c.what;
    }
    EXPECT_FALSE(fs::exists(server_->root() / "nowhere"));
    EXPECT_FALSE(fs::exists(server_->root() / "sub" / "page.html"));
}

TEST_F(FtpPeerTest, DeleteRemovesOneFileOrSaysWhyNot) {
    ftp_peer::WriteFile(server_->root() / "sub" / "old.txt", "x");
    ftp_peer::WriteFile(server_->root() / "keep.txt", "x");
    auto ok = ftpDeleteFile(login(), "/sub", "old.txt");
    EXPECT_TRUE(ok.ok) << ok.lastResponse;
    EXPECT_FALSE(fs::exists(server_->root() / "sub" / "old.txt"));

    // The same file again, now gone: the folder change succeeds and the delete itself gets the
    // 550.
    auto missing = ftpDeleteFile(login(), "sub", "old.txt");
    EXPECT_EQ(missing.step, FtpStep::DeleteFile);
    EXPECT_EQ(missing.error, inet_error::ExtendedError);
    EXPECT_EQ(missing.lastResponse.rfind("550", 0), 0u) << missing.lastResponse;

    // keep.txt exists in the root, so a client that ignored the failed folder change would delete
    // it there; the last check of this test would notice.
    auto noFolder = ftpDeleteFile(login(), "nowhere", "keep.txt");
    EXPECT_EQ(noFolder.step, FtpStep::SetCurrentDirectory);
    auto refused = ftpDeleteFile(login("reader"), "", "keep.txt");
    EXPECT_EQ(refused.step, FtpStep::DeleteFile);
    EXPECT_EQ(refused.error, inet_error::ExtendedError);
    EXPECT_TRUE(fs::exists(server_->root() / "keep.txt"));
}

// Each bad input is refused before any command is sent, yet the outcome names the step the input
// belongs to: a bad file name gives PutFile, a bad folder SetCurrentDirectory, a bad host Connect.
TEST_F(FtpPeerTest, HostileNamesAndServersNeverReachTheServer) {
    const std::string before = server_->commands();
    auto put = ftpPutFile(login(), local_, "sub", "x\r\nDELE keep.txt", true);
    EXPECT_EQ(put.step, FtpStep::PutFile);
    EXPECT_EQ(put.error, inet_error::InvalidParameter);
    auto del = ftpDeleteFile(login(), "sub\nx", "keep.txt");
    EXPECT_EQ(del.step, FtpStep::SetCurrentDirectory);
    EXPECT_EQ(del.error, inet_error::InvalidParameter);
    for (const char* server : {"user@127.0.0.1", "127.0.0.1/sub", "", "127.0.0.1:21"}) {
        auto out = ftpPutFile({server, "writer", ftp_peer::Password, true}, local_, "", "a", true);
        EXPECT_EQ(out.step, FtpStep::Connect) << server;
        EXPECT_EQ(out.error, inet_error::NameNotResolved) << server;
    }
    EXPECT_EQ(server_->commands(), before);
}

// FTP commands end at a line break, so a CR or LF inside a credential would let the rest run as a
// command of its own. Both upload and delete must refuse such a logon with InvalidParameter, and
// the unchanged log shows that not even USER was sent.
TEST_F(FtpPeerTest, CredentialsThatWouldEndTheCommandAreRefusedBeforeLogon) {
    ftp_peer::WriteFile(server_->root() / "victim", "x");
    const std::string before = server_->commands();
    const struct {
        const char* what;
        std::string user, password;
    } cases[] = {
        {"command in the password", "writer", "p\r\nDELE victim"},
        {"line feed in the password", "writer", "p\nDELE victim"},
        {"NUL in the password", "writer", std::string("s3cret pass\0x", 13)},
        {"command in the user name", "writer\r\nDELE victim", ftp_peer::Password},
    };
    for (const auto& c : cases) {
        const FtpLogin hostile{"127.0.0.1", c.user, c.password, true};
        auto put = ftpPutFile(hostile, local_, "", "page.html", true);
        EXPECT_EQ(put.step, FtpStep::Connect) << c.what;
        EXPECT_EQ(put.error, inet_error::InvalidParameter) << c.what;
        auto del = ftpDeleteFile(hostile, "", "page.html");
        EXPECT_EQ(del.step, FtpStep::Connect) << c.what;
        EXPECT_EQ(del.error, inet_error::InvalidParameter) << c.what;
    }
    EXPECT_EQ(server_->commands(), before);
    EXPECT_TRUE(fs::exists(server_->root() / "victim"));
    // Blanks and URL characters are ordinary password characters.
    const FtpLogin web{"127.0.0.1", "web@example.org", "p:@/ss word#1", true};
    // The delete also proves that the file could be removed, so its survival above is due to the
    // refusals.
    EXPECT_TRUE(ftpDeleteFile(web, "", "victim").ok);
}

TEST_F(FtpPeerTest, RemoteNameIsOneNameInTheFolder) {
    // The folder "a" makes "a/b" a path that could be stored, so an upload let through would leave
    // a file there instead of failing for lack of a folder.
    fs::create_directories(server_->root() / "sub" / "a");
    ftp_peer::WriteFile(server_->root() / "keep.txt", "x");
    const std::string before = server_->commands();
    for (const char* name : {"../escape", "/lead", "a/../../b", "a/b", ".", "..", "tab\there"}) {
        auto put = ftpPutFile(login(), local_, "sub", name, true);
        EXPECT_EQ(put.step, FtpStep::PutFile) << name;
        EXPECT_EQ(put.error, inet_error::InvalidParameter) << name;
        auto del = ftpDeleteFile(login(), "sub", name);
        EXPECT_EQ(del.step, FtpStep::DeleteFile) << name;
        EXPECT_EQ(del.error, inet_error::InvalidParameter) << name;
    }
    auto del = ftpDeleteFile(login(), "sub", "../keep.txt");
    EXPECT_EQ(del.error, inet_error::InvalidParameter);
    auto tabFolder = ftpPutFile(login(), local_, "s\tub", "x", true);
    EXPECT_EQ(tabFolder.step, FtpStep::SetCurrentDirectory);
    EXPECT_EQ(tabFolder.error, inet_error::InvalidParameter);
    EXPECT_EQ(server_->commands(), before);
    EXPECT_TRUE(fs::exists(server_->root() / "keep.txt"));
    // Where the names would have led from "sub": "../escape" to escape in the root, and
    // "a/../../b" to b in the root.
    EXPECT_FALSE(fs::exists(server_->root() / "escape"));
    EXPECT_FALSE(fs::exists(server_->root() / "b"));
    // The distance between the two iterators is the number of entries, so the folder must still be
    // empty.
    EXPECT_EQ(std::distance(fs::directory_iterator(server_->root() / "sub" / "a"),
                            fs::directory_iterator()),
              0);
}

// Checks that a failure after logon still closes the session in good order. Each run's slice of
// the log must begin with USER and end with QUIT, and it is read as soon as the call returns, so
// QUIT has to be logged by then.
TEST_F(FtpPeerTest, EverySessionTheServerRefusesEndsWithQuit) {
    ftp_peer::WriteFile(server_->root() / "keep.txt", "x");
    const struct {
        const char* what;
        std::function<FtpOutcome()> run;
    } cases[] = {
        {"missing folder", [&] { return ftpPutFile(login(), local_, "nowhere", "x", true); }},
        {"refused upload", [&] { return ftpPutFile(login("reader"), local_, "sub", "x", true); }},
        {"missing file", [&] { return ftpDeleteFile(login(), "sub", "absent"); }},
        {"refused delete", [&] { return ftpDeleteFile(login("reader"), "", "keep.txt"); }},
    };
    for (const auto& c : cases) {
        const size_t before = server_->commands().size();
        EXPECT_FALSE(c.run().ok) << c.what;
        const std::string session = server_->commands().substr(before);
        EXPECT_EQ(session.rfind("USER ", 0), 0u) << c.what << ":\n" << session;
        // The size test comes first because size() - 5 would wrap around on a shorter log and make
        // compare throw.
        EXPECT_TRUE(session.size() >= 5 && session.compare(session.size() - 5, 5, "QUIT\n") == 0)
            << c.what << ":\n" << session;
    }
}

TEST(FtpNoServer, RefusedConnectionIsAConnectError) {
    FtpSettings s;
    s.defaultPort = 1;  // nothing listens there
    s.connectTimeout = std::chrono::seconds(5);
    setFtpSettings(s);
    auto out = ftpDeleteFile({"127.0.0.1", "u", "p", true}, "", "x");
    // Restored before the checks, so the defaults are back whatever they find.
    setFtpSettings(FtpSettings{});
    EXPECT_EQ(out.step, FtpStep::Connect);
    EXPECT_EQ(out.error, inet_error::CannotConnect);
    EXPECT_FALSE(inetErrorMessage(out.error).empty());
}

TEST(FtpVsftpd, UploadAndDeleteAnonymously) {
    std::string why;
    auto server = Server::start(Server::Kind::Vsftpd, &why);
    // Only this exact text, set by Server::startVsftpd, skips the test; any other reason is a
    // failure. A change of the wording there has to be made here too.
    if (!server && why == "vsftpd needs root here") GTEST_SKIP() << why;
    ASSERT_TRUE(server) << why;
    FtpSettings s;
    s.defaultPort = server->port();
    s.connectTimeout = s.responseTimeout = s.stallTimeout = std::chrono::seconds(5);
    setFtpSettings(s);
    fs::path local = server->dir() / "page.html";
    ftp_peer::WriteFile(local, "<p>127.0.0.1</p>\n");
    // An empty user name and password ask for an anonymous logon.
    const FtpLogin anon{"127.0.0.1", "", "", true};

    auto up = ftpPutFile(anon, local, "/up", "index #1.html", true);
    EXPECT_TRUE(up.ok) << up.error << " " << up.lastResponse;
    EXPECT_EQ(ftp_peer::ReadFile(server->root() / "up" / "index #1.html"), "<p>127.0.0.1</p>\n");
    // The anonymous root is not writable for the "ftp" user, only "up" is, so the same file is
    // refused with 553 one level higher.
    auto refused = ftpPutFile(anon, local, "", "root.html", true);
    EXPECT_EQ(refused.step, FtpStep::PutFile);
    EXPECT_EQ(refused.error, inet_error::ExtendedError);
    EXPECT_EQ(refused.lastResponse.rfind("553", 0), 0u) << refused.lastResponse;
    auto del = ftpDeleteFile(anon, "up", "index #1.html");
    EXPECT_TRUE(del.ok) << del.error << " " << del.lastResponse;
    EXPECT_FALSE(fs::exists(server->root() / "up" / "index #1.html"));
    setFtpSettings(FtpSettings{});
}

// Checks the upload in two steps: the data goes to page.html.part, and a rename then puts it in
// place of the old page. A reader of page.html therefore never meets a half-written file, and a
// transfer that fails leaves the old page as it was.
TEST_F(FtpPeerTest, WholeUploadRunsUnderThePartialNameAndReplacesTheOldFile) {
    ftp_peer::WriteFile(server_->root() / "sub" / "page.html", "old page");
    const size_t before = server_->commands().size();
    auto out = ftpPutFileWhole(login(), local_, "sub", "page.html", true);
    ASSERT_TRUE(out.ok) << out.error << " " << out.lastResponse;
    EXPECT_EQ(remote("sub/page.html"), ftp_peer::ReadFile(local_));
    EXPECT_FALSE(fs::exists(server_->root() / "sub" / "page.html.part"));
    const std::string session = server_->commands().substr(before);
    const size_t stor = session.find("STOR page.html.part\n");
    const size_t rename = session.find("RNFR page.html.part\nRNTO page.html\n");
    EXPECT_NE(stor, std::string::npos) << session;
    EXPECT_NE(rename, std::string::npos) << session;
    EXPECT_LT(stor, rename) << session;
    // The line feed in the pattern matters: without it "STOR page.html.part" would match as well.
    EXPECT_EQ(session.find("STOR page.html\n"), std::string::npos) << session;
    EXPECT_EQ(session.find("USER "), session.rfind("USER ")) << session;  // one log-on

    // A refused upload touches neither name.
    auto refused = ftpPutFileWhole(login("reader"), local_, "sub", "page.html", true);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.step, FtpStep::PutFile);
    EXPECT_EQ(refused.error, inet_error::ExtendedError);
    EXPECT_EQ(remote("sub/page.html"), ftp_peer::ReadFile(local_));
    EXPECT_FALSE(fs::exists(server_->root() / "sub" / "page.html.part"));
}

// The last argument of putFileWhole is the number of leading characters of the folder that must
// already exist; npos stands for the whole folder. With "/sub/x/y" and 4, "/sub" is fixed while
// "x" and "y" may be made.
TEST_F(FtpPeerTest, SessionLogsOnOnceAndMakesMissingFoldersBelowTheFixedOne) {
    FtpSession session(login());
    // Taken after the session is constructed: the single USER counted below must come from the
    // first transfer, not from the constructor.
    const size_t before = server_->commands().size();
    const struct {
        std::string folder, name;
        size_t existing;
        fs::path landsIn;
    } puts[] = {
        {"sub", "a.html", std::string::npos, "sub"},
        {"sub", "b.html", std::string::npos, "sub"},
        {"/sub/x/y", "c.html", 4, "sub/x/y"},  // "x" and "y" are made
        {"sub/x/z/", "d.html", 3, "sub/x/z"},
        {"new/q", "e.html", 0, "new/q"},  // below the logon folder
        {"/", "f.html", 1, "."},
    };
    for (const auto& p : puts) {
        auto out = session.putFileWhole(local_, p.folder, p.name, true, p.existing);
        EXPECT_TRUE(out.ok) << p.folder << " " << out.error << " " << out.lastResponse;
        EXPECT_EQ(remote(p.landsIn / p.name), ftp_peer::ReadFile(local_)) << p.folder;
        EXPECT_FALSE(fs::exists(server_->root() / p.landsIn / (p.name + ".part")));
    }
    EXPECT_TRUE(session.deleteFile("sub", "a.html").ok);
    EXPECT_FALSE(fs::exists(server_->root() / "sub" / "a.html"));
    session.close();
    const std::string commands = server_->commands().substr(before);
    size_t logons = 0;
    // Stepping one character past each match lets the next search find the following USER.
    for (size_t at = 0; (at = commands.find("USER ", at)) != std::string::npos; ++at) ++logons;
    EXPECT_EQ(logons, 1u) << commands;
    for (const char* made : {"MKD x\n", "MKD y\n", "MKD z\n", "MKD new\n", "MKD q\n"})
        EXPECT_NE(commands.find(made), std::string::npos) << made << commands;
    EXPECT_EQ(commands.find("MKD sub"), std::string::npos) << commands;

    // A missing fixed folder is an error, and nothing is made in its place;
    // a folder the server refuses to make fails at the change of folder.
    auto missing = session.putFileWhole(local_, "/nowhere/deeper", "g.html", true, 8);
    EXPECT_EQ(missing.step, FtpStep::SetCurrentDirectory);
    EXPECT_EQ(missing.error, inet_error::ExtendedError);
    EXPECT_FALSE(fs::exists(server_->root() / "nowhere"));
    auto refused = FtpSession(login("reader")).putFileWhole(local_, "sub/r", "h.html", true, 3);
    EXPECT_EQ(refused.step, FtpStep::SetCurrentDirectory);
    EXPECT_EQ(refused.error, inet_error::ExtendedError);
    EXPECT_FALSE(fs::exists(server_->root() / "sub" / "r"));
}
