#pragma once
// The session directory reader: the ISO 9660 file system of one recorded
// data session of the disc in a drive, read into a tree of file nodes under
// a root. Driven by the type-L path tables (the primary one and, when the
// session has a Joliet descriptor, the Joliet one): every folder is visited
// in path-table order, its directory read, and its entries hung under the
// tree node of the same name and extent. Three callers use it, as a variant
// of one reader: the Loading session dialog (which also reads and sets the
// layout's name flags), the session explorer and the verification of
// recorded data.
//
// The disc is outside input. Every length and address it gives is checked
// before it is used: a directory record that is shorter than its fixed part
// and identifier, or that crosses its block, ends the records of its block;
// a path-table record that runs past the table ends the table; a path table
// or folder above kMaxDirectoryBytes gives 13; a folder is found in the tree
// by one look-up of its extent and name (the first placed where a broken
// disc repeats one), and FindFolderNode keeps no recursion; a folder extent is read once per session; at most
// kMaxFolders path-table records and kMaxEntries entries are taken, and no
// folder deeper than kMaxDepth below the root gets entries; a read asks for
// at most kMaxBlocksRead blocks (13 past it).
//
// Primary identifiers are cut at their last ';' (the version), and a file
// identifier without extension ("NAME.;1") loses its separator too.
//
// Joliet names are paired with the primary entries by extent address and
// size (the two trees sort their entries differently). Folders, whose
// directories each tree holds apart, are paired by what they hold: the
// extents and sizes of their files. Entries left over are paired in their
// order among the ones left over, files with files and folders with
// folders. A paired entry whose names differ keeps the ISO name as its
// short and old name and takes the Joliet name.
//
// Everything runs on the caller's (user-interface) thread; before each
// folder the host runs its pending events once. Messages go through the
// installed message-box port: 345 (no data session), 344 (the Loading
// session dialog, Joliet session on a layout switched to Romeo names), 165
// (out of memory), 204 (a folder not found in the tree; once per read, any
// further one is logged).
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "disclibs/ferrow/drive.h"
#include "disclibs/quillan/quillan.h"

namespace brislex {

class CBrislexDoc;

// Strings of the reader.
inline constexpr uint32_t IDS_FOLDER_NOT_FOUND = 204;
inline constexpr uint32_t IDS_NO_DATA_SESSION = 345;

// Results of a read besides 0 and the drive's own read errors.
namespace SessionRead {
inline constexpr uint32_t Ok = 0;
inline constexpr uint32_t OutOfMemory = 1;
inline constexpr uint32_t NotDataSession = 13;  // no "CD001", or a size past the limits
inline constexpr uint32_t Incompatible = 14;    // the Loading session dialog's 344
}  // namespace SessionRead

enum class SessionReaderVariant {
    LoadingSession,  // root "\", the layout's Joliet and Romeo flags
    Explorer,        // root named with the volume identifier
    Verification,    // the same as the explorer
};

class CSessionDirectoryReader {
  public:
    static constexpr uint32_t kBlock = 2048;
    static constexpr uint32_t kDescriptorBlock = 16;   // the primary descriptor at S + 16
    static constexpr uint32_t kSupplementaryScan = 102;  // S + 17 to S + 118
    static constexpr uint32_t kBlocksPerRead = 27;
    static constexpr uint32_t kMaxDirectoryBytes = 16u << 20;
    static constexpr uint32_t kMaxFolders = 65535;   // directory numbers are 16 bits
    static constexpr uint64_t kMaxEntries = 1u << 20;
    static constexpr int kMaxDepth = quillan::kMaxStoredDepth;
    static constexpr size_t kLongName = 64;  // longer names switch a layout to Romeo
    // Blocks one read may ask of the drive (8 GiB, more than a disc holds).
    static constexpr uint64_t kMaxBlocksRead = uint64_t{1} << 22;
    // Folders of one directory paired by their content; more go by order.
    static constexpr size_t kMaxFoldersByContent = 64;

    // Reads from `drive`, whose sessions `info` describes. The Loading
    // session variant reads and sets the name flags of `doc` (required
    // there); the others ignore it. All three must outlive the reader.
    CSessionDirectoryReader(SessionReaderVariant variant, CDrive& drive,
                            const DISC_SESSION_TRACK_INFO& info, CBrislexDoc* doc = nullptr);

    // Reads session `session` (0 is the first) into `root`'s child list
    // and names the root. 0; 1 out of memory (165); 13 no data session
    // (345, also for an index the disc does not have, without a message),
    // or a path table or folder above the size limit, or more entries than
    // kMaxEntries; 14 (Loading session only, 344); else the drive's read
    // error. Folders placed before a failure stay under the root.
    [[nodiscard]] uint32_t ReadSessionDirectoryTree(int session, CFileNode* root);
    // The last session of the disc (count - 1); 13 without sessions.
    [[nodiscard]] uint32_t ReadLastSession(CFileNode* root);

    // The volume identifier of the last read (UTF-8, trailing blanks cut).
    const std::string& VolumeIdentifier() const { return volumeId_; }
    // Whether the last read found a Joliet descriptor.
    bool HasJoliet() const { return joliet_; }
    // Blocks asked of the drive by the last read (a measure of its work).
    uint64_t BlocksRead() const { return blocksRead_; }

    // Fills a node from a primary directory record (`record` holds the
    // whole record, checked by the caller): name, size, sectors, extent,
    // times, attributes, priority 2, node number 0.
    void FillNodeFromDirRecord(CFileNode* node, const uint8_t* record);
    // The same for a Joliet record (its name from UCS-2 big-endian).
    void FillNodeFromJolietRecord(CFileNode* node, const uint8_t* record);

    // Gives each primary entry the name of its Joliet entry (see above).
    // `sameFolder`, when given, tells whether a primary and a Joliet folder
    // hold the same files; `folders`, when given, receives the Joliet
    // extent of each paired folder under its primary extent.
    using SameFolderTest = std::function<bool(const CFileNode& primary, const CFileNode& joliet)>;
    static void MergeJolietNames(const std::vector<CFileNode*>& primary,
                                 const std::vector<CFileNode*>& joliet,
                                 std::unordered_map<uint32_t, uint32_t>* folders = nullptr,
                                 const SameFolderTest& sameFolder = {});
    // `start` when it is the wanted folder, else the first child of `start`
    // that is, else the first hit below each child folder in turn (depth
    // first, without recursion); null when none.
    static CFileNode* FindFolderNode(const CFileNode* wanted, CFileNode* start);
    // Names equal without regard to case, and the same extent.
    static bool IsSameFolderNode(const CFileNode* a, const CFileNode* b);

  private:
    struct PathEntry {
        std::string name;
        uint32_t extent = 0;
    };
    uint32_t readSession(int session, CFileNode* root);
    uint32_t readBlocks(uint64_t address, uint32_t count, uint8_t* out);
    uint32_t readPathTable(const uint8_t* descriptor, uint32_t start, bool joliet,
                           std::vector<PathEntry>& entries);
    // The folder's directory into `buffer`: 0 with `blocks` (0: its first
    // byte is 0, skip it), 13 past the size limit, 1 out of memory, or the
    // drive's error.
    uint32_t readFolder(uint32_t extent, std::vector<uint8_t>& buffer, uint32_t& blocks);
    uint32_t readFolderEntries(const PathEntry& folder, const PathEntry* jolietFolder,
                               CFileNode& ownRecord, std::vector<CFileNode*>& entries);
    void placeEntries(CFileNode& ownRecord, std::vector<CFileNode*>& entries);
    void place(CFileNode* node);
    CFileNode* findPlaced(const CFileNode& wanted) const;
    std::string primaryName(const uint8_t* id, size_t bytes);
    std::string jolietName(const uint8_t* id, size_t bytes);
    void fillCommon(CFileNode* node, const uint8_t* record);
    bool grow(std::vector<uint8_t>& buffer, size_t bytes);
    // The files (extent, size) a folder's directory holds, sorted; empty
    // when it cannot be read.
    using FolderFiles = std::vector<std::pair<uint32_t, uint32_t>>;
    const FolderFiles& folderFiles(uint32_t extent, bool joliet);

    SessionReaderVariant variant_;
    CDrive& drive_;
    const DISC_SESSION_TRACK_INFO& info_;
    CBrislexDoc* doc_;

    // State of one read.
    std::string volumeId_;
    bool joliet_ = false;
    uint64_t blocksRead_ = 0;
    uint64_t entriesTaken_ = 0;
    bool folderNotFoundShown_ = false;  // 204 is shown once per read
    std::vector<uint8_t> primaryBuffer_, jolietBuffer_;
    std::unordered_set<uint32_t> visited_;
    std::unordered_map<uint32_t, uint32_t> jolietFolderOf_;  // primary extent -> Joliet extent
    std::map<std::pair<uint32_t, std::string>, CFileNode*> placed_;  // by extent and upper-case name
    std::vector<uint8_t> scratch_;
    std::map<std::pair<bool, uint32_t>, FolderFiles> files_;  // by (Joliet, extent)
};

}  // namespace brislex
