#pragma once
// Numbers the audio, video and custom track lists share: the popup menu the
// audio and video lists show and the play-time summary. The messages every
// list gives (147, 166) are the adding module's, and Convert (32833) is the
// data panes' command the Explorer list also has.
#include <cstdint>

#include "brislex/views/adding.h"
#include "brislex/views/data_panes.h"

namespace brislex {

inline constexpr int IDR_TRACK_POPUP = 172;
inline constexpr uint32_t IDS_PLAY_TIME = 227;

}  // namespace brislex
