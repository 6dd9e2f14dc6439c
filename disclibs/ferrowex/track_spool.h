#pragma once
// The tracks of a track-at-once audio session, held on disk until the
// session closes. libburn takes every track of a session before it starts
// writing, while the caller creates audio tracks one after another; so the
// libburn recorder spools such a session and writes it whole at its close.
//
// The spool lives in a private folder (mode 0700) made below a parent
// folder, one file per track; Remove (or the destructor) deletes it.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "disclibs/ferrowex/burn_translation.h"

namespace ferrowex {

class TrackSpool {
  public:
    TrackSpool() = default;
    ~TrackSpool();
    TrackSpool(const TrackSpool&) = delete;
    TrackSpool& operator=(const TrackSpool&) = delete;

    // Makes the spool's folder below `parent`; false (logged) when it
    // cannot.
    [[nodiscard]] bool Open(const std::filesystem::path& parent);
    bool Active() const { return !folder_.empty(); }
    // A track begins: its number, mode, block size and ISRC; its blocks
    // are counted as they come.
    [[nodiscard]] bool BeginTrack(const BurnTrackPlan& track);
    [[nodiscard]] bool Append(const uint8_t* data, size_t bytes);
    [[nodiscard]] bool EndTrack();
    const BurnSessionPlan& Plan() const { return plan_; }
    const std::vector<std::filesystem::path>& Files() const { return files_; }
    const std::filesystem::path& Folder() const { return folder_; }
    // Deletes the files and the folder; the spool is inactive again.
    void Remove();

  private:
    std::filesystem::path folder_;
    std::FILE* file_ = nullptr;
    uint64_t bytes_ = 0;
    BurnSessionPlan plan_;
    std::vector<std::filesystem::path> files_;
};

}  // namespace ferrowex
