/*
 * Gives each test of a derived fixture its own QApplication, made in SetUp() and destroyed in
 * TearDown(). The palette goes in once the application exists, and a derived fixture must release
 * its widgets before it calls the base TearDown().
 */
#pragma once
// An offscreen Qt application for each control test, with a fixed palette so
// that painted pixels can be compared.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>
#include <cstdlib>
#include <memory>

namespace velmorex::controls::testing {

// The fixed system colours of the tests.
inline constexpr QRgb kFace = 0xFFC0C0C0, kLight = 0xFFFFFFFF, kMidlight = 0xFFDFDFDF, kDark = 0xFF808080,
                      kShadow = 0xFF404040, kText = 0xFF000000, kGray = 0xFF909090, kHighlight = 0xFF000080,
                      kHighlightText = 0xFFFFFFF0, kMenu = 0xFFD4D0C8;

class QtControlTest : public ::testing::Test {
  protected:
    // Qt picks its platform while the application is constructed, so the variable is set first.
    // The final 0 keeps a value already present in the environment.
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // QApplication keeps references to argc and argv for its whole life, so they are static
        // and not locals.
        static int argc = 1;
        static char name[] = "velmorex_controls_tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
        QPalette p;
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            p.setColor(group, QPalette::Button, QColor::fromRgb(kFace));
            p.setColor(group, QPalette::Light, QColor::fromRgb(kLight));
            p.setColor(group, QPalette::Midlight, QColor::fromRgb(kMidlight));
            p.setColor(group, QPalette::Dark, QColor::fromRgb(kDark));
            p.setColor(group, QPalette::Shadow, QColor::fromRgb(kShadow));
            p.setColor(group, QPalette::ButtonText, QColor::fromRgb(kText));
            p.setColor(group, QPalette::Highlight, QColor::fromRgb(kHighlight));
            p.setColor(group, QPalette::HighlightedText, QColor::fromRgb(kHighlightText));
            p.setColor(group, QPalette::Window, QColor::fromRgb(kMenu));
            p.setColor(group, QPalette::WindowText, QColor::fromRgb(kText));
        }
        // Must follow the loop, which gives the disabled group kText as well and would overwrite
        // the gray.
        p.setColor(QPalette::Disabled, QPalette::WindowText, QColor::fromRgb(kGray));
        QApplication::setPalette(p);
        QApplication::setPalette(p, "QMenu");
    }
    void TearDown() override { app_.reset(); }

    std::unique_ptr<QApplication> app_;
};

}  // namespace velmorex::controls::testing
