/*
 * Implements the input box, beep and clipboard ports with Qt. Installing registers one object for
 * all three, and input requests from other threads are passed to the UI thread first.
 */
#include "traytools/common/ui/qt_desktop.h"

#include <QApplication>
#include <QClipboard>
#include <QInputDialog>
#include <QLabel>

#include "platform/qtui/qt_message_boxes.h"
#include "platform/threads/ui_invoker.h"
#include "traytools/common/app.h"

namespace traytools {
namespace {

QString qtText(const std::string& utf8) {
    return platform::qtui::PlainTextOf(utf8);
}

QString captionOf(const std::string& caption) {
    return qtText(caption.empty() ? AppProductName() : caption);
}

}  // namespace

std::string QtDesktop::inputBox(const std::string& prompt, const std::string& title,
                                const std::string& defaultText) {
    if (invoker_ && !invoker_->onUiThread()) {
        std::string result;
        // The lambda writes to a local by reference, so this relies on invoke() returning only
        // after the dialog has closed.
        invoker_->invoke([&] { result = inputHere(prompt, title, defaultText); });
        return result;
    }
    return inputHere(prompt, title, defaultText);
}

std::string QtDesktop::inputHere(const std::string& prompt, const std::string& title,
                                 const std::string& defaultText) {
    QInputDialog dialog(owner_.data());
    dialog.setWindowTitle(captionOf(title));
    dialog.setLabelText(qtText(prompt));
    dialog.setTextValue(qtText(defaultText));
    // QInputDialog offers no access to its label, so it is looked up among the children; with the
    // default format, a prompt resembling HTML would be rendered as such.
    for (QLabel* label : dialog.findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
    // Cancelling and confirming an empty field give the same result, so callers can't tell them
    // apart.
    if (dialog.exec() != QDialog::Accepted) return "";
    return dialog.textValue().toStdString();
}

void QtDesktop::beep() {
    QApplication::beep();
}

void QtDesktop::clear() {
    if (QClipboard* c = QGuiApplication::clipboard()) c->clear();
}

void QtDesktop::setText(const std::string& text) {
    if (QClipboard* c = QGuiApplication::clipboard()) c->setText(qtText(text));
}

void QtDesktop::install() {
    SetInputBoxPort(this);
    SetBeepPort(this);
    SetClipboardPort(this);
}

// Being static, it clears all three ports whichever object installed them.
void QtDesktop::uninstall() {
    SetInputBoxPort(nullptr);
    SetBeepPort(nullptr);
    SetClipboardPort(nullptr);
}

}  // namespace traytools
