#include "traytools/common/ui/ansi_input.h"

#include <QPointer>
#include <QTimer>
#include <QValidator>
#include <algorithm>
#include <string>

#include "platform/text/cp1252.h"
#include "traytools/common/app.h"

namespace traytools {
namespace {

class AnsiValidator : public QValidator {
  public:
    explicit AnsiValidator(QLineEdit* edit) : QValidator(edit), edit_(edit), shown_(edit->text()) {
        // The box's text before an edit (during validation it already
        // holds the edit): the last one shown, by the program or the user.
        connect(edit, &QLineEdit::textChanged, this,
                [this](const QString& text) { shown_ = text; });
    }

    State validate(QString& input, int&) const override {
        const std::string text = input.toStdString();
        if (platform::text::fitsCp1252(text)) return Acceptable;
        // Only what the edit adds is refused: a stored text that already
        // holds such characters can still be corrected.
        const auto before = platform::text::charactersOutsideCp1252(shown_.toStdString());
        const auto after = platform::text::charactersOutsideCp1252(text);
        std::string added;
        for (const auto& c : after)
            if (std::find(before.begin(), before.end(), c) == before.end()) added += c;
        if (added.empty()) return Acceptable;
        // The box waits until the edit has returned.
        QTimer::singleShot(0, edit_, [added] { (void)AcceptAnsiText(added); });
        return Invalid;
    }

  private:
    QLineEdit* edit_;
    QString shown_;
};

}  // namespace

void RefuseCharactersOutsideAnsi(QLineEdit* edit) {
    edit->setValidator(new AnsiValidator(edit));
}

}  // namespace traytools
