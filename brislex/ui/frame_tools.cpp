#include "brislex/ui/frame_tools.h"

#include <filesystem>

#include "brislex/document/app.h"
#include "brislex/recording/drive_properties.h"
#include "brislex/ui/qt_dialogs.h"
#include "brislex/views/file_dialogs.h"
#include "disclibs/marrow/marrow.h"
#include "platform/threads/ui_invoker.h"

namespace brislex::ui {

namespace {

// The source type of a track read from a disc.
constexpr uint8_t kDiscTrackSource = 6;

}  // namespace

std::optional<TrackSaveChoice> ConvertTrackSave::chooseTarget(const TrackSaveRequest& request) {
    // The filter ends with an empty entry, as the conversion commands give it.
    std::string filter = request.filter;
    if (filter.size() < 2 || filter.compare(filter.size() - 2, 2, "||") != 0) filter += "|";
    CCustomFileDialog dialog(kDiscTrackSource, false,
                             OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_ENABLETEMPLATE | OFN_EXPLORER |
                                 OFN_NODEREFERENCELINKS,
                             filter, request.defaultExtension, request.fileTitle);
    if (dialog.DoModal() != IDOK) return std::nullopt;
    TrackSaveChoice chosen;
    chosen.path = dialog.GetPathName();
    chosen.outputFormat = dialog.GetOutputFormat();
    chosen.channelMode = dialog.GetModeIndex();
    chosen.bitRate = dialog.GetBitRate();
    return chosen;
}

QtFrameTools::QtFrameTools(CBrislexApp& app, platform::threads::UiInvoker& invoker, TrackSaveDialogPort* saveDialog,
                           EraseDiscPorts erase)
    : app_(app), invoker_(invoker), saveDialog_(saveDialog ? saveDialog : &convertSave_), erase_(erase) {
    erase_.invoker = &invoker_;
}

bool QtFrameTools::Available(int dialog) {
    return QtDialogHost::Available(dialog);
}

EraseDiscPorts QtFrameTools::ErasePorts() const {
    return erase_;
}

DiscInfoPorts QtFrameTools::DiscInfoPortsOf() const {
    DiscInfoPorts ports;
    ports.app = &app_;
    ports.saveDialog = saveDialog_;
    ports.erase = ErasePorts();
    return ports;
}

int QtFrameTools::Run(int dialog, CDriveEx* preselected) {
    switch (dialog) {
        case IDD_ERASE_DISC: {
            CDlgEraseDisc erase(app_, std::vector<CDrive*>(app_.m_writers.begin(), app_.m_writers.end()), preselected,
                                ErasePorts());
            return RunModal(erase);
        }
        case IDD_DISC_INFO: {
            CDlgDiscInfo info(std::vector<CDrive*>(app_.m_writers.begin(), app_.m_writers.end()),
                              app_.m_currentWriter, DiscInfoPortsOf());
            return RunModal(info);
        }
        case IDD_DRIVE_PROPERTIES: {
            CDlgDriveProperties properties(app_);
            return RunModal(properties);
        }
        case IDD_COMPARE_FOLDERS: {
            CDlgCompareFolders folders;
            return RunModal(folders);
        }
        default: return IDCANCEL;
    }
}

std::optional<std::pair<std::string, std::string>> QtFrameTools::ChooseFoldersToCompare() {
    CDlgCompareFolders folders;
    if (RunModal(folders) != IDOK) return std::nullopt;
    return std::make_pair(folders.m_firstFolder, folders.m_secondFolder);
}

CompareFunction FolderComparison() {
    return [](const std::string& first, const std::string& second, FILE* report) {
        return CompareFunc(nullptr, first.c_str(), second.c_str(), report);
    };
}

}  // namespace brislex::ui
