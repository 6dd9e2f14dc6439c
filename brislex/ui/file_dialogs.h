#pragma once
// The windows of the add and convert file dialogs: Qt's own (non-native)
// file dialog with our controls added, over the controllers of
// brislex/views/file_dialogs.h. "Add folder and file" returns files and
// folders together through its "&Add" button; the Convert dialog carries
// the bit-rate and mode lists under its file-type list.
#include <QFileDialog>
#include <functional>

#include "brislex/views/file_dialogs.h"

class QComboBox;
class QGroupBox;
class QPushButton;

namespace brislex::ui {

class ConvertFileWindow : public QFileDialog, public CustomFileDialogView {
  public:
    ConvertFileWindow(CCustomFileDialog& dialog, QWidget* parent);
    void ShowOptions(const ConvertOptions& options) override;
    QComboBox* BitRateList() const { return bitRates_; }
    QComboBox* ModeList() const { return modes_; }
    QGroupBox* OptionsGroup() const { return group_; }

  protected:
    void contextMenuEvent(QContextMenuEvent* e) override;
    bool event(QEvent* e) override;

  private:
    CCustomFileDialog& dialog_;
    QGroupBox* group_;
    QComboBox* bitRates_;
    QComboBox* modes_;
    bool filling_ = false;
};

class AddFileWindow : public QFileDialog, public AddFileDialogView {
  public:
    AddFileWindow(CDlgAddFile& dialog, QWidget* parent);
    void SetOpenText(const std::string& text) override;
    void EnableOpen(bool enabled) override;
    QPushButton* OpenButton() const;
    QPushButton* AddButton() const { return add_; }
    // The names selected in the file-system view.
    std::vector<std::string> SelectedNames() const;
    std::filesystem::path Folder() const;
    // The path typed into "File name" (relative to the folder shown) when it
    // names something that exists and is not the one row selected; none
    // for the quoted names of a multiple selection.
    std::optional<std::filesystem::path> TypedPath() const;

  protected:
    // Open (or Return) enters the folder typed into "File name", else the
    // one folder selected.
    void accept() override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    bool event(QEvent* e) override;

  private:
    void selectionChanged();
    CDlgAddFile& dialog_;
    QPushButton* add_;
};

class QtFileDialogHost : public FileDialogHost {
  public:
    // `owner` gives the main window (null while there is none).
    explicit QtFileDialogHost(std::function<QWidget*()> owner) : owner_(std::move(owner)) {}
    int RunConvertDialog(CCustomFileDialog& dialog) override;
    int RunAddFileDialog(CDlgAddFile& dialog) override;
    // Called once a window shows (tests act on it).
    std::function<void(QFileDialog&)> onShown;

  private:
    std::function<QWidget*()> owner_;
};

}  // namespace brislex::ui
