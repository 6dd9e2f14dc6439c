#pragma once
// The one limit of every password edit of Velmorex: at most the 100 bytes
// (UTF-8) the engine derives keys from. An edit that would grow beyond it
// does not take the key or the pasted text.
#include <QValidator>

class QLineEdit;

namespace velmorex::ui {

inline constexpr int kMaxPasswordBytes = 100;

class PasswordLengthValidator : public QValidator {
  public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};

// True when the text fits the limit.
bool PasswordFits(const QString& text);
// Puts the limit on the edit.
void LimitPasswordEdit(QLineEdit* edit);

}  // namespace velmorex::ui
