#pragma once
// The records the program and the volume driver exchange, and the wire that
// carries them between the program and the driver's service.
//
// Records: packed, little-endian, written and read byte by byte at their
// fixed offsets; paths and names are UTF-8 here and UTF-16LE in the record.
//
// Wire: a Unix stream socket. One connection is one handle; its first
// message opens a device by name. A message is a 32-bit code, a 32-bit
// length and that many bytes (at most kMaxWireMessage); an answer is a
// 32-bit result (0, or the errno value the call fails with), a 32-bit length
// and the output bytes. All little-endian.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmorex {

// Request codes of the root device.
constexpr uint32_t DRV_IOCTL_MOUNT = 0x72000;
constexpr uint32_t DRV_IOCTL_MOUNT_LIST = 0x72004;
constexpr uint32_t DRV_IOCTL_DISMOUNT = 0x7200C;
constexpr uint32_t DRV_IOCTL_VERSION = 0x72018;
// Sent to a drive's own handle.
constexpr uint32_t DRV_IOCTL_RELEASE_VOLUME = 0x73FE8;
// The file-system requests a client sends to a drive before the release.
constexpr uint32_t FSCTL_LOCK_VOLUME = 0x90018;
constexpr uint32_t FSCTL_DISMOUNT_VOLUME = 0x90020;

// The service's own requests.
constexpr uint32_t kWireOpenDevice = 0x56580001;  // payload: device name
// Root: payload "X:" followed by the raw target "\Device\vx" + X.
constexpr uint32_t kWireDefineLetter = 0x56580010;
// Root: payload "X:". Removing a letter that is not defined succeeds.
constexpr uint32_t kWireRemoveLetter = 0x56580011;
// Root: no payload; answer: per letter one byte letter, a 16-bit length
// and the mount folder (UTF-8).
constexpr uint32_t kWireListLetters = 0x56580012;
// Drive: no payload; answer: 64-bit size, 64-bit free bytes, 32-bit flags
// (kVolumeReadOnly), then the container's full path and the mount folder
// (empty without a letter), each as a 16-bit length and UTF-8 bytes.
constexpr uint32_t kWireQueryVolume = 0x56580013;
// Drive: no payload; answer: the label's bytes (empty without one).
constexpr uint32_t kWireGetLabel = 0x56580014;
// Drive: payload: the label's bytes.
constexpr uint32_t kWireSetLabel = 0x56580015;

constexpr uint32_t kVolumeReadOnly = 1;

constexpr uint32_t kDriverVersion = 0x201;
constexpr char kRootDeviceName[] = "\\\\.\\vxRoot";
constexpr char kDrivePrefix[] = "\\\\.\\";              // then "X:"
constexpr char kVolumeDevicePrefix[] = "\\Device\\vx";  // then the letter
constexpr char kRawDevicePrefix[] = "\\Device";
constexpr char kListedNamePrefix[] = "\\??\\";

constexpr size_t kMountRequestSize = 641;
constexpr size_t kMountedVolumeListSize = 3332;
constexpr size_t kDismountRequestSize = 8;
constexpr size_t kVersionSize = 4;
constexpr size_t kMaxPathUnits = 259;       // without the terminator
constexpr size_t kMaxRecordPassword = 100;  // bytes, without the terminator
constexpr size_t kListNameUnits = 64;       // with the terminator
constexpr uint32_t kDriveCount = 26;

constexpr size_t kWireHeaderSize = 8;
constexpr size_t kMaxWireMessage = 4096;

struct MountRequest {
    uint32_t status = 0;
    std::string path;      // UTF-8
    std::string password;  // the bytes as typed
    uint32_t passwordLength = 0;
    uint32_t flag = 0;
    uint32_t driveNumber = 0;
    uint32_t time = 0;
};

struct MountedVolumeList {
    uint32_t driveMask = 0;
    std::array<std::string, kDriveCount> names;  // UTF-8; meaningful where the bit is set
};

struct DismountRequest {
    uint32_t status = 0;
    uint32_t driveNumber = 0;
};

// Writers: nullopt when a field does not fit (a path over 259 UTF-16 units
// or not valid UTF-8, a password over 100 bytes). A list name is cut to 63
// units without splitting a surrogate pair.
std::optional<std::vector<uint8_t>> EncodeMountRequest(const MountRequest& request);
std::vector<uint8_t> EncodeMountedVolumeList(const MountedVolumeList& list);
std::vector<uint8_t> EncodeDismountRequest(const DismountRequest& request);

// Readers: nullopt for a record of the wrong size; a mount request also
// when its path is not terminated within its field or not valid UTF-16, or
// its password length is above 100 or differs from the bytes before the
// password's terminator.
std::optional<MountRequest> DecodeMountRequest(const uint8_t* data, size_t size);
std::optional<MountedVolumeList> DecodeMountedVolumeList(const uint8_t* data, size_t size);
std::optional<DismountRequest> DecodeDismountRequest(const uint8_t* data, size_t size);

// Offsets of a mount request's fields.
constexpr size_t kMountPathOffset = 4;
constexpr size_t kMountPasswordOffset = 524;
constexpr size_t kMountPasswordLengthOffset = 625;

struct WireHeader {
    uint32_t code = 0;  // or, in an answer, the result
    uint32_t length = 0;
};
WireHeader DecodeWireHeader(const uint8_t header[kWireHeaderSize]);
// A whole message or answer: header and bytes.
std::vector<uint8_t> EncodeWireMessage(uint32_t codeOrResult, const uint8_t* data, size_t size);

// The drive number of "X:" (0 for A:), or nullopt.
std::optional<uint32_t> DriveOfLetter(std::string_view letter);
// "X:" for drive number n.
std::string LetterOfDrive(uint32_t driveNumber);

}  // namespace velmorex
