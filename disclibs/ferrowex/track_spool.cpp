/*
 * Spools tracks to disk one at a time, in the order Open, then BeginTrack, Append and EndTrack for
 * each track. The plan and the file list grow together, so entry n of one belongs to entry n of
 * the other. Remove returns everything to the empty state, and Open calls it first, so an earlier
 * spool does not survive.
 */
#include "disclibs/ferrowex/track_spool.h"

#include <cstdlib>
#include <string>

#include "disclibs/ferrow/drive_list.h"

namespace ferrowex {

namespace fs = std::filesystem;

TrackSpool::~TrackSpool() {
    Remove();
}

bool TrackSpool::Open(const fs::path& parent) {
    Remove();
    std::string pattern = (parent / "ferrowex-spool-XXXXXX").string();
    // mkdtemp replaces the X characters in the string itself, so pattern then holds the real path.
    if (!mkdtemp(pattern.data())) {
        ferrow::LogLine("recorder: no spool folder in " + parent.string());
        return false;
    }
    folder_ = pattern;
    return true;
}

bool TrackSpool::BeginTrack(const BurnTrackPlan& track) {
    // Refused without a folder, or while the track before is still open.
    if (!Active() || file_) return false;
    const fs::path path = folder_ / ("track-" + std::to_string(plan_.tracks.size() + 1) + ".raw");
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {
        ferrow::LogLine("recorder: cannot spool to " + path.string());
        return false;
    }
    if (plan_.tracks.empty()) plan_.firstTrack = track.number;
    plan_.tracks.push_back(track);
    // The caller's block count is dropped; EndTrack sets it from the bytes that were written.
    plan_.tracks.back().blocks = 0;
    files_.push_back(path);
    bytes_ = 0;
    return true;
}

bool TrackSpool::Append(const uint8_t* data, size_t bytes) {
    if (!file_) return false;
    if (std::fwrite(data, 1, bytes, file_) != bytes) return false;
    bytes_ += bytes;
    return true;
}

bool TrackSpool::EndTrack() {
    if (!file_) return false;
    const bool closed = std::fflush(file_) == 0 && std::fclose(file_) == 0;
    file_ = nullptr;
    BurnTrackPlan& track = plan_.tracks.back();
    track.blocks = static_cast<uint32_t>(bytes_ / track.blockSize);
    return closed;
}

void TrackSpool::Remove() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    if (!folder_.empty()) {
        std::error_code ec;
        // The error code form does not throw, which matters because the destructor comes through
        // here.
        fs::remove_all(folder_, ec);
        if (ec) ferrow::LogLine("recorder: the spool " + folder_.string() + " stays: " + ec.message());
    }
    folder_.clear();
    files_.clear();
    plan_ = BurnSessionPlan{};
    bytes_ = 0;
}

}  // namespace ferrowex
