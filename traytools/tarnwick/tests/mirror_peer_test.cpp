// The engine with the real FTP layer against pyftpdlib on loopback.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/inet/ftp.h"
#include "platform/inet/tests/ftp_peer.h"
#include "traytools/tarnwick/engine.h"
#include "traytools/tarnwick/tests/fakes.h"

using namespace tarnwick;
using namespace tarnwick::testing;
using ftp_peer::Server;
namespace fs = std::filesystem;
using platform::testing::ReadFile;

namespace {

class MirrorPeerTest : public ::testing::Test, public EngineFixture {
  protected:
    void SetUp() override {
        std::string why;
        server_ = Server::start(Server::Kind::Pyftpdlib, &why);
        ASSERT_TRUE(server_) << why;
        platform::inet::FtpSettings s;
        s.defaultPort = server_->port();
        s.connectTimeout = s.responseTimeout = s.stallTimeout = std::chrono::seconds(10);
        platform::inet::setFtpSettings(s);
        engine =
            std::make_unique<MirrorEngine>(EnginePorts{view, realFtp_, sound, loop, clock, fs});
        engine->setBox(BoxServer, "127.0.0.1");
        engine->setBox(BoxRemoteFolder, "/www");
        engine->setBox(BoxUser, "writer");
        engine->setBox(BoxPassword, ftp_peer::Password);
        engine->setBox(BoxLocalFolder, site.string() + "/");
        engine->setBox(BoxExcluded, "\\backups");  // not "\tmp": the tree is below /tmp
        engine->setOption(MirrorEngine::Option::Passive, true);
        fs::create_directories(remote());
    }
    void TearDown() override { platform::inet::setFtpSettings({}); }
    fs::path remote() const { return server_->root() / "www"; }

    CommonFtp realFtp_;
    std::unique_ptr<Server> server_;
};

}  // namespace

TEST_F(MirrorPeerTest, MirrorsNewChangedAndDeletedFiles) {
    file("old.htm", "old");
    file("gone.htm", "gone");
    fs::create_directories(remote() / "img");
    ftp_peer::WriteFile(remote() / "gone.htm", "gone");
    watchOn();
    pass();
    EXPECT_EQ(server_->commands(), "");  // the baseline sends nothing

    file("old.htm", "line one\r\nline two\r\n", 5000);
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    bytes += "\r\n\r\n";
    file("img/Pic.JPG", bytes);
    file("New.HTM", "new");
    fs::remove(site / "gone.htm");
    engine->setNameCase(2);
    pass();
    // Text goes in ASCII mode, the rest byte for byte. (This server keeps
    // CR LF when the data connection is opened before TYPE A, as libcurl
    // does, so the mode is read from its command log.)
    const std::string commands = server_->commands();
    EXPECT_NE(commands.find("TYPE A\nSTOR old.htm\n"), std::string::npos) << commands;
    EXPECT_NE(commands.find("TYPE I\nSTOR pic.jpg\n"), std::string::npos) << commands;
    EXPECT_EQ(ReadFile(remote() / "old.htm"), "line one\r\nline two\r\n");
    EXPECT_EQ(ReadFile(remote() / "img" / "pic.jpg"), bytes);  // binary
    EXPECT_EQ(ReadFile(remote() / "new.htm"), "new");
    EXPECT_FALSE(fs::exists(remote() / "gone.htm"));
    EXPECT_TRUE(engine->settings().watchOn);
    EXPECT_TRUE(view.status().starts_with("Löschen von ftp://127.0.0.1/www/gone.htm OK ["))
        << view.status();
    // The password reached only the FTP layer.
    for (const auto& line : protocolLines())
        EXPECT_EQ(line.find(ftp_peer::Password), std::string::npos) << line;
}

TEST_F(MirrorPeerTest, MissingRemoteSubfolderStopsTheWatch) {
    watchOn();
    file("nosuch/a.htm", "a");
    platform::ports::RecordingMessageBoxes boxes;  // the server's reply is checked below
    traytools::SetMessageBoxPort(&boxes);
    pass();
    traytools::SetMessageBoxPort(&desktop.boxes);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].icon, platform::ports::MsgIcon::Error);
    const std::string box = boxes.shown()[0].text;
    EXPECT_NE(box.find("FtpSetCurrentDirectory error code: 12003"), std::string::npos) << box;
    EXPECT_FALSE(engine->settings().watchOn);
    bool replied = false;
    for (const auto& line : protocolLines())
        replied |= line.starts_with("[FEHLER: FtpSetCurrentDirectory error code: 12003") &&
                   line.find(" 550 ") != std::string::npos;
    EXPECT_TRUE(replied);
}

TEST_F(MirrorPeerTest, WatchedFolderRenamedAwayDeletesNothing) {
    file("a.htm", "a");
    ftp_peer::WriteFile(remote() / "a.htm", "a");
    watchOn();
    fs::rename(site, dir / "away");
    pass();
    pass();
    EXPECT_TRUE(fs::exists(remote() / "a.htm"));
    EXPECT_EQ(server_->commands(), "");
}
