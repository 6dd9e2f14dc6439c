#pragma once
// The data layout's floppy and image windows without their widgets:
//   - CDlgBootFloppy (dialog 277, "Bootable Floppy Diskette"): which floppy
//     drive holds the boot diskette (1 A:, 2 B:, -1 none);
//   - CDlgCopyFloppy (dialog 32554, modeless): the diskette copied into an
//     image file by Quillan's CFloppy, with FloppyCopyCallback;
//   - CDlgCreateImage (dialog 32563, modeless): the data layout written
//     into an ISO file by the data writer's image process, with
//     ImageProgressCallback;
//   - BootFloppyRunner: the layout checks' BootFloppyPort over the two
//     floppy windows, run through the installed dialog host.
// Floppy drives are the drive list's (ferrow::DriveList::FloppyPath).
#include <cstdint>
#include <string>
#include <vector>

#include "brislex/document/layout_checks.h"
#include "brislex/document/ui_ports.h"

namespace brislex {

class CBrislexApp;
class CBrislexDoc;

inline constexpr uint32_t IDS_INSERT_BOOT_FLOPPY = 298;

class CDlgBootFloppy : public DialogController {
  public:
    static constexpr int IDD = 277;
    static constexpr int kDriveBox = 1223;
    struct Item {
        std::string text;  // the letter with the device path
        int drive = 0;     // 1 A:, 2 B:
    };

    int dialogId() const override { return IDD; }
    void onInitDialog(DialogView& view) override;
    // Message 298 keeps the dialog open when the chosen drive's diskette
    // cannot be read.
    void onOk() override;

    // The drive box's items and selection (-1 none), which the window
    // shows and changes.
    std::vector<Item> m_items;
    int m_selected = -1;
    int m_result = -1;
};

class CDlgCopyFloppy : public DialogController {
  public:
    static constexpr int IDD = 32554;
    static constexpr int kProgress = 1101;
    static constexpr int kPercent = 1102;

    CDlgCopyFloppy() = default;
    ~CDlgCopyFloppy() override;
    CDlgCopyFloppy(const CDlgCopyFloppy&) = delete;
    CDlgCopyFloppy& operator=(const CDlgCopyFloppy&) = delete;

    // Creates the modeless window; false without a dialog host.
    [[nodiscard]] bool Create();
    void DestroyWindow();
    int dialogId() const override { return IDD; }
    void onInitDialog(DialogView& view) override;
    // Question 153; Yes sets the cancel flag.
    void onCancel() override;
    void onOk() override {}

    // CFloppy::CopyFloppyImage with FloppyCopyCallback, this window current.
    uint32_t CopyFloppyImage(int drive, const char* imagePath);
    // Nothing for total 0 or an unchanged percentage; else the bar (its
    // range at done 0), "%d%%" and the waiting events.
    void ShowProgress(int done, int total);

    bool m_cancel = false;
    int m_percentage = 0;

  private:
    bool created_ = false;
    // The last percentage this copy showed.
    int lastPercentage_ = -1;
};

// 0 without a copy window; else the progress, and 201 once cancelled.
uint32_t FloppyCopyCallback(int done, int total);

class CDlgCreateImage : public DialogController {
  public:
    static constexpr int IDD = 32563;
    static constexpr int kProgress = 1101;
    static constexpr int kPercent = 1102;
    static constexpr int kPath = 1062;

    CDlgCreateImage(CBrislexApp& app, CBrislexDoc& doc) : app_(app), doc_(doc) {}
    ~CDlgCreateImage() override;
    CDlgCreateImage(const CDlgCreateImage&) = delete;
    CDlgCreateImage& operator=(const CDlgCreateImage&) = delete;

    [[nodiscard]] bool Create();
    void DestroyWindow();
    int dialogId() const override { return IDD; }
    void onInitDialog(DialogView& view) override;
    void onCancel() override;
    void onOk() override {}

    // The layout into an ISO file at `path`: the data writer's Init (an
    // error reported with context 0), its image process with
    // ImageProgressCallback, always its Deinit. The status.
    uint32_t CreateImageFile(const std::string& path);
    // 0 for total 0; else the percentage on every call, the waiting
    // events, and 201 once cancelled.
    uint32_t ShowProgress(uint32_t done, uint32_t total);

    CBrislexDoc& Layout() { return doc_; }
    std::string m_path = "Please wait...";
    bool m_cancel = false;
    uint32_t m_done = 0;

  private:
    CBrislexApp& app_;
    CBrislexDoc& doc_;
    bool created_ = false;
};

// 51 without an image window; else the done count kept, the layout's size
// to write := total, the progress, and 201 once cancelled.
uint32_t ImageProgressCallback(uint16_t code, void* item, uint32_t done, uint32_t total);

// The Bootable Floppy dialog and the floppy copy through the dialog host.
class BootFloppyRunner : public BootFloppyPort {
  public:
    std::optional<int> ChooseFloppy() override;
    uint32_t CopyFloppyImage(int drive, const std::filesystem::path& image) override;
};

}  // namespace brislex
