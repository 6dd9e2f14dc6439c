#pragma once
// A drive whose capabilities mode page (2Ah) and Just Speed answer come
// from the test, for the CD Drive Properties tests of the dialog and of
// its window: a CD-R recorder (1, 2, 4 and 8x) with CD-Text and raw
// Disc-At-Once that reads CD-RW, Method 2 and audio at 40x (7,056 KB/s)
// with 2,048 KB of cache.
#include <algorithm>
#include <cstdint>
#include <string>

#include "disclibs/ferrow/drive.h"
#include "disclibs/ferrow/records.h"
#include "disclibs/ferrow/scripted_drive.h"

namespace brislex::testing {

class CapabilitiesBackend : public ferrow::ScriptedDriveBackend {
  public:
    // `audioCaps`: the page's audio byte (0x63: reads audio accurately,
    // with UPC and ISRC).
    explicit CapabilitiesBackend(uint8_t audioCaps = 0x63) {
        page.setU8(MODE_PAGE_2A::kReadCaps, 0x06);
        page.setU8(MODE_PAGE_2A::kAudioCaps, audioCaps);
        page.setBe16(MODE_PAGE_2A::kMaxReadSpeed, 7056);
        page.setBe16(MODE_PAGE_2A::kBufferSize, 2048);
    }
    uint32_t ModeSensePage(uint8_t code, uint8_t* buffer, uint32_t length) override {
        if (code != MODE_PAGE_2A::kPageCode || pageFails) return 0x52400;
        std::copy_n(page.bytes.data(), std::min<size_t>(length, page.bytes.size()), buffer);
        return 0;
    }
    int IsJustSpeedSupported() override { return justSpeed; }
    MODE_PAGE_2A page;
    bool pageFails = false;
    int justSpeed = 0;
};

// The description of that drive under `name`.
inline DRIVE_INFO CapableDriveInfo(const std::string& name) {
    DRIVE_INFO info;
    info.setText(DRIVE_INFO::kName, DRIVE_INFO::kNameWidth, name);
    info.setText(DRIVE_INFO::kVendorId, DRIVE_INFO::kVendorIdWidth, "MAKER");
    info.setText(DRIVE_INFO::kProductId, DRIVE_INFO::kProductIdWidth, "WRITER 52");
    info.setText(DRIVE_INFO::kFirmware, DRIVE_INFO::kFirmwareWidth, "1.0A");
    info.setU32(DRIVE_INFO::kCdrSpeedMask, 0b10111);
    info.setU8(DRIVE_INFO::kCdText, 1);
    info.setU8(DRIVE_INFO::kRawDiscAtOnce, 1);
    return info;
}

}  // namespace brislex::testing
