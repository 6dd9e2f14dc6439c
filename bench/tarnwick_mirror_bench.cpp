// A watch pass that mirrors 20,000 new 200-byte files in 2,200 folders to
// pyftpdlib on loopback, against `lftp mirror -R` of the same tree to the
// same server; prints the ratio of the two times (below 1: Tarnwick is
// faster). Skipped where lftp or pyftpdlib is missing (lftp is a tool of
// this comparison only: apt-get install lftp).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "platform/inet/ftp.h"
#include "platform/inet/tests/ftp_peer.h"
#include "platform/testing/testing.h"
#include "traytools/common/app.h"
#include "traytools/tarnwick/engine.h"
#include "traytools/tarnwick/tests/null_ports.h"

namespace {

namespace fs = std::filesystem;
// Builds one local tree and one FTP server on first use, then uploads the tree twice, by the
// engine's watch pass and by an lftp child process. The engine's bench moves the tree into its
// watched folder and must move it back, because lftp reads it from its first place. Each bench
// leaves its seconds in a global, from which main prints the ratio once both have run.
constexpr int TopFolders = 200;
constexpr int SubFolders = 10;  // in each: 2,200 folders in all
constexpr int FilesPerFolder = 10;
constexpr int Files = TopFolders * SubFolders * FilesPerFolder;

// The server and the local tree, made once.
struct Setup {
    // Declared first because tree is built from it, and so destroyed last, after the server has
    // gone.
    platform::testing::TempDir dir{"tarnwick-mirror-bench"};
    fs::path tree = dir / "tree";
    std::unique_ptr<ftp_peer::Server> server;
    std::string why;
    Setup() {
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        // The two variables above move the user's data and config folders into the temporary
        // directory, which keeps the run out of the real home.
        traytools::SetAppIdentity("Tarnwick", {1, 0, 0});
        const std::string bytes(200, 'x');
        for (int t = 0; t < TopFolders; ++t)
            for (int s = 0; s < SubFolders; ++s) {
                const fs::path folder =
                    tree / ("d" + std::to_string(t)) / ("e" + std::to_string(s));
                // Creates the d level along with the e level, so 200 outer and 2,000 inner folders
                // result.
                fs::create_directories(folder);
                for (int f = 0; f < FilesPerFolder; ++f)
                    platform::testing::WriteFile(folder / ("f" + std::to_string(f) + ".htm"),
                                                 bytes);
            }
        // On failure the server stays null and why holds the reason, which both benches pass on
        // when they skip.
        server = ftp_peer::Server::start(ftp_peer::Server::Kind::Pyftpdlib, &why);
        if (!server) return;
        platform::inet::FtpSettings s;
        // The engine is given only a host address below, so the server's port has to reach it as
        // the default port.
        s.defaultPort = server->port();
        platform::inet::setFtpSettings(s);
    }
};
Setup& setup() {
    // Built at the first call and not at program start, so merely listing the benchmarks creates
    // no files and starts no server.
    static Setup s;
    return s;
}

// Zero means that the bench was skipped before its clock ran; main then prints no ratio.
double tarnwickSeconds = 0;
double lftpSeconds = 0;

// The tree appears in the watched folder after the baseline: every file
// is new to the pass.
void BM_TarnwickPass(benchmark::State& state) {
    Setup& s = setup();
    if (!s.server) return state.SkipWithError(s.why.c_str());
    const fs::path site = s.dir / "site";
    fs::create_directories(site);
    // The engine uploads to /tarnwick and lftp to /lftp, so neither finds the other's files
    // already there.
    fs::create_directories(s.server->root() / "tarnwick");
    traytools::tarnwick::testing::NullView view;
    traytools::tarnwick::CommonFtp ftp;
    traytools::tarnwick::testing::NoSound sound;
    traytools::tarnwick::testing::NoLoop loop;
    traytools::tarnwick::MirrorEngine engine({view, ftp, sound, loop,
                                   platform::ports::SystemClock::instance(),
                                   traytools::tarnwick::RealFileSystem::instance()});
    engine.setBox(traytools::tarnwick::BoxServer, "127.0.0.1");
    engine.setBox(traytools::tarnwick::BoxRemoteFolder, "/tarnwick");
    engine.setBox(traytools::tarnwick::BoxUser, "writer");
    engine.setBox(traytools::tarnwick::BoxPassword, ftp_peer::Password);
    engine.setBox(traytools::tarnwick::BoxLocalFolder, site.string() + "/");
    engine.setBox(traytools::tarnwick::BoxExcluded, "\\backups");
    engine.setOption(traytools::tarnwick::MirrorEngine::Option::Passive, true);
    engine.setOption(traytools::tarnwick::MirrorEngine::Option::IgnoreErrors, true);
    engine.watchSwitchChanged(true);
    // Must follow the switch-on above: a tree already in place would belong to the baseline, and
    // the pass would have nothing to send. A rename within one temporary directory also copies no
    // data.
    fs::rename(s.tree, site / "tree");
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        engine.RunWatchPass();
        tarnwickSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Put back before anything else is checked, since the lftp bench uploads from s.tree.
    fs::rename(site / "tree", s.tree);
    // The pass runs with IgnoreErrors on, so the list of changes still pending is what shows that
    // files were not sent.
    if (!engine.pendingChanges().empty()) state.SkipWithError("files left unsent");
    state.SetItemsProcessed(Files);
}
// One iteration only, as a second pass would find no new files. Real time is used because much of
// the work is waiting for the server, which CPU time leaves out.
BENCHMARK(BM_TarnwickPass)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_LftpMirror(benchmark::State& state) {
    Setup& s = setup();
    if (!s.server) return state.SkipWithError(s.why.c_str());
    if (platform::testing::FindProgram("lftp").empty())
        return state.SkipWithError("lftp is not installed");
    // Plain FTP in passive mode, to match the engine's setting; -R turns the mirror into an
    // upload, and quit ends lftp so that the call returns.
    const std::string script = "set ftp:ssl-allow no; set ftp:passive-mode on; mirror -R " +
                               s.tree.string() + " /lftp; quit";
    int status = 0;
    std::string output;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        status = platform::testing::RunProgram(
            {"lftp", "-u", std::string("writer,") + ftp_peer::Password, "-p",
             std::to_string(s.server->port()), "-e", script, "127.0.0.1"},
            &output, std::chrono::minutes(30));
        lftpSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    if (status != 0) state.SkipWithError(("lftp failed: " + output).c_str());
    state.SetItemsProcessed(Files);
}
// Real time again: the work happens in a child process, whose CPU time is not counted for this
// one.
BENCHMARK(BM_LftpMirror)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

// Written out in place of BENCHMARK_MAIN because the comparison can be printed only after both
// benches have finished.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // For example, 30 s against 60 s prints a ratio of 0.50.
    if (tarnwickSeconds > 0 && lftpSeconds > 0)
        std::printf("%d files: Tarnwick %.1f s, lftp mirror -R %.1f s, ratio %.2f\n", Files,
                    tarnwickSeconds, lftpSeconds, tarnwickSeconds / lftpSeconds);
    return 0;
}
