#pragma once
// The errors digest's windows: TSessionErrorForm shows the digest's rows in
// a grid of three headed columns, TErrorDigestOptionsForm edits its four
// options. The digest itself (errors_digest.h) decides what is listed.
#include <QDialog>
#include <functional>
#include <string>

#include "quorvane/ui/controller/errors_digest.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace quorvane {

class TPrefs;

// The digest's window. Not owned by the main window: the digest owns it and
// centres it on the main window when it shows.
class TSessionErrorForm : public QDialog, public ISessionErrorWindow {
  public:
    static constexpr int kDefaultRowHeight = 21;
    static constexpr int kHeaderHeight = 18;

    // `mainWindow` finds the window to centre on (may answer null);
    // `optionsAction` runs the controller's errors-digest options command.
    TSessionErrorForm(TErrorsDigest& digest, std::function<QWidget*()> mainWindow,
                      std::function<void()> optionsAction);

    // --- ISessionErrorWindow ---
    bool IsShown() const override { return isVisible(); }
    void ShowWindow() override;
    void CloseWindow() override;
    void RowsChanged() override;
    void SetCaption(const std::string& caption) override;
    void ExpandFirstRow() override;

    QTableWidget* ErrorListGrid = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* HideButton = nullptr;
    QPushButton* OptionsButton = nullptr;

    // The selected row takes the height its text needs; the others the default.
    void ErrorListGridSelectCell(int row);

  protected:
    void showEvent(QShowEvent* event) override;
    // The title-bar close acts as "OK".
    void closeEvent(QCloseEvent* event) override;
    // Escape is "Hide".
    void reject() override;

  private:
    TErrorsDigest& digest_;
    std::function<QWidget*()> mainWindow_;
};

// The options of the digest, on the tree the caller gives.
class TErrorDigestOptionsForm : public QDialog {
  public:
    explicit TErrorDigestOptionsForm(TPrefs& prefs, QWidget* parent = nullptr);

    QCheckBox* ShowBounceCheckBox = nullptr;
    QCheckBox* ShowAbortCheckBox = nullptr;
    QCheckBox* VerboseCheckBox = nullptr;
    QCheckBox* ShowKivoCheckBox = nullptr;  // read and written, never shown
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;

    // The four boxes back into the tree, and OK.
    void OKButtonClick();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    TPrefs& prefs_;
};

// The digest's windows on Qt: its own and the options dialog (modal, over
// the main window).
TDigestWindows QtDigestWindows(TErrorsDigest& digest, std::function<QWidget*()> mainWindow,
                               std::function<void()> optionsAction);

}  // namespace quorvane
