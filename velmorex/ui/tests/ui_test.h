#pragma once
// An offscreen Qt application for each window test of Velmorex.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <memory>

namespace velmorex::ui::testing {

class VelmorexUiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "velmorex_ui_tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

    std::unique_ptr<QApplication> app_;
};

}  // namespace velmorex::ui::testing
