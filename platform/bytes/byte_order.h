#pragma once
// Fixed-width integers in both byte orders, read and written byte by byte
// (never by casting packed structs), and CD addresses in minutes, seconds
// and frames.
#include <cstdint>
#include <vector>

namespace platform::bytes {

inline uint16_t GetLe16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t GetLe32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
inline uint64_t GetLe64(const uint8_t* p) {
    return GetLe32(p) | (uint64_t{GetLe32(p + 4)} << 32);
}

inline uint16_t GetBe16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
inline uint32_t GetBe32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
inline uint64_t GetBe64(const uint8_t* p) {
    return (uint64_t{GetBe32(p)} << 32) | GetBe32(p + 4);
}

inline void PutLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLe32(uint8_t* p, uint32_t v) {
    PutLe16(p, static_cast<uint16_t>(v));
    PutLe16(p + 2, static_cast<uint16_t>(v >> 16));
}
inline void PutLe64(uint8_t* p, uint64_t v) {
    PutLe32(p, static_cast<uint32_t>(v));
    PutLe32(p + 4, static_cast<uint32_t>(v >> 32));
}

inline void PutBe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline void PutBe32(uint8_t* p, uint32_t v) {
    PutBe16(p, static_cast<uint16_t>(v >> 16));
    PutBe16(p + 2, static_cast<uint16_t>(v));
}
inline void PutBe64(uint8_t* p, uint64_t v) {
    PutBe32(p, static_cast<uint32_t>(v >> 32));
    PutBe32(p + 4, static_cast<uint32_t>(v));
}

// Appending forms for records built front to back, to a std::vector<uint8_t>
// or a std::string.
template <typename Bytes>
void AppendLe16(Bytes& out, uint16_t v) {
    using Byte = typename Bytes::value_type;
    out.push_back(static_cast<Byte>(v & 0xFF));
    out.push_back(static_cast<Byte>(v >> 8));
}
template <typename Bytes>
void AppendLe32(Bytes& out, uint32_t v) {
    AppendLe16(out, static_cast<uint16_t>(v));
    AppendLe16(out, static_cast<uint16_t>(v >> 16));
}
template <typename Bytes>
void AppendBe16(Bytes& out, uint16_t v) {
    using Byte = typename Bytes::value_type;
    out.push_back(static_cast<Byte>(v >> 8));
    out.push_back(static_cast<Byte>(v & 0xFF));
}
template <typename Bytes>
void AppendBe32(Bytes& out, uint32_t v) {
    AppendBe16(out, static_cast<uint16_t>(v >> 16));
    AppendBe16(out, static_cast<uint16_t>(v));
}

// A CD address: 75 frames a second, 60 seconds a minute. The conversions
// count plain frames; callers add the 150-frame lead-in where their
// addresses need it.
struct Msf {
    uint8_t minute = 0;
    uint8_t second = 0;
    uint8_t frame = 0;
    bool operator==(const Msf&) const = default;
};
inline constexpr uint32_t kFramesPerSecond = 75;
inline constexpr uint32_t kFramesPerMinute = 60 * kFramesPerSecond;

// Minutes above 255 do not fit a byte; they wrap as they would on the wire.
inline Msf FramesToMsf(uint32_t frames) {
    return {static_cast<uint8_t>(frames / kFramesPerMinute),
            static_cast<uint8_t>(frames / kFramesPerSecond % 60),
            static_cast<uint8_t>(frames % kFramesPerSecond)};
}
inline uint32_t MsfToFrames(Msf msf) {
    return msf.minute * kFramesPerMinute + msf.second * kFramesPerSecond + msf.frame;
}

}  // namespace platform::bytes
