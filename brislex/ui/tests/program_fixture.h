#pragma once
// A window test over the whole program started offscreen: its settings in
// the test's folder, a fake file chooser, desktop opener and help, and
// scripted message boxes installed over the program's own.
#include <gtest/gtest.h>

#include <memory>

#include "brislex/document/testing/fakes.h"
#include "brislex/ui/program.h"
#include "brislex/ui/tests/program_harness.h"
#include "platform/ports/testing/scripted_message_boxes.h"
#include "platform/testing/testing.h"

namespace brislex::ui::testing_support {

class ProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        KeepSettingsIn(env, dir.path());
        beforeStart();
        BrislexProgram::Options options;
        options.chooser = &chooser;
        options.opener = &opener;
        options.help = &help;
        CreateProgram(qt, host, program, dir.path(), options);
        ASSERT_TRUE(program->Start({}));
        Ports ports = CurrentPorts();
        ports.messageBoxes = &boxes;
        guard = std::make_unique<PortsGuard>(ports);
    }
    void TearDown() override {
        guard.reset();
        beforeEnd();
        DestroyProgram(qt, host, program);
        afterEnd();
    }
    // Before the program is made (the drive configuration), while it still
    // runs, and once it is gone.
    virtual void beforeStart() {}
    virtual void beforeEnd() {}
    virtual void afterEnd() {}

    platform::testing::TempDir dir{"brislex-window-test"};
    platform::testing::ScopedEnvironment env;
    std::unique_ptr<QApplication> qt;
    std::unique_ptr<platform::qtui::QtProgramHost> host;
    brislex::testing::FakeFileChooser chooser;
    brislex::testing::FakeOpener opener;
    BrowserHelp help{dir.path()};
    std::unique_ptr<BrislexProgram> program;
    platform::ports::testing::ScriptedMessageBoxes boxes;
    std::unique_ptr<PortsGuard> guard;
};

}  // namespace brislex::ui::testing_support
