#include "traytools/common/ui/qt_desktop.h"

#include <QApplication>
#include <QClipboard>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>

#include "platform/threads/ui_invoker.h"
#include "traytools/common/app.h"

namespace traytools {
namespace {

using platform::ports::MsgButtons;
using platform::ports::MsgIcon;
using platform::ports::MsgResult;

std::vector<std::pair<QMessageBox::StandardButton, MsgResult>> buttonsOf(MsgButtons b) {
    switch (b) {
        case MsgButtons::Ok:
            return {{QMessageBox::Ok, MsgResult::Ok}};
        case MsgButtons::OkCancel:
            return {{QMessageBox::Ok, MsgResult::Ok}, {QMessageBox::Cancel, MsgResult::Cancel}};
        case MsgButtons::AbortRetryIgnore:
            return {{QMessageBox::Abort, MsgResult::Abort},
                    {QMessageBox::Retry, MsgResult::Retry},
                    {QMessageBox::Ignore, MsgResult::Ignore}};
        case MsgButtons::YesNoCancel:
            return {{QMessageBox::Yes, MsgResult::Yes},
                    {QMessageBox::No, MsgResult::No},
                    {QMessageBox::Cancel, MsgResult::Cancel}};
        case MsgButtons::YesNo:
            return {{QMessageBox::Yes, MsgResult::Yes}, {QMessageBox::No, MsgResult::No}};
        case MsgButtons::RetryCancel:
            return {{QMessageBox::Retry, MsgResult::Retry},
                    {QMessageBox::Cancel, MsgResult::Cancel}};
    }
    return {{QMessageBox::Ok, MsgResult::Ok}};
}

QMessageBox::Icon iconOf(MsgIcon i) {
    switch (i) {
        case MsgIcon::Error:
            return QMessageBox::Critical;
        case MsgIcon::Question:
            return QMessageBox::Question;
        case MsgIcon::Warning:
            return QMessageBox::Warning;
        case MsgIcon::Information:
            return QMessageBox::Information;
        case MsgIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

QString qt(const std::string& utf8) {
    QString s = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QChar('\r'), QChar('\n'));
    return s;
}

QString captionOf(const std::string& caption) {
    return qt(caption.empty() ? AppProductName() : caption);
}

}  // namespace

MsgResult QtDesktop::show(const platform::ports::MessageBoxRequest& request) {
    if (invoker_ && !invoker_->onUiThread()) {
        MsgResult result = buttonsOf(request.buttons).back().second;  // as if closed
        invoker_->invoke([&] { result = showHere(request); });
        return result;
    }
    return showHere(request);
}

MsgResult QtDesktop::showHere(const platform::ports::MessageBoxRequest& request) {
    const auto buttons = buttonsOf(request.buttons);
    QMessageBox box(owner_.data());
    box.setIcon(iconOf(request.icon));
    box.setWindowTitle(captionOf(request.caption));
    box.setTextFormat(Qt::PlainText);
    box.setText(qt(request.text));
    QMessageBox::StandardButtons set;
    for (const auto& [button, result] : buttons) set |= button;
    box.setStandardButtons(set);
    const size_t def = static_cast<size_t>(request.defaultButton);
    box.setDefaultButton(buttons[def < buttons.size() ? def : 0].first);
    const auto clicked = static_cast<QMessageBox::StandardButton>(box.exec());
    for (const auto& [button, result] : buttons)
        if (button == clicked) return result;
    // Closed without a button: Cancel where there is one, else the last.
    for (const auto& [button, result] : buttons)
        if (result == MsgResult::Cancel) return result;
    return buttons.back().second;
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
    dialog.setLabelText(qt(prompt));
    dialog.setTextValue(qt(defaultText));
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
    if (QClipboard* c = QGuiApplication::clipboard()) c->setText(qt(text));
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
