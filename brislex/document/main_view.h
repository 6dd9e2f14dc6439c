#pragma once
// The main view's controller CBrislexView: which project form is on screen
// (or the project chooser), the current step, the project commands, Close,
// the step commands and their enabling, Help, the two program launches,
// and the small tables the window paints and hovers with. The window (Qt)
// hosts the forms through a form factory and paints; everything it decides
// lives here.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "brislex/document/layout_document.h"
#include "platform/ports/ports.h"

namespace brislex {

struct BrislexSettings;

// Commands of the main view.
inline constexpr uint32_t ID_PROJECT_CD_COPY = 32771;
inline constexpr uint32_t ID_PROJECT_DATA = 32772;
inline constexpr uint32_t ID_PROJECT_AUDIO = 32773;
inline constexpr uint32_t ID_PROJECT_VIDEO = 32774;
inline constexpr uint32_t ID_PROJECT_MIXED = 32775;
inline constexpr uint32_t ID_PROJECT_CD_EXTRA = 32776;
inline constexpr uint32_t ID_PROJECT_LIVE_AUDIO = 32807;
inline constexpr uint32_t ID_PROJECT_CUSTOM = 32808;
inline constexpr uint32_t ID_SESSION_EXPLORER = 32828;
inline constexpr uint32_t ID_STEP1 = 32780;
inline constexpr uint32_t ID_STEP2 = 32781;
inline constexpr uint32_t ID_STEP3 = 32782;
inline constexpr uint32_t ID_HELP = 57670;
inline constexpr uint32_t ID_BACKUP_PROGRAM = 32816;
inline constexpr uint32_t ID_PACKET_WRITER = 32812;

inline constexpr uint32_t IDS_NO_READER = 805;
inline constexpr uint32_t IDS_BACKUP_NOT_STARTED = 323;
inline constexpr uint32_t IDS_PACKET_WRITER_NOT_STARTED = 307;

// The Session Explorer form's child identifier (the others use their
// project type).
inline constexpr int kSessionExplorerChildId = 251;

// The framework's creation context handed to every form (all null).
struct CCreateContext {
    void* m_pNewViewClass = nullptr;
    void* m_pCurrentDoc = nullptr;
    void* m_pNewDocTemplate = nullptr;
    void* m_pLastView = nullptr;
    void* m_pCurrentFrame = nullptr;
};

// A project form on screen, as the main view drives it.
class ProjectForm {
  public:
    virtual ~ProjectForm() = default;
    // The form's window exists.
    virtual bool HasWindow() = 0;
    virtual void CreatePanes() = 0;
    virtual void OnInitialUpdate() {}
    virtual void Show() {}
    virtual void Step1() = 0;
    virtual void Step2() = 0;
    virtual void Step3() {}
    // The form's Help command (its control 1190).
    virtual void Help() = 0;
    // The Audio and Video forms' add-file operations.
    virtual void AddAudioFile(const std::string& /*path*/) {}
    virtual void AddVideoFile(const std::string& /*path*/) {}
    // The part a Mixed-Mode or CD Extra form shows: 0 data, 1 audio.
    virtual int CurrentPart() { return 0; }
};

// Makes and destroys the forms' windows.
class FormFactory {
  public:
    virtual ~FormFactory() = default;
    // A visible child form of `projectType` filling the view, or null when
    // it could not be allocated or created.
    virtual ProjectForm* CreateForm(int projectType, int childId,
                                    const CCreateContext& context) = 0;
    // Destroys the form's window (the form goes with it).
    virtual void DestroyForm(ProjectForm* form) = 0;
};

// The view's window.
class MainViewWindow {
  public:
    virtual ~MainViewWindow() = default;
    virtual void ShowChooser(bool show) = 0;
    virtual void SetFocusToView() = 0;
    // Loads the background picture anew and repaints.
    virtual void ReloadBackground(const std::string& picture) = 0;
    // Offers F1 to the window holding the mouse capture and its owners;
    // true when one took it.
    virtual bool OfferHelpToCapture() = 0;
    // The application's help contents.
    virtual void OpenHelpContents() = 0;
};

// What the view asks of the application object.
class MainViewApplication {
  public:
    virtual ~MainViewApplication() = default;
    virtual void NewLayout(bool keepType) = 0;
    virtual bool HasReaders() const = 0;
    virtual const BrislexSettings& Settings() const = 0;
    // The backup program (empty when unknown) and the program folder.
    virtual std::string BackupProgram() const = 0;
    virtual std::string ProgramDirectory() const = 0;
    virtual const CCreateContext& CreateContext() const = 0;
};

// The process-wide Super Video CD flag.
bool IsSuperVideo();
void SetSuperVideo(bool on);

// The local hour (0-23) of the clock's time.
int LocalHourAt(const platform::ports::Clock& clock);
// The background picture of an hour (0-23): 5-7 morning, 8-16 day, 17-19
// evening, otherwise night.
const std::string& BackgroundPictureFor(const BrislexSettings& settings, int hour);

struct ViewRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool operator==(const ViewRect&) const = default;
};
// The logo's clickable rectangle: x = |client width - logo width|, from
// (x, 10) to (x + 87, logo height).
ViewRect LogoRect(int clientWidth, int logoWidth, int logoHeight);
// The clip a hover toolbar of this control identifier asks the chooser to
// show (WM_USER+1), or nullopt for an identifier without one.
std::optional<int> HoverClipFor(int controlId);
inline constexpr int kChooserRestingClip = 132;

struct StepState {
    bool enabled = false;
    bool pressed = false;
    bool operator==(const StepState&) const = default;
};

class CBrislexView : public MainViewPort {
  public:
    CBrislexView(MainViewApplication& app, FormFactory& forms, MainViewWindow& window);
    ~CBrislexView() override;
    CBrislexView(const CBrislexView&) = delete;
    CBrislexView& operator=(const CBrislexView&) = delete;

    // The document the view shows (set by the application at start-up).
    void SetDocument(CBrislexDoc* doc) { doc_ = doc; }
    CBrislexDoc* GetDocument() const { return doc_; }

    // A command of the view; false when the view does not handle it.
    bool OnCommand(uint32_t command);
    StepState GetStepState(uint32_t command) const;

    // The command line's project (32773 and 32774 add `files`).
    void StartProject(uint32_t command, const std::vector<std::string>& files, bool superVideo);
    // Loads the picture of `hour` (the local hour when none) and repaints.
    void ReloadBackground(std::optional<int> hour = std::nullopt);
    // Whether a click at (x, y) is on the live logo.
    bool IsLogoHit(int x, int y, int clientWidth, int logoWidth, int logoHeight) const;

    // MainViewPort.
    int GetProjectType() override { return m_projectType; }
    bool OpenLayoutForm(uint8_t layoutType) override;
    void OnFileClose() override;
    int GetCurrentPart() override;

    int CurrentStep() const { return m_currentStep; }
    ProjectForm* CurrentForm() const;
    ProjectForm* FormSlot(int projectType) const;
    void CloseAllForms(bool focusView);

  private:
    // Starts the project of a command's row; `newLayout` as the menu asks.
    void startProject(uint32_t command, bool newLayout);
    void step(uint32_t command);
    void help();
    void launch(const std::string& program, uint32_t failureString);

    MainViewApplication& app_;
    FormFactory& forms_;
    MainViewWindow& window_;
    CBrislexDoc* doc_ = nullptr;
    std::array<ProjectForm*, 9> m_forms{};  // project types 1-9
    int m_projectType = 0;
    int m_currentStep = 1;
};

}  // namespace brislex
