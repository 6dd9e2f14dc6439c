#pragma once
// Library-wide state and helpers that are not exported.
#include <chrono>
#include <cstddef>
#include <string>

#include "platform/ports/ports.h"
#include "sonwick/sonwick.h"

namespace sonwick {

// Shows a box through the host's port (dropped when the host gave none).
platform::ports::MsgResult ShowMessage(
    const std::string& text, platform::ports::MsgButtons buttons = platform::ports::MsgButtons::Ok,
    platform::ports::MsgIcon icon = platform::ports::MsgIcon::None);

MciPort& Mci();
// The media port in place when the host sets none: SoundMci on ALSA.
MciPort& DefaultMci();
std::string MciErrorText(uint32_t code);
// The ALSA device of the default sound input and playback.
std::string SoundDeviceName();
platform::audio::WaveInput* WaveInputPort();
CdaDiscSource* DiscSource();
std::chrono::milliseconds CdaRetryTotal();
std::chrono::milliseconds CdaRetryInterval();

// Zero-filled memory locked in physical memory as far as the system allows
// (a refused lock only costs paging). Null when it cannot be allocated.
void* AllocLocked(size_t size);
void FreeLocked(void* p, size_t size);

// Sectors for a byte count, rounded up.
inline uint32_t SectorsForBytes(uint32_t bytes) {
    return uint32_t((uint64_t(bytes) + 2351) / 2352);
}

}  // namespace sonwick
