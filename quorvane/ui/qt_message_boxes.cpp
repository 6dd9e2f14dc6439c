/*
 * Shows message boxes on the UI thread, handing requests from other threads to the invoker and
 * returning the user's answer to the caller.
 */
#include "quorvane/ui/qt_message_boxes.h"

#include <QMessageBox>

#include "platform/ports/qt_message_box.h"
#include "platform/threads/ui_invoker.h"

namespace quorvane {
namespace {

using platform::ports::MsgResult;

QString ShownText(const std::string& utf8) {
    QString s = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return s;
}

}  // namespace

MsgResult TQtMessageBoxes::show(const platform::ports::MessageBoxRequest& request) {
    if (invoker_ && !invoker_->onUiThread()) {
        // Preset so that the caller gets the closed answer if the lambda does not run. The lambda
        // holds references to this frame, so invoke must not return before it is finished.
        MsgResult result = platform::ports::ClosedAnswer(request.buttons);
        invoker_->invoke([&] { result = showHere(request); });
        return result;
    }
    return showHere(request);
}

MsgResult TQtMessageBoxes::showHere(const platform::ports::MessageBoxRequest& request) {
    QMessageBox box;
    box.setWindowTitle(ShownText(request.caption));
    box.setText(ShownText(request.text));
    return platform::ports::RunMessageBox(box, request);
}

}  // namespace quorvane
