#pragma once
// The two status windows of the main dialog's file commands:
//   ProgressWindowDlg  "Progress window" (144): the upper bar 1045 below the
//                      line 1046, the smooth lower bar 1044 below the line
//                      1047; Enter ends it (it hides), Escape does nothing;
//   CWaitDlg           the frameless, centred wait window (131): the text
//                      line 32778 with the icon 137 at its right;
//   QtStatusWindows    StatusWindowsPort with these windows over a parent.
// Both are made on the user-interface thread; workers reach them through
// the controller, which posts to that thread.
#include <QDialog>
#include <QPointer>
#include <memory>

#include "velmorex/ui/controller/file_commands.h"

class QLabel;
class QProgressBar;

namespace velmorex::ui {

class ProgressWindowDlg : public QDialog, public ProgressWindowPort {
    Q_OBJECT
  public:
    static constexpr int kUpperBar = 1045;
    static constexpr int kLowerBar = 1044;
    static constexpr int kFirstLine = 1046;
    static constexpr int kSecondLine = 1047;

    // Created hidden.
    explicit ProgressWindowDlg(QWidget* parent = nullptr);

    // Escape (and the close box) leave the window as it is.
    void reject() override;

    // ProgressWindowPort
    void Show() override;
    void Hide() override;
    void SetCaption(const std::string& text) override;
    void SetUpperBar(int position) override;
    void SetLowerBar(int position) override;
    void SetFirstLine(const std::string& text) override;
    void SetSecondLine(const std::string& text) override;
    void Close(int result) override;

  protected:
    // Enter ends the dialog (it hides; the worker goes on).
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QProgressBar* upper_;
    QProgressBar* lower_;
    QLabel* first_;
    QLabel* second_;
};

class CWaitDlg : public QDialog, public WaitWindowPort {
    Q_OBJECT
  public:
    static constexpr int kText = 32778;
    static constexpr int kIcon = 137;

    // Shown at once, centred over the parent (or the screen).
    explicit CWaitDlg(QWidget* parent = nullptr);
    void SetText(const std::string& text) override;

  private:
    QLabel* text_;
};

class QtStatusWindows : public StatusWindowsPort {
  public:
    explicit QtStatusWindows(QWidget* parent) : parent_(parent) {}
    std::unique_ptr<ProgressWindowPort> CreateProgressWindow() override;
    std::unique_ptr<WaitWindowPort> CreateWaitWindow() override;
    void WaitCursor(bool on) override;

  private:
    QPointer<QWidget> parent_;
};

}  // namespace velmorex::ui
