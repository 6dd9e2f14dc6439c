#pragma once
// The audio-conversion controller: the program's converter behind the
// conversion port (layout_checks.h). Each track becomes a wave file through
// one modal run of the Converting audio dialog (convert_audio.h): a track
// of a disc (types 1 and 6) read from its drive, an MP3 or WMA file
// decoded; a wave source is copied as it is. The layout check's tracks of
// a second CD and status 35 of the burn callbacks convert through it.
#include <filesystem>
#include <memory>

#include "brislex/document/layout_checks.h"

namespace brislex {

class CBrislexApp;

class AudioConversionController : public ConversionPort {
  public:
    explicit AudioConversionController(CBrislexApp& app) : app_(app) {}
    // 0, 201 after a cancel, or the conversion's status (9 when the source
    // cannot be read or is of no known type).
    uint32_t ConvertToWave(const CAudioNode& track, const std::filesystem::path& target) override;

  private:
    CBrislexApp& app_;
};

// Plugs the controller into the application unless a converter is in.
void PlugInAudioConversion(CBrislexApp& app);

}  // namespace brislex
