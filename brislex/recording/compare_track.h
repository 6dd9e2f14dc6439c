#pragma once
// Compare Track: a track of the disc in a drive against a file, block by
// block, with the modeless "Compare track in progress" window (dialog
// 32544) showing the progress and taking Cancel.
#include <cstdint>
#include <string>

#include "brislex/document/ui_ports.h"
#include "platform/ports/ports.h"

class CDrive;

namespace brislex {

class CBrislexApp;

// Controls of the compare windows.
inline constexpr int kCompareProgress = 1101;
inline constexpr int kComparePercent = 1102;
inline constexpr int kCompareDone = 1060;
inline constexpr int kCompareCount = 1061;
inline constexpr int kComparePath = 1182;

// Results besides the drive's statuses.
inline constexpr uint32_t kCompareDifferent = 303;
inline constexpr uint32_t kCompareCancelled = 201;
inline constexpr uint32_t kCompareFileError = 12;

// The most blocks one read takes.
inline constexpr uint32_t kCompareBlocksPerRead = 27;

// The window's logic: progress, percentage and the cancel flag. The two
// cache buffers of the application are where the blocks are read to.
class CDlgCompareTrack : public DialogController {
  public:
    explicit CDlgCompareTrack(CBrislexApp& app, platform::ports::Sleeper* sleeper = nullptr)
        : app_(app), sleeper_(sleeper) {}
    int dialogId() const override { return 32544; }
    void onInitDialog(DialogView& view) override;
    void onCancel() override { m_cancelled = true; }

    // Shows done of total and lets the window's events run; true after
    // Cancel.
    [[nodiscard]] bool UpdateProgress(uint32_t done, uint32_t total);
    void SetText(int control, const std::string& text);

    CBrislexApp& App() { return app_; }
    platform::ports::Sleeper& Sleeper();

    bool m_cancelled = false;
    int m_lastPercent = -1;

  private:
    CBrislexApp& app_;
    platform::ports::Sleeper* sleeper_;
};

// 0 same, 303 different (or nothing to compare), 201 cancelled, 12 a file
// error (after "File IO error!"), or the drive's status. Only the file's
// whole blocks are compared; when the last read of the track fails, its
// last two blocks are left out after a pause of 5 seconds.
uint32_t CompareTrackWithFile(CDlgCompareTrack* dialog, CDrive* drive, uint32_t start, uint32_t length,
                              uint16_t blockSize, const std::string& path);

}  // namespace brislex
