#pragma once
// "Select Mail Client": the user picks one of the desktop's mail programs or
// types a command of their own; "Test launch" starts the choice at once.
// The programs and the start come from the controller's mail_client.h.
#include <QDialog>
#include <functional>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace quorvane {

class TPrefs;

class TSelectMailClientForm : public QDialog {
  public:
    static constexpr const char* kNoClientsText = "No configured mail clients found";

    // Lists the desktop's mail programs (FormCreate).
    explicit TSelectMailClientForm(QWidget* parent = nullptr);

    // Remembers the tree and shows its three items.
    void LoadFromPrefs(TPrefs* prefs);
    void SaveToPrefs(TPrefs& prefs) const;
    bool ValidateInput() const { return true; }

    QRadioButton* DefaultClientRadioButton = nullptr;
    QComboBox* MailClientComboBox = nullptr;
    QRadioButton* SpecifyClientRadioButton = nullptr;
    QLineEdit* UserMailClientEdit = nullptr;
    QPushButton* Button1 = nullptr;  // "..."
    QLabel* SpaceLabel = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* Button2 = nullptr;  // "Test launch"
    QPushButton* CancelButton = nullptr;

    // The program chooser: the file the user picked, or empty. By default
    // a file dialog titled "Select a mail client" in the system's folder of
    // programs.
    std::function<std::string(QWidget* parent)> ChooseProgram;

    void ClientRadioButtonClick();
    void Button1Click();
    void OKButtonClick();
    void Button2Click();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void FormCreate();
    TPrefs* prefs_ = nullptr;
};

}  // namespace quorvane
