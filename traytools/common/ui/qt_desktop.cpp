#include "traytools/common/ui/qt_desktop.h"

#include <QApplication>
#include <QClipboard>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>

#include "platform/ports/qt_message_box.h"
#include "platform/threads/ui_invoker.h"
#include "traytools/common/app.h"

namespace traytools {
namespace {

using platform::ports::MsgResult;

QString qtText(const std::string& utf8) {
    QString s = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QChar('\r'), QChar('\n'));
    return s;
}

QString captionOf(const std::string& caption) {
    return qtText(caption.empty() ? AppProductName() : caption);
}

}  // namespace

MsgResult QtDesktop::show(const platform::ports::MessageBoxRequest& request) {
    if (invoker_ && !invoker_->onUiThread()) {
        MsgResult result = platform::ports::ClosedAnswer(request.buttons);
        invoker_->invoke([&] { result = showHere(request); });
        return result;
    }
    return showHere(request);
}

MsgResult QtDesktop::showHere(const platform::ports::MessageBoxRequest& request) {
    QMessageBox box(owner_.data());
    box.setWindowTitle(captionOf(request.caption));
    box.setTextFormat(Qt::PlainText);
    box.setText(qtText(request.text));
    return platform::ports::RunMessageBox(box, request);
}

std::string QtDesktop::inputBox(const std::string& prompt, const std::string& title,
                                const std::string& defaultText) {
    if (invoker_ && !invoker_->onUiThread()) {
        std::string result;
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
    for (QLabel* label : dialog.findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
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
    SetMessageBoxPort(this);
    SetInputBoxPort(this);
    SetBeepPort(this);
    SetClipboardPort(this);
}

void QtDesktop::uninstall() {
    SetMessageBoxPort(nullptr);
    SetInputBoxPort(nullptr);
    SetBeepPort(nullptr);
    SetClipboardPort(nullptr);
}

}  // namespace traytools
