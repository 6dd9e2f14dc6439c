#pragma once
// Shows mounted volumes as folders through FUSE: one mount and one loop
// thread per attached volume, the FAT library underneath.
//
// - Names are looked up exactly as they are listed; creating a name equal
//   to an existing one without regard to case fails with EEXIST.
// - Every operation on an open file goes through its handle, so a file
//   removed while open is still read and written (no hidden placeholder
//   files: removals are immediate).
// - The user who runs the service owns everything: files 0600 (0400 when
//   read-only), folders 0700; only that user reaches the files.
// - Changes reach the container at flush, fsync and close, at detach and at
//   shutdown, and otherwise within `flushInterval`.
// - A folder unmounted from outside ends its loop: the volume is flushed and
//   stays mounted in the service without a folder.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "velmorex/driver/volumed/mounted_volume.h"

namespace velmorex::volumed {

// The FUSE mount points of `mountinfo` (the text of /proc/self/mountinfo)
// that lie directly in `folder`.
std::vector<std::filesystem::path> FuseMountsUnder(const std::string& mountinfo,
                                                   const std::filesystem::path& folder);

class FusePresenter : public Presenter {
  public:
    using Log = std::function<void(const std::string&)>;

    // Starts the flushing thread: construct it where the signals the process
    // waits for are already blocked.
    FusePresenter(Log log, std::chrono::milliseconds flushInterval = std::chrono::seconds(5));
    ~FusePresenter() override;
    FusePresenter(const FusePresenter&) = delete;
    FusePresenter& operator=(const FusePresenter&) = delete;

    // Mounts `volume` at `folder` (with auto_unmount, so a killed service
    // leaves no mount behind) and starts its loop: 0 or an errno value. The
    // unmount helper of the mount ends when the folder is taken away.
    int attach(const std::shared_ptr<MountedVolume>& volume,
               const std::filesystem::path& folder) override;
    // Flushes, then unmounts plainly: EBUSY while the system still holds the
    // folder (the volume then stays attached and usable).
    int detach(const std::filesystem::path& folder) override;
    // Any file or folder of the volume open through its folder.
    bool busy(const MountedVolume& volume) override;
    // A FUSE mount left at `folder` by a service that was killed (the
    // folder answers ENOTCONN) is taken away.
    void clearStale(const std::filesystem::path& folder) override;
    // At start: every FUSE mount in `drivesFolder` that no process serves
    // any more is taken away, each with a log line.
    void clearStaleUnder(const std::filesystem::path& drivesFolder);

    // Flushes every volume and unmounts every folder: plainly where it can,
    // else lazily, after the flush.
    void shutdown();

    struct Mount;

  private:
    int unmountPlainly(const std::filesystem::path& folder);
    int unmountLazily(const std::filesystem::path& folder);
    void finish(Mount& mount);
    // Closes the unmount helper's socket and waits for the helper to end.
    void endHelper(Mount& mount);
    void flushLoop();

    Log log_;
    std::chrono::milliseconds flushInterval_;
    std::mutex mutex_;  // mounts_
    std::map<std::filesystem::path, std::shared_ptr<Mount>> mounts_;
    std::mutex flushMutex_;
    std::condition_variable flushWake_;
    bool stopping_ = false;
    std::thread flusher_;
};

}  // namespace velmorex::volumed
