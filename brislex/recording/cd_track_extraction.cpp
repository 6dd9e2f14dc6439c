/*
 * Turns dropped rows into the paths the audio list adds, extracting disc tracks to wave files when
 * the owner's settings ask for it. The question is put at most once per drop and its answer is
 * stored in the owner before the rows are walked in order. Each track to extract is resolved to a
 * drive and block range, given a free file name and converted in a modal dialog. A conversion that
 * does not end with OK stops the walk, and the paths gathered so far are still returned.
 */
#include "brislex/recording/cd_track_extraction.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <system_error>

#include "brislex/document/log.h"
#include "brislex/document/string_table.h"
#include "disclibs/ferrow/drive_list.h"
#include "sonwick/sonwick.h"

namespace brislex {

namespace {

// Bytes in one CD audio sector.
constexpr uint32_t kAudioBlockSize = 2352;
constexpr int kExtractionBitRate = 0;
constexpr int kExtractionChannelMode = 0;
constexpr const char* kWavePattern = "CDTTMP%02d.WAV";

struct TrackRange {
    CDrive* drive = nullptr;
    uint32_t start = 0;
    uint32_t count = 0;
};

// The track's drive and blocks while its disc is in the drive.
std::optional<TrackRange> trackRangeOf(const std::string& row) {
    // The row must begin with a drive letter and a colon, since the drive is looked up by that
    // letter.
    if (row.size() < 2 || row[1] != ':') return std::nullopt;
    cdaformat_tag info;
    // A track without sectors is treated like a missing disc.
    if (CCdaFile().GetCdaInfo(row.c_str(), &info) != 0 || info.lengthSectors == 0) return std::nullopt;
    TrackRange range;
    // The cast matters because toupper is undefined for negative char values. A row starting with
    // "d:" looks up drive D.
    range.drive = CDReader_GetDriveFromDriveLetter(char(std::toupper(static_cast<unsigned char>(row[0]))));
    if (!range.drive) return std::nullopt;
    range.start = info.startSector;
    range.count = info.lengthSectors;
    return range;
}

// The wave of one track, or nullopt when its conversion did not end with
// OK (the user cancelled, or it failed and said why).
std::optional<std::string> extractTrack(const std::string& row, const TrackRange& range,
                                        const std::string& folder,
                                        const ConvertAudioEnvironment& environment) {
    // Chosen just before each conversion, so that waves written for earlier rows of the same drop
    // count as taken.
    const std::string wave = FreeExtractionWave(folder);
    CDlgConvertAudio convert(row, wave, kExtractionBitRate, kExtractionChannelMode, AudioSourceKind::DiscTrack,
                             AudioSourceKind::Wave, environment);
    convert.SetSourceTrack(range.drive, range.start, range.count, kAudioBlockSize, 0);
    if (RunModal(convert) != IDOK) {
        LogLine("extraction of " + row + " ended with status " + std::to_string(convert.Status()));
        return std::nullopt;
    }
    return wave;
}

}  // namespace

// Looks at the extension alone, so "D:\Track02.CDA" passes whether or not the disc is present.
bool IsCdTrackRow(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".cda";
}

// The number is padded to at least two digits and has no upper limit: after CDTTMP99.WAV comes
// CDTTMP100.WAV.
std::string FreeExtractionWave(const std::string& folder) {
    for (int number = 1;; ++number) {
        const std::filesystem::path candidate =
            std::filesystem::path(folder) / FormatPrintf(kWavePattern, number);
        std::error_code ec;
        // A dangling link is a taken name too.
        if (!std::filesystem::exists(std::filesystem::symlink_status(candidate, ec)))
            return candidate.string();
    }
}

DroppedAudio ExtractDroppedTracks(CDlgTrackExtraction::Owner& owner, const std::vector<std::string>& rows,
                                  const ConvertAudioEnvironment& environment) {
    DroppedAudio dropped;
    // A drop without disc tracks never raises the question. Cancelling it leaves the owner
    // unchanged and returns no paths, not even for rows that are ordinary files.
    if (owner.ask && std::any_of(rows.begin(), rows.end(), IsCdTrackRow)) {
        CDlgTrackExtraction question(&owner);
        if (RunModal(question) != IDOK) {
            dropped.ended = true;
            return dropped;
        }
        // Choice 0 means extract. Once "don't ask" is ticked, later drops follow the stored choice
        // and folder silently.
        owner.extract = question.m_choice == 0;
        owner.folder = question.m_folder;
        owner.ask = question.m_dontAsk == 0;
    }
    for (const std::string& row : rows) {
        if (!owner.extract || !IsCdTrackRow(row)) {
            dropped.paths.push_back(row);
            continue;
        }
        const std::optional<TrackRange> range = trackRangeOf(row);
        if (!range) {
            // Its disc is gone: the list's own add says so.
            LogLine("extraction: no disc holds " + row);
            dropped.paths.push_back(row);
            continue;
        }
        std::optional<std::string> wave = extractTrack(row, *range, owner.folder, environment);
        if (!wave) {
            // Later rows are left out, ordinary files included. If the second of three tracks is
            // cancelled, paths holds only the first wave.
            dropped.ended = true;
            break;
        }
        dropped.paths.push_back(std::move(*wave));
    }
    return dropped;
}

}  // namespace brislex
