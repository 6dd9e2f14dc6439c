#pragma once
// The records of an ISO 9660 file system, as the writers of this library
// lay them out: directory records (with the CD-ROM XA field of a Mode 2
// session), path-table entries, volume descriptors and the set terminator,
// and the dates and texts inside them. Both-byte-order fields are written
// little-endian then big-endian. Only encoders: where the records go is the
// caller's.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quillanex {

// The thirteen identifier slots of a layout (UTF-8 texts; dates as
// 14-digit texts YYYYMMDDhhmmss).
struct CDVolumeInfo {
    std::string systemId, volumeId, volumeSetId, publisherId, preparerId, applicationId;
    std::string copyrightFileId, abstractFileId, bibliographicFileId;
    std::string creationDate, modificationDate, expirationDate, effectiveDate;
};

namespace iso {

inline constexpr uint32_t kBlock = 2048;
inline constexpr size_t kRecordDateBytes = 7;
inline constexpr size_t kVolumeDateBytes = 17;
// The root's record inside a volume descriptor: always exactly this long.
inline constexpr uint8_t kDescriptorRootRecordBytes = 34;
// The CD-ROM XA field at the end of a directory record.
inline constexpr uint32_t kXaFieldBytes = 14;
// Where a Mode 2 session's primary descriptor carries its XA mark.
inline constexpr size_t kXaMarkOffset = 1024;
inline constexpr const char* kXaMark = "CD-XA001";

// Volume descriptor types.
inline constexpr int kPrimaryDescriptor = 1;
inline constexpr int kJolietDescriptor = 2;

// File flags of a directory record.
inline constexpr uint8_t kFlagHidden = 0x01;
inline constexpr uint8_t kFlagDirectory = 0x02;

// XA attributes: read and execute for everyone, plus the kind of extent.
inline constexpr uint16_t kXaDirectory = 0x8D55;
inline constexpr uint16_t kXaForm1File = 0x0D55;
inline constexpr uint16_t kXaForm2File = 0x1555;

void Both16(uint8_t* p, uint16_t v);
void Both32(uint8_t* p, uint32_t v);
uint32_t BlocksOf(uint64_t bytes);

// The 7-byte date of a directory record for `seconds` since 1970 (UTC), in
// the local time zone with its offset.
void RecordDate(uint8_t* p, int64_t seconds);
// A 17-byte volume date from a 14-digit text; a text that is not one gives
// the time of `clock` (the system's when empty) with `useClock`, else the
// unset date.
void VolumeDate(uint8_t* p, const std::string& text, const std::function<int64_t()>& clock,
                bool useClock);
// The 7-byte date of a directory record from a 17-byte volume date.
void RecordDateOf(uint8_t* p, const uint8_t* volumeDate);

// A text slot of a primary descriptor (blank-padded) or of a Joliet one
// (UCS-2 big-endian, blank-padded).
void AText(uint8_t* p, size_t slot, const std::string& text);
void JText(uint8_t* p, size_t slot, const std::string& text);

// The XA field of a record: attributes and the file number that the
// sub-headers of its sectors carry.
struct XaField {
    uint16_t attributes = kXaForm1File;
    uint8_t fileNumber = 0;
};

// The length of a record for an identifier of `idBytes` bytes: even, with
// the XA field when `xa` is set.
uint32_t DirectoryRecordLength(size_t idBytes, bool xa);

struct DirectoryRecord {
    std::string id;  // "\0" this folder, "\1" its parent
    uint32_t extent = 0;
    uint32_t size = 0;
    const uint8_t* date = nullptr;  // 7 bytes
    uint8_t flags = 0;
    bool xa = false;
    XaField xaField;
};
// Writes `r` in `length` bytes at `p` (the XA field in its last 14 bytes).
void EncodeDirectoryRecord(uint8_t* p, uint32_t length, const DirectoryRecord& r);

// Appends one folder's entry to the type-L and type-M path tables.
void AppendPathTableEntry(std::vector<uint8_t>& typeL, std::vector<uint8_t>& typeM,
                          const std::string& id, uint32_t extent, uint16_t parent);

// What a volume descriptor says besides the identifiers.
struct VolumeDescriptorFields {
    uint32_t volumeBlocks = 0;  // the volume space: its last block + 1
    uint32_t pathTableBytes = 0;
    uint32_t pathL = 0, pathM = 0;  // addresses of the path tables
    const uint8_t* rootRecord = nullptr;  // kDescriptorRootRecordBytes bytes
    bool xaMark = false;  // a primary descriptor of a Mode 2 session
    std::function<int64_t()> clock;  // for the dates left empty
};
// A primary (type 1) or Joliet (type 2) descriptor at `p` (2,048 bytes,
// zeroed by the caller).
void EncodeVolumeDescriptor(uint8_t* p, int type, const CDVolumeInfo& v,
                            const VolumeDescriptorFields& f);
// The set terminator at `p` (zeroed by the caller).
void EncodeSetTerminator(uint8_t* p);

}  // namespace iso
}  // namespace quillanex
