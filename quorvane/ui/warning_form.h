#pragma once
// TWarningForm: asks before a link from a message is opened. The caller
// shows it modally and reads DontWarnCheckBox; OK accepts, Cancel (the
// default and cancel button) rejects.
#include <QDialog>
#include <string>

class QCheckBox;
class QLabel;
class QPushButton;

namespace quorvane {

class TEllipsisLabel;

class TWarningForm : public QDialog {
  public:
    explicit TWarningForm(QWidget* parent = nullptr);

    const std::string& Link() const { return link_; }
    // Shows the link (UTF-8) in the red label; while it is cut, its hint is
    // the full link.
    void SetLink(const std::string& link);

    QLabel* captionLabel;
    TEllipsisLabel* EllipsisLabel;
    QLabel* messageLabel;
    QCheckBox* DontWarnCheckBox;
    QPushButton* OKButton;
    QPushButton* CancelButton;

  private:
    void TruncationChanged();

    std::string link_;
};

}  // namespace quorvane
