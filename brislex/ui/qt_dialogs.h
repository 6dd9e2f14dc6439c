#pragma once
// The dialog host of Brislex's windows: each dialog number the cores run is
// a small table of controls (texts, buttons, check boxes, edits, progress
// bars, pictures) built into one QDialog that maps control numbers to
// widgets and forwards clicks, edits, timers and Cancel to the controller.
// Modal runs are window-modal under the main window; modeless dialogs live
// until their owner destroys them.
#include <QDialog>
#include <QIcon>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>

#include "brislex/document/ui_ports.h"

class QLabel;
class QTimer;
class QWidget;

namespace brislex::ui {

// One control of a dialog's table.
struct ControlTemplate {
    // Fixed: a text no core sets; Hidden: a text that never shows; a
    // Picture's text is the number of its first picture. A Canvas is a
    // picture a core draws into, its text its size ("160x60"); a SideButton
    // stands at the right of the control before it.
    enum class Kind { Text, Button, DefaultButton, Check, Edit, Progress, Picture, Animation, Fixed, Hidden,
                      Radio, Canvas, SideButton };
    int id;
    Kind kind;
    const char* text;
    int maxLength = 0;
};
struct DialogTemplate {
    int id;
    const char* caption;
    std::vector<ControlTemplate> controls;
};
// The table of a dialog number, or null when the windows do not have it.
const DialogTemplate* DialogTemplateOf(int dialogId);

class ControlDialog;
// A window of its own for a dialog number whose controls a table cannot
// lay out (lists, boxes of drives): made for a controller of that number,
// or null when the controller is not of the kind the window shows.
using WindowMaker = std::function<ControlDialog*(DialogController& controller, QWidget* parent, bool modal)>;
// Registers the window of a dialog number (replacing an earlier one); the
// host then makes this window in place of a table's.
void RegisterWindow(int dialogId, WindowMaker maker);
bool HasWindow(int dialogId);

class ControlDialog : public QDialog, public DialogView {
  public:
    ControlDialog(const DialogTemplate& form, DialogController& controller, QWidget* parent, bool modal);
    ~ControlDialog() override;

    // DialogView.
    void setText(int control, const std::string& text) override;
    std::string text(int control) const override;
    void setCheck(int control, int state) override;
    int check(int control) const override;
    void setEnabled(int control, bool enabled) override;
    bool isEnabled(int control) const override;
    void setVisible(int control, bool visible) override;
    bool isVisible(int control) const override;
    void setProgressRange(int control, int lower, int upper) override;
    void setProgressPos(int control, int position) override;
    void setCaption(const std::string& caption) override;
    std::string caption() const override;
    void setIcon(int control, int resource) override;
    void setBitmap(int control, int resource) override;
    void setAnimation(int control, int resource) override;
    void setTimer(int timer, int milliseconds) override;
    void killTimer(int timer) override;
    void endDialog(int result) override;
    DrawSurface* surface(int control) override;

    QWidget* control(int id) const;
    DialogController& controller() const { return controller_; }
    // After the controller's onInitDialog (the host calls it).
    void initialised() { controllerChanged(); }

  protected:
    // A window that lays out its own controls (added with addControl).
    ControlDialog(int dialogId, const char* caption, DialogController& controller, QWidget* parent, bool modal);
    // Maps `id` to `w` and, unless told not to, forwards its clicks
    // (buttons, check boxes, radios) and edits to the controller; returns
    // `w`.
    QWidget* addControl(int id, QWidget* w, bool forwardEvents = true);
    // Runs `event` on the controller, then lets the window show what the
    // controller keeps outside the controls (rows of a list).
    void forward(const std::function<void()>& event);
    virtual void controllerChanged() {}
    // F1: the dialog's help context (0: none).
    void setHelpContext(uint32_t context) { helpContext_ = context; }
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;
    void accept() override;

  private:
    DialogController& controller_;
    bool modal_;
    bool settingText_ = false;
    uint32_t helpContext_ = 0;
    std::map<int, QWidget*> controls_;
    std::map<int, QTimer*> timers_;
    // Set while the window is visible and hidden by the core: a hidden
    // control stays hidden when the dialog shows.
    std::map<int, bool> hidden_;
};

class QtDialogHost : public DialogHost {
  public:
    // `owner` gives the main window (null while there is none).
    explicit QtDialogHost(std::function<QWidget*()> owner);
    ~QtDialogHost() override;
    // True when the windows have this dialog.
    static bool Available(int dialogId) { return DialogTemplateOf(dialogId) != nullptr || HasWindow(dialogId); }
    int runModal(DialogController& controller) override;
    bool createModeless(DialogController& controller) override;
    void destroy(DialogController& controller) override;
    // The modeless dialog of a controller, or null (for tests).
    ControlDialog* modeless(const DialogController& controller) const;
    // The modal dialog running now, or null.
    ControlDialog* runningModal() const { return modal_; }
    // Called once each modal dialog shows (tests answer it).
    std::function<void(ControlDialog&)> onModalShown;

  private:
    ControlDialog* make(DialogController& controller, bool modal);

    std::function<QWidget*()> owner_;
    std::map<const DialogController*, QPointer<ControlDialog>> modeless_;
    ControlDialog* modal_ = nullptr;
};

// A picture of our own by resource number (an empty pixmap when none).
QPixmap PictureOf(int resource);

// The pictures of the drive lists by image number: 0 the image reader,
// 1 a reader, 2 the image-file recorder, 3 a recorder.
QIcon DriveListIcon(int image);

}  // namespace brislex::ui
