/*
 * Serves one CDlgWriteCD as both of its views: DialogView for controls by number, WriteCdControls
 * for the speed list, the copies and the window's height. Run passes the window to the dialog,
 * which then drives it through these overrides, while clicks and keys go the other way. The dialog
 * and the help port are not owned and must outlive the window.
 */
#pragma once
// The Write CD dialog's window (163): the controls by number over the
// dialog's behaviour; the Write Method group lies below "Advanced >>" and
// is cut off while the window is short.
#include <QDialog>
#include <map>

#include "brislex/document/main_frame.h"
#include "brislex/recording/write_cd_dialog.h"

class QComboBox;
class QSpinBox;
class QWidget;

namespace brislex::ui {

class WriteCdWindow : public QDialog, public DialogView, public WriteCdControls {
  public:
    WriteCdWindow(CDlgWriteCD& dialog, QWidget* parent, HelpPort* help = nullptr);

    // Runs the dialog: its behaviour's start, then the window modally.
    int Run();
    QWidget* control(int id) const;

    // DialogView.
    void setText(int control, const std::string& text) override;
    std::string text(int control) const override;
    void setCheck(int control, int state) override;
    int check(int control) const override;
    void setEnabled(int control, bool enabled) override;
    bool isEnabled(int control) const override;
    void setVisible(int control, bool visible) override;
    bool isVisible(int control) const override;
    // Progress, animation and timers have no counterpart in this window, so these calls do
    // nothing.
    void setProgressRange(int, int, int) override {}
    void setProgressPos(int, int) override {}
    void setCaption(const std::string& caption) override;
    std::string caption() const override;
    void setIcon(int control, int resource) override;
    // Icons and bitmaps end up as the pixmap of the same label.
    void setBitmap(int control, int resource) override { setIcon(control, resource); }
    void setAnimation(int, int) override {}
    void setTimer(int, int) override {}
    void killTimer(int) override {}
    void endDialog(int result) override;
    // WriteCdControls.
    void clearSpeeds() override;
    void addSpeed(const std::string& text, uint32_t speed) override;
    int speedCount() const override;
    uint32_t speedAt(int index) const override;
    void selectSpeed(int index) override;
    int selectedSpeed() const override;
    void setCopiesRange(int lower, int upper) override;
    void setCopies(int copies) override;
    int copies() const override;
    int windowHeight() const override;
    void setWindowHeight(int height) override;
    int controlBottom(int control) const override;

  protected:
    void reject() override;
    void accept() override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QWidget* add(int id, QWidget* w);

    CDlgWriteCD& dialog_;
    HelpPort* help_;
    QWidget* content_ = nullptr;
    QComboBox* speed_ = nullptr;
    QSpinBox* copies_ = nullptr;
    // Lookup pointers only; Qt's parent widgets own the controls. One widget may stand under two
    // numbers.
    std::map<int, QWidget*> controls_;
    // The visibility last asked for by number, true meaning hidden.
    std::map<int, bool> hidden_;
    bool ended_ = false;
    // Run reads this value only after ended_ has become true.
    int endResult_ = IDCANCEL;
};

}  // namespace brislex::ui
