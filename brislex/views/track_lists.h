#pragma once
// Numbers the audio, video and custom track lists share: the popup menu
// the audio and video lists show, its Convert command, and the messages
// every list gives.
#include <cstdint>

namespace brislex {

inline constexpr uint32_t ID_CONVERT_AUDIO = 32833;
inline constexpr int IDR_TRACK_POPUP = 172;

inline constexpr uint32_t IDS_IS_A_FOLDER = 147;
inline constexpr uint32_t IDS_CONFIRM_TRACK_DELETE = 166;
inline constexpr uint32_t IDS_PLAY_TIME = 227;

}  // namespace brislex
