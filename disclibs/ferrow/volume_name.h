#pragma once
// The volume name of a disc's data session, read from its ISO 9660 volume
// descriptors (sector 16 of the session on). Descriptors are outside
// input: every field is read within its sector.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "disclibs/ferrow/records.h"

namespace ferrow {

// Reads one 2048-byte sector of the disc into `block`; false when it
// cannot be read.
using SectorReader = std::function<bool(uint32_t address, uint8_t* block)>;

// The start of the last data track of the disc (its last data session), or
// none on a disc without data tracks.
std::optional<uint32_t> LastDataSessionStart(const DISC_SESSION_TRACK_INFO& info);

// The volume name of the session at `sessionStart`: the Joliet
// supplementary descriptor's when present, else the primary descriptor's,
// in UTF-8, trailing blanks cut and cut at its first control character.
// Empty when no descriptor can be read. At most `maxDescriptors` sectors
// are read.
std::string VolumeNameOfSession(const SectorReader& read, uint32_t sessionStart,
                                uint32_t maxDescriptors = 32);

}  // namespace ferrow
