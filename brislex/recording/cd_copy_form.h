#pragma once
// The CD Copy project's two forms without their widgets.
//
// CCDCopyView is the project form (the common frame's steps and Help, no
// recorder chooser of its own): Step 1 shows its child form, Step 2 runs
// the copy engine (disc_copy.h) with disc polling off. Its child form
// CCDCopyMainView is where the user chooses the source (the image reader
// item, for a disc image file, or a reader) and the target (a recorder or
// the image-file recorder); it shows what is in each drive through the
// project forms' polling step, offers Eject for both and the box that
// sends a copy through a temporary image, and runs Compare CDs on the two
// drives. The widgets implement CDCopyFormPort and CDCopyMainViewPort.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "brislex/recording/project_form.h"

namespace brislex {

// The child form's identifier and controls.
inline constexpr int kCDCopyChildId = 162;
inline constexpr int IDC_COPY_TARGET = 1008;
inline constexpr int IDC_COPY_TARGET_EJECT = 1009;
inline constexpr int IDC_COPY_SOURCE = 1010;
inline constexpr int IDC_COPY_SOURCE_EJECT = 1011;
inline constexpr int IDC_COPY_TARGET_CONTENTS = 1012;
inline constexpr int IDC_COPY_SOURCE_CONTENTS = 1013;
inline constexpr int IDC_COPY_TEMP_IMAGE = 1073;

inline constexpr uint32_t IDS_IMAGE_READER_ITEM = 382;
inline constexpr uint32_t ID_COMPARE_CDS = 32835;

// Regions of the child form the help hit test knows.
enum class CopyFormRegion { SourceList, SourceEject, TargetEject, TargetList, TempImageBox, Other };

// An item of the source list: the image reader (no drive, image 0), or a
// reader shown as "description (firmware) (letter:)" with image 3 when it
// can record and 1 otherwise.
struct SourceItem {
    std::string text;
    int image = 0;
    CDrive* drive = nullptr;
};
std::vector<SourceItem> SourceItems(const std::vector<CDrive*>& readers);
// The item the source list starts on: the current reader's; else the first
// reader that cannot record; else the first reader; else the image reader.
int InitialSourceSelection(const std::vector<SourceItem>& items, const CDrive* currentReader);

// The CD Copy form's child rectangle: the client area from x = 101,
// enlarged by 2 on every side.
FormRect GetCopyPaneRect(const FormRect& client);

// The child form's widgets.
class CDCopyMainViewPort {
  public:
    virtual ~CDCopyMainViewPort() = default;
    virtual void SetSourceItems(const std::vector<SourceItem>& items, int selected) = 0;
    virtual void SetTargetItems(const std::vector<RecorderItem>& items, int selected) = 0;
    // The contents lines (1013, 1012).
    virtual void SetContents(int control, const std::string& text) = 0;
    // The contents lines, the Eject buttons and the box.
    virtual void ShowControl(int control, bool visible) = 0;
    virtual void SetTempImageBox(bool checked, bool enabled) = 0;
    virtual void SetTimer(int id, int milliseconds) = 0;
    virtual void KillTimer(int id) = 0;
};

// Compare CDs on the source drive and the target recorder; its status.
using CompareCDsRunner = std::function<uint32_t(CDrive* reader, CDrive* recorder)>;

class CCDCopyMainView {
  public:
    // Disc polling goes on. `compare` null: the disc tools' Compare CDs
    // with its window.
    CCDCopyMainView(CBrislexApp& app, CDCopyMainViewPort& port, CompareCDsRunner compare = nullptr);
    ~CCDCopyMainView();
    CCDCopyMainView(const CCDCopyMainView&) = delete;
    CCDCopyMainView& operator=(const CCDCopyMainView&) = delete;

    // The lists filled and selected, the box set, the polling timer started.
    void OnInitialUpdate();
    void OnSourceChanged(int index);
    void OnTargetChanged(int index);
    void OnTempImageCheck(bool checked);
    // One polling tick: the reader's disc, then the recorder's.
    void OnTimer(int id);
    void OnEjectSource();
    void OnEjectTarget();
    // Command 32835: enabled while a source drive and a recorder are chosen.
    bool CanCompareCDs() const;
    void CompareCDs();
    uint32_t HelpContextAt(CopyFormRegion region) const;
    void OnDestroy();

    const std::vector<SourceItem>& Sources() const { return sources_; }
    const std::vector<RecorderItem>& Targets() const { return targets_; }

  private:
    // The contents lines, Eject buttons and box for the chosen pair.
    void showDriveControls();

    CBrislexApp& app_;
    CDCopyMainViewPort& port_;
    CompareCDsRunner compare_;
    std::vector<SourceItem> sources_;
    std::vector<RecorderItem> targets_;
    int source_ = -1;
    int target_ = -1;
    bool timer_ = false;
};

// The CD Copy project form. Its ProjectFormPort shows the child form for
// ShowPanes; it has no chooser, status line or panes of its own.
class CCDCopyView : public CProjectForm {
  public:
    CCDCopyView(CBrislexApp& app, CBrislexDoc& doc, ProjectFormPort& port);
    ~CCDCopyView() override;
    // After the child form exists and ran its OnInitialUpdate: Step 1.
    void CreatePanes();
    // Command 32835 goes to the child form.
    void SetChild(CCDCopyMainView* child) { child_ = child; }
    bool CanCompareCDs() const { return child_ && child_->CanCompareCDs(); }
    void OnCompareCDs();
    RecordOutcome Record() override;

  private:
    CCDCopyMainView* child_ = nullptr;
};

}  // namespace brislex
