#include "quorvane/ui/qt_message_boxes.h"

#include <QMessageBox>
#include <QPushButton>

#include "platform/threads/ui_invoker.h"

namespace quorvane {
namespace {

using platform::ports::MsgButtons;
using platform::ports::MsgIcon;
using platform::ports::MsgResult;

std::vector<std::pair<QMessageBox::StandardButton, MsgResult>> ButtonsOf(MsgButtons b) {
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

QMessageBox::Icon IconOf(MsgIcon i) {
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

QString ShownText(const std::string& utf8) {
    QString s = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return s;
}

}  // namespace

MsgResult TQtMessageBoxes::show(const platform::ports::MessageBoxRequest& request) {
    if (invoker_ && !invoker_->onUiThread()) {
        MsgResult result = ButtonsOf(request.buttons).back().second;  // as if closed
        invoker_->invoke([&] { result = showHere(request); });
        return result;
    }
    return showHere(request);
}

MsgResult TQtMessageBoxes::showHere(const platform::ports::MessageBoxRequest& request) {
    const auto buttons = ButtonsOf(request.buttons);
    QMessageBox box(IconOf(request.icon), ShownText(request.caption), ShownText(request.text));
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

}  // namespace quorvane
