#pragma once
// An offscreen Qt application for each window test, and a way to answer
// the next modal window as a user would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <memory>

namespace traytools::testing {

// Once the next modal window is up, `inspect` sees it and `key` is pressed
// on it (Qt::Key_Enter or Qt::Key_Escape).
inline void AnswerNextModal(int key, std::function<void(QWidget*)> inspect = {}) {
    // Owned by the application, so that a window that never came leaves no
    // timer behind once the test's application ends.
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, [timer, key, inspect] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        timer->stop();
        timer->deleteLater();
        if (inspect) inspect(modal);
        QWidget* target = modal->focusWidget() ? modal->focusWidget() : modal;
        QTest::keyClick(target, static_cast<Qt::Key>(key));
    });
    timer->start(5);
}

class QtWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "traytools_ui_tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

    static void answerNextModal(int key, std::function<void(QWidget*)> inspect = {}) {
        AnswerNextModal(key, std::move(inspect));
    }

    std::unique_ptr<QApplication> app_;
};

}  // namespace traytools::testing
