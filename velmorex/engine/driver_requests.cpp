/*
 * Turns request structs into fixed-size little-endian records and back, and puts a header before
 * the bytes that go over the wire. The encoders start from a zero-filled buffer, which supplies
 * the terminators and padding, and the record decoders compare the exact size before they read at
 * an offset. Text changes between UTF-8 and UTF-16 on the way. The functions share no state, so
 * they can be called in any order.
 */
#include "velmorex/engine/driver_requests.h"

#include <cstring>

#include "platform/bytes/byte_order.h"
#include "platform/text/utf16.h"

namespace velmorex {
namespace {

using platform::bytes::GetLe16;
using platform::bytes::GetLe32;
using platform::bytes::PutLe16;
using platform::bytes::PutLe32;

// The record is packed, so each offset is the sum of the sizes before it: path 4 + 520 = 524,
// password + 101 = 625, length + 4 = 629, then 633 and 637, ending at 641. Resizing one field
// moves all that follow.
constexpr size_t kMountFlagOffset = 629;
constexpr size_t kMountDriveOffset = 633;
constexpr size_t kMountTimeOffset = 637;
constexpr size_t kMountPathBytes = 520;
constexpr size_t kMountPasswordBytes = 101;
// After the 4-byte mask, 26 names of 128 bytes give 4 + 3328 = 3332, the size of the whole list.
constexpr size_t kListNamesOffset = 4;
constexpr size_t kListNameBytes = 128;

// Writes no terminator and checks no bound: callers limit the length first and rely on the
// zero-filled buffer.
void PutUtf16(uint8_t* p, std::u16string_view units) {
    for (size_t i = 0; i < units.size(); ++i) PutLe16(p + 2 * i, units[i]);
}

// The units before the first NUL within `maxUnits`; nullopt without one.
std::optional<std::u16string> TerminatedUtf16(const uint8_t* p, size_t maxUnits) {
    std::u16string units;
    for (size_t i = 0; i < maxUnits; ++i) {
        const uint16_t unit = GetLe16(p + 2 * i);
        if (unit == 0) return units;
        units.push_back(static_cast<char16_t>(unit));
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::vector<uint8_t>> EncodeMountRequest(const MountRequest& request) {
    std::u16string path;
    if (!platform::text::Utf8ToUtf16(request.path, path) || path.size() > kMaxPathUnits ||
        request.password.size() > kMaxRecordPassword)
        return std::nullopt;
    std::vector<uint8_t> out(kMountRequestSize, 0);
    PutLe32(out.data(), request.status);
    PutUtf16(out.data() + kMountPathOffset, path);
    std::memcpy(out.data() + kMountPasswordOffset, request.password.data(),
                request.password.size());
    // The length goes out as the caller set it. DecodeMountRequest refuses a record where it
    // differs from the bytes before the first NUL, so it must equal the password's size, and the
    // password must hold no NUL.
    PutLe32(out.data() + kMountPasswordLengthOffset, request.passwordLength);
    PutLe32(out.data() + kMountFlagOffset, request.flag);
    PutLe32(out.data() + kMountDriveOffset, request.driveNumber);
    PutLe32(out.data() + kMountTimeOffset, request.time);
    return out;
}

std::optional<MountRequest> DecodeMountRequest(const uint8_t* data, size_t size) {
    if (size != kMountRequestSize) return std::nullopt;
    const auto path = TerminatedUtf16(data + kMountPathOffset, kMountPathBytes / 2);
    if (!path || !platform::text::ValidUtf16(*path)) return std::nullopt;
    const uint8_t* password = data + kMountPasswordOffset;
    // The search stays within the field's 101 bytes, and end is tested before the subtraction uses
    // it. With the bytes "abc" and a stored length of 5, the count gives 3 and the record is
    // refused.
    const auto* end = static_cast<const uint8_t*>(std::memchr(password, 0, kMountPasswordBytes));
    const uint32_t length = GetLe32(data + kMountPasswordLengthOffset);
    if (!end || length > kMaxRecordPassword || length != static_cast<size_t>(end - password))
        return std::nullopt;
    MountRequest request;
    request.status = GetLe32(data);
    request.path = platform::text::Utf16ToUtf8(*path);
    request.password.assign(reinterpret_cast<const char*>(password), length);
    request.passwordLength = length;
    request.flag = GetLe32(data + kMountFlagOffset);
    request.driveNumber = GetLe32(data + kMountDriveOffset);
    request.time = GetLe32(data + kMountTimeOffset);
    return request;
}

std::vector<uint8_t> EncodeMountedVolumeList(const MountedVolumeList& list) {
    std::vector<uint8_t> out(kMountedVolumeListSize, 0);
    PutLe32(out.data(), list.driveMask);
    for (uint32_t n = 0; n < kDriveCount; ++n) {
        std::u16string name;
        if (!platform::text::Utf8ToUtf16(list.names[n], name)) {
            // A name that is not UTF-8 is carried unit by unit from its
            // bytes rather than lost.
            name.assign(list.names[n].begin(), list.names[n].end());
        }
        // Keeps the 64th unit zero as terminator. A 70-unit name is cut to 63, or to 62 when unit
        // 62 is a high surrogate whose other half would be lost.
        if (name.size() > kListNameUnits - 1) {
            size_t cut = kListNameUnits - 1;
            if (name[cut - 1] >= 0xD800 && name[cut - 1] <= 0xDBFF) --cut;
            name.resize(cut);
        }
        PutUtf16(out.data() + kListNamesOffset + kListNameBytes * n, name);
    }
    return out;
}

std::optional<MountedVolumeList> DecodeMountedVolumeList(const uint8_t* data, size_t size) {
    if (size != kMountedVolumeListSize) return std::nullopt;
    MountedVolumeList list;
    list.driveMask = GetLe32(data);
    for (uint32_t n = 0; n < kDriveCount; ++n) {
        const uint8_t* p = data + kListNamesOffset + kListNameBytes * n;
        std::u16string units;
        // Unlike a mount path, a name without a NUL is accepted with all 64 units. Names are
        // decoded for every drive, whatever the mask says.
        for (size_t i = 0; i < kListNameUnits; ++i) {
            const uint16_t unit = GetLe16(p + 2 * i);
            if (unit == 0) break;
            units.push_back(static_cast<char16_t>(unit));
        }
        list.names[n] = platform::text::Utf16ToUtf8(units);
    }
    return list;
}

std::vector<uint8_t> EncodeDismountRequest(const DismountRequest& request) {
    std::vector<uint8_t> out(kDismountRequestSize, 0);
    PutLe32(out.data(), request.status);
    PutLe32(out.data() + 4, request.driveNumber);
    return out;
}

std::optional<DismountRequest> DecodeDismountRequest(const uint8_t* data, size_t size) {
    if (size != kDismountRequestSize) return std::nullopt;
    return DismountRequest{GetLe32(data), GetLe32(data + 4)};
}

WireHeader DecodeWireHeader(const uint8_t header[kWireHeaderSize]) {
    return WireHeader{GetLe32(header), GetLe32(header + 4)};
}

std::vector<uint8_t> EncodeWireMessage(uint32_t codeOrResult, const uint8_t* data, size_t size) {
    std::vector<uint8_t> out(kWireHeaderSize + size);
    PutLe32(out.data(), codeOrResult);
    PutLe32(out.data() + 4, static_cast<uint32_t>(size));
    // The guard lets a message without payload pass a null pointer, which memcpy must not get even
    // for zero bytes.
    if (size > 0) std::memcpy(out.data() + kWireHeaderSize, data, size);
    return out;
}

std::optional<uint32_t> DriveOfLetter(std::string_view letter) {
    if (letter.size() != 2 || letter[1] != ':') return std::nullopt;
    const char c = letter[0];
    // Only capitals match: "C:" gives 2, while "c:" gives nullopt.
    if (c >= 'A' && c <= 'Z') return static_cast<uint32_t>(c - 'A');
    return std::nullopt;
}

std::string LetterOfDrive(uint32_t driveNumber) {
    // The number is not checked and must be below kDriveCount: 5 gives "F:", but 26 would give
    // "[:", which DriveOfLetter refuses.
    return std::string(1, static_cast<char>('A' + driveNumber)) + ":";
}

}  // namespace velmorex
