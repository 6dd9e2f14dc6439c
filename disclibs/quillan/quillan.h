#pragma once
// The file-node library: the tree of file and folder nodes of a data layout
// with their long, short (8.3) and ISO names, the custom-track nodes of a
// Custom CD layout, their lists, their records in the layout file, and a few
// sector and file helpers.
//
// Names are UTF-8. Long names compare without regard to case (SameName),
// the one comparison every lookup here uses. Every node and list runs on
// its caller's thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/archive/archive.h"
#include "platform/findfile/findfile.h"

using CString = std::string;

class CFileNode;

size_t GenShortFileName(std::string_view name, char* output, size_t size, const CFileNode* parent,
                        const CFileNode* node, int flag);

// Results of the node operations and helpers.
namespace quillan {
inline constexpr uint32_t kAdded = 0;
inline constexpr uint32_t kCannotAdd = 2;  // the batch stops: no memory, or a loop in the tree
inline constexpr uint32_t kNamesake = 4;   // a child of that name exists
inline constexpr uint32_t kRefused = 7;    // this child only: 4 GiB or more, or a name no format carries
inline constexpr uint32_t kUnsupported = 411;

// File-name formats of a layout.
inline constexpr int kFormatJoliet = 0;
inline constexpr int kFormatMsDos = 1;
inline constexpr int kFormatIso9660 = 2;
inline constexpr int kFormatRomeo = 3;
inline constexpr int kFormatRockRidge = 4;
inline constexpr int kFormatUdf = 5;

// Node records in the layout file, through the archive layer (integers
// little-endian, counted strings, class tags with schema 1):
//   CFileNode: long name, short name, ISO name, old name, source path
//     (strings); size (u64); sectors, LBA, node number (u32); directory
//     number (u16); priority, origin (u8); attributes, creation, last-access
//     and last-write time (u32 each, times as low and high halves); written
//     on disc (u8, 0 or 1); the child count (element count) and each child
//     as an object of class "CFileNodeEx".
//   CFileNodeEx: the CFileNode record, then selected and expanded (u8, 0
//     or 1).
//   CTrackNode: the CFileNode record, then track mode, block size (not 0)
//     and pregap (u16 each).
//   CFileNodeList: the count, then each element as a "CTrackNode" object.
// The root folder writes its own record (without a class tag). The view
// value is never stored and reads back as 0.
//
// Deepest tree the node records accept.
inline constexpr int kMaxStoredDepth = 1000;

// Long names equal without regard to case (full Unicode simple case
// mapping; invalid UTF-8 bytes compare as themselves).
bool SameName(std::string_view a, std::string_view b);
// Whether a node can carry `name`: not empty, not "." or "..", and
// without "/", "\\" or a control character. AddChild and every rename of
// a layout node keep to it.
bool IsCarriableName(std::string_view name);
// The name in upper case, by the same mapping.
std::string UpperName(std::string_view name);
// True when `name` (in upper case) is already a valid MS-DOS 8.3 name: a base
// of 1 to 8 and an extension of up to 3 characters of the MS-DOS set.
bool FitsShortName(std::string_view name);

// The taken short and ISO names of one folder's children, kept with the
// folder (see CFileNode::IsShortFileNameExist).
struct ShortNameIndex;
// Look-ups made in folder name indexes, and children entered into them,
// since the process started: a measure of the work of name generation.
uint64_t ShortNameSteps();
}  // namespace quillan

// A list of node pointers in folder order. It owns its nodes only in the
// sense that RemoveFreeAll deletes them; destroying the list frees only its
// links.
class CFileNodeList : public platform::archive::CObList {
  public:
    static const platform::archive::CRuntimeClass classCFileNodeList;
    const platform::archive::CRuntimeClass* GetRuntimeClass() const override {
        return &classCFileNodeList;
    }
    // The record: the count, then each node as an object of class
    // "CTrackNode" (the custom track list is the only stored list).
    void Serialize(platform::archive::CArchive& ar) override;

    // Deletes every node (and so their subtrees) and empties the list.
    void RemoveFreeAll();
    // Node numbers 1 to n in list order.
    void RenumberNodeNum();
    uint64_t GetTotalSectors() const;
    void SetParent(CFileNode* parent);
    // The node whose long name is `name`, or null; `recursive` 0 looks at
    // the list's own nodes only, else also below them, depth first.
    CFileNode* FindNode(std::string_view name, int recursive) const;

    CFileNode* NodeAt(size_t index) const;
};

class CFileNode : public platform::archive::CObject {
  public:
    static const platform::archive::CRuntimeClass classCFileNode;

    CFileNode();
    // A node from a directory entry: long name, short name (the record's,
    // or one generated when the long name does not fit 8.3), times,
    // attributes, size and sectors (2,048-byte blocks, rounded up). The
    // node is not yet linked into `parent`; AddChild does that.
    CFileNode(const WIN32_FIND_DATAA* entry, uint32_t lba, const char* sourcePath, CFileNode* parent,
              uint8_t origin, int reserved);
    // Deletes the subtree below.
    ~CFileNode() override;
    CFileNode(const CFileNode&) = delete;
    CFileNode& operator=(const CFileNode&) = delete;

    const platform::archive::CRuntimeClass* GetRuntimeClass() const override {
        return &classCFileNode;
    }
    // The node's fields and then its children, each as an object of class
    // "CFileNodeEx". Loading refuses trees deeper than kMaxStoredDepth.
    void Serialize(platform::archive::CArchive& ar) override;

    // Names.
    const CString& GetFileName() const { return m_fileName; }
    void SetFileName(std::string_view name);
    // `stored` 0: the short name, or for a node without one its long name
    // in upper case (the name it carries in 8.3 formats); 1: the stored
    // short name only.
    CString GetShortFileName(int stored = 0) const;
    void SetShortFileName(std::string_view name);
    const CString& GetISOFileName() const { return m_isoName; }
    void SetISOFileName(std::string_view name);
    const CString& GetOldFileName() const { return m_oldName; }
    void SetOldFileName(std::string_view name) { m_oldName = name; }
    const CString& GetSourceFileName() const { return m_sourcePath; }
    void SetSourceFileName(std::string_view path) { m_sourcePath = path; }
    // The name in the given file-name format: long for 0, 3, 4 and 5; the
    // short name for 1; the ISO name where set, else the short name, for 2.
    CString GetFormatName(int format) const;

    // Sizes and places.
    uint32_t GetFileSize() const { return uint32_t(m_size); }
    uint64_t GetFileSize64() const { return m_size; }
    void SetFileSize(uint64_t size) { m_size = size; }
    uint32_t GetSectors() const { return m_sectors; }
    void SetSectors(uint32_t sectors) { m_sectors = sectors; }
    uint32_t GetLBA() const { return m_lba; }
    void SetLBA(uint32_t lba) { m_lba = lba; }
    uint32_t GetNodeNum() const { return m_nodeNum; }
    void SetNodeNum(uint32_t n) { m_nodeNum = n; }
    uint16_t GetDirNum() const { return m_dirNum; }
    void SetDirNum(uint16_t n) { m_dirNum = n; }
    uint8_t GetPriority() const { return m_priority; }
    void SetPriority(uint8_t p) { m_priority = p; }
    uint8_t GetOrigin() const { return m_origin; }
    void SetOrigin(uint8_t o) { m_origin = o; }

    // Attributes and times.
    uint32_t GetFileAttributesA() const { return m_attributes; }
    void SetFileAttributesA(uint32_t a) { m_attributes = a; }
    bool IsDirNode() const { return (m_attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
    bool IsHidden() const { return (m_attributes & FILE_ATTRIBUTE_HIDDEN) != 0; }
    FILETIME GetCreationTime() const { return m_creationTime; }
    FILETIME GetLastAccessTime() const { return m_lastAccessTime; }
    FILETIME GetLastWriteTime() const { return m_lastWriteTime; }
    void SetCreationTime(FILETIME t) { m_creationTime = t; }
    void SetLastAccessTime(FILETIME t) { m_lastAccessTime = t; }
    void SetLastWriteTime(FILETIME t) { m_lastWriteTime = t; }

    // Written on an earlier session of the disc.
    bool IsWrittenInCD() const { return m_writtenInCD != 0; }
    void SetWrittenInCD(int written) { m_writtenInCD = written ? 1 : 0; }

    // A value a view may keep in the node; never stored.
    uint32_t GetViewItem() const { return m_viewItem; }
    void SetViewItem(uint32_t v) { m_viewItem = v; }

    // The tree.
    CFileNode* GetParent() const { return m_parent; }
    void SetParent(CFileNode* parent) { m_parent = parent; }
    CFileNodeList* GetChildListPtr() { return &m_children; }
    const CFileNodeList* GetChildListPtr() const { return &m_children; }
    bool IsRootDirNode() const { return m_parent == nullptr; }
    // Folders between the root and the node: the root 0, its children 1.
    int GetLevelNumber() const;
    // True when `node` lies below this node (or is this node).
    bool IsAncestor(const CFileNode* node) const;

    // Links `child` at the end of the children and makes this node its
    // parent. 0 added; 4 a child of the same long name exists (handed back
    // in `existing` when given); 2 the child is this node or one of its
    // ancestors; 7 a file of 4 GiB or more, or a name no format carries
    // (empty, ".", "..", "/", "\" or a control character). With 2, 4 and 7
    // nothing is linked and the caller keeps the child.
    // Short names stay unique among the children: a name that is already
    // 8.3 keeps it, and a generated short name of a sibling that holds it
    // moves on to its next free "~n" (unless that sibling is on an earlier
    // session); a generated short name of the child that a sibling holds
    // moves on itself.
    uint32_t AddChild(CFileNode* child, CFileNode** existing = nullptr);
    // Unlinks `child` (not deleted); its parent is cleared when it is still
    // this node. False when it is not a child.
    bool DeleteChild(CFileNode* child);
    // Deletes everything below the node; the node itself stays usable.
    void DeleteNode();
    // The child of that long name, or null (from the folder's index).
    CFileNode* FindChildNode(std::string_view name) const;
    // Takes `newer`'s content: names, source, size, sectors, address,
    // attributes, times, priority, origin and the written-on-disc flag.
    // Parent, children, node number and view marks stay.
    void ReplaceContent(const CFileNode* newer);

    // The backslash path from the root ("\" for the root) in the names of
    // the file-name format.
    void GetFullPathNameA(CString& text, int format) const;

    // Refreshes size, sectors and times from the source file; false when
    // it is gone. A node without a source keeps its values (true).
    virtual bool UpdateFileInfo();

    uint64_t GetTotalFiles() const;
    uint64_t GetTotalDirs() const;
    uint64_t GetTotalFileSize() const;
    // True when a child other than `node` carries `name` as its short or
    // ISO name (compared without case). `kind` is 1 in every caller.
    // Answered from an index of the children's names kept with the folder:
    // built on first use, kept up to date by AddChild, DeleteChild, the
    // name setters and node deletion, and built again when the child list
    // was changed past them (its count differs).
    bool IsShortFileNameExist(std::string_view name, const CFileNode* node, int kind) const;

  protected:
    void fillFromFindData(const WIN32_FIND_DATAA* entry);

  private:
    friend size_t GenShortFileName(std::string_view, char*, size_t, const CFileNode*, const CFileNode*,
                                   int);
    // The folder's name index, in step with the child list.
    quillan::ShortNameIndex& nameIndex() const;
    void indexChild(CFileNode* child) const;
    void unindexChild(CFileNode* child) const;
    void dropNameIndex() const;
    // After a change of the node's names: its folder's index follows.
    void namesChanged();
    // AddChild's rule for a short name that a sibling already holds.
    void settleShortNameClash(CFileNode* child);
    bool hasOwnShortName() const;

    mutable std::unique_ptr<quillan::ShortNameIndex> nameIndex_;
    const CFileNode* indexedIn_ = nullptr;  // the folder whose index holds this node
    std::string indexedKeys_[3];            // short, ISO and long name as held there

  protected:

    CString m_fileName, m_shortName, m_isoName, m_oldName, m_sourcePath;
    uint64_t m_size = 0;
    uint32_t m_sectors = 0;
    uint32_t m_lba = 0;
    uint32_t m_nodeNum = 0;
    uint16_t m_dirNum = 0;
    uint8_t m_priority = 0;
    uint8_t m_origin = 0;
    uint32_t m_attributes = 0;
    FILETIME m_creationTime, m_lastAccessTime, m_lastWriteTime;
    uint8_t m_writtenInCD = 0;
    uint32_t m_viewItem = 0;
    CFileNode* m_parent = nullptr;
    CFileNodeList m_children;
};

// A node of the data layout's tree, with the marks of its folder view.
class CFileNodeEx : public CFileNode {
  public:
    static const platform::archive::CRuntimeClass classCFileNodeEx;

    CFileNodeEx() = default;
    CFileNodeEx(const WIN32_FIND_DATAA* entry, uint32_t lba, const char* sourcePath, CFileNode* parent,
                uint8_t origin, int reserved)
        : CFileNode(entry, lba, sourcePath, parent, origin, reserved) {}

    const platform::archive::CRuntimeClass* GetRuntimeClass() const override {
        return &classCFileNodeEx;
    }
    // The node's record with its children, then its two marks.
    void Serialize(platform::archive::CArchive& ar) override;

    void SetSelect(int selected) { m_selected = selected ? 1 : 0; }
    bool IsSelected() const { return m_selected != 0; }
    void ToggleExpand() { m_expanded ^= 1; }
    void SetExpand(int expanded) { m_expanded = expanded ? 1 : 0; }
    bool IsExpanded() const { return m_expanded != 0; }

  private:
    uint8_t m_selected = 0;
    uint8_t m_expanded = 0;
};

// Track modes of a custom track.
namespace quillan {
inline constexpr uint16_t kTrackAudio = 0;
inline constexpr uint16_t kTrackMode1 = 1;
inline constexpr uint16_t kTrackMode2Form1 = 3;
inline constexpr uint16_t kTrackMode2Form2 = 4;
inline constexpr uint16_t kTrackMode2Mixed = 5;
}  // namespace quillan

// One track of a Custom CD layout, taken whole from an image file. A file
// that starts with the sync pattern holds raw 2,352-byte sectors and is
// classified by its sectors (mode byte 1: Mode 1; mode byte 2: Form 1 or
// Form 2 by the sub-header, 5 when the sectors mix them). Otherwise a
// ".iso" file or one of whole 2,048-byte blocks is Mode 1 at 2,048, and
// anything else audio at 2,352. Pregap 150; length = size / block size,
// rounded up.
class CTrackNode : public CFileNode {
  public:
    static const platform::archive::CRuntimeClass classCTrackNode;

    CTrackNode() = default;
    CTrackNode(const WIN32_FIND_DATAA* entry, uint32_t start, const char* path);

    const platform::archive::CRuntimeClass* GetRuntimeClass() const override {
        return &classCTrackNode;
    }
    void Serialize(platform::archive::CArchive& ar) override;

    uint16_t GetTrackMode() const { return m_trackMode; }
    void SetTrackMode(uint16_t m) { m_trackMode = m; }
    uint16_t GetBlockSize() const { return m_blockSize; }
    void SetBlockSize(uint16_t b) { m_blockSize = b; }
    uint16_t GetPregap() const { return m_pregap; }
    void SetPregap(uint16_t p) { m_pregap = p; }
    // The length in sectors of the block size.
    uint32_t GetLength() const { return m_sectors; }

    // Refreshes size, times, mode, block size and length from the source;
    // false when it is gone.
    bool UpdateFileInfo() override;

  private:
    void classify();

    uint16_t m_trackMode = 0;
    uint16_t m_blockSize = 2352;
    uint16_t m_pregap = 150;
};

// A unique 8.3 name for `name` among `parent`'s children (`node` itself
// left out), written to `output` (at most `size` - 1 characters and a
// terminator). Flag 0: the MS-DOS conventions (upper case, blanks dropped,
// characters outside the MS-DOS set as "_", base cut to six characters and
// "~n" when the name had to change or is taken). Flag 1: only A-Z, digits,
// "_" and one dot, base and "_n" for uniqueness, so that the result always
// passes the ISO short-name test. Returns the length written.
size_t GenShortFileName(std::string_view name, char* output, size_t size, const CFileNode* parent,
                        const CFileNode* node, int flag);

// Free bytes for unprivileged use on the file system that holds `path`. A
// drive-letter root ("X:\") is the folder of that drive in the drive list.
// 0 when nothing can be found.
uint64_t MyGetDiskFreeSpace(const char* path);

// UCS-2 big-endian (`chars` code units; pairs of surrogates combined) to
// UTF-8 in `output` of `size` bytes, cut before a character that does not
// fit, always terminated. Returns the bytes written.
size_t Unicode2StrStrcpy(char* output, const uint8_t* input, size_t chars, size_t size);

// User data out of `count` raw 2,352-byte sectors for the write block size
// and mode: Mode 1 and 2,048 from offset 16; Mode 2 and 2,048 (Form 1) from
// offset 24, or 2,336 from offset 16. Any other combination 411.
uint32_t FilterSectors(const uint8_t* input, uint8_t* output, uint32_t writeBlockSize, int mode,
                       uint32_t count);

// Mode 2 Form 1 blocks from `count` blocks of 2,048-byte user data: 2,336
// bytes (sub-header with the data bit, data, EDC, ECC) or 2,352 (with the
// sync and a header whose address is zero, for the recorder to fill in).
// Any other size 411.
uint32_t ConvertDataMode2Form1(const uint8_t* input, uint32_t inputBlockSize, uint8_t* output,
                               uint32_t writeBlockSize, uint32_t count);
