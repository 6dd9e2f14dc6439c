#pragma once
// The CD Copy form and its child form of source and target as Qt widgets
// over the cores' controllers (cd_copy_form.h of the recording library):
// the step toolbar with the Help button on the left, and on the right the
// source list with its Eject button and contents line, the target list with
// its own, and the temporary-image box. The widgets mirror what the
// controllers show and hand them what the user did.
#include <QTimer>
#include <QWidget>

#include "brislex/document/main_view.h"
#include "brislex/recording/cd_copy_form.h"
#include "brislex/ui/data_cd_form.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace brislex::ui {

// Form 162: the source and target of a copy.
class CDCopyMainForm : public QWidget, public CDCopyMainViewPort {
  public:
    CDCopyMainForm(CBrislexApp& app, QWidget* parent);
    ~CDCopyMainForm() override;

    CCDCopyMainView& Controller() { return view_; }
    QComboBox* SourceList() const { return source_; }
    QComboBox* TargetList() const { return target_; }
    QPushButton* SourceEject() const { return sourceEject_; }
    QPushButton* TargetEject() const { return targetEject_; }
    QLabel* SourceContents() const { return sourceContents_; }
    QLabel* TargetContents() const { return targetContents_; }
    QCheckBox* TempImageBox() const { return box_; }
    QLabel* TempImageText() const { return boxText_; }
    // Help by the control under a point (What's This); 0 outside the form.
    uint32_t HelpContextAt(QWidget* widget) const;

    // CDCopyMainViewPort.
    void SetSourceItems(const std::vector<SourceItem>& items, int selected) override;
    void SetTargetItems(const std::vector<RecorderItem>& items, int selected) override;
    void SetContents(int control, const std::string& text) override;
    void ShowControl(int control, bool visible) override;
    void SetTempImageBox(bool checked, bool enabled) override;
    void SetTimer(int id, int milliseconds) override;
    void KillTimer(int id) override;

  protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    QWidget* control(int id) const;

    QComboBox* source_ = nullptr;
    QComboBox* target_ = nullptr;
    QPushButton* sourceEject_ = nullptr;
    QPushButton* targetEject_ = nullptr;
    QLabel* sourceContents_ = nullptr;
    QLabel* targetContents_ = nullptr;
    QCheckBox* box_ = nullptr;
    QLabel* boxText_ = nullptr;
    QTimer poll_;
    bool filling_ = false;
    CCDCopyMainView view_;
};

// Form 148: the CD Copy project.
class CDCopyForm : public QWidget, public ProjectForm, public ProjectFormPort {
  public:
    CDCopyForm(CBrislexApp& app, CBrislexDoc& doc, CommandRoute route, QWidget* parent);
    ~CDCopyForm() override;

    // ProjectForm (the main view's).
    bool HasWindow() override { return true; }
    void CreatePanes() override;
    void Step1() override { form_.OnStep1(); }
    void Step2() override { form_.OnStep2(); }
    void Help() override { form_.OnHelp(); }

    // ProjectFormPort: no chooser, status line or panes of its own; the
    // panes are the child form.
    void SetRecorderItems(const std::vector<RecorderItem>&, int) override {}
    void SetStatusLine(const std::string&) override {}
    void ShowDriveControls(bool) override {}
    void SetTimer(int, int) override {}
    void KillTimer(int) override {}
    void CheckStep(uint32_t command) override;
    void ShowPanes(bool visible) override;
    std::optional<int> TopPanePercent() override { return std::nullopt; }
    void ShowHelp(uint32_t context) override;

    CCDCopyView& Controller() { return form_; }
    CDCopyMainForm* Child() const { return child_; }
    StepToolBar* Steps() const { return steps_; }
    QPushButton* HelpButton() const { return help_; }
    // Help by the control under a point (What's This).
    uint32_t HelpContextAt(QWidget* widget) const;

  protected:
    void resizeEvent(QResizeEvent* e) override;

  private:
    CommandRoute route_;
    StepToolBar* steps_ = nullptr;
    QPushButton* help_ = nullptr;
    CDCopyMainForm* child_ = nullptr;
    CCDCopyView form_;
};

}  // namespace brislex::ui
