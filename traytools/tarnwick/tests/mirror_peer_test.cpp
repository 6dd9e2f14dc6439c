// The engine with the real FTP layer against pyftpdlib on loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

#include "platform/inet/ftp.h"
#include "platform/inet/tests/ftp_peer.h"
#include "traytools/tarnwick/engine.h"
#include "traytools/tarnwick/tests/fakes.h"

using namespace traytools::tarnwick;
using namespace traytools::tarnwick::testing;
using ftp_peer::Server;
namespace fs = std::filesystem;
using platform::testing::ReadFile;

namespace {

// A running FTP server and an engine of its own serve one test at a time. EngineFixture supplies
// the view, sound, message loop, clock and file system as well as the helpers that write files and
// run passes, so the FTP layer is the real part here. The tests judge the result from outside the
// engine, by the server's files, its command log and the message boxes.
class MirrorPeerTest : public ::testing::Test, public EngineFixture {
  protected:
    void SetUp() override {
        std::string why;
        // When the start fails, why holds the reason and the ASSERT ends SetUp. GoogleTest then
        // skips the test body but still calls TearDown.
        server_ = Server::start(Server::Kind::Pyftpdlib, &why);
        ASSERT_TRUE(server_) << why;
        platform::inet::FtpSettings s;
        // The server box gets a bare address below, so the port reaches the client through these
        // settings.
        s.defaultPort = server_->port();
        s.connectTimeout = s.responseTimeout = s.stallTimeout = std::chrono::seconds(10);
        platform::inet::setFtpSettings(s);
        // Replaces the fixture's engine with one that has realFtp_ as its FTP port. The plain fs
        // in the list is the fixture's member, while fs:: in front of a function still names the
        // namespace, because a lookup before :: ignores variables.
        engine =
            std::make_unique<MirrorEngine>(EnginePorts{view, realFtp_, sound, loop, clock, fs});
        configureServer();
        fs::create_directories(remote());
    }
    void configureServer() {
        engine->setBox(BoxServer, "127.0.0.1");
        engine->setBox(BoxRemoteFolder, "/www");
        engine->setBox(BoxUser, "writer");
        engine->setBox(BoxPassword, ftp_peer::Password);
        // setBox is called directly here, without the window's leave rule that would add the
        // closing slash.
        engine->setBox(BoxLocalFolder, site.string() + "/");
        engine->setBox(BoxExcluded, "\\backups");
        engine->setOption(MirrorEngine::Option::Passive, true);
    }
    // The settings outlive the fixture, so the defaults are put back for whatever runs next.
    void TearDown() override { platform::inet::setFtpSettings({}); }
    fs::path remote() const { return server_->root() / "www"; }
    // Needed after each restart, since the server may come back on another port. It changes a copy
    // of the current settings, which keeps the timeouts from SetUp.
    void useServerPort() {
        platform::inet::FtpSettings s = platform::inet::ftpSettings();
        s.defaultPort = server_->port();
        platform::inet::setFtpSettings(s);
    }
    // Every file below the server's folder, with its bytes.
    std::map<std::string, std::string> serverFiles() const {
        // The map sorts by relative path, so it can be compared with an expected map whatever
        // order the directory iterator uses. Empty folders do not appear in it.
        std::map<std::string, std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(remote()))
            if (e.is_regular_file())
                files[fs::relative(e.path(), remote()).string()] = ReadFile(e.path());
        return files;
    }

    CommonFtp realFtp_;
    std::unique_ptr<Server> server_;
};

}  // namespace

TEST_F(MirrorPeerTest, MirrorsNewChangedAndDeletedFiles) {
    file("old.htm", "old");
    file("gone.htm", "gone");
    fs::create_directories(remote() / "img");
    // The baseline uploads nothing, so the server's copy is placed by hand. Without it the later
    // deletion would have nothing to remove.
    ftp_peer::WriteFile(remote() / "gone.htm", "gone");
    watchOn();
    pass();
    EXPECT_EQ(server_->commands(), "");  // the baseline sends nothing

    file("old.htm", "line one\r\nline two\r\n", 5000);
    std::string bytes;
    // Covers the 256 byte values and then bare line ends, which a transfer in text mode could
    // alter.
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    bytes += "\r\n\r\n";
    file("img/Pic.JPG", bytes);
    file("New.HTM", "new");
    fs::remove(site / "gone.htm");
    // Row 2 turns names to lower case: Pic.JPG has to arrive as pic.jpg and New.HTM as new.htm.
    engine->setNameCase(2);
    pass();
    // Text goes in ASCII mode, the rest byte for byte. (This server keeps
    // CR LF when the data connection is opened before TYPE A, as libcurl
    // does, so the mode is read from its command log.)
    const std::string commands = server_->commands();
    // TYPE must stand directly before its STOR, which ties the mode to that one file. The upload
    // goes to a .part name and gets its final name by a rename.
    EXPECT_NE(commands.find("TYPE A\nSTOR old.htm.part\n"), std::string::npos) << commands;
    EXPECT_NE(commands.find("TYPE I\nSTOR pic.jpg.part\n"), std::string::npos) << commands;
    EXPECT_EQ(ReadFile(remote() / "old.htm"), "line one\r\nline two\r\n");
    EXPECT_EQ(ReadFile(remote() / "img" / "pic.jpg"), bytes);  // binary
    EXPECT_EQ(ReadFile(remote() / "new.htm"), "new");
    EXPECT_FALSE(fs::exists(remote() / "gone.htm"));
    EXPECT_TRUE(engine->settings().watchOn);
    // The last status belongs to the deletion, so the uploads came before it. The text after the
    // bracket is left open.
    EXPECT_TRUE(view.status().starts_with("Löschen von ftp://127.0.0.1/www/gone.htm OK ["))
        << view.status();
    // The password reached only the FTP layer.
    for (const auto& line : protocolLines())
        EXPECT_EQ(line.find(ftp_peer::Password), std::string::npos) << line;
}

// Covers two nested new folders, a second file in the outer one and a separate folder, so that
// folder changes between files are exercised within one log-on.
TEST_F(MirrorPeerTest, NewLocalSubfoldersAreMadeOnTheServerOneLevelAtATime) {
    file("top.htm", "top");
    watchOn();
    file("top.htm", "changed", 5000);
    file("new/deeper/a.htm", "a");
    file("new/b.htm", "b");
    file("other/c.htm", "c");
    pass();
    EXPECT_TRUE(engine->settings().watchOn);
    EXPECT_EQ(serverFiles(), (std::map<std::string, std::string>{{"top.htm", "changed"},
                                                                 {"new/deeper/a.htm", "a"},
                                                                 {"new/b.htm", "b"},
                                                                 {"other/c.htm", "c"}}));
    const std::string commands = server_->commands();
    for (const char* made : {"MKD new\n", "MKD deeper\n", "MKD other\n"})
        EXPECT_NE(commands.find(made), std::string::npos) << made << commands;
    // A slash after the name would mean that a whole path was sent in one MKD. The server must be
    // asked for new first and for deeper inside it.
    EXPECT_EQ(commands.find("MKD new/"), std::string::npos) << commands;
    // One log-on for the whole pass, and the renames in it.
    size_t logons = 0;
    // Stepping at by one after a hit keeps find from returning the same place again. With a single
    // USER at position 0, the count becomes 1, the search goes on from 1 and ends.
    for (size_t at = 0; (at = commands.find("USER ", at)) != std::string::npos; ++at) ++logons;
    EXPECT_EQ(logons, 1u) << commands;
    EXPECT_NE(commands.find("RNFR a.htm.part\nRNTO a.htm\n"), std::string::npos) << commands;
    pass();
    // The command log is cumulative, so an unchanged text means that the second pass sent no
    // command.
    EXPECT_EQ(server_->commands(), commands);  // nothing left to do
}

TEST_F(MirrorPeerTest, MissingRemoteFolderStopsTheWatchAndIsNotMade) {
    engine->setBox(BoxRemoteFolder, "/nosuch");
    watchOn();
    file("sub/a.htm", "a");
    platform::ports::RecordingMessageBoxes boxes;  // the server's reply is checked below
    // The expected error goes to a recorder of its own. The port is set back before the first
    // ASSERT, because a failed ASSERT returns at once and would leave the port pointing at a dead
    // local.
    traytools::SetMessageBoxPort(&boxes);
    pass();
    traytools::SetMessageBoxPort(&desktop.boxes);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].icon, platform::ports::MsgIcon::Error);
    const std::string box = boxes.shown()[0].text;
    EXPECT_NE(box.find("FtpSetCurrentDirectory error code: 12003"), std::string::npos) << box;
    EXPECT_FALSE(engine->settings().watchOn);
    EXPECT_FALSE(fs::exists(server_->root() / "nosuch"));
    EXPECT_EQ(server_->commands().find("MKD"), std::string::npos) << server_->commands();
    bool replied = false;
    // One protocol line must hold both the error code and the server's own 550 reply, so finding
    // them on separate lines does not count.
    for (const auto& line : protocolLines())
        replied |= line.starts_with("[FEHLER: FtpSetCurrentDirectory error code: 12003") &&
                   line.find(" 550 ") != std::string::npos;
    EXPECT_TRUE(replied);
}

// A watched folder that is missing as a whole must not be taken for one whose files were all
// deleted. Two passes check that a repeated look at the missing folder does not turn into
// deletions either.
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

// The server dies during a large upload with five small files waiting. The pass must end with one
// message box and the watch off, and the same engine must later deliver what was left.
TEST_F(MirrorPeerTest, ServerKilledMidUploadLosesNoFileAndLeavesNoPartialOne) {
    std::string why;
    // A slow server, so that the upload is still running when it dies.
    ::setenv("FTP_SERVER_READ_LIMIT", "1000000", 1);
    // The result is kept in a variable so that the environment variable is removed before the
    // ASSERT can return. Otherwise a failed start would hand the limit on to later tests.
    const bool slow = server_->restart(&why);
    ::unsetenv("FTP_SERVER_READ_LIMIT");
    ASSERT_TRUE(slow) << why;
    useServerPort();
    engine->setBox(BoxBinaryTypes, ".zip");
    watchOn();
    std::map<std::string, std::string> local;
    std::string big(4 << 20, '\0');
    // The added i / 4096 shifts the pattern from block to block, so that a lost or swapped block
    // shows: offset 0 gives byte 0, offset 4096 gives 28672 + 1, whose low byte is 1.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 4096);
    local["big.zip"] = big;
    for (int i = 0; i < 5; ++i)
        local["f" + std::to_string(i) + ".htm"] = "page " + std::to_string(i);
    // Written after the watch went on, so they count as new files and not as part of the baseline.
    for (const auto& [name, bytes] : local) file(name, bytes);

    // Lets the thread end when the pass returns without the size having been reached. Without it
    // the join would wait forever.
    std::atomic<bool> done{false};
    std::thread killer([&] {
        while (!done) {
            // Watching the final name too means the server also dies if the upload does not go
            // through a .part file, and the checks below would then show it.
            for (const char* name : {"big.zip.part", "big.zip"}) {
                std::error_code ec;
                // On an error file_size returns the largest possible value, which would pass the
                // comparison, so ec is tested after it. The limit is 524,288 bytes, one eighth of
                // the file.
                if (fs::file_size(remote() / name, ec) > (512u << 10) && !ec) {
                    server_->kill();
                    return;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    platform::ports::RecordingMessageBoxes boxes;
    traytools::SetMessageBoxPort(&boxes);
    pass();
    done = true;
    killer.join();
    traytools::SetMessageBoxPort(&desktop.boxes);
    // One box for the whole pass, although several files were still waiting.
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_FALSE(engine->settings().watchOn);
    // Whatever arrived, nothing stands half under its final name.
    for (const auto& [name, bytes] : serverFiles()) {
        if (name.ends_with(".part")) continue;
        EXPECT_EQ(bytes, local.at(name)) << name;
    }
    // The rename to the final name must not happen before the upload is complete.
    EXPECT_FALSE(fs::exists(remote() / "big.zip"));

    ASSERT_TRUE(server_->restart(&why)) << why;
    useServerPort();
    watchOn();  // a new baseline: the files left over still go
    pass();
    EXPECT_TRUE(engine->settings().watchOn);
    // Equality of the whole maps also shows that no .part file is left, since it would be an extra
    // key.
    EXPECT_EQ(serverFiles(), local);
    EXPECT_TRUE(engine->pendingChanges().empty());
}

// Here the engine object is destroyed as well, so the pending uploads have to survive through what
// ShutDown leaves behind and StartUp reads back.
TEST_F(MirrorPeerTest, UploadsQueuedWhenTheServerDiedReachItAfterTheProgramRestarts) {
    std::string why;
    ::setenv("FTP_SERVER_READ_LIMIT", "1000000", 1);
    const bool slow = server_->restart(&why);
    ::unsetenv("FTP_SERVER_READ_LIMIT");
    ASSERT_TRUE(slow) << why;
    useServerPort();
    // StartUp comes before the boxes are filled, because a definition loaded by it could replace
    // what was entered earlier.
    engine->StartUp({});  // the default definition: boxes as the user typed them
    configureServer();
    engine->setBox(BoxBinaryTypes, ".bin");
    watchOn();
    std::map<std::string, std::string> local;
    std::string big(4 << 20, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 13 + i / 4096);
    local["big.bin"] = big;
    for (int i = 0; i < 5; ++i)
        local["f" + std::to_string(i) + ".htm"] = "page " + std::to_string(i);
    for (const auto& [name, bytes] : local) file(name, bytes);

    std::atomic<bool> done{false};
    std::thread killer([&] {
        while (!done) {
            std::error_code ec;
            if (fs::file_size(remote() / "big.bin.part", ec) > (512u << 10) && !ec) {
                server_->kill();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    platform::ports::RecordingMessageBoxes boxes;
    traytools::SetMessageBoxPort(&boxes);
    pass();
    done = true;
    killer.join();
    traytools::SetMessageBoxPort(&desktop.boxes);
    ASSERT_EQ(boxes.shown().size(), 1u);
    // Makes sure that a partial file exists now. Otherwise the final check that none is left would
    // prove nothing.
    ASSERT_TRUE(fs::exists(remote() / "big.bin.part"));

    // The program ends; the server and the program start again, and the
    // user switches the watch on (a new baseline).
    engine->ShutDown();
    engine.reset();
    ASSERT_TRUE(server_->restart(&why)) << why;
    useServerPort();
    // A fresh view for the second engine. It is local to the test, while the engine pointer
    // belongs to the fixture.
    FakeView view2;
    engine = std::make_unique<MirrorEngine>(EnginePorts{view2, realFtp_, sound, loop, clock, fs});
    engine->StartUp({});
    // Checked before the watch goes on, so these changes can come only from the stored state and
    // not from a new scan.
    EXPECT_FALSE(engine->pendingChanges().empty());
    watchOn();
    pass();
    EXPECT_TRUE(engine->settings().watchOn);
    // Every file arrived whole, and no partial file is left.
    EXPECT_EQ(serverFiles(), local);
    EXPECT_TRUE(engine->pendingChanges().empty());
    // The engine refers to view2, which ends with this function, so the engine has to go first.
    engine.reset();
}
