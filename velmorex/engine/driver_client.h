#pragma once
// The program's side of the volume driver conversation: opening the driver
// and checking its version, the mount, list and dismount requests, drive
// letters, the volume label, locking and dismounting a volume, and the
// messages for the driver's status codes.
//
// The "last error" of a failed call is an explicit value beside the result:
// an errno value, or one of the service manager's codes (1056, 1060, 1073).
// Everything runs on the user-interface thread.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/ports/ports.h"

namespace velmorex {

// Codes of the service manager, beside errno values.
constexpr int kErrorServiceAlreadyRunning = 1056;
constexpr int kErrorServiceDoesNotExist = 1060;
constexpr int kErrorServiceExists = 1073;

// The text of a last error: strerror_r, or short texts for the three
// service-manager codes.
std::string LastErrorText(int error);

// Shows a last error's text with the caption "Velmora" and the error icon.
void ShowLastError(platform::ports::MessageBoxPort& boxes, platform::ports::MsgOwner owner,
                   int error);

// The message of a driver status code (1 takes `lastError`'s text).
std::string DriverErrorText(uint32_t code, int lastError);
// Shows it: code 1 as ShowLastError does, every other code with the
// caption "Error" and the error icon.
void ShowDriverError(platform::ports::MessageBoxPort& boxes, platform::ports::MsgOwner owner,
                     uint32_t code, int lastError);

// The narrow side is UTF-8. `buffer` holds a NUL-terminated text; it is
// converted in place (an empty or unconvertible text leaves an empty
// string). The buffer must hold the converted text and its terminator; it is
// grown when it does not.
void AnsiToWideInPlace(std::vector<uint8_t>& buffer);
void WideToAnsiInPlace(std::vector<uint8_t>& buffer);

// The driver's devices: its root and one per drive.
class DriverDevicePort {
  public:
    using Handle = int;
    static constexpr Handle kInvalid = -1;
    virtual ~DriverDevicePort() = default;
    // Opens a device by name ("\\.\vxRoot", "\\.\F:"): 0 or an errno value
    // (ENOENT when there is no driver to open).
    virtual int open(const std::string& name, Handle& out) = 0;
    // One request; `data` goes in and is replaced by the answer: 0 or an
    // errno value (ETIMEDOUT when the time-out runs out).
    virtual int request(Handle handle, uint32_t code, std::vector<uint8_t>& data) = 0;
    virtual void close(Handle handle) = 0;
};

// The devices over the volume service's socket: one connection per handle.
// A missing socket, or one nobody listens on, is ENOENT.
class SocketDriverDevice : public DriverDevicePort {
  public:
    explicit SocketDriverDevice(std::filesystem::path socketPath,
                                std::chrono::milliseconds timeout = std::chrono::seconds(30));
    ~SocketDriverDevice() override;
    int open(const std::string& name, Handle& out) override;
    int request(Handle handle, uint32_t code, std::vector<uint8_t>& data) override;
    void close(Handle handle) override;

  private:
    std::filesystem::path socketPath_;
    std::chrono::milliseconds timeout_;
};

// The service's socket for this user: "<runtime folder>/velmorex/vxRoot".
std::filesystem::path DriverSocketPath();

class DriverClient {
  public:
    // `wait` pauses the user-interface thread (pumping it) for the given
    // time.
    DriverClient(DriverDevicePort& device, platform::ports::MessageBoxPort& boxes,
                 std::function<void(std::chrono::milliseconds)> wait);
    ~DriverClient();
    DriverClient(const DriverClient&) = delete;
    DriverClient& operator=(const DriverClient&) = delete;

    // 0, 1 (the root does not open or the version request fails; `lastError`
    // tells why) or 16 (another version; the root stays open).
    uint32_t OpenDriver(int& lastError);
    // Closes the root handle when it is open.
    void CloseDriver();
    bool rootOpen() const { return root_ != DriverDevicePort::kInvalid; }

    // Rebuilds the mounted lists; a failed request leaves them empty.
    void UpdateMountedList();
    const std::vector<std::string>& mountedDrives() const { return drives_; }
    const std::vector<std::string>& mountedPaths() const { return paths_; }
    // The driver's names of the mounted volumes, beside the drives: each
    // uncut, its path completed as in mountedPaths() ("\??\" and the path,
    // or a raw "\Device..." name whole).
    const std::vector<std::string>& mountedNames() const { return names_; }

    // The mount request and the drive letter. A path over 259 UTF-16 units
    // or a password over 100 bytes is refused before any request. Every
    // failure is shown over the main window; a refused request defines no
    // letter, and a letter that cannot be defined leaves the volume mounted.
    bool SendMountRequest(const std::string& path, std::string& password, uint32_t driveNumber);

    // The volume label of a drive "X:" (empty on any failure), and setting
    // it: 0 or an errno value.
    std::string GetVolumeLabel(const std::string& drive);
    int SetVolumeLabel(const std::string& drive, const std::string& label);

    // The letters the service has defined, each with its mount folder, in
    // letter order: 0 or an errno value.
    int ListDriveLetters(std::vector<std::pair<std::string, std::filesystem::path>>& out);
    // Defines and removes a drive letter "X:": 0 or an errno value.
    int DefineDriveLetter(const std::string& drive);
    int RemoveDriveLetter(const std::string& drive);

    // `drivePath` is "\\.\X:".
    bool LockAndDismountVolume(const std::string& drivePath, int& lastError, uint32_t& status);
    bool DismountVolumeNt(uint32_t driveNumber, int& lastError, uint32_t& status);

  private:
    DriverDevicePort& device_;
    platform::ports::MessageBoxPort& boxes_;
    std::function<void(std::chrono::milliseconds)> wait_;
    DriverDevicePort::Handle root_ = DriverDevicePort::kInvalid;
    std::vector<std::string> drives_;
    std::vector<std::string> paths_;
    std::vector<std::string> names_;
};

}  // namespace velmorex
