// Brislex: the disc-authoring program.
#include <QApplication>
#include <clocale>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "brislex/document/log.h"
#include "brislex/document/string_table.h"
#include "brislex/ui/program.h"
#include "platform/qtui/program_host.h"

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    QApplication qt(argc, argv);
    QApplication::setApplicationName("Brisling");
    brislex::SetLogSink([](const std::string& line) { std::cerr << "brislex: " << line << std::endl; });

    // Declared ahead of the host because the callbacks capture it by reference. It stays null
    // until the program has been built, so a box shown before then gets no owner window.
    std::unique_ptr<brislex::ui::BrislexProgram> program;
    platform::qtui::QtMessageBoxSettings boxes;
    boxes.caption = brislex::LoadString(brislex::IDS_PRODUCT_TITLE);
    boxes.mainWindow = [&program]() -> QWidget* { return program ? &program->Window() : nullptr; };
    boxes.mainWindowOwnsEveryBox = true;
    platform::qtui::QtProgramHost host([](platform::ports::MessageBoxPort*) {}, boxes);
    program = std::make_unique<brislex::ui::BrislexProgram>(host, brislex::ui::BrislexProgram::Options{});
    // A signal ends the program whatever box is up, start-up boxes too.
    if (!host.closeOnSignals([&program] {
            // The test covers a signal that arrives once the program has been reset below.
            if (program) program->OnSignal();
        }))
        std::cerr << "brislex: SIGTERM, SIGINT and SIGHUP cannot be caught" << std::endl;
    // The program's own name, argv[0], is left out.
    const int code = program->Run(std::vector<std::string>(argv + 1, argv + argc));
    // The program was built on the host, so it goes while the host is still up; the boxes'
    // callback then finds null.
    program.reset();
    host.shutdown();
    return code;
}
