/*
 * Puts one event filter on a dialog and its present child widgets, so that a key release clicks a
 * button whichever of them has the focus.
 */
#include "quorvane/ui/f1_help.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QWidget>

namespace quorvane {

namespace {

class F1HelpFilter : public QObject {
  public:
    // The dialog is the parent, so the filter is deleted with it.
    F1HelpFilter(QWidget* dialog, QPushButton* help) : QObject(dialog), help_(help) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyRelease) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_F1 && !(key->modifiers() & Qt::ShiftModifier) &&
                !key->isAutoRepeat() && help_->isEnabled()) {
                help_->click();
                // The event ends here; otherwise an unhandled release could travel up to the
                // dialog, which is watched too, and click again.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    QPushButton* help_;
};

}  // namespace

void ClickHelpOnF1(QWidget* dialog, QPushButton* helpButton) {
    auto* filter = new F1HelpFilter(dialog, helpButton);
    dialog->installEventFilter(filter);
    for (QWidget* child : dialog->findChildren<QWidget*>()) child->installEventFilter(filter);
}

}  // namespace quorvane
