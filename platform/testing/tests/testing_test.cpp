/*
 * Checks the test support against the real system: real folders, child processes, sockets and
 * installed programs such as sh, python3 and dnsmasq. Waiting is done by polling up to a generous
 * deadline, so a slow machine delays a test before it fails it. In the peer tests the folder is
 * declared before the process, so the process is stopped before its working folder and log are
 * removed.
 */
#include "platform/testing/testing.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace platform::testing;
using namespace std::chrono_literals;

TEST(TempDir, IsMadeFreshAndRemovedWithItsContents) {
    fs::path kept;
    {
        TempDir dir;
        kept = dir.path();
        ASSERT_TRUE(fs::is_directory(kept));
        // The explicit length keeps the zero byte, which a plain literal would end at. The missing
        // folder "sub" has to be made by WriteFile.
        WriteFile(dir / "sub/file.bin", std::string("a\0b", 3));
        EXPECT_EQ(ReadFile(dir / "sub/file.bin"), std::string("a\0b", 3));
    }
    EXPECT_FALSE(fs::exists(kept));
    EXPECT_THROW(ReadFile(kept / "missing"), std::runtime_error);
}

TEST(RunUnprivileged, GivesTheResultOfAChildWithoutRootRights) {
    EXPECT_EQ(platform::testing::RunUnprivileged([] { return 7; }), 7);
    // Holds whether or not the tests run as root: a root caller's child has become another user,
    // and any other caller was not root to begin with.
    EXPECT_EQ(platform::testing::RunUnprivileged([] { return ::geteuid() == 0 ? 1 : 0; }), 0);
}

TEST(RunProgram, GivesExitStatusAndOutputAndStopsAProgramThatRunsOverTime) {
    std::string out;
    EXPECT_EQ(RunProgram({"sh", "-c", "echo hello; echo oops >&2; exit 3"}, &out), 3);
    EXPECT_EQ(out, "hello\noops\n");
    EXPECT_EQ(RunProgram({"sleep", "30"}, nullptr, 100ms), -1);
    // The program never starts, so the text in `out` is the reason from the start, not program
    // output.
    EXPECT_EQ(RunProgram({"no-such-program-here"}, &out), -1);
    EXPECT_NE(out.find("not installed"), std::string::npos);
}

TEST(PeerProcess, ServesOnItsPortUntilStopped) {
    TempDir dir;
    const uint16_t port = FreeTcpPort();
    PeerProcess peer;
    std::string why;
    ASSERT_TRUE(peer.start({"python3", "-m", "http.server", "--bind", "127.0.0.1", std::to_string(port)},
                           dir.path(), dir / "peer.log", &why))
        << why;
    ASSERT_TRUE(WaitForTcpPort(port, 20s)) << peer.log();
    EXPECT_TRUE(peer.running());
    peer.stop();
    EXPECT_FALSE(peer.running());
    // A limit of 0 still makes one connection attempt, which must now be refused.
    EXPECT_FALSE(WaitForTcpPort(port, 0ms));
}

// A peer whose first process ends leaves its children to be stopped with it.
TEST(PeerProcess, AnEndedPeerTakesItsChildrenWithIt) {
    TempDir dir;
    PeerProcess peer;
    std::string why;
    // The shell leaves sleep running in its own process group, writes its pid to "child" in the
    // working folder and exits.
    ASSERT_TRUE(peer.start({"sh", "-c", "sleep 60 & echo $! > child; exit 0"}, dir.path(),
                           dir / "peer.log", &why))
        << why;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // The call that first returns false is also the one that kills the rest of the group, so the
    // child must be checked after this loop.
    while (peer.running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(peer.running());
    const std::string child = ReadFile(dir / "child");
    const std::string stat = "/proc/" + child.substr(0, child.find('\n')) + "/stat";
    // Gone, or a zombie waiting for whoever adopted it.
    bool alive = true;
    // The kill takes effect a little later, and another process has to reap the orphan, so its end
    // is polled for.
    while (alive && std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(stat);
        std::string pid, name, state;
        // The stat line begins with pid, name in brackets and state, such as "123 (sleep) S". When
        // the file is gone the reads fail, which also counts as not alive.
        alive = in >> pid >> name >> state && state != "Z";
        if (alive) std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(alive);
}

// A peer that cannot bind its port says so in words PortWasTaken knows,
// whether it is written in C (dnsmasq) or on Python's asyncio (aiosmtpd);
// an ordinary failure is not taken for one.
TEST(PortWasTaken, KnowsThePeersOwnWordsForATakenPort) {
    TempDir dir;
    // Held on TCP and UDP, as dnsmasq wants both.
    const uint16_t port = FreeTcpPort();
    PeerProcess holder;
    std::string why;
    ASSERT_TRUE(holder.start({"/usr/bin/python3", "-c",
                              "import socket,sys,time\n"
                              "t=socket.socket(); t.bind(('127.0.0.1',int(sys.argv[1]))); t.listen()\n"
                              "u=socket.socket(type=socket.SOCK_DGRAM); u.bind(('127.0.0.1',int(sys.argv[1])))\n"
                              "open('held','w').close(); time.sleep(120)",
                              std::to_string(port)},
                             dir.path(), dir / "holder.log", &why))
        << why;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // The holder makes this file only after both binds, so its presence proves the port is taken.
    // If the holder dies early the loop ends and the check below shows its log.
    while (!std::filesystem::exists(dir / "held") && holder.running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(std::filesystem::exists(dir / "held")) << holder.log();

    std::string out;
    // The options keep the machine's own configuration out, hold dnsmasq in the foreground and
    // send its messages to standard error, where RunProgram collects them.
    std::vector<std::string> dnsmasq = {"dnsmasq", "--keep-in-foreground", "--no-resolv", "--no-hosts",
                                        "--conf-file=/dev/null", "--pid-file=", "--bind-interfaces",
                                        "--listen-address=127.0.0.1", "--port=" + std::to_string(port),
                                        "--log-facility=-"};
    if (::getuid() == 0) dnsmasq.push_back("--user=root");
    // A nonzero status alone proves little, as a missing program or one stopped after 20 seconds
    // gives -1 too. The wording checked next shows that the port was the cause.
    EXPECT_NE(RunProgram(dnsmasq, &out, 20s), 0);
    EXPECT_TRUE(PortWasTaken(out)) << out;
    EXPECT_NE(RunProgram({"/usr/bin/python3", "-c",
                          "import asyncio,sys\n"
                          "async def main(): await asyncio.start_server(lambda r,w: None, '127.0.0.1', int(sys.argv[1]))\n"
                          "asyncio.run(main())",
                          std::to_string(port)},
                         &out, 20s),
              0);
    EXPECT_TRUE(PortWasTaken(out)) << out;
    // The counterexample: a bad option also fails, but for another reason. RunProgram replaces
    // `out` on each run, so the earlier messages cannot match here.
    EXPECT_NE(RunProgram({"dnsmasq", "--no-such-option"}, &out, 20s), 0);
    EXPECT_FALSE(PortWasTaken(out)) << out;
}

}  // namespace
