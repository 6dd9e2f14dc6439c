#pragma once
// The Write CD dialog's behaviour (dialog 163): the speeds the recorder and
// the disc allow, the copies, the test mode, the write method with its
// session-closing choice and the Write CD Text box. The window maps the
// control numbers to widgets and forwards its clicks here.
#include <cstdint>
#include <functional>
#include <string>

#include "brislex/document/ui_ports.h"
#include "brislex/recording/record_routines.h"

namespace brislex {

class CBrislexApp;
class CBrislexDoc;

inline constexpr int IDD_WRITE_CD = 163;
// Controls of dialog 163.
inline constexpr int IDC_WCD_TEST = 1023;
inline constexpr int IDC_WCD_TEST_WRITE = 1024;
inline constexpr int IDC_WCD_WRITE = 1025;
inline constexpr int IDC_WCD_SPEED = 1028;
inline constexpr int IDC_WCD_COPIES = 1029;
inline constexpr int IDC_WCD_COPIES_SPIN = 1031;
inline constexpr int IDC_WCD_CDTEXT = 1245;
inline constexpr int IDC_WCD_ADVANCED = 1160;
inline constexpr int IDC_WCD_SMART = 1161;
inline constexpr int IDC_WCD_TAO = 1017;
inline constexpr int IDC_WCD_CLOSE_SESSION = 1163;
inline constexpr int IDC_WCD_LEAVE_OPEN = 1164;
inline constexpr int IDC_WCD_CLOSE_DISC = 1165;
inline constexpr int IDC_WCD_SAO = 1115;
inline constexpr int IDC_WCD_DAO = 1018;
// The marker icons beside 1163, 1164, 1165, 1115 and 1018 (icon 272).
inline constexpr int IDC_WCD_MARK_CLOSE_SESSION = 1196;
inline constexpr int IDC_WCD_MARK_LEAVE_OPEN = 1197;
inline constexpr int IDC_WCD_MARK_CLOSE_DISC = 1198;
inline constexpr int IDC_WCD_MARK_SAO = 1199;
inline constexpr int IDC_WCD_MARK_DAO = 1200;
inline constexpr int IDI_WCD_MARK = 272;

inline constexpr uint32_t IDS_CDR_ONLY_RECORDER = 178;
inline constexpr uint32_t IDS_ADVANCED_SHOW = 347;
inline constexpr uint32_t IDS_ADVANCED_HIDE = 348;
inline constexpr uint32_t IDS_UNDERRUN_AT_20X = 437;
inline constexpr uint32_t IDS_SPEED_NOT_SUPPORTED = 845;

// The dialog's window beyond the controls DialogView addresses: the speed
// combo, the copies up-down and the window's height.
class WriteCdControls {
  public:
    virtual ~WriteCdControls() = default;
    virtual void clearSpeeds() = 0;
    virtual void addSpeed(const std::string& text, uint32_t speed) = 0;
    virtual int speedCount() const = 0;
    virtual uint32_t speedAt(int index) const = 0;
    // -1: none.
    virtual void selectSpeed(int index) = 0;
    virtual int selectedSpeed() const = 0;
    virtual void setCopiesRange(int lower, int upper) = 0;
    virtual void setCopies(int copies) = 0;
    virtual int copies() const = 0;
    // The window's height and a control's bottom in client coordinates.
    virtual int windowHeight() const = 0;
    virtual void setWindowHeight(int height) = 0;
    virtual int controlBottom(int control) const = 0;
};

// One offered speed: the speed factor and its text's string number.
struct WriteSpeedEntry {
    int bit;
    uint32_t speed;
    uint32_t text;
    uint32_t dvdText;  // 0: the same text on a DVD
};
inline constexpr WriteSpeedEntry kWriteSpeeds[] = {
    {26, 52, 720, 0}, {25, 50, 719, 0}, {24, 48, 715, 0}, {20, 40, 714, 0}, {18, 36, 713, 0},
    {16, 32, 712, 0}, {14, 28, 711, 0}, {12, 24, 710, 0}, {10, 20, 709, 0}, {8, 16, 708, 0},
    {6, 12, 706, 0},  {5, 10, 705, 0},  {4, 8, 704, 0},   {3, 6, 703, 0},   {2, 4, 702, 0},
    {1, 2, 701, 717}, {0, 1, 700, 716},
};

class CDlgWriteCD {
  public:
    CDlgWriteCD(CBrislexApp& app, CBrislexDoc* layout);

    // Inputs (and outputs).
    int m_speed = 255;
    int m_copies = 1;
    int m_testMode = 3;
    int m_copyFromRecorderDrive = 0;
    // Outputs.
    int m_writeCdText = 0;
    uint8_t m_writeMethod = 0;
    int m_closeDisc = 0;
    int m_leaveSessionOpen = 0;
    int m_smartDecision = 1;
    // The source disc's session count of a CD copy.
    uint32_t m_sourceSessions = 1;

    // The window exists; may end it with IDCANCEL (a CD-RW in a CD-R
    // recorder).
    void OnInitDialog(DialogView& view, WriteCdControls& controls);
    void OnCommand(int control);
    // Start: ends with IDOK unless a question keeps the dialog open.
    void OnOK();
    void OnCancel();
    bool AdvancedShown() const { return m_advancedShown != 0; }
    // The context help of a control, 0 for none.
    static uint32_t HelpContextOf(int control);

  private:
    void updateMethodControls();
    void updateMarkers();
    void updateCdTextBox();
    void cutWindow();
    bool sameDrive() const;

    CBrislexApp& app_;
    CBrislexDoc* layout_;
    DialogView* view_ = nullptr;
    WriteCdControls* controls_ = nullptr;
    int fullHeight_ = 0;
    int m_advancedShown = 0;
};

// The Write CD prompt of the Record routines over a window: `run` shows
// the dialog modally over the controller and returns its result.
class WriteCdPrompt : public WriteCdDialogPort {
  public:
    using Runner = std::function<int(CDlgWriteCD&)>;
    WriteCdPrompt(CBrislexApp& app, Runner run) : app_(app), run_(std::move(run)) {}
    WriteCdChoice RunWriteCd(const WriteCdRequest& request) override;

  private:
    CBrislexApp& app_;
    Runner run_;
};

}  // namespace brislex
