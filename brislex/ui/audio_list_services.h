#pragma once
// The audio track list's services that the recording library gives: the
// CD player for a track still on a disc, and the extraction of CD tracks
// dropped from the Explorer list (the list's ask flag, extract flag and
// folder kept here between drops).
#include <optional>
#include <string>
#include <vector>

#include "brislex/recording/cd_track_extraction.h"
#include "brislex/views/audio_tracks.h"
#include "platform/ports/ports.h"

namespace brislex::ui {

// Plays on the drive of the letter, or on the current recorder for letter
// 0 (the tracks of the disc in it).
class DriveCdPlayer : public CdPlayerPort {
  public:
    explicit DriveCdPlayer(CBrislexApp& app, const platform::ports::Clock* clock = nullptr)
        : app_(app), clock_(clock) {}
    void PlayDiscTrack(const std::string& title, char driveLetter, uint32_t start, uint32_t length) override;

  private:
    CBrislexApp& app_;
    const platform::ports::Clock* clock_;
};

// Converts through the application's write-cache buffer; nullopt once the
// user cancelled the question or a conversion.
class ExtractingCdTrackDrop : public CdTrackDropPort {
  public:
    explicit ExtractingCdTrackDrop(CBrislexApp& app) : app_(app) {}
    std::optional<std::vector<std::string>> TracksToAdd(const std::vector<std::string>& cdaPaths) override;
    CDlgTrackExtraction::Owner& Owner() { return owner_; }

  private:
    CBrislexApp& app_;
    CDlgTrackExtraction::Owner owner_;
};

}  // namespace brislex::ui
