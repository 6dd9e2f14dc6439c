#pragma once
// The comparison tools: a track of the disc in a drive against a file
// (Compare Track) and the disc in the CD Copy source drive against the one
// in its target recorder (Compare CDs), block by block, each with a
// modeless progress window that takes Cancel.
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

// The logic shared by the two compare windows: progress, percentage and
// the cancel flag. The application's two cache buffers take the blocks.
class CompareWindow : public DialogController {
  public:
    explicit CompareWindow(CBrislexApp& app, platform::ports::Sleeper* sleeper = nullptr)
        : app_(app), sleeper_(sleeper) {}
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

// "Compare track in progress" (dialog 32544, modeless).
class CDlgCompareTrack : public CompareWindow {
  public:
    using CompareWindow::CompareWindow;
    int dialogId() const override { return 32544; }
};

// "Compare CDs in progress" (dialog 269, modeless): besides the progress,
// the texts the comparison shows, kept here for the window.
class CDlgCompareCDs : public CompareWindow {
  public:
    using CompareWindow::CompareWindow;
    int dialogId() const override { return 269; }
    std::string m_type, m_trackCount, m_total;   // the disc
    std::string m_track, m_mode, m_size;         // the track being compared
    std::string m_compared;                      // "Compared:" so far
};

// 0 same, 303 different (or nothing to compare), 201 cancelled, 12 a file
// error (after "File IO error!"), or the drive's status. Only the file's
// whole blocks are compared; when the last read of the track fails, its
// last two blocks are left out after a pause of 5 seconds.
uint32_t CompareTrackWithFile(CDlgCompareTrack* dialog, CDrive* drive, uint32_t start, uint32_t length,
                              uint16_t blockSize, const std::string& path);

// The size of a track in Compare CDs: "%02u:%02u (%lu)" for audio, else
// whole megabytes as "%.2f MB (%lu)".
std::string CompareDiscSizeText(uint8_t mode, uint32_t blocks);

// Compare CDs: every track of the reader's disc against the same blocks of
// the recorder's disc, through `window` (created modeless here and
// destroyed at the end). Shows the outcome: a status with context 100,
// "CD comparison passed." (352) or "No data track found. CD comparison
// was skipped." (353); returns the status (0 when passed or skipped).
uint32_t CompareCDs(CDrive* reader, CDrive* recorder, CDlgCompareCDs& window);

// The CD Copy form's Compare CDs command: disc polling off, the
// comparison of the reader's disc with the recorder's through its own
// "Compare CDs in progress" window (shown by the installed dialog host),
// the polling state as it was. Returns CompareCDs' status.
uint32_t RunCompareCDs(CBrislexApp& app, CDrive* reader, CDrive* recorder);

}  // namespace brislex
