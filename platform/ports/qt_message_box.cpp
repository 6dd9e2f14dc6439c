#include "platform/ports/qt_message_box.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QSpacerItem>
#include <utility>
#include <vector>

namespace platform::ports {
namespace {

using ButtonTable = std::vector<std::pair<QMessageBox::StandardButton, MsgResult>>;

ButtonTable ButtonsOf(MsgButtons b) {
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

// The button whose answer a box closed without a button gives: Cancel where
// the set has one, else its last button.
const std::pair<QMessageBox::StandardButton, MsgResult>& ClosingButtonOf(
    const ButtonTable& buttons) {
    for (const auto& entry : buttons)
        if (entry.second == MsgResult::Cancel) return entry;
    return buttons.back();
}

MsgResult ClosedAnswerOf(const ButtonTable& buttons) {
    return ClosingButtonOf(buttons).second;
}

}  // namespace

QMessageBox::Icon QtIconOf(MsgIcon icon) {
    switch (icon) {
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

namespace {

// Title bars show a window icon and the frame's buttons beside the caption,
// in a bold face; Qt sizes a box for its text and the caption alone.
constexpr int kTitleBarExtras = 140;

// Widens the box so that its caption is not cut in the title bar: a spacer
// as wide as the caption and the frame's extras, in the buttons' row (no
// new row, no extra spacing).
void MakeRoomForTheCaption(QMessageBox& box) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid || box.windowTitle().isEmpty()) return;
    QFont bold = box.font();
    bold.setBold(true);
    const int margins = grid->contentsMargins().left() + grid->contentsMargins().right();
    const int width = QFontMetrics(bold).horizontalAdvance(box.windowTitle()) + kTitleBarExtras - margins;
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), grid->rowCount() - 1, 0, 1,
                  grid->columnCount());
}

}  // namespace

MsgResult ClosedAnswer(MsgButtons buttons) {
    return ClosedAnswerOf(ButtonsOf(buttons));
}

MsgResult RunMessageBox(QMessageBox& box, const MessageBoxRequest& request) {
    const ButtonTable buttons = ButtonsOf(request.buttons);
    box.setIcon(QtIconOf(request.icon));
    QMessageBox::StandardButtons set;
    for (const auto& [button, result] : buttons) set |= button;
    box.setStandardButtons(set);
    const auto def = static_cast<size_t>(request.defaultButton);
    box.setDefaultButton(buttons[def < buttons.size() ? def : 0].first);
    // Escape answers as closing the box does (Qt would take Abort of
    // Abort, Retry, Ignore).
    box.setEscapeButton(box.button(ClosingButtonOf(buttons).first));
    MakeRoomForTheCaption(box);
    const auto clicked = static_cast<QMessageBox::StandardButton>(box.exec());
    for (const auto& [button, result] : buttons)
        if (button == clicked) return result;
    return ClosedAnswerOf(buttons);
}

}  // namespace platform::ports
