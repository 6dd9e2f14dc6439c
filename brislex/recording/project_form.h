#pragma once
// The project forms' common frame without its widgets (CCDROMView and its
// namesakes): the forms table, the pane rectangle and the top pane's
// height, the recorder chooser's items, the choice of a recorder, Eject,
// the disc polling step of the once-a-second timer, the steps with their
// menu swaps, Help by step and by region, and what the form stores when
// it goes. The Data CD form's controller adds its panes' order and its
// Record routine. The widgets implement ProjectFormPort.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brislex/document/layout_document.h"
#include "brislex/document/main_view.h"
#include "brislex/recording/record_routines.h"

namespace brislex {

class CBrislexApp;

// One row of the forms table.
struct FormKind {
    const char* className;
    int dialog;
    const char* caption;
    int projectType;
    int steps;
    // Help contexts: by step, the toolbar buttons, Eject, the chooser, the
    // Help button, the top and the bottom pane.
    std::vector<uint32_t> stepHelp;
    std::vector<uint32_t> buttonHelp;
    uint32_t ejectHelp, chooserHelp, helpButtonHelp, topPaneHelp, bottomPaneHelp;
};
// The row of a project type (2-8), or null.
const FormKind* FormKindOf(int projectType);

struct FormRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Height() const { return bottom - top; }
    bool operator==(const FormRect&) const = default;
};
// The client rectangle with top 70 (Live Audio: 210) and left 101,
// enlarged by 2 on every side.
inline constexpr int kPaneLeft = 101;
inline constexpr int kPaneMargin = 2;
FormRect GetPaneRect(const FormRect& client, bool liveAudio = false);
// The top pane's height for the pane height `h` and TopWindowSize `p`.
int TopPaneHeight(int h, uint32_t p);
// The step toolbar's rectangle, and the Help button's below it.
inline constexpr FormRect kStepToolBarRect{0, 90, 95, 270};
inline constexpr int kHelpButtonTop = 274;
inline constexpr int kHelpButtonHeight = 40;

// Controls of the form.
inline constexpr int IDC_RECORDER = 1008;
inline constexpr int IDC_EJECT = 1009;
inline constexpr int IDC_DISC_STATUS = 1012;
inline constexpr int IDC_FORM_HELP = 1190;
inline constexpr int kPollTimer = 100;
inline constexpr int kPollMilliseconds = 1000;
inline constexpr uint32_t kHelpContextDefault = 1;

// The chooser's item of a recorder: the image recorder's description with
// image 2, a real recorder's "description (firmware) (letter:)" with image 3.
struct RecorderItem {
    std::string text;
    int image = 0;
    CDriveEx* drive = nullptr;
};
std::vector<RecorderItem> RecorderItems(const std::vector<CDriveEx*>& recorders);
// A drive's "description (firmware) (letter:)" (without the letter when it
// has none).
std::string DriveItemText(CDrive& drive);

// The form's widgets.
class ProjectFormPort {
  public:
    virtual ~ProjectFormPort() = default;
    virtual void SetRecorderItems(const std::vector<RecorderItem>& items, int selected) = 0;
    virtual void SetStatusLine(const std::string& text) = 0;
    // The status line and the Eject button.
    virtual void ShowDriveControls(bool visible) = 0;
    virtual void SetTimer(int id, int milliseconds) = 0;
    virtual void KillTimer(int id) = 0;
    // The step toolbar's checked button (its command).
    virtual void CheckStep(uint32_t command) = 0;
    // The splitter shown and enabled.
    virtual void ShowPanes(bool visible) = 0;
    // The top pane's share of the splitter height, in percent.
    virtual std::optional<int> TopPanePercent() = 0;
    // The help engine with a context.
    virtual void ShowHelp(uint32_t context) = 0;
};

// The polling step of one timer tick on `drive`: the disc's identifier
// against the remembered one, the disc information read again only for a
// new disc (on a recorder also for disc 0 with no free blocks known), the
// status line set through `setStatus`.
void PollDisc(CBrislexApp& app, CDrive* drive, int32_t& lastDiscId, DISC_SESSION_TRACK_INFO& info,
              const std::function<void(const std::string&)>& setStatus, bool recorder = true);

// Regions of the form the help hit test knows.
enum class FormRegion { StepButton, Eject, Chooser, HelpButton, TopPane, BottomPane, Other };

class CProjectForm : public LayoutView {
  public:
    CProjectForm(CBrislexApp& app, CBrislexDoc& doc, ProjectFormPort& port, int projectType);
    ~CProjectForm() override;
    CProjectForm(const CProjectForm&) = delete;
    CProjectForm& operator=(const CProjectForm&) = delete;

    const FormKind& Kind() const { return *kind_; }
    // The chooser filled, the current recorder selected, polling started.
    void OnInitialUpdate();
    void OnSelchangeRecorder(int index);
    void OnEject();
    void OnTimer(int id);
    // Step 1: its button, the panes shown and the Edit menu restored.
    virtual void OnStep1();
    // Runs the Record routine with polling off.
    virtual void OnStep2();
    virtual void OnHelp();
    uint32_t HelpContextAt(FormRegion region, int index = 0) const;
    void OnDestroy();
    int CurrentStep() const { return step_; }
    const std::vector<RecorderItem>& Items() const { return items_; }

    // The Data CD form's Record routine.
    virtual RecordOutcome Record() = 0;
    void SetRecordPorts(const RecordPorts& ports) { recordPorts_ = ports; }

    // LayoutView.
    void RunRecord() override { (void)Record(); }

  protected:
    // The step's button checked, the step remembered, the panes shown; no
    // menu changes.
    void ShowStepPanes(int step);

    CBrislexApp& app_;
    CBrislexDoc& doc_;
    ProjectFormPort& port_;
    RecordPorts recordPorts_;

  private:
    const FormKind* kind_;
    std::vector<RecorderItem> items_;
    int selected_ = -1;
    int step_ = 0;
    bool timer_ = false;
};

// The Data CD form: its panes are the Explorer's placeholder over the data
// track pane, and Step 2 records the data layout.
class CCDROMView : public CProjectForm {
  public:
    CCDROMView(CBrislexApp& app, CBrislexDoc& doc, ProjectFormPort& port);
    ~CCDROMView() override;
    // The part and the step as CreatePanes leaves them (the panes
    // themselves are the widgets').
    void CreatePanes();
    RecordOutcome Record() override;
};

}  // namespace brislex
