#pragma once
// Drive objects and the drive description record. Only what the audio
// library reads of them lives here so far; the drive access layer grows
// around it.
#include <array>
#include <cstdint>
#include <string>

// The 129-byte drive description, read and written by byte offset.
struct DRIVE_INFO {
    static constexpr size_t kSize = 129;
    std::array<uint8_t, kSize> bytes{};

    // Offsets of the fields.
    static constexpr size_t kName = 0;            // text
    static constexpr size_t kVendorId = 33;       // 9 bytes
    static constexpr size_t kProductId = 42;      // 17 bytes
    static constexpr size_t kFirmware = 59;       // 5 bytes
    static constexpr size_t kDriveType = 76;      // 16 bits: 1, 2 recorders; 10 image file
    static constexpr size_t kChipset = 78;        // 16 bits
    static constexpr size_t kRawDiscAtOnce = 89;  // takes 2368-byte blocks
    static constexpr size_t kSessionAtOnce = 90;  // the flag after the raw one
    static constexpr size_t kCdText = 125;
    static constexpr size_t kAudioReadSpeed = 127;  // 0 = leave the speed alone

    uint16_t u16(size_t offset) const { return uint16_t(bytes[offset] | bytes[offset + 1] << 8); }
    void setU16(size_t offset, uint16_t v) {
        bytes[offset] = uint8_t(v);
        bytes[offset + 1] = uint8_t(v >> 8);
    }
    // A zero-terminated text of at most `width` bytes.
    std::string text(size_t offset, size_t width) const;
    void setText(size_t offset, size_t width, const std::string& value);

    uint16_t DriveType() const { return u16(kDriveType); }
    uint16_t ChipsetId() const { return u16(kChipset); }
    bool RawDiscAtOnce() const { return bytes[kRawDiscAtOnce] != 0; }
    bool FlagAfterRawDiscAtOnce() const { return bytes[kSessionAtOnce] != 0; }
    uint8_t AudioReadSpeed() const { return bytes[kAudioReadSpeed]; }
};

// A drive of the drive access library. Operations return 0 for success.
class CDrive {
  public:
    virtual ~CDrive() = default;
    virtual unsigned long GetDriveInfo(DRIVE_INFO* info) = 0;
    char DriveLetter() const { return m_driveLetter; }

  protected:
    char m_driveLetter = 0;
};

// A drive that can write.
class CDriveEx : public CDrive {};
