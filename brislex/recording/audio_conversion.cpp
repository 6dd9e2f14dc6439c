/*
 * Turns one audio track into a wave file, choosing the way by the track's type. A wave source is
 * copied without a dialog; the other known types go through one modal conversion dialog, whose
 * status becomes the result. A disc track also needs its drive, which is looked up before the
 * dialog is built. Failures come back as status codes, and the caller deals with a target left
 * behind.
 */
#include "brislex/recording/audio_conversion.h"

#include <cctype>
#include <system_error>

#include "brislex/document/app.h"
#include "brislex/document/log.h"
#include "brislex/document/ui_ports.h"
#include "brislex/recording/convert_audio.h"
#include "disclibs/ferrow/drive_list.h"
#include "sonwick/sonwick.h"

namespace brislex {

namespace {

constexpr uint32_t kAudioBlock = 2352;
constexpr int kNoBitRate = 0;
constexpr int kNoChannelMode = 0;

}  // namespace

uint32_t AudioConversionController::ConvertToWave(const CAudioNode& track,
                                                  const std::filesystem::path& target) {
    const std::string source = track.GetSourceFileName();
    uint8_t kind = track.GetType();
    CDrive* drive = nullptr;
    switch (kind) {
        case audiotype::Wave: {
            std::error_code ec;
            // An existing target is replaced, so the caller may pass a file it has already
            // created. The error code form reports failure without throwing.
            std::filesystem::copy_file(source, target,
                                       std::filesystem::copy_options::overwrite_existing, ec);
            if (ec) LogLine("conversion: copying \"" + source + "\" failed: " + ec.message());
            return ec ? ConvertStatus::SourceFailed : ConvertStatus::Done;
        }
        case audiotype::DiscTrack:
            if (source.empty()) return ConvertStatus::SourceFailed;
            // The source of a disc track begins with its drive letter, raised to upper case for
            // the lookup; the cast keeps toupper defined for negative characters.
            drive = CDReader_GetDriveFromDriveLetter(
                char(std::toupper(static_cast<unsigned char>(source[0]))));
            if (!drive) return ConvertStatus::SourceFailed;
            break;
        case audiotype::CdaTrack:
        case audiotype::Mp3:
        case audiotype::Wma:
            break;
        default:
            LogLine("conversion: track " + std::to_string(track.GetNodeNum()) + " has type " +
                    std::to_string(kind));
            return ConvertStatus::SourceFailed;
    }
    CDlgConvertAudio convert(source, target.string(), kNoBitRate, kNoChannelMode, kind,
                             AudioSourceKind::Wave, ApplicationBuffer(app_));
    // Must precede RunModal, which does the work. Only disc tracks have a drive here; the other
    // types are read from their source path.
    if (drive) convert.SetSourceTrack(drive, track.m_startSector, track.GetSectors(), kAudioBlock, 0);
    const int result = RunModal(convert);
    const uint32_t status = convert.Status();
    // A dialog that never ran converted nothing.
    if (result != IDOK && status == ConvertStatus::Done) return ConvertStatus::Cancelled;
    return status;
}

// Leaves a converter that is already in, so a second call changes nothing.
void PlugInAudioConversion(CBrislexApp& app) {
    if (!app.ConversionPluggedIn())
        app.PlugInConversion(std::make_unique<AudioConversionController>(app));
}

}  // namespace brislex
