// Brislex: the disc-authoring program.
#include <QApplication>
#include <clocale>
#include <iostream>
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

    std::unique_ptr<brislex::ui::BrislexProgram> program;
    platform::qtui::QtMessageBoxSettings boxes;
    boxes.caption = brislex::LoadString(brislex::IDS_PRODUCT_TITLE);
    boxes.mainWindow = [&program]() -> QWidget* { return program ? &program->Window() : nullptr; };
    boxes.mainWindowOwnsEveryBox = true;
    platform::qtui::QtProgramHost host([](platform::ports::MessageBoxPort*) {}, boxes);
    program = std::make_unique<brislex::ui::BrislexProgram>(host, brislex::ui::BrislexProgram::Options{});
    // A signal closes the program through its frame, start-up boxes too.
    if (!host.closeOnSignals([&program, &host] {
            host.boxes().closeOpenBoxes();
            if (program) program->CloseForSignal();
            if (program) program->Window().close();
            QApplication::quit();
        }))
        std::cerr << "brislex: SIGTERM, SIGINT and SIGHUP cannot be caught" << std::endl;

    std::vector<std::string> arguments(argv + 1, argv + argc);
    int code = 0;
    if (program->Start(arguments)) {
        QObject::connect(&qt, &QApplication::lastWindowClosed, &qt, &QApplication::quit);
        code = QApplication::exec();
    }
    program->Exit();
    program.reset();
    host.shutdown();
    return code;
}
