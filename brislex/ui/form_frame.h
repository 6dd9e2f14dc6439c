#pragma once
// The common frame of a project form's window over its CProjectForm
// controller: the caption, the step toolbar with the Help button below it,
// the recorder chooser with Eject and the red status line, and the disc
// polling timer. A form derives from it, builds its controller and its
// panes, then calls BuildFrame; the panes go into the pane rectangle.
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "brislex/document/main_view.h"
#include "brislex/recording/project_form.h"

class QComboBox;
class QLabel;
class QPushButton;
class QSplitter;
class QToolButton;

namespace brislex::ui {

using CommandRoute = std::function<void(uint32_t)>;

// The step toolbar: three 86 x 40 buttons sending 32780-32782, the first
// two exclusive check buttons, tool tips by the form's class.
class StepToolBar : public QWidget {
  public:
    StepToolBar(const std::string& formClass, int steps, CommandRoute route, QWidget* parent);
    void Check(uint32_t command);
    // The button of a step (0-based), or null.
    QToolButton* Button(int index) const {
        return index >= 0 && size_t(index) < buttons_.size() ? buttons_[size_t(index)] : nullptr;
    }
    // The tool tip of a step command for a form class.
    static std::string ToolTipFor(const std::string& formClass, uint32_t command);

  private:
    std::vector<QToolButton*> buttons_;
};

class FormFrameWidget : public QWidget, public ProjectForm, public ProjectFormPort {
  public:
    FormFrameWidget(CommandRoute route, QWidget* parent);

    // ProjectFormPort: the frame's part.
    void SetRecorderItems(const std::vector<RecorderItem>& items, int selected) override;
    void SetStatusLine(const std::string& text) override;
    void ShowDriveControls(bool visible) override;
    void SetTimer(int id, int milliseconds) override;
    void KillTimer(int id) override;
    void CheckStep(uint32_t command) override;
    void ShowHelp(uint32_t context) override;

    QComboBox* Chooser() const { return chooser_; }
    QPushButton* EjectButton() const { return eject_; }
    QLabel* StatusLine() const { return status_; }
    StepToolBar* Steps() const { return steps_; }
    QLabel* Caption() const { return title_; }

  protected:
    // The frame's widgets, wired to `controller`.
    void BuildFrame(CProjectForm& controller);
    // The help context of a frame region under `widget` (its step buttons,
    // Eject, the chooser, the Help button), or 0.
    uint32_t FrameHelpAt(const QWidget* widget) const;
    // Places `splitter` on the pane rectangle; with `resetShares` the top
    // pane gets its stored share of the height.
    void PlacePanes(QSplitter* splitter, bool resetShares, uint32_t topWindowSize);
    // The top pane's share of `splitter`, in percent.
    static std::optional<int> TopShareOf(QSplitter* splitter);

    CommandRoute route_;

  private:
    CProjectForm* controller_ = nullptr;
    QLabel* title_ = nullptr;
    StepToolBar* steps_ = nullptr;
    QPushButton* help_ = nullptr;
    QComboBox* chooser_ = nullptr;
    QPushButton* eject_ = nullptr;
    QLabel* status_ = nullptr;
    QTimer poll_;
    bool filling_ = false;
};

}  // namespace brislex::ui
