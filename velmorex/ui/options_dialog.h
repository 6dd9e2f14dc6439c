#pragma once
// The Options dialog and its pages:
//   CFilesOptionsPage         "Files": start folder, explore after mount, flat buttons;
//   CHotKeyOptionsPage        "Hot Keys": the dismount hot key's modifiers, key and switch;
//   CAutoDismountOptionsPage  "AutoDismount": the dismount after minutes without use;
//   COptionsDlg               the sheet: the page tab control with the four pages
//                             (the "Wipe" page is CWipeOptionsPage), moving values
//                             between them and the settings on OK.
#include <QDialog>
#include <QWidget>
#include <cstdint>

#include "platform/ports/ports.h"
#include "velmorex/ui/controller/main_dialog.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QToolButton;

namespace velmorex::controls {
class CPageTabCtrl;
}

namespace velmorex::ui {

class CWipeOptionsPage;

class CFilesOptionsPage : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kTemplate = 106;
    static constexpr int kSavePath = 1064;
    static constexpr int kExploreDrive = 1065;
    static constexpr int kFlatButtons = 1066;

    explicit CFilesOptionsPage(QWidget* parent = nullptr);
    void OnInitDialog(const OptionsValues& values);
    void UpdateData(bool save);

    bool savePath = false;
    bool exploreDrive = false;
    bool flatButtons = false;

  private:
    QCheckBox *savePath_, *exploreDrive_, *flatButtons_;
};

class CHotKeyOptionsPage : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kTemplate = 220;
    static constexpr int kShift = 1148;
    static constexpr int kControl = 1149;
    static constexpr int kAlt = 1150;
    static constexpr int kWin = 1151;
    static constexpr int kKey = 1152;
    static constexpr int kEnable = 1110;
    // The modifier bits and the first key's code.
    static constexpr uint32_t kModAlt = 1, kModControl = 2, kModShift = 4, kModWin = 8;
    static constexpr int kFirstKey = 112;  // F1

    explicit CHotKeyOptionsPage(QWidget* parent = nullptr);
    void OnInitDialog(const ManagerSettings& settings);
    void UpdateData(bool save);
    // The values as the settings hold them.
    uint32_t Modifiers() const;
    uint32_t Key() const { return static_cast<uint32_t>(kFirstKey + keyIndex); }

    bool shift = false, control = false, alt = false, win = false;
    int keyIndex = -1;  // -1: no entry selected
    bool enabled = false;

  private:
    void enableKeyControls();

    QCheckBox *shift_, *control_, *alt_, *win_, *enable_;
    QComboBox* key_;
};

class CAutoDismountOptionsPage : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kTemplate = 223;
    static constexpr int kEnable = 1162;
    static constexpr int kMinutes = 1164;
    static constexpr int kSpin = 1165;
    static constexpr int kSpinLow = 0, kSpinHigh = 100;

    CAutoDismountOptionsPage(platform::ports::MessageBoxPort& boxes, QWidget* parent = nullptr);
    void OnInitDialog(const ManagerSettings& settings);
    // Reading stops at a minutes text that is no whole number: its message
    // shows and the minutes keep their value. False then.
    bool UpdateData(bool save);

    bool autoDismount = false;
    int minutes = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The spin control's step: the edit's number (or the last one set) moved
    // by `delta` within 0 to 100.
    void step(int delta);

    platform::ports::MessageBoxPort& boxes_;
    QCheckBox* enable_;
    QLineEdit* minutes_;
    QToolButton *up_, *down_;
    int spinPosition_ = 0;
};

class COptionsDlg : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kTemplate = 156;
    static constexpr int kTabs = 1063;
    static constexpr int kTabImages = 157;
    static constexpr int kTabImageWidth = 11;

    // Builds the sheet and its pages from `values` (OnInitDialog); modal, no
    // parent unless given.
    COptionsDlg(platform::ports::MessageBoxPort& boxes, OptionsValues& values, QWidget* parent = nullptr);

    controls::CPageTabCtrl& tabs() { return *tabs_; }
    CFilesOptionsPage& files() { return *files_; }
    CWipeOptionsPage& wipe() { return *wipe_; }
    CHotKeyOptionsPage& hotKeys() { return *hotKeys_; }
    CAutoDismountOptionsPage& autoDismount() { return *autoDismount_; }

    // OK: the pages read in order and their members copied into the
    // settings; a text that is not valid shows its message and keeps that
    // value, and the dialog closes all the same.
    void accept() override;

  private:
    void OnInitDialog();

    platform::ports::MessageBoxPort& boxes_;
    OptionsValues& values_;
    controls::CPageTabCtrl* tabs_ = nullptr;
    CFilesOptionsPage* files_ = nullptr;
    CWipeOptionsPage* wipe_ = nullptr;
    CHotKeyOptionsPage* hotKeys_ = nullptr;
    CAutoDismountOptionsPage* autoDismount_ = nullptr;
};

}  // namespace velmorex::ui
