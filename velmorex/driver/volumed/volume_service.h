#pragma once
// The volume driver's side of the request conversation: the table of
// mounted volumes (at most 8, one per drive 0-25), their drive letters and
// mount folders, and the answers to the requests that arrive on a root or
// a drive handle.
//
// Every call is safe from several threads. Requests to one volume are
// serialised; no lock of the service is held while the presenter attaches
// or detaches a volume.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "velmorex/driver/volumed/mounted_volume.h"

namespace velmorex::volumed {

constexpr size_t kMaxVolumes = 8;

// What a connection has opened.
struct DeviceHandle {
    enum class Kind { None, Root, Drive };
    uint64_t id = 0;  // unique, never 0
    Kind kind = Kind::None;
    std::shared_ptr<MountedVolume> volume;  // Drive: the volume it opened
};

struct Answer {
    uint32_t result = 0;  // 0, or the errno value the call fails with
    std::vector<uint8_t> data;
};

class VolumeService {
  public:
    using Log = std::function<void(const std::string&)>;

    // Letter X is presented at `drivesFolder`/X.
    VolumeService(Presenter& presenter, std::filesystem::path drivesFolder, Log log);
    ~VolumeService();
    VolumeService(const VolumeService&) = delete;
    VolumeService& operator=(const VolumeService&) = delete;

    DeviceHandle newHandle();
    // One message on `handle`. `payload` is wiped where it carried a
    // password.
    Answer request(DeviceHandle& handle, uint32_t code, std::vector<uint8_t>& payload);
    // The connection ended: a lock it held is given up.
    void closeHandle(DeviceHandle& handle);

    // Detaches every volume (where it can), flushes and closes them all
    // and wipes their keys.
    void closeAll();

    // The mount status code for a decoded request (0 = mounted).
    uint32_t mount(const std::string& path, std::string& password, uint32_t driveNumber);
    // The dismount status code (0 = dismounted).
    uint32_t dismount(uint32_t driveNumber);

  private:
    struct Letter {
        enum class State { Attaching, Attached, Detaching, Detached };
        State state = State::Attaching;
        std::filesystem::path folder;
    };

    Answer openDevice(DeviceHandle& handle, const std::vector<uint8_t>& payload);
    Answer rootRequest(uint32_t code, std::vector<uint8_t>& payload);
    Answer driveRequest(DeviceHandle& handle, uint32_t code, std::vector<uint8_t>& payload);
    Answer mountRecord(std::vector<uint8_t>& payload);
    Answer listRecord();
    Answer dismountRecord(const std::vector<uint8_t>& payload);
    Answer defineLetter(const std::vector<uint8_t>& payload);
    Answer removeLetter(const std::vector<uint8_t>& payload);
    Answer listLetters();
    Answer queryVolume(MountedVolume& volume);
    Answer lockVolume(DeviceHandle& handle);
    Answer dismountVolume(DeviceHandle& handle);
    uint32_t openContainer(MountedVolume& volume, const std::string& password);
    bool onOwnMount(const std::filesystem::path& path);
    int detachLetter(uint32_t drive);
    void log(const std::string& line) const;

    Presenter& presenter_;
    std::filesystem::path drivesFolder_;
    Log log_;
    std::mutex mountMutex_;  // one mount at a time
    std::mutex tableMutex_;  // volumes_, letters_, nextHandle_
    std::array<std::shared_ptr<MountedVolume>, 26> volumes_;
    std::array<std::optional<Letter>, 26> letters_;
    uint64_t nextHandle_ = 1;
};

}  // namespace velmorex::volumed
