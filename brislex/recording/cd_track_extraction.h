#pragma once
// CD tracks dropped from the Explorer list on the audio track list: while
// the list's ask flag is set, the Audio Track Extraction question decides
// whether they are first extracted into wave files, and into which folder;
// each extracted track becomes "CDTTMPnn.WAV" in that folder (the first
// number not taken there, so waves of earlier drops are never written
// over) through one run of the Converting audio dialog, and the list adds
// that wave instead of the track.
#include <string>
#include <vector>

#include "brislex/recording/convert_audio.h"
#include "brislex/recording/copying_files.h"

namespace brislex {

struct DroppedAudio {
    // What the audio list adds, in row order: other rows as they are, CD
    // tracks as their waves while extracting (a track whose disc is gone
    // as it is, for the list to name).
    std::vector<std::string> paths;
    // The user cancelled the question or a conversion: the drop ends after
    // `paths`.
    bool ended = false;
};

// Whether a dropped row is a CD track ("X:\TrackNN.cda", any case).
[[nodiscard]] bool IsCdTrackRow(const std::string& path);

// The first "CDTTMPnn.WAV" (nn from 01) that does not exist in `folder`.
[[nodiscard]] std::string FreeExtractionWave(const std::string& folder);

// The dropped rows as the list adds them; asks and stores the answer in
// `owner` as described above. Conversions borrow `environment`'s buffer.
[[nodiscard]] DroppedAudio ExtractDroppedTracks(CDlgTrackExtraction::Owner& owner,
                                                const std::vector<std::string>& rows,
                                                const ConvertAudioEnvironment& environment);

}  // namespace brislex
