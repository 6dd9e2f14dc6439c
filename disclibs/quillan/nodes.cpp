// File nodes, their lists and their records.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "disclibs/quillan/name_index.h"
#include "disclibs/quillan/quillan.h"

using platform::archive::CArchive;
using platform::archive::CArchiveException;
using platform::archive::CObject;
using platform::findfile::FileTimeTicks;
using platform::findfile::FindDataSize;

namespace {
CObject* createFileNode() { return new CFileNode; }
CObject* createFileNodeEx() { return new CFileNodeEx; }
CObject* createTrackNode() { return new CTrackNode; }

constexpr uint64_t kSectorBytes = 2048;
constexpr uint64_t kLargestFile = 0xFFFFFFFFull;  // an extent's size field is 32-bit

// Rounds up: 0 bytes need 0 sectors, 2048 need 1 and 2049 need 2.
uint32_t sectorsOf(uint64_t bytes) { return uint32_t((bytes + kSectorBytes - 1) / kSectorBytes); }

// The nodes being loaded on this thread, outermost first: their number is
// the depth, and a reference to one of them would make a loop.
thread_local std::vector<const CFileNode*> loading;

}  // namespace

bool quillan::IsCarriableName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // The cast matters where char is signed: bytes of multi-byte characters would otherwise be
    // negative and be refused as control characters.
    for (char c : name)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return true;
}

const platform::archive::CRuntimeClass CFileNode::classCFileNode{"CFileNode", 1, &createFileNode};
const platform::archive::CRuntimeClass CFileNodeEx::classCFileNodeEx{"CFileNodeEx", 1,
                                                                     &createFileNodeEx};
const platform::archive::CRuntimeClass CTrackNode::classCTrackNode{"CTrackNode", 1,
                                                                   &createTrackNode};
const platform::archive::CRuntimeClass CFileNodeList::classCFileNodeList{"CFileNodeList", 1,
                                                                         nullptr};

// --- List ---------------------------------------------------------------------

void CFileNodeList::RemoveFreeAll() {
    while (!IsEmpty()) delete static_cast<CFileNode*>(RemoveHead());
}

// Numbers run from 1 in list order; null entries use none up.
void CFileNodeList::RenumberNodeNum() {
    uint32_t n = 0;
    for (CObject* o : *this)
        if (o) static_cast<CFileNode*>(o)->SetNodeNum(++n);
}

uint64_t CFileNodeList::GetTotalSectors() const {
    uint64_t total = 0;
    for (CObject* o : *this)
        if (o) total += static_cast<CFileNode*>(o)->GetSectors();
    return total;
}

void CFileNodeList::SetParent(CFileNode* parent) {
    for (CObject* o : *this)
        if (o) static_cast<CFileNode*>(o)->SetParent(parent);
}

// The whole of this level is compared before any child list is entered, so a match here wins over
// a deeper one that stands earlier in the tree.
CFileNode* CFileNodeList::FindNode(std::string_view name, int recursive) const {
    for (CObject* o : *this) {
        auto* n = static_cast<CFileNode*>(o);
        if (n && quillan::SameName(n->GetFileName(), name)) return n;
    }
    if (recursive)
        for (CObject* o : *this) {
            auto* n = static_cast<CFileNode*>(o);
            if (!n) continue;
            if (CFileNode* hit = n->GetChildListPtr()->FindNode(name, recursive)) return hit;
        }
    return nullptr;
}

// Null entries count as positions too, so null can mean an empty entry as well as an index past
// the end.
CFileNode* CFileNodeList::NodeAt(size_t index) const {
    for (CObject* o : *this)
        if (index-- == 0) return static_cast<CFileNode*>(o);
    return nullptr;
}

void CFileNodeList::Serialize(CArchive& ar) {
    SerializeElements(ar, &CTrackNode::classCTrackNode);
    if (ar.IsLoading()) {
        // Null entries carry nothing; the list holds nodes only.
        for (auto it = begin(); it != end();) {
            if (*it) {
                ++it;
            } else {
                // The iterator moves on before the removal, which would leave it pointing at a
                // removed entry.
                auto gone = it++;
                RemoveAt(gone);
            }
        }
    }
}

// --- Node ---------------------------------------------------------------------

CFileNode::CFileNode() = default;

// Keeps the entry's own short name and generates one only when there is none and the long name
// does not fit 8.3. The parent is recorded and used for the clash test, but its child list is not
// changed: AddChild does that.
CFileNode::CFileNode(const WIN32_FIND_DATAA* entry, uint32_t lba, const char* sourcePath,
                     CFileNode* parent, uint8_t origin, int /*reserved*/)
    : m_lba(lba), m_origin(origin), m_parent(parent) {
    m_sourcePath = sourcePath ? sourcePath : "";
    if (entry) fillFromFindData(entry);
    if (m_shortName.empty() && !quillan::FitsShortName(m_fileName)) {
        char shortName[14];
        GenShortFileName(m_fileName, shortName, sizeof shortName, parent, this, 0);
        m_shortName = shortName;
    }
}

void CFileNode::fillFromFindData(const WIN32_FIND_DATAA* entry) {
    // strnlen bounds the read when a name fills its field without a terminator.
    m_fileName.assign(entry->cFileName, strnlen(entry->cFileName, sizeof entry->cFileName));
    m_shortName.assign(entry->cAlternateFileName,
                       strnlen(entry->cAlternateFileName, sizeof entry->cAlternateFileName));
    m_attributes = entry->dwFileAttributes;
    m_creationTime = entry->ftCreationTime;
    m_lastAccessTime = entry->ftLastAccessTime;
    m_lastWriteTime = entry->ftLastWriteTime;
    m_size = FindDataSize(*entry);
    m_sectors = sectorsOf(m_size);
}

// The node leaves its folder's index first, so that index never points at a dead node. Its own
// index goes before the children, which clears their marks; otherwise each child's destructor
// would reach back into this half-destroyed node.
CFileNode::~CFileNode() {
    if (indexedIn_) indexedIn_->unindexChild(this);
    dropNameIndex();
    m_children.RemoveFreeAll();
}

// The stored short name is kept as it is; only the index keys follow the new name.
void CFileNode::SetFileName(std::string_view name) {
    m_fileName = name;
    namesChanged();
}

void CFileNode::SetShortFileName(std::string_view name) {
    m_shortName = name;
    namesChanged();
}

void CFileNode::SetISOFileName(std::string_view name) {
    m_isoName = name;
    namesChanged();
}

// With `stored` set the answer may be empty. Otherwise an empty short name means that the long
// name serves in upper case.
CString CFileNode::GetShortFileName(int stored) const {
    if (stored || !m_shortName.empty()) return m_shortName;
    return quillan::UpperName(m_fileName);
}

// An ISO name that was never set falls back to the short name; an unknown format gets the long
// name.
CString CFileNode::GetFormatName(int format) const {
    if (format == quillan::kFormatMsDos) return GetShortFileName(0);
    if (format == quillan::kFormatIso9660) return m_isoName.empty() ? GetShortFileName(0) : m_isoName;
    return m_fileName;
}

// A node without a parent is at level 0.
int CFileNode::GetLevelNumber() const {
    int level = 0;
    for (const CFileNode* p = m_parent; p; p = p->m_parent) ++level;
    return level;
}

// A node counts as its own ancestor, which is how AddChild refuses both adding a node to itself
// and adding a folder below its own descendant.
bool CFileNode::IsAncestor(const CFileNode* node) const {
    for (const CFileNode* p = node; p; p = p->m_parent)
        if (p == this) return true;
    return false;
}

// Checks everything before changing anything, so on any answer but kAdded the child has not joined
// the list. On kNamesake `existing` names the child already holding that name, compared without
// regard to case.
uint32_t CFileNode::AddChild(CFileNode* child, CFileNode** existing) {
    if (existing) *existing = nullptr;
    if (!child || child->IsAncestor(this)) return quillan::kCannotAdd;
    if (!quillan::IsCarriableName(child->m_fileName)) return quillan::kRefused;
    if (!child->IsDirNode() && child->m_size > kLargestFile) return quillan::kRefused;
    if (CFileNode* same = FindChildNode(child->m_fileName)) {
        // Adding a child that is already here succeeds without listing it twice.
        if (same == child) return quillan::kAdded;
        if (existing) *existing = same;
        return quillan::kNamesake;
    }
    // Must be read before AddTail, which puts the list one ahead of the index. An index in step is
    // then extended by the one child instead of being rebuilt from the whole list.
    const bool inStep = nameIndex_ && nameIndex_->listCount == size_t(m_children.GetCount());
    m_children.AddTail(child);
    child->m_parent = this;
    if (inStep) {
        indexChild(child);
        ++nameIndex_->listCount;
    }
    settleShortNameClash(child);
    return quillan::kAdded;
}

// True when the short name is just the long name, apart from case, and so was not generated with a
// number.
bool CFileNode::hasOwnShortName() const {
    return m_shortName.empty() || quillan::SameName(m_shortName, m_fileName);
}

// Decides which of two children with the same short name gets a new one. The newcomer moves if its
// short name was generated; otherwise the holder does, unless its name is its own too or it is
// already written on the disc. With "Long document.txt" listed as LONGDO~1.TXT, adding a file
// really called "longdo~1.txt" moves the former to LONGDO~2.TXT.
void CFileNode::settleShortNameClash(CFileNode* child) {
    const std::string key = quillan::UpperName(child->GetShortFileName(0));
    const quillan::ShortNameIndex& index = nameIndex();
    quillan::CountShortNameSteps(1);
    const auto it = index.holders.find(key);
    if (it == index.holders.end()) return;
    CFileNode* holder = nullptr;
    // The map also lists children by ISO name, so the short name is compared again here.
    for (CFileNode* n : it->second)
        if (n != child && quillan::UpperName(n->GetShortFileName(0)) == key) holder = n;
    if (!holder) return;
    CFileNode* moving = nullptr;
    if (child->hasOwnShortName()) {
        if (!holder->hasOwnShortName() && !holder->IsWrittenInCD()) moving = holder;
    } else {
        moving = child;
    }
    if (!moving) return;
    char shortName[14];
    GenShortFileName(moving->m_fileName, shortName, sizeof shortName, this, moving, 0);
    // Renaming edits the map that `it` points into, so it has to come after the last use of the
    // iterator.
    moving->SetShortFileName(shortName);
}

// Detaches the child without deleting it: the node and its subtree live on, with no parent. The
// list and the index each drop by one, so they stay in step and no rebuild is needed.
bool CFileNode::DeleteChild(CFileNode* child) {
    auto it = m_children.Find(child);
    if (it == m_children.end() || !child) return false;
    m_children.RemoveAt(it);
    if (child->indexedIn_ == this) unindexChild(child);
    if (child->m_parent == this) child->m_parent = nullptr;
    return true;
}

// Frees the whole subtree below, but the node itself stays.
void CFileNode::DeleteNode() { m_children.RemoveFreeAll(); }

// Should several children share a long name, the one indexed first is returned.
CFileNode* CFileNode::FindChildNode(std::string_view name) const {
    const quillan::ShortNameIndex& index = nameIndex();
    quillan::CountShortNameSteps(1);
    const auto it = index.longNames.find(quillan::UpperName(name));
    return it == index.longNames.end() || it->second.empty() ? nullptr : it->second.front();
}

// Takes over the names, source, size, position and times of `newer`. The node keeps its place in
// the tree: parent, children, node number and view item are not copied.
void CFileNode::ReplaceContent(const CFileNode* newer) {
    if (!newer || newer == this) return;
    // Runs on every way out, even if a string assignment throws, so the index keys match whatever
    // names the node then has.
    struct Reindex {
        CFileNode* node;
        ~Reindex() { node->namesChanged(); }
    } reindex{this};
    m_fileName = newer->m_fileName;
    m_shortName = newer->m_shortName;
    m_isoName = newer->m_isoName;
    m_oldName = newer->m_oldName;
    m_sourcePath = newer->m_sourcePath;
    m_size = newer->m_size;
    m_sectors = newer->m_sectors;
    m_lba = newer->m_lba;
    m_dirNum = newer->m_dirNum;
    m_priority = newer->m_priority;
    m_origin = newer->m_origin;
    m_attributes = newer->m_attributes;
    m_creationTime = newer->m_creationTime;
    m_lastAccessTime = newer->m_lastAccessTime;
    m_lastWriteTime = newer->m_lastWriteTime;
    m_writtenInCD = newer->m_writtenInCD;
}

// The topmost node gives a lone backslash and its name never appears: "a.txt" in "DOCS" below it
// gives "\DOCS\a.txt". The chain is gathered from the node upwards and therefore written out in
// reverse.
void CFileNode::GetFullPathNameA(CString& text, int format) const {
    if (!m_parent) {
        text = "\\";
        return;
    }
    std::vector<const CFileNode*> chain;
    for (const CFileNode* p = this; p->m_parent; p = p->m_parent) chain.push_back(p);
    text.clear();
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        text += '\\';
        text += (*it)->GetFormatName(format);
    }
}

// A node without a source path has nothing to refresh and counts as success. On failure the node
// is left unchanged; for a folder only the times are taken.
bool CFileNode::UpdateFileInfo() {
    if (m_sourcePath.empty()) return true;
    WIN32_FIND_DATAA e;
    if (!platform::findfile::FillFindData(m_sourcePath.c_str(), &e)) return false;
    m_creationTime = e.ftCreationTime;
    m_lastAccessTime = e.ftLastAccessTime;
    m_lastWriteTime = e.ftLastWriteTime;
    if (!IsDirNode()) {
        m_size = FindDataSize(e);
        m_sectors = sectorsOf(m_size);
    }
    return true;
}

// Folders themselves are not counted, only the files at any depth below.
uint64_t CFileNode::GetTotalFiles() const {
    uint64_t total = 0;
    for (CObject* o : m_children) {
        auto* n = static_cast<CFileNode*>(o);
        if (n) total += n->IsDirNode() ? n->GetTotalFiles() : 1;
    }
    return total;
}

// This node is not counted: a folder holding one empty folder gives 1.
uint64_t CFileNode::GetTotalDirs() const {
    uint64_t total = 0;
    for (CObject* o : m_children) {
        auto* n = static_cast<CFileNode*>(o);
        if (n && n->IsDirNode()) total += 1 + n->GetTotalDirs();
    }
    return total;
}

uint64_t CFileNode::GetTotalFileSize() const {
    uint64_t total = 0;
    for (CObject* o : m_children) {
        auto* n = static_cast<CFileNode*>(o);
        if (n) total += n->IsDirNode() ? n->GetTotalFileSize() : n->m_size;
    }
    return total;
}

// Short and ISO names share one map, so a candidate of either kind clashes with both. `node` is
// passed over, letting it keep its present name.
bool CFileNode::IsShortFileNameExist(std::string_view name, const CFileNode* node, int /*kind*/) const {
    const quillan::ShortNameIndex& index = nameIndex();
    quillan::CountShortNameSteps(1);
    const auto it = index.holders.find(quillan::UpperName(name));
    if (it == index.holders.end()) return false;
    for (const CFileNode* n : it->second)
        if (n != node) return true;
    return false;
}

// --- Name index ---------------------------------------------------------------
//
// Every node an index holds is alive: a node leaves its folder's index when
// it is deleted, and a folder that drops its index clears the marks of the
// nodes it held.

quillan::ShortNameIndex& CFileNode::nameIndex() const {
    // Only the count is compared, so a renamed child goes unnoticed here; the name setters report
    // that through namesChanged.
    if (nameIndex_ && nameIndex_->listCount == size_t(m_children.GetCount())) return *nameIndex_;
    dropNameIndex();
    nameIndex_ = std::make_unique<quillan::ShortNameIndex>();
    for (CObject* o : m_children) {
        auto* n = static_cast<CFileNode*>(o);
        if (!n) continue;
        // The child may still be marked in another index. It has to leave that one while its
        // stored keys are intact, because indexChild overwrites them.
        if (n->indexedIn_) n->indexedIn_->unindexChild(n);
        indexChild(n);
    }
    nameIndex_->listCount = size_t(m_children.GetCount());
    quillan::CountShortNameSteps(nameIndex_->listCount);
    return *nameIndex_;
}

// The keys are stored in the child because its names may have changed by the time it is taken out
// again. Empty short and ISO names are not entered, but the long name always is, even when empty.
// The caller keeps listCount right.
void CFileNode::indexChild(CFileNode* child) const {
    child->indexedKeys_[0] = quillan::UpperName(child->GetShortFileName(0));
    child->indexedKeys_[1] = child->m_isoName.empty() ? std::string() : quillan::UpperName(child->m_isoName);
    child->indexedKeys_[2] = quillan::UpperName(child->m_fileName);
    for (int k = 0; k < 3; ++k)
        if (k == 2 || !child->indexedKeys_[k].empty())
            (k == 2 ? nameIndex_->longNames : nameIndex_->holders)[child->indexedKeys_[k]].push_back(child);
    child->indexedIn_ = this;
}

// Finds the entries by the stored keys, not the current names. A child whose short and ISO names
// are equal stands twice under one key, and each pass removes one of the two.
void CFileNode::unindexChild(CFileNode* child) const {
    for (int k = 0; k < 3; ++k) {
        std::string& key = child->indexedKeys_[k];
        auto& map = k == 2 ? nameIndex_->longNames : nameIndex_->holders;
        const auto it = map.find(key);
        if (it != map.end()) {
            auto& v = it->second;
            if (const auto at = std::find(v.begin(), v.end(), child); at != v.end()) v.erase(at);
            if (v.empty()) map.erase(it);
        }
        key.clear();
    }
    child->indexedIn_ = nullptr;
    // The count follows the list: the child left it (or is leaving it).
    if (nameIndex_->listCount > 0) --nameIndex_->listCount;
    // If ~1 to ~3 were taken, the memory says 4; once ~2 leaves, it would never be tried again.
    nameIndex_->firstUntried.clear();
}

void CFileNode::dropNameIndex() const {
    if (!nameIndex_) return;
    // Every indexed child has an entry in longNames, so this one map reaches them all.
    for (auto& [key, nodes] : nameIndex_->longNames)
        for (CFileNode* n : nodes)
            if (n->indexedIn_ == this) n->indexedIn_ = nullptr;
    nameIndex_.reset();
}

void CFileNode::namesChanged() {
    if (!indexedIn_) return;
    // Kept in a local because unindexChild clears indexedIn_.
    const CFileNode* folder = indexedIn_;
    folder->unindexChild(this);
    folder->indexChild(this);
    // Makes up for the decrement in unindexChild: 5 goes to 4 and back to 5. Without it the next
    // look-up would rebuild the index.
    ++folder->nameIndex_->listCount;
}

// --- Records ------------------------------------------------------------------

namespace {
// One call serves both directions, so the order of the fields cannot differ between storing and
// loading.
template <typename T>
void field(CArchive& ar, T& v) {
    if (ar.IsStoring())
        ar << v;
    else
        ar >> v;
}
void field(CArchive& ar, CString& s) {
    if (ar.IsStoring())
        ar.WriteString(s);
    else
        s = ar.ReadString();
}
void field(CArchive& ar, FILETIME& t) {
    field(ar, t.dwLowDateTime);
    field(ar, t.dwHighDateTime);
}
}  // namespace

// The order of these calls is the stored layout; moving, adding or dropping one makes existing
// archives unreadable. The children follow the node's own fields, as a count and then one object
// each.
void CFileNode::Serialize(CArchive& ar) {
    field(ar, m_fileName);
    field(ar, m_shortName);
    field(ar, m_isoName);
    field(ar, m_oldName);
    field(ar, m_sourcePath);
    field(ar, m_size);
    field(ar, m_sectors);
    field(ar, m_lba);
    field(ar, m_nodeNum);
    field(ar, m_dirNum);
    field(ar, m_priority);
    field(ar, m_origin);
    field(ar, m_attributes);
    field(ar, m_creationTime);
    field(ar, m_lastAccessTime);
    field(ar, m_lastWriteTime);
    field(ar, m_writtenInCD);
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<uint32_t>(m_children.GetCount()));
        for (CObject* o : m_children) ar.WriteObject(o);
        return;
    }
    // The view item is not part of the record, so a loaded node starts without one.
    m_viewItem = 0;
    if (m_writtenInCD > 1) throw CArchiveException(CArchiveException::generic, "bad node flag");
    const uint32_t count = ar.ReadCount();
    // With 100 bytes left a count above 50 is refused before any child is read, so a damaged count
    // cannot start a huge loop.
    if (count > ar.Remaining() / 2)
        throw CArchiveException(CArchiveException::endOfFile, "count beyond the archive");
    // Only nodes with children are tested, since a leaf leads no deeper.
    if (count > 0 && loading.size() >= size_t(quillan::kMaxStoredDepth))
        throw CArchiveException(CArchiveException::generic, "node tree too deep");
    loading.push_back(this);
    // Takes the node off the list even when a child's record throws; otherwise the thread's next
    // load would start with a stale pointer and a wrong depth.
    struct Leave {
        ~Leave() { loading.pop_back(); }
    } leave;
    for (uint32_t i = 0; i < count; ++i) {
        auto* child = static_cast<CFileNode*>(ar.ReadObject(&CFileNodeEx::classCFileNodeEx));
        if (!child) throw CArchiveException(CArchiveException::generic, "empty child entry");
        // An object may come back as a reference to one read before. A parent or a place in this
        // list shows that it is already in use. A node still being loaded has no parent yet, since
        // that is set after its record is read, so the loading list is searched to catch loops.
        if (child->m_parent || m_children.Find(child) != m_children.end() ||
            std::find(loading.begin(), loading.end(), child) != loading.end())
            throw CArchiveException(CArchiveException::badIndex, "child stored twice");
        // Bypasses the index; the changed count makes the next look-up build it anew.
        m_children.AddTail(child);
        child->m_parent = this;
    }
}

void CFileNodeEx::Serialize(CArchive& ar) {
    // The marks follow the node's children.
    CFileNode::Serialize(ar);
    field(ar, m_selected);
    field(ar, m_expanded);
    // Both marks are flags, so a loaded value above 1 means a damaged record.
    if (ar.IsLoading() && (m_selected > 1 || m_expanded > 1))
        throw CArchiveException(CArchiveException::generic, "bad node mark");
}
