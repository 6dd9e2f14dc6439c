// Velmorex: the encrypted-container manager.
#include <unistd.h>

#include <QApplication>
#include <QUrl>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <iostream>
#include <memory>

#include "platform/qtui/program_host.h"
#include "platform/registry/registry.h"
#include "platform/shell/shell.h"
#include "velmorex/engine/random_pool.h"
#include "velmorex/ui/main_window.h"

namespace {

// How long the help's opener is watched for a failure.
constexpr std::chrono::seconds kHelpOpenWait{2};

void Log(const std::string& line) {
    std::cerr << "velmorex: " << line << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    QApplication app(argc, argv);
    QApplication::setApplicationName("Velmora");
    QApplication::setQuitOnLastWindowClosed(false);

    std::unique_ptr<velmorex::ui::CMainProgram> program;
    platform::qtui::QtMessageBoxSettings boxSettings;
    boxSettings.caption = "Velmora";
    boxSettings.mainWindow = [&program]() -> QWidget* {
        return program ? &program->window() : nullptr;
    };
    platform::qtui::QtProgramHost host([](platform::ports::MessageBoxPort*) {}, boxSettings);

    auto opening = platform::registry::openCurrentUserRecovering();
    if (opening.setAside())
        Log(opening.file.string() + " could not be read (" + opening.reason + "); it was kept as " +
            opening.kept.string() + " and a new one started");
    if (!opening.store) {
        Log("no settings store can be opened: " + opening.error);
        return 1;
    }

    namespace fs = std::filesystem;
    const fs::path programFile = platform::shell::programFile();
    const std::string folder = velmorex::ProgramFolderOf(programFile.string());
    velmorex::ui::ProgramEnvironment env;
    env.store = opening.store;
    env.socketPath = velmorex::DriverSocketPath();
    env.paths = {fs::path(folder), velmorex::DefaultSystemFolder()};
    env.serviceLogs = platform::shell::appDataDir("velmorex") / "logs";
    env.pidFolder = platform::shell::runtimeDir() / "velmorex";  // where the services write them
    env.runtimeFolder = platform::shell::runtimeDir();
    env.tempRoot = platform::shell::tempDir();
    env.secrets = velmorex::PasswordSecretOptions();
    env.log = Log;
    env.initRandomPool = [] { velmorex::InitRandomPool(); };
    env.openHelp = [dir = programFile.parent_path()] {
        const fs::path page = dir / "velmorex-help" / "index.html";
        // xdg-open ends at once with a failure when no browser is there;
        // one that is found keeps it running or ends it with success.
        const auto run = platform::shell::runBounded(
            "xdg-open",
            {QUrl::fromLocalFile(QString::fromStdString(page.string())).toString().toStdString()},
            kHelpOpenWait);
        using State = platform::shell::BoundedRun::State;
        const bool shown = run.state == State::StillRunning ||
                           (run.state == State::Exited && run.exitCode == 0);
        if (!shown) Log("the help could not be opened: " + page.string());
        return shown;
    };
    env.exit = [&host](int code) {
        // Everything worth keeping is written before this point; the end
        // comes from any event loop, a modal dialog's too.
        host.shutdown();
        std::fflush(nullptr);
        ::_exit(code & 0xff);
    };
    program = std::make_unique<velmorex::ui::CMainProgram>(host.invoker(), host.boxes(), env);
    if (!host.closeOnSignals([&program] { program->dlg().OnOK(); }))
        Log("SIGTERM, SIGINT and SIGHUP cannot be caught: they end the program unsaved");
    if (!program->Start(argc, argv)) return 0;  // the end came through Exit
    QApplication::exec();
    // The window's end runs the exit path as well.
    program->dlg().OnOK();
    return 0;
}
