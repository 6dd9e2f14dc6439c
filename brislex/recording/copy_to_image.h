#pragma once
// Copying a disc into a disc image file (".qzd"): the copy engine's writer
// of the format, with the behaviour of its progress window (dialog 268
// "Copying CD to Image File") over the dialog port.
//
// CopyCDToImageFile copies every track of the source disc, in track order,
// into a new image at `path` and returns a status: 0; 2 when the image
// would not fit the free space of the target's file system (no file is
// made); 12 a file error; 404 a block size the source drive refuses; 201
// cancelled; 200 a track the image cannot hold; 1018 an image past 4 GiB;
// else the source drive's read error. The image takes its name only when
// it is complete: a failed copy leaves no partial file and an older image
// of that name as it was. A read that fails at a track's end stores the
// track's last two blocks as zeros (the run-out of a track-at-once disc);
// a read that fails elsewhere ends the copy, unless the setting
// "CDCopyIgnoreReadError" is on, which stores the failed chunk as zeros
// (with a log line naming its blocks) and goes on.
#include <cstdint>
#include <filesystem>
#include <string>

#include "brislex/document/ui_ports.h"
#include "disclibs/ferrow/drive.h"

namespace brislex {

class CBrislexApp;

inline constexpr int IDD_COPY_TO_IMAGE = 268;
inline constexpr int IDC_COPY_TRACKS = 1039;
inline constexpr int IDC_COPY_TOTAL = 1061;
inline constexpr int IDC_COPY_COPIED = 1060;
inline constexpr int IDC_COPY_STATUS = 1099;
inline constexpr int IDC_COPY_PROGRESS = 1101;
inline constexpr int IDC_COPY_PERCENT = 1102;
inline constexpr uint32_t IDS_COPY_TO_IMAGE_CANCEL = 153;
inline constexpr uint32_t IDS_COPYING_TRACK = 269;
inline constexpr const char* kCopyToImageInitializing = "Initializing, please wait...";

inline constexpr uint32_t kStatusNoDiskSpace = 2;
inline constexpr uint32_t kStatusInvalidBlockSize = 404;

// The progress window of a copy into an image: track count, totals,
// status line and percentage; Cancel asks first (string 153).
class CDlgCopyToImage : public DialogController {
  public:
    int dialogId() const override { return IDD_COPY_TO_IMAGE; }
    void onInitDialog(DialogView& view) override;
    // Asks "Would you like to cancel this operation?"; Yes sets the flag.
    void onCancel() override;
    void onOk() override {}

    // Shows copied x 100 / total and lets the window's events through.
    void UpdateProgress(uint32_t copied, uint32_t total);
    void SetNumber(int control, uint32_t value);
    void SetStatus(const std::string& text);

    bool m_cancel = false;
};

[[nodiscard]] uint32_t CopyCDToImageFile(CBrislexApp& app, const DISC_SESSION_TRACK_INFO* info,
                                         CDrive* source, const std::filesystem::path& path);

}  // namespace brislex
