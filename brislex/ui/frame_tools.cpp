/*
 * Opens the tool dialogs modally by their id, and asks where and in which format a track is to be
 * saved. Run builds the dialog on the stack from the app's current state and returns what RunModal
 * gives. The erase and disc info dialogs are handed the same erase ports, which the constructor
 * completes with the invoker.
 */
#include "brislex/ui/frame_tools.h"

#include <cctype>
#include <filesystem>

#include "brislex/document/app.h"
#include "brislex/recording/convert_audio.h"
#include "brislex/recording/drive_properties.h"
#include "brislex/ui/qt_dialogs.h"
#include "disclibs/marrow/marrow.h"
#include "platform/threads/ui_invoker.h"

namespace brislex::ui {

namespace {

constexpr int kDefaultBitRate = 128;  // kbit/s, MP3 and WMA alike
constexpr int kStereo = 0;

std::string lowerExtension(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    // The cast matters: std::tolower is undefined for negative values other than EOF, and a plain
    // char can be negative.
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

}  // namespace

// The extension of the chosen path settles the format: song.MP3 gives Mp3 at 128, while song or
// song.flac gives Wave with bitRate left as it was initialised. A missing chooser and a cancelled
// choice both return nothing.
std::optional<TrackSaveChoice> ChooserTrackSave::chooseTarget(const TrackSaveRequest& request) {
    FileChooser* chooser = CurrentPorts().chooser;
    if (chooser == nullptr) return std::nullopt;
    FileChoice choice;
    choice.save = true;
    choice.defaultExtension = request.defaultExtension;
    choice.fileName = request.fileTitle;
    choice.filterText = request.filter;
    const std::optional<std::filesystem::path> path = chooser->chooseFile(choice);
    if (!path) return std::nullopt;
    TrackSaveChoice chosen;
    chosen.path = *path;
    chosen.channelMode = kStereo;
    const std::string extension = lowerExtension(*path);
    if (extension == ".mp3") {
        chosen.outputFormat = AudioSourceKind::Mp3;
        chosen.bitRate = kDefaultBitRate;
    } else if (extension == ".wma") {
        chosen.outputFormat = AudioSourceKind::Wma;
        chosen.bitRate = kDefaultBitRate;
    } else {
        chosen.outputFormat = AudioSourceKind::Wave;
    }
    return chosen;
}

// Without a saveDialog, the pointer refers to this object's own chooserSave_ and is valid only
// while this object lives.
QtFrameTools::QtFrameTools(CBrislexApp& app, platform::threads::UiInvoker& invoker, TrackSaveDialogPort* saveDialog,
                           EraseDiscPorts erase)
    : app_(app), invoker_(invoker), saveDialog_(saveDialog ? saveDialog : &chooserSave_), erase_(erase) {
    // Replaces any invoker the caller had put into the ports.
    erase_.invoker = &invoker_;
}

// Run's switch isn't consulted, so an id added there also needs the dialog host to report it as
// available.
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

// Only the erase dialog uses preselected. An id outside the switch counts as cancelled.
int QtFrameTools::Run(int dialog, CDriveEx* preselected) {
    switch (dialog) {
        case IDD_ERASE_DISC: {
            // The range copy builds a vector of CDrive pointers from m_writers as it stands when
            // the dialog opens.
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
    // The folders are read only after IDOK, while the dialog object still exists.
    if (RunModal(folders) != IDOK) return std::nullopt;
    return std::make_pair(folders.m_firstFolder, folders.m_secondFolder);
}

CompareFunction FolderComparison() {
    // The c_str() pointers are good only during the call, so CompareFunc has to finish with them
    // before it returns.
    return [](const std::string& first, const std::string& second, FILE* report) {
        return CompareFunc(nullptr, first.c_str(), second.c_str(), report);
    };
}

}  // namespace brislex::ui
