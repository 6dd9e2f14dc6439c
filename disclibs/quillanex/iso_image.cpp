/*
 * Lays out an ISO 9660 volume, optionally with a Joliet tree and an El Torito boot image, and
 * serves its blocks on demand without holding file data in memory. IsoImage::Build sorts the node
 * tree into folders, hands out block addresses, encodes the metadata into one buffer and lists
 * file data as extents in ascending order. ReadBlocks and WriteBlocks then pass a block range to
 * walk, which cuts it into metadata, zero and file pieces for a sink. Positions named rel count
 * from the session start, while addresses stored on the disc add in.start. Reads and writes share
 * one open source descriptor, the read-ahead position and the gather buffer, so calls on one image
 * must not overlap.
 */
#include "disclibs/quillanex/iso_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <set>

#include "platform/bytes/byte_order.h"
#include "platform/text/cp437.h"
#include "platform/text/utf16.h"

namespace quillanex {

namespace {

using platform::bytes::PutBe16;
using platform::bytes::PutLe16;
using platform::bytes::PutLe32;

using iso::kBlock;
using iso::kRecordDateBytes;
using iso::kVolumeDateBytes;
// The data length in a directory record is a 32-bit field. buildTree refuses larger files, which
// is why writeDirs can narrow the size to uint32_t without loss.
constexpr uint64_t kLargestFile = 0xFFFFFFFFull;
// A Joliet identifier holds at most 128 bytes: 64 UCS-2 characters, with
// the version ";1" when it fits.
constexpr size_t kJolietNameUnits = 64;


// Pieces of file data that go through a buffer when the system cannot copy
// them from file to file.
constexpr size_t kCopyChunk = 256 * 1024;
// Metadata, padding and the data of files up to kSmallPiece bytes are
// gathered into writes of up to this many bytes.
constexpr size_t kGatherBytes = 1024 * 1024;
// Must stay within kGatherBytes: IntoFile::file reads a piece of this size into the gather buffer
// in one go.
constexpr size_t kSmallPiece = 64 * 1024;

// Repeats pread because one call may return fewer bytes than asked. Reaching the end of the file
// early counts as failure, and the descriptor's own position is left alone.
bool preadAll(int fd, uint8_t* out, size_t size, uint64_t offset) {
    size_t got = 0;
    while (got < size) {
        const ssize_t r = ::pread(fd, out + got, size - got, off_t(offset + got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        got += size_t(r);
    }
    return true;
}

// Writes at the descriptor's current position and moves it on, resuming after short writes. When
// it returns false, some of the bytes may already be in the file.
bool writeAll(int fd, const uint8_t* bytes, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= size_t(n);
    }
    return true;
}

// FILETIME counts 100 ns ticks from 1601, so ten million ticks make a second, and 11644473600
// seconds lie between 1601 and 1970. Tick 116444736000000000 gives 0. The quotient is made signed
// before the subtraction so that times before 1970 come out negative.
int64_t fileTimeSeconds(const FILETIME& t) {
    return int64_t(platform::findfile::FileTimeTicks(t) / 10000000ull) - 11644473600LL;
}

void recordDate(uint8_t* p, const FILETIME& t) { iso::RecordDate(p, fileTimeSeconds(t)); }

bool dChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

struct Dir;
// The name is held in the encoding of its tree, so a Joliet name has two bytes per character.
// `dir` is set for folders alone and points at a Dir owned by the tree's `dirs`.
struct Entry {
    CFileNode* node = nullptr;
    std::string name;  // identifier without version
    Dir* dir = nullptr;
};
// Held through unique_ptr, so the `parent` and Entry::dir pointers stay valid while the vector of
// folders grows. The root has a null parent and number 1; `size` is a whole number of blocks.
struct Dir {
    CFileNode* node = nullptr;
    Dir* parent = nullptr;
    std::string name;
    uint16_t number = 0;
    std::vector<Entry> entries;
    uint32_t rel = 0;  // first block, from the session start
    uint32_t size = 0;
};
struct Tree {
    bool joliet = false;
    std::vector<std::unique_ptr<Dir>> dirs;  // path-table order
    std::vector<uint8_t> pathL, pathM;
    // pathBlocks is the length of one table. The little-endian and big-endian tables each get that
    // many blocks, measured on pathL.
    uint32_t pathBlocks = 0, pathLRel = 0, pathMRel = 0;
};

// `size` is the exact byte count and `blocks` that count rounded up; walk fills the rest of the
// last block with zeros.
struct Extent {
    uint32_t rel = 0;
    uint32_t blocks = 0;
    uint64_t size = 0;
    std::string path;
    CFileNode* node = nullptr;  // null for the boot image
};

// What a Joliet or Romeo name cannot hold, one code point at a time.
bool jolietRefuses(uint32_t c) {
    // Code points from 0x10000 up would need a surrogate pair, which UCS-2 does not have.
    return c < 0x20 || c >= 0x10000 || c == '*' || c == '/' || c == ':' || c == ';' || c == '?' || c == '\\';
}
// Beyond the fixed exclusions, a character is accepted exactly when its UTF-8 form converts to
// code page 437.
bool romeoRefuses(uint32_t c) {
    if (c < 0x20 || c == ';' || c == '/') return true;
    std::string one;
    platform::text::AppendUtf8(one, c);
    return !platform::text::utf8ToCp437(one);
}

// "name.ext" as "name~n.ext" (the last dot starts the extension).
std::string withNumber(const std::string& name, unsigned n) {
    // "a.b.txt" with 1 becomes "a.b~1.txt". A leading dot starts no extension, so ".profile"
    // becomes ".profile~1".
    const size_t dot = name.rfind('.');
    const size_t cut = dot == std::string::npos || dot == 0 ? name.size() : dot;
    return name.substr(0, cut) + "~" + std::to_string(n) + name.substr(cut);
}

}  // namespace

// Replaces each code point the format refuses with an underscore; formats other than Joliet and
// Romeo get the name back unchanged. The result may collide with a sibling's name, which
// CarriedChildNames resolves.
std::string CarriedName(std::string_view name, int format) {
    const bool joliet = format == quillan::kFormatJoliet;
    if (!joliet && format != quillan::kFormatRomeo) return std::string(name);
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size();) {
        uint32_t c = 0;
        const size_t length = platform::text::NextUtf8Char(name, i, c);
        // An undecodable byte gives length 0. Stepping over that single byte keeps the loop
        // moving, and it becomes one underscore.
        i += length ? length : 1;
        if (!length || (joliet ? jolietRefuses(c) : romeoRefuses(c)))
            out += '_';
        else
            platform::text::AppendUtf8(out, c);
    }
    if (joliet) {
        // A dot among the dots and blanks that end the name would be lost.
        const size_t kept = out.find_last_not_of(". ");
        // "a.. " has its last kept character at 0, so the dots at 1 and 2 turn into underscores
        // and the blank stays: "a__ ". For ".." nothing is kept, the loop starts at 0 and the
        // result is "__".
        for (size_t k = kept == std::string::npos ? 0 : kept + 1; k < out.size(); ++k)
            if (out[k] == '.') out[k] = '_';
    }
    return out;
}

// Returns one name per child, in list order. The first pass reserves the names that needed no
// change, and the second numbers the changed ones around them, so a child's position cannot make
// an untouched name give way. With children "a:b" and "a_b" under Joliet, the second keeps its
// name and the first becomes "a_b~1". Unchanged names that clash among themselves are left for
// buildTree to report.
std::vector<std::string> CarriedChildNames(const CFileNode& folder, int format) {
    std::vector<std::string> names;
    std::vector<bool> mapped;
    std::set<std::string> taken;
    for (const platform::archive::CObject* o : *folder.GetChildListPtr()) {
        const auto* n = static_cast<const CFileNode*>(o);
        // A null child still gets an empty name, so that indexes into the result match positions
        // in the child list.
        const std::string& name = n ? n->GetFileName() : std::string();
        names.push_back(CarriedName(name, format));
        mapped.push_back(names.back() != name);
        if (!mapped.back()) taken.insert(quillan::UpperName(name));
    }
    for (size_t i = 0; i < names.size(); ++i) {
        if (!mapped[i]) continue;
        std::string name = names[i];
        // Numbering starts again from the unnumbered name each time, giving "a_b~2" and not
        // "a_b~1~2". Names are compared in the form UpperName gives them.
        for (unsigned k = 1; taken.count(quillan::UpperName(name)); ++k) name = withNumber(names[i], k);
        taken.insert(quillan::UpperName(name));
        names[i] = name;
    }
    return names;
}

// Everything one Build produces, plus the reading state that later calls carry on from. Build
// fills it in a fixed order, since each step needs the sizes or addresses of the one before.
struct IsoImage::Impl {
    IsoImageInput in;
    bool xa = false;
    uint8_t rootDate[kRecordDateBytes] = {};  // the volume's creation time
    Tree primary, joliet;
    bool hasJoliet = false;
    std::vector<uint8_t> meta;  // blocks from the session start
    // Ascending by `rel` and without overlap, because Build appends them as it hands out
    // addresses. The binary searches in walk and NodeAt depend on this.
    std::vector<Extent> extents;
    // Absolute rather than session-relative because it also holds files that already lie on the
    // disc, at the address they have there.
    std::map<const CFileNode*, std::pair<uint32_t, uint64_t>> fileExtent;  // absolute address, size
    uint32_t total = 0;
    uint32_t bootRel = 0, bootBlocks = 0, catalogRel = 0;
    uint8_t bootMedia = 0;
    int fd = -1;
    // Means something only while fd is open; walk checks both before reusing the descriptor.
    size_t fdExtent = 0;
    size_t aheadUntil = 0;  // extents below this were read ahead
    std::vector<uint8_t> gather;  // the buffer of WriteBlocks

    uint32_t open(size_t index);
    void readAheadAfter(size_t index);
    template <typename Sink>
    uint32_t walk(uint32_t first, uint32_t count, Sink& sink);

    ~Impl() {
        if (fd >= 0) ::close(fd);
    }

    // The identifier of `n` in the tree, from the long name it carries there
    // (used by Joliet and Romeo) or its 8.3 name; 0 or kBadName.
    uint32_t nameOf(const std::string& carried, const CFileNode* n, bool inJoliet, std::string& out) const;
    uint32_t buildTree(Tree& t, bool inJoliet);
    uint32_t recordLength(const Dir* d, const std::string& id, bool inJoliet) const;
    std::string identifier(const Entry& e, bool inJoliet) const;
    void sizeDirs(Tree& t, bool inJoliet);
    void pathTables(Tree& t, bool inJoliet);
    void writeRecord(uint8_t* p, uint8_t length, const std::string& id, uint32_t address, uint32_t size,
                     const CFileNode* node, bool dir, bool inJoliet) const;
    void writeDirs(Tree& t, bool inJoliet);
    void writeDescriptor(uint8_t* p, int type, const Tree& t);
    uint32_t Build();
};

// Picks one of three encodings: big-endian UCS-2 for the Joliet tree, code page 437 for Romeo, and
// the node's short name otherwise. `carried` is not read in the last case. The version suffix is
// added later by identifier(), so the names compared and sorted lack it.
uint32_t IsoImage::Impl::nameOf(const std::string& carried, const CFileNode* n, bool inJoliet,
                                std::string& out) const {
    const int format = in.fileNameFormat;
    if (inJoliet) {
        std::u16string u;
        if (!platform::text::Utf8ToUtf16(carried, u) || u.empty() || u.size() > kJolietNameUnits) return kBadName;
        out.clear();
        // High byte first, as Joliet stores it: "AB" becomes 00 41 00 42.
        for (char16_t c : u) {
            out += char(c >> 8);
            out += char(c & 0xFF);
        }
        return 0;
    }
    if (format == quillan::kFormatRomeo) {
        auto oem = platform::text::utf8ToCp437(carried);
        if (!oem || oem->empty() || oem->size() > 128) return kBadName;
        out = *oem;
        return 0;
    }
    out = n->GetFormatName(format == quillan::kFormatIso9660 ? quillan::kFormatIso9660 : quillan::kFormatMsDos);
    // Splitting at the first dot leaves a second dot in the extension, where the check below
    // refuses it.
    const size_t dot = out.find('.');
    const std::string base = out.substr(0, dot);
    const std::string ext = dot == std::string::npos ? "" : out.substr(dot + 1);
    // A folder keeps an extension it has in the layout: readers take it,
    // and the disc must carry the layout's name.
    if (base.empty() || base.size() > 8 || ext.size() > 3 || ext.find('.') != std::string::npos)
        return kBadName;
    // Strict ISO 9660 allows capitals, digits and underscore. The other formats take printable
    // ASCII except the blank, ';' and '/'. Bytes above 0x7F fail whether char is signed or not,
    // being either negative or at least 0x7F.
    for (char c : base + ext) {
        if (format == quillan::kFormatIso9660 ? !dChar(c) : (c <= 0x20 || c >= 0x7F || c == ';' || c == '/'))
            return kBadName;
    }
    return 0;
}

// ISO 9660 order of primary identifiers: name, then extension, each padded
// with blanks; UCS-2 code units for Joliet.
bool primaryLess(const std::string& a, const std::string& b) {
    // Comparing whole strings would give another order: '-' sorts before '.', which would put
    // "A-B.TXT" ahead of "A.TXT". Split and padded, "A" is compared as "A  " with "A-B", and the
    // blank sorts first.
    auto split = [](const std::string& s) {
        const size_t dot = s.find('.');
        return std::pair(s.substr(0, dot), dot == std::string::npos ? std::string() : s.substr(dot + 1));
    };
    auto padded = [](std::string x, std::string y) {
        const size_t n = std::max(x.size(), y.size());
        x.resize(n, ' ');
        y.resize(n, ' ');
        return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(), [](char p, char q) {
            return static_cast<unsigned char>(p) < static_cast<unsigned char>(q);
        }) ? -1 : (x == y ? 0 : 1);
    };
    const auto [an, ae] = split(a);
    const auto [bn, be] = split(b);
    const int c = padded(an, bn);
    if (c) return c < 0;
    return padded(ae, be) < 0;
}
// Since the names are big-endian, comparing unsigned bytes gives code unit order. Plain char may
// be signed and would put bytes from 0x80 up before the others.
bool jolietLess(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char p, char q) {
        return static_cast<unsigned char>(p) < static_cast<unsigned char>(q);
    });
}

// Builds the folder list of one tree and returns 0 or the first error found. `dirs` grows while
// the loop runs over it, so the loop uses an index; `d` stays valid because the Dir objects live
// on the heap.
uint32_t IsoImage::Impl::buildTree(Tree& t, bool inJoliet) {
    t.joliet = inJoliet;
    t.dirs.clear();
    auto root = std::make_unique<Dir>();
    root->node = in.root;
    // A single zero byte is the identifier the standard gives the root, and pathTables writes it
    // as it stands.
    root->name = std::string(1, '\0');
    t.dirs.push_back(std::move(root));
    // Breadth first: parents in number order, each folder's entries sorted,
    // gives the path-table order.
    for (size_t i = 0; i < t.dirs.size(); ++i) {
        Dir* d = t.dirs[i].get();
        // Folder numbers are 16-bit in the path table, so this has to hold before the cast below.
        if (t.dirs.size() > 65535) return kPathTableTooBig;
        d->number = uint16_t(i + 1);
        int depth = 0;
        for (Dir* p = d; p->parent; p = p->parent) ++depth;
        const bool longNames = inJoliet || in.fileNameFormat == quillan::kFormatRomeo;
        const std::vector<std::string> carried =
            longNames ? CarriedChildNames(*d->node, inJoliet ? quillan::kFormatJoliet : quillan::kFormatRomeo)
                      : std::vector<std::string>();
        size_t index = 0;
        for (platform::archive::CObject* o : *d->node->GetChildListPtr()) {
            auto* n = static_cast<CFileNode*>(o);
            // Counted before the null check, so that `at` keeps matching the list positions in
            // `carried`.
            const size_t at = index++;
            if (!n) continue;
            Entry e;
            e.node = n;
            if (uint32_t r = nameOf(longNames ? carried[at] : std::string(), n, inJoliet, e.name)) return r;
            if (!n->IsDirNode() && n->GetFileSize64() > kLargestFile) return kCannotWrite;
            if (n->IsDirNode() && in.fileNameFormat == quillan::kFormatIso9660 && depth + 1 > 8) return kBadName;
            d->entries.push_back(e);
        }
        // Sorting comes before the subfolders are queued, since the order in which they are queued
        // becomes their path-table order.
        std::sort(d->entries.begin(), d->entries.end(), [&](const Entry& a, const Entry& b) {
            return inJoliet ? jolietLess(a.name, b.name) : primaryLess(a.name, b.name);
        });
        // The version is not part of the compared name, so a file and a folder that are both
        // called "README" clash here.
        for (size_t k = 1; k < d->entries.size(); ++k)
            if (d->entries[k].name == d->entries[k - 1].name) return kDuplicateName;
        for (Entry& e : d->entries) {
            if (!e.node->IsDirNode()) continue;
            auto sub = std::make_unique<Dir>();
            sub->node = e.node;
            sub->parent = d;
            sub->name = e.name;
            e.dir = sub.get();
            t.dirs.push_back(std::move(sub));
        }
    }
    if (t.dirs.size() > 65535) return kPathTableTooBig;
    return 0;
}

std::string IsoImage::Impl::identifier(const Entry& e, bool inJoliet) const {
    if (e.node->IsDirNode()) return e.name;
    if (inJoliet) {
        // A name of 63 or 64 characters goes without its version.
        if (e.name.size() / 2 + 2 > kJolietNameUnits) return e.name;
        // The literal is split because "\01" would be read as one octal escape. The explicit
        // length 4 keeps the zero bytes, which would otherwise end the string.
        return e.name + std::string("\0;\0" "1", 4);
    }
    // A file identifier always carries the separator, also without an
    // extension.
    return e.name + (e.name.find('.') == std::string::npos ? ".;1" : ";1");
}

// Depends on `xa`, so that must be settled before sizeDirs runs and be the same in writeDirs;
// otherwise the computed sizes and the written records would disagree.
uint32_t IsoImage::Impl::recordLength(const Dir*, const std::string& id, bool) const {
    return iso::DirectoryRecordLength(id.size(), xa);
}

// Works out each folder's size by the same packing that writeDirs applies: a record may not cross
// a block boundary. With 2048-byte blocks, 2040 bytes used and a 44-byte record to add, the block
// is closed and the record opens the next one with 44 used; if it is the last, the folder takes
// 4096 bytes. Any change to the packing must be made in both places.
void IsoImage::Impl::sizeDirs(Tree& t, bool inJoliet) {
    for (auto& d : t.dirs) {
        // The records for the folder itself and its parent come first, each with a one-byte
        // identifier.
        uint32_t used = 2 * recordLength(d.get(), std::string(1, '\0'), inJoliet);
        uint32_t size = 0;
        for (const Entry& e : d->entries) {
            const uint32_t l = recordLength(d.get(), identifier(e, inJoliet), inJoliet);
            if (used + l > kBlock) {
                size += kBlock;
                used = 0;
            }
            used += l;
        }
        d->size = size + kBlock;
    }
}

// Build runs this twice: first for the table lengths, while the addresses are still zero, then
// again once each folder has its block. The lengths depend on the names alone, so the second run
// fits the space reserved by the first.
void IsoImage::Impl::pathTables(Tree& t, bool) {
    t.pathL.clear();
    t.pathM.clear();
    for (auto& d : t.dirs) {
        // The root counts as its own parent, number 1.
        const uint16_t parent = d->parent ? d->parent->number : 1;
        iso::AppendPathTableEntry(t.pathL, t.pathM, d->name, in.start + d->rel, parent);
    }
}

void IsoImage::Impl::writeRecord(uint8_t* p, uint8_t length, const std::string& id, uint32_t address,
                                 uint32_t size, const CFileNode* node, bool dir, bool) const {
    uint8_t date[kRecordDateBytes];
    if (node == in.root)
        std::memcpy(date, rootDate, kRecordDateBytes);  // the layout's root has no time of its own
    else
        recordDate(date, node->GetLastWriteTime());
    iso::DirectoryRecord r;
    r.id = id;
    r.extent = address;
    r.size = size;
    r.date = date;
    r.flags = uint8_t((node->IsHidden() ? iso::kFlagHidden : 0) | (dir ? iso::kFlagDirectory : 0));
    r.xa = xa;
    r.xaField.attributes = dir ? iso::kXaDirectory : iso::kXaForm1File;
    iso::EncodeDirectoryRecord(p, length, r);
}

// Needs every folder's `rel` and `size` and a complete fileExtent, because records point at other
// folders and at file data. `rel` indexes `meta` directly, as the buffer begins at the session
// start.
void IsoImage::Impl::writeDirs(Tree& t, bool inJoliet) {
    for (auto& d : t.dirs) {
        uint8_t* base = meta.data() + size_t(d->rel) * kBlock;
        size_t pos = 0;
        auto put = [&](const std::string& id, uint32_t address, uint32_t size, const CFileNode* node, bool dir) {
            const uint32_t l = recordLength(d.get(), id, inJoliet);
            // Moves to the next block when the record would not fit in this one. The bytes skipped
            // stay zero from the initial fill of `meta`.
            if (pos % kBlock + l > kBlock) pos = (pos / kBlock + 1) * kBlock;
            writeRecord(base + pos, uint8_t(l), id, address, size, node, dir, inJoliet);
            pos += l;
        };
        put(std::string(1, '\0'), in.start + d->rel, d->size, d->node, true);
        // In the root, the parent record points back to the root itself.
        const Dir* parent = d->parent ? d->parent : d.get();
        put(std::string(1, '\1'), in.start + parent->rel, parent->size, parent->node, true);
        for (const Entry& e : d->entries) {
            if (e.dir) {
                put(identifier(e, inJoliet), in.start + e.dir->rel, e.dir->size, e.node, true);
            } else {
                // Build enters each file of the primary tree in this map, and the Joliet tree is
                // made from the same nodes, so the lookup succeeds for both.
                const auto& [address, size] = fileExtent.at(e.node);
                put(identifier(e, inJoliet), address, uint32_t(size), e.node, false);
            }
        }
    }
}

// Needs the final `total` and the path-table positions. The volume size counts from the start of
// the disc, so it includes what lies before this session.
void IsoImage::Impl::writeDescriptor(uint8_t* p, int type, const Tree& t) {
    const Dir* root = t.dirs.front().get();
    uint8_t rootRecord[iso::kDescriptorRootRecordBytes] = {};
    const bool keepXa = xa;
    xa = false;  // the root record in a descriptor is exactly 34 bytes
    writeRecord(rootRecord, iso::kDescriptorRootRecordBytes, std::string(1, '\0'), in.start + root->rel,
                root->size, root->node, true, type == iso::kJolietDescriptor);
    // Has to be restored before xaMark is read below, and before writeDirs computes record
    // lengths.
    xa = keepXa;
    iso::VolumeDescriptorFields f;
    f.volumeBlocks = in.start + total;
    f.pathTableBytes = uint32_t(t.pathL.size());
    f.pathL = in.start + t.pathLRel;
    f.pathM = in.start + t.pathMRel;
    f.rootRecord = rootRecord;
    f.xaMark = xa;
    f.clock = in.clock;
    iso::EncodeVolumeDescriptor(p, type, in.volume, f);
}

// The order is fixed: trees, then sizes and addresses, then file extents, then the encoding of the
// metadata. Nothing can be encoded earlier, since descriptors and records contain addresses and
// the volume size. Source files are not opened here; open() does that when their blocks are first
// needed.
uint32_t IsoImage::Impl::Build() {
    if (!in.root) return kOpenFailed;
    uint8_t created[kVolumeDateBytes];
    iso::VolumeDate(created, in.volume.creationDate, in.clock, true);
    iso::RecordDateOf(rootDate, created);
    xa = in.dataMode == 2;
    const int f = in.fileNameFormat;
    hasJoliet = f == quillan::kFormatJoliet || f == quillan::kFormatRockRidge || f == quillan::kFormatUdf;
    // Rock Ridge and UDF layouts are laid out like Joliet ones from here on. The change is made in
    // Impl's own copy of the input.
    if (f == quillan::kFormatRockRidge || f == quillan::kFormatUdf) in.fileNameFormat = quillan::kFormatJoliet;
    if (uint32_t r = buildTree(primary, false)) return r;
    if (hasJoliet)
        if (uint32_t r = buildTree(joliet, true)) return r;

    // Boot image.
    const bool boot = in.bootKind == 2;
    // El Torito floppy emulation knows three sizes, 1.2, 1.44 and 2.88 MB, with media types 1 to
    // 3. An image of another size cannot be described that way and is refused.
    if (boot) {
        WIN32_FIND_DATAA e;
        if (!platform::findfile::FillFindData(in.bootImage.c_str(), &e)) return kOpenFailed;
        const uint64_t size = platform::findfile::FindDataSize(e);
        if (size == 1228800)
            bootMedia = 1;
        else if (size == 1474560)
            bootMedia = 2;
        else if (size == 2949120)
            bootMedia = 3;
        else
            return kCannotWrite;
        bootBlocks = iso::BlocksOf(size);
    }

    // Addresses.
    uint32_t next = 16;
    // Blocks 0 to 15 are the system area and stay zero. With both boot and Joliet, the primary
    // descriptor is 16, the boot record 17, the Joliet descriptor 18, the terminator 19, and path
    // tables start at 20. El Torito requires the boot record at 17, so it must directly follow the
    // primary descriptor.
    const uint32_t pvd = next++;
    const uint32_t bootRecord = boot ? next++ : 0;
    const uint32_t svd = hasJoliet ? next++ : 0;
    const uint32_t terminator = next++;
    std::vector<Tree*> trees{&primary};
    if (hasJoliet) trees.push_back(&joliet);
    for (Tree* t : trees) {
        pathTables(*t, t->joliet);  // sizes only; addresses follow
        t->pathBlocks = iso::BlocksOf(t->pathL.size());
        t->pathLRel = next;
        next += t->pathBlocks;
        t->pathMRel = next;
        next += t->pathBlocks;
    }
    for (Tree* t : trees) {
        sizeDirs(*t, t->joliet);
        for (auto& d : t->dirs) {
            d->rel = next;
            next += d->size / kBlock;
        }
    }
    if (boot) {
        catalogRel = next++;
        bootRel = next;
        next += bootBlocks;
        // The boot image is the first extent and is read from its file like other data. Its
        // accepted sizes are whole multiples of 2048, so the rounded size still equals the file's
        // own, which open() checks.
        extents.push_back(Extent{bootRel, bootBlocks, bootBlocks * uint64_t(kBlock), in.bootImage, nullptr});
    }
    // The in-memory part ends where streamed data begins: at the boot image if there is one,
    // otherwise at the first file.
    const uint32_t metaBlocks = boot ? bootRel : next;

    // File extents: the node list's order, then any file it left out.
    std::vector<CFileNode*> files;
    std::set<const CFileNode*> seen;
    // `seen` lets a node in once, so a file listed twice in the order, or found again in the tree,
    // still gets a single extent.
    auto take = [&](CFileNode* n) {
        if (n && !n->IsDirNode() && seen.insert(n).second) files.push_back(n);
    };
    std::set<const CFileNode*> inTree;
    for (auto& d : primary.dirs)
        for (const Entry& e : d->entries)
            if (!e.dir) inTree.insert(e.node);
    // The order list may name nodes that are not in this tree; those get no space.
    for (CFileNode* n : in.order)
        if (inTree.count(n)) take(n);
    for (auto& d : primary.dirs)
        for (const Entry& e : d->entries) take(e.node);
    for (CFileNode* n : files) {
        // A file already on the disc keeps its address and adds no extent, so its data is not
        // written again.
        if (n->IsWrittenInCD()) {
            fileExtent[n] = {n->GetLBA(), n->GetFileSize64()};
            continue;
        }
        const uint64_t size = n->GetFileSize64();
        // Addresses are 32-bit: a layout beyond them cannot be written.
        if (uint64_t(in.start) + next + iso::BlocksOf(size) > 0xFFFFFFFFull) return kCannotWrite;
        // An empty file records the next free address but takes no blocks and no extent. Otherwise
        // two extents could share one `rel` and confuse the binary search.
        fileExtent[n] = {in.start + next, size};
        if (size == 0) continue;
        extents.push_back(
            Extent{next, iso::BlocksOf(size), size, in.sourcePath ? in.sourcePath(n) : n->GetSourceFileName(), n});
        next += iso::BlocksOf(size);
    }
    total = next;

    // Metadata.
    for (Tree* t : trees) pathTables(*t, t->joliet);
    // Zero-filled, so unused fields, block remainders and the system area need no writing of their
    // own.
    meta.assign(size_t(metaBlocks) * kBlock, 0);
    writeDescriptor(&meta[pvd * kBlock], 1, primary);
    if (boot) {
        // The El Torito boot record: type 0, the standard identifier, version 1, the system name
        // and, at byte 71, the address of the boot catalog.
        uint8_t* b = &meta[bootRecord * kBlock];
        b[0] = 0;
        std::memcpy(b + 1, "CD001", 5);
        b[6] = 1;
        std::memcpy(b + 7, "EL TORITO SPECIFICATION", 23);
        PutLe32(b + 71, in.start + catalogRel);
    }
    if (hasJoliet) writeDescriptor(&meta[svd * kBlock], 2, joliet);
    iso::EncodeSetTerminator(&meta[terminator * kBlock]);
    for (Tree* t : trees) {
        std::memcpy(&meta[t->pathLRel * kBlock], t->pathL.data(), t->pathL.size());
        std::memcpy(&meta[t->pathMRel * kBlock], t->pathM.data(), t->pathM.size());
        writeDirs(*t, t->joliet);
    }
    if (boot) {
        uint8_t* c = &meta[catalogRel * kBlock];
        c[0] = 1;
        c[30] = 0x55;
        c[31] = 0xAA;
        // The 16-bit words of the 32-byte validation entry must add up to zero. Words 0x0001 and
        // 0xAA55 give 0xAA56, so 0x55AA is stored at byte 28, which is still zero while the sum is
        // taken.
        uint16_t sum = 0;
        for (int i = 0; i < 32; i += 2) sum = uint16_t(sum + platform::bytes::GetLe16(c + i));
        PutLe16(c + 28, uint16_t(-sum));
        // The default entry follows: 0x88 marks it bootable, then come the media type, one sector
        // to load and the address of the image.
        c[32] = 0x88;
        c[33] = bootMedia;
        PutLe16(c + 38, 1);
        PutLe32(c + 40, in.start + bootRel);
    }
    return 0;
}

// Replaces the descriptor kept for walk. A file whose size differs from the one in the layout is
// refused, because the addresses and directory records were computed from that size. After any
// failure fd is negative, so the next walk tries again.
uint32_t IsoImage::Impl::open(size_t index) {
    if (fd >= 0) ::close(fd);
    fdExtent = index;
    const Extent& e = extents[index];
    fd = ::open(e.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return kOpenFailed;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || uint64_t(st.st_size) != e.size) {
        ::close(fd);
        fd = -1;
        return kShortRead;
    }
    readAheadAfter(index);
    return 0;
}

// Asks the system to load the following files into its cache, up to in.readAhead bytes per call.
// With a budget of 10 MB and files of 4, 5 and 3 MB, the first two are requested and the third
// waits for a later call. This is a hint, so a file that fails to open is passed over here and
// reported when open() reaches it.
void IsoImage::Impl::readAheadAfter(size_t index) {
    if (in.readAhead == 0) return;
    uint64_t budget = in.readAhead;
    for (size_t j = std::max(index + 1, aheadUntil); j < extents.size(); ++j) {
        const Extent& e = extents[j];
        if (e.size > budget) break;
        budget -= e.size;
        // Advanced before the file is opened, so that no later call asks for the same file again.
        aheadUntil = j + 1;
        const int ahead = ::open(e.path.c_str(), O_RDONLY | O_CLOEXEC);
        if (ahead < 0) continue;
        ::posix_fadvise(ahead, 0, 0, POSIX_FADV_WILLNEED);
        ::close(ahead);
    }
}

// Finds the first extent beyond `block` and steps back one. With extents of 5 blocks at 100 and
// another at 105, block 104 belongs to the first and 105 to the second. Metadata, the boot image
// and blocks past the end give null.
CFileNode* IsoImage::NodeAt(uint32_t block) const {
    if (!impl_) return nullptr;
    const auto& extents = impl_->extents;
    auto it = std::upper_bound(extents.begin(), extents.end(), block,
                               [](uint32_t b, const Extent& e) { return b < e.rel; });
    if (it == extents.begin()) return nullptr;
    --it;
    return block < it->rel + it->blocks ? it->node : nullptr;
}

IsoImage::IsoImage() = default;
IsoImage::~IsoImage() = default;

// Starts from a fresh Impl, dropping any earlier image. After a failure none is kept, so
// TotalBlocks gives 0 and reads return kOpenFailed.
uint32_t IsoImage::Build(const IsoImageInput& input) {
    impl_ = std::make_unique<Impl>();
    impl_->in = input;
    const uint32_t r = impl_->Build();
    if (r) impl_.reset();
    return r;
}

uint32_t IsoImage::TotalBlocks() const { return impl_ ? impl_->total : 0; }

// Walks `count` blocks from block `first`, handing each piece to `sink`:
// metadata(bytes, size), zeros(size) or file(open descriptor, offset,
// size) for the data of a file extent; each returns 0 or a result.
template <typename Sink>
uint32_t IsoImage::Impl::walk(uint32_t first, uint32_t count, Sink& sink) {
    // Each turn handles one piece that lies wholly in one region, then moves on by its `n` blocks.
    // Pieces reach the sink in block order, which both sinks rely on.
    while (count > 0) {
        if (first >= total) return sink.zeros(size_t(count) * kBlock);
        const uint32_t metaBlocks = uint32_t(meta.size() / kBlock);
        uint32_t n = 0;
        uint32_t r = 0;
        if (first < metaBlocks) {
            n = std::min(count, metaBlocks - first);
            r = sink.metadata(&meta[size_t(first) * kBlock], size_t(n) * kBlock);
        } else {
            auto it = std::upper_bound(extents.begin(), extents.end(), first,
                                       [](uint32_t b, const Extent& e) { return b < e.rel; });
            if (it == extents.begin() || first >= std::prev(it)->rel + std::prev(it)->blocks) {
                // Between extents (nothing is there): zeros up to the next one.
                const uint32_t until = it == extents.end() ? total : it->rel;
                n = std::min(count, until - first);
                r = sink.zeros(size_t(n) * kBlock);
            } else {
                const Extent& e = *std::prev(it);
                n = std::min(count, e.rel + e.blocks - first);
                const size_t index = size_t(std::prev(it) - extents.begin());
                // Consecutive calls within one file reuse the descriptor instead of opening the
                // file again.
                if (fdExtent != index || fd < 0)
                    if (uint32_t o = open(index)) return o;
                const uint64_t offset = uint64_t(first - e.rel) * kBlock;
                // The last block of a file may be partly filled. With 5000 bytes in 3 blocks,
                // block 2 starts at 4096, so 904 bytes are read and 1144 zeros follow.
                const size_t want = size_t(std::min<uint64_t>(uint64_t(n) * kBlock, e.size - offset));
                r = sink.file(fd, offset, want);
                if (!r) r = sink.zeros(size_t(n) * kBlock - want);
            }
        }
        if (r) return r;
        first += n;
        count -= n;
    }
    return 0;
}

namespace {

// Pieces into a buffer.
struct IntoBuffer {
    // Moves forward with each piece; the caller provides room for all the blocks asked for.
    uint8_t* out;
    uint32_t metadata(const uint8_t* bytes, size_t size) {
        std::memcpy(out, bytes, size);
        out += size;
        return 0;
    }
    uint32_t zeros(size_t size) {
        std::memset(out, 0, size);
        out += size;
        return 0;
    }
    uint32_t file(int fd, uint64_t offset, size_t size) {
        if (!preadAll(fd, out, size, offset)) return kShortRead;
        out += size;
        return 0;
    }
};

// Pieces written to a file. Small pieces (metadata, padding, small files)
// are gathered in a buffer and written together; the data of a larger file
// is copied by the system from file to file where it can, else through the
// buffer. Gathered bytes always come before anything that fails later, so a
// failed write of them is the result then.
struct IntoFile {
    int out;
    std::vector<uint8_t>& buffer;  // kGatherBytes, kept from call to call
    size_t used = 0;
    // Starts true for each WriteBlocks call, as the sink is new each time and the files may
    // differ.
    bool systemCopy = true;

    // `used` is cleared on failure too, so the final flush in WriteBlocks does not write the same
    // bytes a second time.
    bool flush() {
        const bool ok = writeAll(out, buffer.data(), used);
        used = 0;
        return ok;
    }
    // Room for `size` more bytes (at most the buffer's size).
    bool room(size_t size) { return used + size <= buffer.size() || flush(); }

    // Takes pieces larger than the buffer in slices. With 300 KB gathered and 2 MB to add, the
    // buffer is flushed, filled with 1 MB, flushed, and filled again; that last part stays
    // gathered.
    uint32_t metadata(const uint8_t* bytes, size_t size) {
        while (size > 0) {
            if (!room(std::min(size, buffer.size()))) return kWriteFailed;
            const size_t n = std::min(size, buffer.size() - used);
            std::memcpy(buffer.data() + used, bytes, n);
            used += n;
            bytes += n;
            size -= n;
        }
        return 0;
    }
    uint32_t zeros(size_t size) {
        while (size > 0) {
            if (!room(std::min(size, buffer.size()))) return kWriteFailed;
            const size_t n = std::min(size, buffer.size() - used);
            std::memset(buffer.data() + used, 0, n);
            used += n;
            size -= n;
        }
        return 0;
    }
    uint32_t file(int fd, uint64_t offset, size_t size) {
        if (size <= kSmallPiece) {
            if (!room(size)) return kWriteFailed;
            // `used` has not moved, so a partly read piece is dropped while all that came before
            // it is written out.
            if (!preadAll(fd, buffer.data() + used, size, offset)) return flush() ? kShortRead : kWriteFailed;
            used += size;
            return 0;
        }
        // The copying below bypasses what is gathered, so that must go out first or the output
        // would be out of order. It also frees the buffer for the fallback loop.
        if (!flush()) return kWriteFailed;
        while (size > 0 && systemCopy) {
            // The source offset goes through a local variable, leaving the source descriptor's
            // position alone. The null output offset makes the copy write at the output's position
            // and advance it, just as write does.
            loff_t from = loff_t(offset);
            // In pieces of the buffer's size: the system copies those faster.
            const ssize_t n = ::copy_file_range(fd, &from, out, nullptr, std::min(size, kCopyChunk), 0);
            if (n < 0 && errno == EINTR) continue;
            // These errors mean that the system will not copy between these two files. `offset`
            // and `size` already account for what was copied, so the loop below continues from
            // that point.
            if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                          errno == EBADF)) {
                systemCopy = false;  // not between these files: through the buffer
                break;
            }
            if (n < 0) return kWriteFailed;
            // No bytes copied means the source ended before the size in the layout was reached.
            if (n == 0) return kShortRead;
            offset += uint64_t(n);
            size -= size_t(n);
        }
        while (size > 0) {
            const size_t n = std::min(size, kCopyChunk);
            if (!preadAll(fd, buffer.data(), n, offset)) return kShortRead;
            if (!writeAll(out, buffer.data(), n)) return kWriteFailed;
            offset += n;
            size -= n;
        }
        return 0;
    }
};

}  // namespace

// `out` must hold `count` whole blocks. Blocks past the end of the image read as zeros, and after
// an error the buffer may be partly filled.
uint32_t IsoImage::ReadBlocks(uint32_t first, uint32_t count, uint8_t* out) {
    if (!impl_) return kOpenFailed;
    IntoBuffer sink{out};
    return impl_->walk(first, count, sink);
}

// Writes at the current position of `fd`, without seeking to `first`. The gather buffer is
// allocated on first use and kept for later calls.
uint32_t IsoImage::WriteBlocks(uint32_t first, uint32_t count, int fd) {
    if (!impl_) return kOpenFailed;
    if (impl_->gather.empty()) impl_->gather.resize(kGatherBytes);
    IntoFile sink{fd, impl_->gather};
    const uint32_t r = impl_->walk(first, count, sink);
    // What was gathered precedes the point of any failure.
    if (!sink.flush()) return kWriteFailed;
    return r;
}

}  // namespace quillanex
