/*
 * Connects the audio track list to the CD drives: it opens the player for a disc track and turns
 * dropped CD tracks into paths the list can add.
 */
#include "brislex/ui/audio_list_services.h"

#include <cctype>

#include "brislex/document/app.h"
#include "brislex/document/log.h"
#include "brislex/recording/cd_player.h"
#include "disclibs/ferrow/drive_list.h"

namespace brislex::ui {

void DriveCdPlayer::PlayDiscTrack(const std::string& title, char driveLetter, uint32_t start, uint32_t length) {
    // Letter 'd' is looked up as 'D'. The cast keeps a negative char away from toupper, whose
    // result is undefined for it.
    CDrive* drive = driveLetter
                        ? CDReader_GetDriveFromDriveLetter(char(std::toupper(static_cast<unsigned char>(driveLetter))))
                        : app_.m_currentWriter;
    if (!drive) {
        LogLine(std::string("CD player: no drive ") + (driveLetter ? driveLetter : '-'));
        return;
    }
    OpenCDPlayer(drive, title, start, length, clock_);
}

std::optional<std::vector<std::string>> ExtractingCdTrackDrop::TracksToAdd(const std::vector<std::string>& cdaPaths) {
    DroppedAudio dropped = ExtractDroppedTracks(owner_, cdaPaths, ApplicationBuffer(app_));
    // Nullopt keeps a cancelled extraction distinct from one that ended normally with no paths.
    if (dropped.ended) return std::nullopt;
    return std::move(dropped.paths);
}

}  // namespace brislex::ui
