#pragma once
// The file system image of a data layout: ISO 9660 with an optional Joliet
// tree and El Torito boot catalog, built from the layout's file-node tree
// with the names the layout holds. The whole layout is planned first (the
// block count is known before any data is read); blocks are then produced
// on demand, file data read lazily in bounded chunks.
//
// Image: 16 system-area blocks; the primary volume descriptor, the boot
// record (bootable layouts), the Joliet descriptor (Joliet formats), the set
// terminator; the type-L and type-M path tables of each tree; the
// directories of each tree; the boot catalog and boot image; the file
// extents in the order of the layout's node list. Every address is
// absolute: the session's start plus the offset. Nodes written on an
// earlier session keep their extent and contribute no data.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "disclibs/quillan/quillan.h"
#include "disclibs/quillanex/iso_records.h"

namespace quillanex {

// Results besides 0.
inline constexpr uint32_t kDuplicateName = 4;  // two identifiers collide in a tree
inline constexpr uint32_t kOpenFailed = 9;     // a source or the boot image cannot be read
inline constexpr uint32_t kShortRead = 10;     // a source ended before its size
inline constexpr uint32_t kWriteFailed = 11;   // the image file cannot be written
inline constexpr uint32_t kPathTableTooBig = 301;
inline constexpr uint32_t kCannotWrite = 405;  // a file of 4 GiB or more, a boot image of another size
inline constexpr uint32_t kBadName = 413;      // a name or depth the format cannot carry

// The long name a Joliet (format 0) or Romeo (format 3) tree carries for
// `name`, in UTF-8; other formats carry the layout's names unchanged. What
// the format cannot hold becomes "_", as the short names do, and the file's
// data stays as it is. Joliet: "*", "/", ":", ";", "?", a backslash, control
// characters, characters outside the Basic Multilingual Plane, bytes that
// are not UTF-8, and dots at the end of the name (readers drop them).
// Romeo: ";", "/", control characters and characters outside the OEM code
// page. Lengths are not touched: a name too long stays too long.
std::string CarriedName(std::string_view name, int format);
// The names the children of `folder` carry in that tree, in child order:
// CarriedName of each; a mapped name that another child already holds
// (compared without case) gets "~1", "~2" ... before its extension.
std::vector<std::string> CarriedChildNames(const CFileNode& folder, int format);

struct IsoImageInput {
    CFileNode* root = nullptr;
    std::vector<CFileNode*> order;  // the file data in this order
    CDVolumeInfo volume;
    int fileNameFormat = quillan::kFormatJoliet;
    int dataMode = 1;  // 1, 2 (CD-ROM XA) or 10 (DVD)
    int bootKind = 0;  // 2 El Torito floppy emulation
    std::string bootImage;
    uint32_t start = 0;  // the session's first block
    // Seconds since 1970 (UTC) for dates left empty; the local time zone
    // gives the offsets of every date.
    std::function<int64_t()> clock;
    // Where a file's data is read from; empty: the node's source path.
    std::function<std::string(const CFileNode*)> sourcePath;
    // Files up to this size are read ahead of their turn, as many as fit in
    // it together (a hint to the system; what is read never depends on it).
    // 0: no read-ahead.
    uint64_t readAhead = 0;
};

class IsoImage {
  public:
    IsoImage();
    ~IsoImage();
    IsoImage(const IsoImage&) = delete;
    IsoImage& operator=(const IsoImage&) = delete;

    // Plans the image; 0 or a result above. Nothing of the file data is
    // read yet; the nodes must stay unchanged until the image is done.
    uint32_t Build(const IsoImageInput& input);
    // Blocks of the session, from its start.
    uint32_t TotalBlocks() const;
    // `count` blocks from block `first` of the session (counted from its
    // start) into `out`; 0, 9 or 10. A source whose size is no longer its
    // node's when it is opened gives 10: the extents were laid out from the
    // node sizes.
    uint32_t ReadBlocks(uint32_t first, uint32_t count, uint8_t* out);
    // The same blocks written to `fd` at its position: 0, 9, 10 or 11.
    // File data is copied by the system from the source to `fd` where both
    // allow it, else through a buffer of its own; the bytes are those
    // ReadBlocks gives.
    uint32_t WriteBlocks(uint32_t first, uint32_t count, int fd);
    // The file whose data holds block `block` of the session, or null
    // (descriptors, folders, the boot image, padding).
    CFileNode* NodeAt(uint32_t block) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quillanex
