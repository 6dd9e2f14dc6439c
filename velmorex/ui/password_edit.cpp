/*
 * Refuses edits that push a password past its UTF-8 byte limit: 50 letters "é" make 100 bytes and
 * fit, 51 do not.
 */
#include "velmorex/ui/password_edit.h"

#include <QLineEdit>

namespace velmorex::ui {

QValidator::State PasswordLengthValidator::validate(QString& input, int&) const {
    return PasswordFits(input) ? Acceptable : Invalid;
}

bool PasswordFits(const QString& text) {
    return text.toUtf8().size() <= kMaxPasswordBytes;
}

void LimitPasswordEdit(QLineEdit* edit) {
    edit->setValidator(new PasswordLengthValidator(edit));
}

}  // namespace velmorex::ui
