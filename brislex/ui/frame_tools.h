#pragma once
// The main frame's disc tools on the dialog host: which tools' windows
// exist, and the runs of Disc Info & Tools (244), Erase CD-RW Disc (239)
// and Compare Files in Two Folders (32548) over their controllers with the
// ports they need (the user-interface thread for the erase's end notice
// and the spin keeper's ticks; Read Track's save dialog). The folder
// comparison itself is Marrow's.
#include <optional>
#include <string>
#include <utility>

#include "brislex/document/main_frame.h"
#include "brislex/recording/disc_info.h"
#include "brislex/recording/erase_disc.h"

namespace platform::threads {
class UiInvoker;
}

namespace brislex::ui {

// Read Track's save dialog: the conversion commands' save dialog
// (CCustomFileDialog) for a disc track, through the installed file dialog
// host; the path, the output format, the channel mode and the bit rate
// it gives after OK.
class ConvertTrackSave : public TrackSaveDialogPort {
  public:
    std::optional<TrackSaveChoice> chooseTarget(const TrackSaveRequest& request) override;
};

class QtFrameTools : public FrameToolsPort {
  public:
    // `saveDialog` null: the conversion commands' save dialog. `erase`: the clock and the
    // spin keeper's sleeper of the erase (null: the system's); its end
    // notice and ticks always go through `invoker`.
    QtFrameTools(CBrislexApp& app, platform::threads::UiInvoker& invoker, TrackSaveDialogPort* saveDialog = nullptr,
                 EraseDiscPorts erase = {});

    bool Available(int dialog) override;
    int Run(int dialog, CDriveEx* preselected) override;
    std::optional<std::pair<std::string, std::string>> ChooseFoldersToCompare() override;

    // What the erase dialogs of the frame and of Disc Info are given.
    EraseDiscPorts ErasePorts() const;
    DiscInfoPorts DiscInfoPortsOf() const;

  private:
    CBrislexApp& app_;
    platform::threads::UiInvoker& invoker_;
    ConvertTrackSave convertSave_;
    TrackSaveDialogPort* saveDialog_;
    EraseDiscPorts erase_;
};

// Marrow's CompareFunc for the frame's Compare Files.
CompareFunction FolderComparison();

}  // namespace brislex::ui
