#pragma once
// Numbers the audio, video and custom track lists share: the popup menu the
// audio and video lists show, the play-time summary and the messages every
// list gives. Convert (32833) is the data panes' command the Explorer list
// also has.
#include <cstdint>

#include "brislex/views/data_panes.h"

namespace brislex {

inline constexpr int IDR_TRACK_POPUP = 172;
inline constexpr uint32_t IDS_IS_A_FOLDER = 147;
inline constexpr uint32_t IDS_CONFIRM_TRACK_DELETE = 166;
inline constexpr uint32_t IDS_PLAY_TIME = 227;

}  // namespace brislex
