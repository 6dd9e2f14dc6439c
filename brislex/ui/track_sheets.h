#pragma once
// The item sheets of the track and item lists: the audio track sheet (with
// its CD Text page for Audio CD and CD Extra layouts), the video item sheet
// and the custom track sheet, on the frame of brislex/ui/property_sheets.h.
// Their rules live in brislex/document/track_sheets.h.
//
// Each Run… function is what a list's Properties command calls: the opener
// fills `values` (ItemSheetValuesOf, AudioTrackSheetValuesOf), the sheet
// runs modally under `parent`, and after OK (true) `values` holds the name,
// the number (1 to 99) and, for audio tracks, the five CD-Text strings
// (Windows-1252, as the track stores them). Only the custom track sheet
// changes its node itself (mode and block size, on OK).
#include "brislex/document/track_sheets.h"
#include "brislex/ui/property_sheets.h"

namespace brislex::ui {

// "Track Properties" of an audio track; opens on the CD Text page when it
// has one.
class CPropSheetAudioProp : public PropertySheet {
  public:
    CPropSheetAudioProp(uint32_t captionId, CAudioNode& node, CBrislexDoc& doc, AudioTrackSheetValues& values,
                        QWidget* parent);
    void accept() override;

  private:
    AudioTrackSheetValues& values_;
    DiscCdText shownCdText_;  // the page's strings, UTF-8
    bool hasCdText_ = false;
};

// "Item Properties" of a video item.
class CPropSheetVideoProp : public PropertySheet {
  public:
    CPropSheetVideoProp(uint32_t captionId, CVideoNode& node, ItemSheetValues& values, QWidget* parent);
};

// "Track Properties" of a custom track.
class CPropSheetAdvancedTrack : public PropertySheet {
  public:
    CPropSheetAdvancedTrack(uint32_t captionId, CTrackNode& node, ItemSheetValues& values, QWidget* parent);
};

[[nodiscard]] bool RunAudioTrackSheet(CAudioNode& node, CBrislexDoc& doc, AudioTrackSheetValues& values,
                                      QWidget* parent);
[[nodiscard]] bool RunVideoItemSheet(CVideoNode& node, ItemSheetValues& values, QWidget* parent);
[[nodiscard]] bool RunCustomTrackSheet(CTrackNode& node, ItemSheetValues& values, QWidget* parent);

}  // namespace brislex::ui
