#pragma once
// The byte-order packers of ISO 9660's both-endian fields, under the names
// the program's callers use: LSB little-endian, MSB big-endian, in a 16-bit
// and a 32-bit form. The pointer need not be aligned: the Get forms only
// read the bytes at its address.
#include <cstdint>

#include "platform/bytes/byte_order.h"

namespace brislex {

inline void SetLSB(uint8_t* p, uint32_t v) {
    platform::bytes::PutLe32(p, v);
}
inline void SetLSB(uint8_t* p, uint16_t v) {
    platform::bytes::PutLe16(p, v);
}
inline void SetMSB(uint8_t* p, uint32_t v) {
    platform::bytes::PutBe32(p, v);
}
inline void SetMSB(uint8_t* p, uint16_t v) {
    platform::bytes::PutBe16(p, v);
}

inline uint32_t GetLSB(const uint32_t* p) {
    return platform::bytes::GetLe32(reinterpret_cast<const uint8_t*>(p));
}
inline uint16_t GetLSB(const uint16_t* p) {
    return platform::bytes::GetLe16(reinterpret_cast<const uint8_t*>(p));
}
inline uint32_t GetMSB(const uint32_t* p) {
    return platform::bytes::GetBe32(reinterpret_cast<const uint8_t*>(p));
}
inline uint16_t GetMSB(const uint16_t* p) {
    return platform::bytes::GetBe16(reinterpret_cast<const uint8_t*>(p));
}

}  // namespace brislex
