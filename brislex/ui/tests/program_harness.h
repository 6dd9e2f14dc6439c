#pragma once
// The program started in process for the window tests: offscreen, with its
// settings, desktop data and machine store inside the test's folder.
#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "brislex/ui/program.h"
#include "disclibs/quillanex/data_writer.h"
#include "platform/qtui/program_host.h"
#include "platform/testing/testing.h"

namespace brislex::ui::testing_support {

// Settings, desktop data and the machine store under `folder`; windows
// offscreen unless the caller chose a platform.
inline void KeepSettingsIn(platform::testing::ScopedEnvironment& env, const std::filesystem::path& folder) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    env.set("XDG_CONFIG_HOME", (folder / "config").c_str());
    env.set("XDG_DATA_HOME", (folder / "share").c_str());
    env.set("SETTINGS_STORE_MACHINE", (folder / "no-machine.sqlite").c_str());
}

// The application, its host and the program, with the data and resource
// folders "data" and "res" under `folder`; tools the program would start
// are not started unless `options` names a runner.
inline void CreateProgram(std::unique_ptr<QApplication>& qt, std::unique_ptr<platform::qtui::QtProgramHost>& host,
                          std::unique_ptr<BrislexProgram>& program, const std::filesystem::path& folder,
                          BrislexProgram::Options options) {
    std::filesystem::create_directories(folder / "data");
    std::filesystem::create_directories(folder / "res");
    static int argc = 1;
    static char name[] = "brislex_ui_tests";
    static char* argv[] = {name, nullptr};
    qt = std::make_unique<QApplication>(argc, argv);
    host = std::make_unique<platform::qtui::QtProgramHost>([](platform::ports::MessageBoxPort*) {},
                                                           platform::qtui::QtMessageBoxSettings{});
    options.dataFolder = folder / "data";
    options.resourceFolder = folder / "res";
    if (!options.runTool) options.runTool = [](const std::string&, const std::vector<std::string>&) {};
    program = std::make_unique<BrislexProgram>(*host, options);
}

// Ends the program and releases what CreateProgram made, in reverse.
inline void DestroyProgram(std::unique_ptr<QApplication>& qt, std::unique_ptr<platform::qtui::QtProgramHost>& host,
                           std::unique_ptr<BrislexProgram>& program) {
    if (program) {
        program->Exit();
        program.reset();
    }
    CDWriter_DataCDDeinit();
    if (host) host->shutdown();
    host.reset();
    qt.reset();
}

// Saves a picture of `w` when BRISLEX_SCREENSHOTS names a folder.
inline void SaveShot(QWidget& w, const std::string& name) {
    if (const char* folder = std::getenv("BRISLEX_SCREENSHOTS"))
        w.grab().save(QString::fromStdString((std::filesystem::path(folder) / (name + ".png")).string()));
}

}  // namespace brislex::ui::testing_support
