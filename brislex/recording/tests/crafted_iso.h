#pragma once
// Small ISO 9660 images laid out byte by byte by the tests, so that every
// field can be made to lie: descriptors, type-L path tables and directory
// records at blocks the test chooses. Written from the standard's tables,
// sharing nothing with the image builder.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace brislex::testing {

// The UCS-2 big-endian bytes of an ASCII text.
inline std::string Ucs2(const std::string& ascii) {
    std::string out;
    for (char c : ascii) {
        out += '\0';
        out += c;
    }
    return out;
}

struct CraftedRecord {
    std::string id;  // raw identifier bytes ("\0" own, "\1" parent)
    uint32_t extent = 0;
    uint32_t size = 0;
    uint8_t flags = 0;  // 1 hidden, 2 directory
    uint8_t date[6] = {124, 2, 29, 12, 34, 56};
};

struct CraftedFolder {
    std::string id;  // raw identifier bytes; "\0" for the root
    uint32_t extent = 0;
    uint16_t parent = 1;
};

class CraftedIso {
  public:
    static constexpr uint32_t kBlock = 2048;
    explicit CraftedIso(uint32_t blocks = 48) : image(size_t{blocks} * kBlock, 0) {}

    uint8_t* block(uint32_t b) { return image.data() + size_t{b} * kBlock; }
    static void le32(uint8_t* p, uint32_t v) {
        for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
    }
    static void both32(uint8_t* p, uint32_t v) {
        le32(p, v);
        for (int i = 0; i < 4; ++i) p[4 + i] = uint8_t(v >> (8 * (3 - i)));
    }

    // One directory record at `p`; its length.
    static size_t Record(uint8_t* p, const CraftedRecord& r) {
        size_t length = 33 + r.id.size();
        length += length & 1;
        p[0] = uint8_t(length);
        both32(p + 2, r.extent);
        both32(p + 10, r.size);
        std::memcpy(p + 18, r.date, 6);
        p[25] = r.flags;
        p[28] = 1;  // volume sequence number
        p[32] = uint8_t(r.id.size());
        std::memcpy(p + 33, r.id.data(), r.id.size());
        return length;
    }
    // A volume descriptor (type 1 primary, 2 supplementary) at block `b`.
    void Descriptor(uint32_t b, uint8_t type, const std::string& volume, CraftedRecord root,
                    uint32_t pathBytes, uint32_t pathL, const char* escapes = nullptr) {
        uint8_t* p = block(b);
        p[0] = type;
        std::memcpy(p + 1, "CD001", 5);
        p[6] = 1;
        std::memset(p + 40, ' ', 32);
        std::memcpy(p + 40, volume.data(), std::min<size_t>(volume.size(), 32));
        if (escapes) std::memcpy(p + 88, escapes, 3);
        both32(p + 132, pathBytes);
        le32(p + 140, pathL);
        root.id = std::string(1, '\0');
        Record(p + 156, root);
    }
    void Terminator(uint32_t b) {
        uint8_t* p = block(b);
        p[0] = 255;
        std::memcpy(p + 1, "CD001", 5);
        p[6] = 1;
    }
    // A directory at block `b`: its own and parent records, then `entries`;
    // the bytes used.
    size_t Directory(uint32_t b, uint32_t self, uint32_t selfSize, uint32_t parent,
                     const std::vector<CraftedRecord>& entries) {
        uint8_t* p = block(b);
        size_t at = Record(p, {std::string(1, '\0'), self, selfSize, 2});
        at += Record(p + at, {std::string(1, '\1'), parent, kBlock, 2});
        for (const CraftedRecord& e : entries) {
            if (at + 33 + e.id.size() + 1 > kBlock) {  // records never cross a block
                p += kBlock;
                at = 0;
            }
            at += Record(p + at, e);
        }
        return at;
    }
    // A type-L path table at block `b`; its size in bytes.
    uint32_t PathTable(uint32_t b, const std::vector<CraftedFolder>& folders) {
        uint8_t* p = block(b);
        size_t at = 0;
        for (const CraftedFolder& f : folders) {
            p[at] = uint8_t(f.id.size());
            le32(p + at + 2, f.extent);
            p[at + 6] = uint8_t(f.parent);
            p[at + 7] = uint8_t(f.parent >> 8);
            std::memcpy(p + at + 8, f.id.data(), f.id.size());
            at += 8 + f.id.size() + (f.id.size() & 1);
        }
        return uint32_t(at);
    }

    std::vector<uint8_t> image;
};

// The standard crafted disc: volume "CRAFTED", a root with README.TXT;1
// (10 bytes at 30), B.TXT;1 (3,000 bytes at 31) and the folder SUB (at 22)
// holding INNER.DAT;1 (5 bytes at 33). With Joliet the same files are
// "readme.txt", "b.txt", "Sub Folder" and "inner.dat", the root's files
// listed in the other order than the primary tree lists them.
// Blocks: 16 primary, 17 Joliet (or terminator), 18 terminator, 19 and 20
// path tables, 21 and 22 primary folders, 23 and 24 Joliet folders.
inline CraftedIso StandardCrafted(bool joliet, uint32_t start = 0, uint32_t blocks = 48) {
    CraftedIso iso(blocks);
    const uint32_t s = start;
    const std::vector<CraftedFolder> primaryFolders = {{std::string(1, '\0'), s + 21, 1},
                                                        {"SUB", s + 22, 1}};
    const uint32_t pathBytes = iso.PathTable(s + 19, primaryFolders);
    iso.Descriptor(s + 16, 1, "CRAFTED   ", {"", s + 21, 2048, 2}, pathBytes, s + 19);
    iso.Directory(s + 21, s + 21, 2048, s + 21,
                  {{"B.TXT;1", s + 31, 3000}, {"README.TXT;1", s + 30, 10}, {"SUB", s + 22, 2048, 2}});
    iso.Directory(s + 22, s + 22, 2048, s + 21, {{"INNER.DAT;1", s + 33, 5}});
    if (joliet) {
        const uint32_t jolietBytes = iso.PathTable(
            s + 20, {{std::string(1, '\0'), s + 23, 1}, {Ucs2("Sub Folder"), s + 24, 1}});
        iso.Descriptor(s + 17, 2, "CRAFTED", {"", s + 23, 2048, 2}, jolietBytes, s + 20, "%/E");
        iso.Directory(s + 23, s + 23, 2048, s + 23,
                      {{Ucs2("readme.txt;1"), s + 30, 10},
                       {Ucs2("b.txt;1"), s + 31, 3000},
                       {Ucs2("Sub Folder"), s + 24, 2048, 2}});
        iso.Directory(s + 24, s + 24, 2048, s + 23, {{Ucs2("inner.dat;1"), s + 33, 5}});
        iso.Terminator(s + 18);
    } else {
        iso.Terminator(s + 17);
    }
    return iso;
}

}  // namespace brislex::testing
