/*
 * Shows each request as a modal QMessageBox on the user-interface thread, passing a worker's
 * request there through the invoker and holding the worker until the answer is in. Every box
 * stands in a list while it runs, which lets closeOpenBoxes reach boxes whose show calls are still
 * waiting further up the stack.
 */
#include "platform/qtui/qt_message_boxes.h"

#include <QMessageBox>
#include <algorithm>

#include "platform/ports/qt_message_box.h"
#include "platform/scope/scope_guard.h"
#include "platform/threads/ui_invoker.h"

namespace platform::qtui {

using platform::ports::MessageBoxRequest;
using platform::ports::MsgOwner;
using platform::ports::MsgResult;

QString PlainTextOf(const std::string& utf8) {
    QString s = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    // CR LF goes first: were the lone CR replaced before it, "a\r\nb" would become two line breaks
    // instead of one.
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QChar(u'\r'), QChar(u'\n'));
    return s;
}

QtMessageBoxes::QtMessageBoxes(platform::threads::UiInvoker& invoker,
                               QtMessageBoxSettings settings)
    : invoker_(invoker), settings_(std::move(settings)) {}

MsgResult QtMessageBoxes::show(const MessageBoxRequest& request) {
    if (!invoker_.onUiThread()) {
        MsgResult result = platform::ports::ClosedAnswer(request.buttons);
        // Not run after the invoker's shutdown: the closed answer stands.
        (void)invoker_.invoke([&] { result = showHere(request); });
        return result;
    }
    return showHere(request);
}

QWidget* QtMessageBoxes::ownerOf(const MessageBoxRequest& request) const {
    const bool wantsMainWindow =
        request.owner == MsgOwner::MainWindow || settings_.mainWindowOwnsEveryBox;
    // The function is tested before the call because calling an empty std::function throws.
    return wantsMainWindow && settings_.mainWindow ? settings_.mainWindow() : nullptr;
}

MsgResult QtMessageBoxes::showHere(const MessageBoxRequest& request) {
    QMessageBox box(ownerOf(request));
    box.setWindowTitle(PlainTextOf(request.caption.empty() ? settings_.caption : request.caption));
    box.setTextFormat(Qt::PlainText);
    box.setText(PlainTextOf(request.text));
    open_.emplace_back(&box);
    // Declared after `box`, so the entry leaves the list before the box on the stack is destroyed.
    platform::scope::ScopeGuard forget([&] {
        open_.erase(std::remove(open_.begin(), open_.end(), &box), open_.end());
    });
    return platform::ports::RunMessageBox(box, request);
}

void QtMessageBoxes::closeOpenBoxes() {
    // A copy: each box leaves the list as its exec returns.
    const std::vector<QPointer<QMessageBox>> open = open_;
    // With nested boxes the outer show returns only after the inner one; a QPointer turns null if
    // its box has gone meanwhile.
    for (const QPointer<QMessageBox>& box : open)
        if (box) box->reject();
}

}  // namespace platform::qtui
