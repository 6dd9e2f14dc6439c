#pragma once
// Offscreen Qt for the window tests, and driving modal dialogs: a queued
// closure finds the active modal window and acts on it.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <memory>

namespace velmorex::ui::test {

inline std::unique_ptr<QApplication> OffscreenApp() {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "velmorex_ui_tests";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QApplication>(argc, argv);
}

// Runs `act` on the modal window that is active once the event loop runs,
// skipping `outer` (the window already running, when one is).
inline void OnModal(std::function<void(QWidget*)> act, QWidget* outer = nullptr, int tries = 200) {
    QTimer::singleShot(10, [act = std::move(act), outer, tries]() mutable {
        QWidget* modal = QApplication::activeModalWidget();
        if ((!modal || modal == outer) && tries > 0) {
            OnModal(std::move(act), outer, tries - 1);
            return;
        }
        act(modal);
    });
}

template <typename W>
W* Control(QWidget* window, int id) {
    return window ? window->findChild<W*>(QString::number(id)) : nullptr;
}

}  // namespace velmorex::ui::test
