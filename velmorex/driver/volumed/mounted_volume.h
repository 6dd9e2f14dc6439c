#pragma once
// One container the service has mounted, and the port that shows mounted
// volumes to the system as folders.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "velmorex/driver/fat/sector_device.h"
#include "velmorex/driver/fat/volume.h"
#include "velmorex/engine/container_file.h"

namespace velmorex::volumed {

// A mounted container: the open container file (it holds the key schedule
// and an exclusive advisory lock) and the FAT volume on it.
struct MountedVolume {
    uint32_t drive = 0;          // 0 for A:
    std::filesystem::path path;  // the container's full path
    bool readOnly = false;
    ContainerVolume container;
    std::unique_ptr<fat::ContainerDevice> device;
    std::unique_ptr<fat::Volume> volume;
    // Serialises the service's requests to this volume.
    std::mutex mutex;
    // The handle that has locked the volume, 0 for none. While it is set,
    // opens of files on the volume fail with EBUSY.
    std::atomic<uint64_t> lockOwner{0};
    bool locked() const { return lockOwner.load() != 0; }
};

// Shows a mounted volume's files at a folder. The service never holds a
// lock of its own while it calls attach() or detach().
class Presenter {
  public:
    virtual ~Presenter() = default;
    // Makes `volume` appear at `folder` (an existing empty folder): 0, or an
    // errno value.
    virtual int attach(const std::shared_ptr<MountedVolume>& volume,
                       const std::filesystem::path& folder) = 0;
    // Takes it away: 0, or EBUSY while the system still holds the folder (a
    // working folder inside); the volume then stays attached.
    virtual int detach(const std::filesystem::path& folder) = 0;
    // True while any file or folder on the volume is open through it.
    virtual bool busy(const MountedVolume& volume) = 0;
    // Called before `folder` is used for a letter: clears what an earlier
    // run of the service may have left there.
    virtual void clearStale(const std::filesystem::path& folder) { (void)folder; }
};

// The presenter of a system without one: every attach is refused (ENOSYS),
// so volumes are served without folders.
class RefusingPresenter : public Presenter {
  public:
    int attach(const std::shared_ptr<MountedVolume>&, const std::filesystem::path&) override;
    int detach(const std::filesystem::path&) override { return 0; }
    bool busy(const MountedVolume&) override { return false; }
};

}  // namespace velmorex::volumed
