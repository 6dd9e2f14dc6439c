/*
 * Keeps one disc layout in memory: a tree of file nodes under m_root beside separate lists of
 * audio, video and custom tracks, with running sector totals adjusted as items come and go.
 * InitNewLayout resets the state, stamps the root folder, reads the stored defaults and lets the
 * layout type settle the data mode. Adding or moving a node goes through the parent's AddChild; a
 * name clash leads to askReplace, whose answer stays in the shared chain state and so steers later
 * items. DeleteFileNode, moveClash and the resets tell the registered views before tree nodes are
 * freed. Menu commands are routed to a view chosen by the project type.
 */
#include "brislex/document/layout_document.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "brislex/document/log.h"
#include "brislex/document/string_table.h"
#include "disclibs/vantry/vantry.h"
#include "platform/bytes/byte_order.h"
#include "platform/text/cp1252.h"

namespace brislex {
namespace {

using platform::ports::MsgButtons;
using platform::ports::MsgIcon;
using platform::text::cp1252ToUtf8;
using platform::text::utf8ToCp1252;

// The highest number AddFileNode hands out: at a counter of 2147483645 one more node still passes
// and gets 2147483646, after which adds are refused. The number stays within a signed 32-bit
// integer.
constexpr uint32_t kNodeCounterLimit = 2147483646;
// Compared with the level of the parent, not of the new folder: a folder is refused under a parent
// at level 8 or deeper. Files are not limited by it.
constexpr int kDeepestIsoLevel = 8;
// Two seconds at the CD rate of 75 sectors per second, added to the layout size with each audio
// track and video item.
constexpr uint32_t kTrackPause = 150;
// The CD limit. The adders test for more than 98 existing tracks, so the 99th is accepted and the
// 100th refused; a data track counts towards it where the layout has one.
constexpr int kMostTracks = 99;
// Bytes per block when m_videoBlocks is worked out from file sizes.
constexpr uint32_t kBlock = 2048;
// Origin value CopyFileNode passes to AddFileNode, marking nodes made from another node.
constexpr uint8_t kOriginCopy = 2;
// The root folder of a new layout.
constexpr uint32_t kRootAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY |
                                     FILE_ATTRIBUTE_NORMAL;  // 145
constexpr uint32_t kRootLba = 20;
// Sectors before the root folder of a data layout.
constexpr uint32_t kDataAreaStart = 20;
// Data modes.
constexpr uint8_t kModeAudio = 0;
constexpr uint8_t kModeMode1 = 1;
constexpr uint8_t kModeMode2 = 2;
// Ticks of 100 ns between 1601-01-01 and 1970-01-01.
constexpr uint64_t kFileTimeEpochOffset = 116444736000000000ULL;

// The thirteen identifier slots in the order of the defaults record.
constexpr _CDVolumeInfo::Slot kVolumeSlots[] = {
    _CDVolumeInfo::kSystemId,         _CDVolumeInfo::kVolumeId,
    _CDVolumeInfo::kVolumeSetId,      _CDVolumeInfo::kPublisherId,
    _CDVolumeInfo::kPreparerId,       _CDVolumeInfo::kApplicationId,
    _CDVolumeInfo::kCopyrightFileId,  _CDVolumeInfo::kAbstractFileId,
    _CDVolumeInfo::kBibliographicFileId, _CDVolumeInfo::kCreationDate,
    _CDVolumeInfo::kModificationDate, _CDVolumeInfo::kExpirationDate,
    _CDVolumeInfo::kEffectiveDate,
};

// Microseconds times ten give 100 ns ticks, which are then shifted to the 1601 epoch. One second
// after 1970-01-01 is 1000000 microseconds, or 10000000 ticks, giving 116444736010000000. The sum
// is signed, so times before 1970 come out right too.
FILETIME toFileTime(std::chrono::system_clock::time_point t) {
    const auto ticks = std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch())
                           .count() * 10;
    const uint64_t v = uint64_t(int64_t(kFileTimeEpochOffset) + ticks);
    // Low half first, as the FILETIME members are ordered.
    return FILETIME{uint32_t(v), uint32_t(v >> 32)};
}

// The length is bounded by the array, so a name that fills it without a terminating zero is still
// read correctly.
std::string findDataName(const WIN32_FIND_DATAA& d) {
    return std::string(d.cFileName, strnlen(d.cFileName, sizeof d.cFileName));
}

bool isFolder(const WIN32_FIND_DATAA& d) { return (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

// The status pane's file-name format texts by FileNameFormat 0-7.
constexpr uint32_t kFormatTexts[] = {276, 277, 278, 292, 294, 295, 295, 295};

}  // namespace

// Recurses over the whole subtree. A node already written adds nothing itself, yet its children
// are still visited, since new files may lie in an old folder. The sum is 64 bits wide; the
// callers narrow it to 32 for the layout's totals.
uint64_t CountedSectors(const CFileNode* node) {
    if (!node) return 0;
    uint64_t total = node->IsWrittenInCD() ? 0 : node->GetSectors();
    for (platform::archive::CObject* o : *node->GetChildListPtr())
        total += CountedSectors(static_cast<const CFileNode*>(o));
    return total;
}

// Without a chain state from outside, chain_ points at the document's own member, so the rest of
// the code can use it without a null check.
CBrislexDoc::CBrislexDoc(const LayoutDocumentPorts& ports)
    : ports_(ports), chain_(ports.chain ? ports.chain : &ownChain_) {
    resetRoot();
    ResetLayout();
    SetPathName({});
}

CBrislexDoc::~CBrislexDoc() {
    m_audioList.RemoveFreeAll();
    m_videoList.RemoveFreeAll();
    m_customList.RemoveFreeAll();
    m_spareNodes.RemoveFreeAll();
    // Emptied without freeing, because this list only refers to nodes owned elsewhere;
    // RemoveFreeAll here would delete them twice.
    m_orderedNodes.RemoveAll();
    delete[] m_cueSheet;
}

// --- Construction, reset and defaults ---------------------------------------

void CBrislexDoc::resetRoot() {
    // The views must let go of their node pointers before DeleteNode frees the subtree. The root
    // itself is a member of the document, so it is emptied and given its initial names again
    // rather than replaced.
    nodesDeleting(&m_root);
    m_root.DeleteNode();
    m_root.SetParent(nullptr);
    m_root.SetFileName("\\");
    m_root.SetShortFileName("\\");
    m_root.SetISOFileName("");
    m_root.SetOldFileName("");
    m_root.SetSourceFileName("");
    m_root.SetFileSize(0);
    m_root.SetPriority(0);
    m_root.SetViewItem(0);
}

void CBrislexDoc::nodesDeleting(CFileNode* top) {
    if (!top) return;
    // Walks a copy of the list, so a view that registers or leaves during the callback does not
    // invalidate the loop.
    for (const RegisteredView& v : std::vector<RegisteredView>(views_)) v.view->OnNodesDeleting(top);
}

// Brings the layout's content back to its initial values, whatever it held. The path, title and
// modified flag are left alone; OnNewDocument resets those itself.
void CBrislexDoc::ResetLayout() {
    nodesDeleting(&m_root);
    m_root.DeleteNode();
    // These are references into nodes that have gone or are about to go, so the list is dropped
    // here and not freed.
    m_orderedNodes.RemoveAll();
    m_spareNodes.RemoveFreeAll();
    m_audioList.RemoveFreeAll();
    m_videoList.RemoveFreeAll();
    m_customList.RemoveFreeAll();
    m_layoutType = kLayoutNone;
    m_audioTracksAdded = 0;
    m_dataSize = 0;
    m_layoutSize = 0;
    TransferOperation = 2;
    TransferSource = 1;
    m_firstText.clear();
    m_block64.fill(0);
    m_nodeCounter = 0;
    m_bootable = 0;
    m_bootImagePath.clear();
    FileNameFormat = quillan::kFormatJoliet;
    m_jolietLocked = 0;
    m_switchedToRomeo = 0;
    m_dataMode = kModeMode1;
    m_secondMode = 1;
    m_optionWord1 = 0;
    m_optionWord2 = 0;
    m_volume = _CDVolumeInfo{};
    m_secondText.clear();
    m_importedDiscId = 0;
    m_sessionImported = 0;
    m_previousSessionsSize = 0;
    m_doNotOfferImport = 0;
    for (std::string& s : m_discCdText) s.clear();
    m_album = _VCDVolumeInfo{};
    // An album starts as volume 1 of 1.
    m_album.SetVolumeCount(1);
    m_album.SetVolumeNumber(1);
    m_videoBlocks = 0;
}

// The order matters: the reset clears the layout type, so the type is stored after it; the
// defaults are applied over the generated volume label; and the data mode is set last.
void CBrislexDoc::InitNewLayout(uint8_t layoutType) {
    ResetLayout();
    m_layoutType = layoutType;

    const platform::ports::Clock& clock =
        ports_.clock ? *ports_.clock : platform::ports::SystemClock::instance();
    const auto now = clock.now();
    if (layoutType == kLayoutVideo) {
        (void)m_volume.Set(_CDVolumeInfo::kVolumeId, "VCD");
        (void)m_volume.Set(_CDVolumeInfo::kSystemId, vantry::kBridgeSystemId);
    } else {
        // The label shows local time, while the root folder's times below are taken from the
        // unshifted clock value.
        const auto local = now + std::chrono::minutes(clock.utcOffsetMinutes(now));
        const auto days = std::chrono::floor<std::chrono::days>(local);
        const std::chrono::year_month_day ymd{days};
        const std::chrono::hh_mm_ss hms{local - days};
        const int year = int(ymd.year());
        // Two-digit year: 2024 gives 24, 1999 gives 99. The absolute value and the remainder keep
        // years outside those centuries to two digits, so 1890 gives -10 and then 10.
        int yy = year >= 2000 ? year - 2000 : year - 1900;
        yy = (yy < 0 ? -yy : yy) % 100;
        // A layout made on 5 March 2024 at 14:07 local time is labelled 240305_1407.
        const std::string label = FormatPrintf("%02d%02d%02d_%02d%02d", yy, unsigned(ymd.month()),
                                               unsigned(ymd.day()), int(hms.hours().count()),
                                               int(hms.minutes().count()));
        (void)m_volume.Set(_CDVolumeInfo::kVolumeId, label);
    }

    resetRoot();
    const FILETIME t = toFileTime(now);
    m_root.SetCreationTime(t);
    m_root.SetLastAccessTime(t);
    m_root.SetLastWriteTime(t);
    m_root.SetFileAttributesA(kRootAttributes);
    m_root.SetLBA(kRootLba);
    m_root.SetSectors(1);
    m_root.SetNodeNum(0);

    // CD Extra counts as audio here although it also has a data tree: its size starts at 0,
    // without the sectors reserved in front of the root folder.
    const bool audioOnly = layoutType == kLayoutAudio || layoutType == kLayoutCDExtra ||
                           layoutType == kLayoutLiveAudio;
    // Both totals start equal. They drift apart later, because audio, video and custom tracks
    // raise only the layout size.
    m_dataSize = m_layoutSize = audioOnly ? 0 : kDataAreaStart;

    if (ports_.defaults) {
        DefaultsRecord record{};
        // A first byte of 0 means the record holds no defaults, so the values set so far stay.
        if (ports_.defaults->AccessDefaultsFile(record, true) && record[0] != 0) ApplyDefaults(record);
    }

    // Runs after the defaults, so the layout type decides the data mode and the mode byte from the
    // record does not survive in a new layout.
    switch (layoutType) {
        case kLayoutAudio:
        case kLayoutLiveAudio: m_dataMode = kModeAudio; break;
        case kLayoutCDExtra:
        case kLayoutVideo:
            m_dataMode = kModeMode2;
            m_videoBlocks = 0;
            break;
        default: m_dataMode = kModeMode1; break;
    }
}

// The record is packed without gaps: a flag byte, then the identifier slots one after another,
// each as wide as its slot's longest text. The slot widths add up to 755, which with the flag byte
// leads to the file-name format at offset 756. Changing the order of kVolumeSlots or a slot's
// width would shift all that follows it.
void CBrislexDoc::ApplyDefaults(const DefaultsRecord& record) {
    m_defaultsFlag = record[0];
    size_t at = 1;
    for (const _CDVolumeInfo::Slot& slot : kVolumeSlots) {
        // A text that fills its whole slot runs on into the next one and is
        // refused as too long.
        const auto* p = reinterpret_cast<const char*>(record.data() + at);
        // The search for the terminating zero stops at the end of the identifier area, so a text
        // cannot run into the option bytes.
        const std::string_view text(p, strnlen(p, kDefaultsFileNameFormat - at));
        if (m_volume.Set(slot, text) != 0) LogLine("defaults: an identifier too long for its slot was left empty");
        // Advances by the slot's full width, not the text's length, and also after a refused text,
        // so the next slot is still found.
        at += slot.longest;
    }
    FileNameFormat = record[kDefaultsFileNameFormat];
    m_dataMode = record[kDefaultsDataMode];
    m_secondMode = record[kDefaultsSecondMode];
    m_optionWord1 = platform::bytes::GetLe32(record.data() + kDefaultsOptionWord1);
    m_optionWord2 = platform::bytes::GetLe32(record.data() + kDefaultsOptionWord2);
}

uint32_t CBrislexDoc::SetVolumeId(_CDVolumeInfo::Slot slot, std::string_view text) {
    // Converted before the length is checked: an accented letter that takes two bytes in UTF-8
    // counts as one here.
    return m_volume.Set(slot, utf8ToCp1252(text));
}

std::string CBrislexDoc::GetVolumeId(_CDVolumeInfo::Slot slot) const {
    return cp1252ToUtf8(m_volume.Get(slot));
}

uint32_t CBrislexDoc::SetAlbumText(std::string_view text) { return m_album.SetAlbum(utf8ToCp1252(text)); }

std::string CBrislexDoc::GetAlbumText() const { return cp1252ToUtf8(m_album.Album()); }

DiscCdText CBrislexDoc::GetDiscCdText() const {
    DiscCdText out;
    for (size_t i = 0; i < out.size(); ++i) out[i] = cp1252ToUtf8(m_discCdText[i]);
    return out;
}

void CBrislexDoc::SetDiscCdText(const DiscCdText& text) {
    for (size_t i = 0; i < text.size(); ++i) m_discCdText[i] = utf8ToCp1252(text[i]);
}

// --- Items ------------------------------------------------------------------

void CBrislexDoc::addSectors(uint32_t sectors) {
    // Used for the data tree, whose sectors belong to both totals.
    m_dataSize += sectors;
    m_layoutSize += sectors;
}

// Each total is clamped at zero on its own, since unsigned subtraction would otherwise wrap:
// taking 50 from a total of 30 leaves 0.
void CBrislexDoc::subtractSectors(uint32_t sectors) {
    m_dataSize -= std::min(m_dataSize, sectors);
    m_layoutSize -= std::min(m_layoutSize, sectors);
}

// After a "yes to all" no further question is asked until the chain's answer is reset. Any other
// answer is stored as well; a stored cancel makes later MoveFileNode calls stop at once. With no
// dialog port the answer is cancel.
uint32_t CBrislexDoc::askReplace(const CFileNode& existing, const CFileNode& replacement) {
    if (chain_->LastAnswer == kAnswerYesToAll) return kAnswerYesToAll;
    const uint32_t answer =
        ports_.replace ? ports_.replace->ConfirmReplace(existing, replacement) : kAnswerCancel;
    chain_->LastAnswer = answer;
    return answer;
}

// Returns the new node, or the existing one on a name clash, or null. A non-null result therefore
// does not prove that anything was added or replaced; LastAddResult and LastAnswer in the chain
// state tell the cases apart.
CFileNode* CBrislexDoc::AddFileNode(WIN32_FIND_DATAA* data, const char* sourcePath, CFileNode* parent,
                                    int origin) {
    // Running out of node numbers stores a cancel as the answer, ending the whole chain, whereas a
    // folder that is too deep only fails by itself.
    if (m_nodeCounter >= kNodeCounterLimit) {
        ShowMessageId(IDS_TOO_MANY_NODES);
        chain_->LastAnswer = kAnswerCancel;
        chain_->LastAddResult = kResultCancelled;
        return nullptr;
    }
    if (!parent || !data) return nullptr;
    // The depth limit holds for plain ISO 9660 names only; other file-name formats skip it.
    if (FileNameFormat == quillan::kFormatIso9660 && isFolder(*data) &&
        parent->GetLevelNumber() >= kDeepestIsoLevel) {
        ShowMessage(FormatString(IDS_TOO_DEEP, {findDataName(*data)}), MsgButtons::Ok, MsgIcon::Warning);
        chain_->LastAddResult = kResultTooDeep;
        return nullptr;
    }
    // Written into the caller's structure, so the read-only bit is still set there after the call.
    data->dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
    // Held by a unique_ptr until the parent accepts it, so each refusal below frees the node
    // without further code.
    auto node = std::make_unique<CFileNodeEx>(data, m_layoutSize, sourcePath, parent, uint8_t(origin), 0);
    // The number is used up even when the parent then refuses the node, so node numbers can have
    // gaps.
    node->SetNodeNum(++m_nodeCounter);

    CFileNode* existing = nullptr;
    const uint32_t result = parent->AddChild(node.get(), &existing);
    chain_->LastAddResult = result;
    if (result == quillan::kAdded) {
        // Counted after AddChild succeeded, so a refused node never enters the totals.
        addSectors(uint32_t(CountedSectors(node.get())));
        // The tree owns the node from here on.
        return node.release();
    }
    if (result != quillan::kNamesake || !existing) return nullptr;  // the new node goes

    // A file and a folder of the same name cannot stand in for each other, so this gives a message
    // and no question. Two folders give neither: the existing one is returned, and the caller can
    // go on filling it.
    if (existing->IsDirNode() != node->IsDirNode()) {
        ShowMessage(FormatString(IDS_CANNOT_CREATE, {node->GetFileName()}));
    } else if (!existing->IsDirNode()) {
        const uint32_t answer = askReplace(*existing, *node);
        if (answer == kAnswerYes || answer == kAnswerYesToAll) {
            // The sizes follow the content: the replaced node's sectors
            // leave, the new ones come in.
            const uint32_t before = uint32_t(CountedSectors(existing));
            // The existing node object stays in the tree and takes over the new content, so
            // pointers to it remain valid. Its old sector count has to be read before this line,
            // as it is lost afterwards.
            existing->ReplaceContent(node.get());
            subtractSectors(before);
            addSectors(uint32_t(CountedSectors(existing)));
        }
    }
    return existing;
}

// A plain move leaves the sector totals alone, because the node stays in the layout. Results are
// the node library's codes or the kResult values. After kNamesake the node may already be deleted
// (a folder merged away), so the caller must not use the pointer again.
uint32_t CBrislexDoc::MoveFileNode(CFileNode* node, CFileNode* newParent, LayoutProgress* progress) {
    if (!node || !newParent) return quillan::kCannotAdd;
    if (progress) {
        if (progress->IsCancelled()) return kResultCancelled;
        if (DialogView* view = progress->View()) {
            CString path;
            node->GetFullPathNameA(path, FileNameFormat);
            view->setText(kProgressItemText, path);
        }
    }
    if (FileNameFormat == quillan::kFormatIso9660 && node->IsDirNode() &&
        newParent->GetLevelNumber() >= kDeepestIsoLevel) {
        ShowMessage(FormatString(IDS_TOO_DEEP, {node->GetFileName()}), MsgButtons::Ok, MsgIcon::Warning);
        chain_->LastAddResult = kResultTooDeep;
        return kResultTooDeep;
    }
    chain_->LastAddResult = 0;
    // A cancel given for an earlier item still holds, so the remaining moves of the chain end here
    // without touching the tree.
    if (chain_->LastAnswer == kAnswerCancel) return kResultCancelled;

    uint32_t result;
    CFileNode* oldParent = node->GetParent();
    CFileNode* existing = nullptr;
    // The name is looked up before anything is unlinked, so a clash leaves the node in its old
    // folder until the user has answered. Finding the node itself, when it already lies in this
    // folder, is no clash.
    if (CFileNode* same = newParent->FindChildNode(node->GetFileName()); same && same != node) {
        existing = same;
        result = quillan::kNamesake;
    } else {
        // Unlinked first, so that the node sits in one folder's list and
        // name index at a time; put back where the new parent refuses it.
        if (oldParent) (void)oldParent->DeleteChild(node);
        result = newParent->AddChild(node, &existing);
        if (result != quillan::kAdded && oldParent) (void)oldParent->AddChild(node);
    }
    chain_->LastAddResult = result;
    // LastAddResult keeps the plain clash code, while the returned value tells how the clash was
    // settled.
    if (result == quillan::kNamesake)
        result = existing ? moveClash(node, existing, newParent, progress) : quillan::kNamesake;
    if (CurrentPorts().frame) CurrentPorts().frame->updateCDInfoBar();
    return result;
}

// Settles a move onto an existing name. Two folders are merged child by child, with MoveFileNode
// called again for each child and so for deeper clashes; otherwise the user decides whether the
// existing node, with its whole subtree, is replaced.
uint32_t CBrislexDoc::moveClash(CFileNode* node, CFileNode* existing, CFileNode* newParent,
                                LayoutProgress* progress) {
    if (node->IsDirNode() && existing->IsDirNode()) {
        // The children are copied to a vector first, because each successful move takes one out of
        // the list being walked.
        std::vector<CFileNode*> children;
        for (platform::archive::CObject* o : *node->GetChildListPtr())
            children.push_back(static_cast<CFileNode*>(o));
        for (CFileNode* child : children) {
            if (CurrentPorts().ui) CurrentPorts().ui->runPendingEvents();
            // Only a cancel ends the merge. A child that was refused or not replaced stays in the
            // old folder, and the loop goes on with the next.
            if (MoveFileNode(child, existing, progress) == kResultCancelled) return kResultCancelled;
        }
        // The old folder goes only once it is empty; children left behind keep it alive.
        if (node->GetChildListPtr()->IsEmpty()) DeleteFileNode(node);
        return quillan::kNamesake;
    }
    const uint32_t answer = askReplace(*existing, *node);
    if (answer == kAnswerCancel) return kResultCancelled;
    if (answer != kAnswerYes && answer != kAnswerYesToAll) return kResultNotReplaced;
    // The count walks the subtree and so must come before the delete. Only the replaced node's
    // sectors leave, since the moved node was already counted.
    subtractSectors(uint32_t(CountedSectors(existing)));
    // The views are told while the node is still linked and valid.
    nodesDeleting(existing);
    (void)newParent->DeleteChild(existing);
    delete existing;
    if (CFileNode* oldParent = node->GetParent()) (void)oldParent->DeleteChild(node);
    if (newParent->AddChild(node) != quillan::kAdded) {
        // Nowhere to go (it cannot happen after the namesake left): keep
        // the tree whole by deleting the orphan with its sectors.
        subtractSectors(uint32_t(CountedSectors(node)));
        nodesDeleting(node);
        delete node;
    }
    return quillan::kNamesake;
}

// Copies one node by describing it as a directory entry and passing that to AddFileNode, so the
// same limits and replace question apply as for a file from disk. Children of a folder are not
// copied here.
CFileNode* CBrislexDoc::CopyFileNode(CFileNode* source, CFileNode* newParent) {
    if (!source) return nullptr;
    WIN32_FIND_DATAA data;
    data.dwFileAttributes = source->GetFileAttributesA();
    data.ftCreationTime = source->GetCreationTime();
    data.ftLastAccessTime = source->GetLastAccessTime();
    data.ftLastWriteTime = source->GetLastWriteTime();
    // The 64-bit size is split as the structure wants it: 5368709120 bytes become high 1 and low
    // 1073741824.
    data.nFileSizeHigh = uint32_t(source->GetFileSize64() >> 32);
    data.nFileSizeLow = uint32_t(source->GetFileSize64());
    const std::string& name = source->GetFileName();
    std::memcpy(data.cFileName, name.data(), std::min(name.size(), sizeof data.cFileName - 1));
    const std::string shortName = source->GetShortFileName(1);
    std::memcpy(data.cAlternateFileName, shortName.data(),
                std::min(shortName.size(), sizeof data.cAlternateFileName - 1));
    const std::string sourcePath = source->GetSourceFileName();
    return AddFileNode(&data, sourcePath.c_str(), newParent, kOriginCopy);
}

// Removes the node with its whole subtree. The root is refused because it is a member of the
// document and cannot be deleted.
void CBrislexDoc::DeleteFileNode(CFileNode* node) {
    if (!node || node == &m_root) return;
    nodesDeleting(node);
    if (CFileNode* parent = node->GetParent()) (void)parent->DeleteChild(node);
    // Unlinking leaves the node's own children in place, so the subtree can still be counted here,
    // but not after the delete.
    subtractSectors(uint32_t(CountedSectors(node)));
    delete node;
}

// Gives the folders fresh numbers, parents before their subfolders, continuing from the current
// counter. Files keep theirs.
void CBrislexDoc::RenumberFolders(CFileNode* folder) {
    if (!folder || !folder->IsDirNode()) return;
    folder->SetNodeNum(++m_nodeCounter);
    for (platform::archive::CObject* o : *folder->GetChildListPtr()) RenumberFolders(static_cast<CFileNode*>(o));
}

CAudioNode* CBrislexDoc::AddAudioFile(WIN32_FIND_DATAA* data, const char* path, uint8_t type) {
    if (GetTrackCount() > kMostTracks - 1) {
        ShowMessageId(IDS_TOO_MANY_TRACKS);
        return nullptr;
    }
    // Built with the layout size as it stands before the track's own sectors are added, so the
    // total may be raised only afterwards.
    auto* node = new CAudioNode(data, m_layoutSize, path, type);
    m_audioList.AddTail(node);
    // The track's position in the list, starting at 1, since the node has just been appended.
    node->SetNodeNum(uint16_t(m_audioList.GetCount()));
    // Counts additions; RemoveAudioTrack does not lower it.
    ++m_audioTracksAdded;
    m_layoutSize += node->GetSectors() + kTrackPause;
    return node;
}

CAudioNode* CBrislexDoc::AddAudioTrack(const char* name, const char* source, uint32_t discSerial,
                                       uint8_t sourceTrack, uint32_t startSector, uint8_t control,
                                       uint32_t sectors, uint32_t lba, uint8_t type) {
    if (GetTrackCount() > kMostTracks - 1) {
        ShowMessageId(IDS_TOO_MANY_TRACKS);
        return nullptr;
    }
    auto* node = new CAudioNode(name, source, discSerial, sourceTrack, startSector, control, sectors, lba, type);
    // A null or empty source leaves the name the node's constructor set.
    if (source && *source) node->m_sourceFileName = source;
    m_audioList.AddTail(node);
    node->SetNodeNum(uint16_t(m_audioList.GetCount()));
    ++m_audioTracksAdded;
    m_layoutSize += node->GetSectors() + kTrackPause;
    return node;
}

// A pointer that is not in the list is ignored and not freed, so ownership stays with the caller
// in that case.
void CBrislexDoc::RemoveAudioTrack(CAudioNode* node) {
    auto it = m_audioList.Find(node);
    if (!node || it == m_audioList.end()) return;
    m_audioList.RemoveAt(it);
    // Takes the pause from the node itself, and both lengths are read before the node is deleted.
    const uint32_t sectors = uint32_t(node->GetPauseLength()) + node->GetSectors();
    m_layoutSize -= std::min(m_layoutSize, sectors);
    delete node;
}

namespace {
uint32_t videoFileBlocks(const CFileNode& node) {
    // Rounds up to whole blocks: 2048 bytes take 1 block, 2049 take 2, and an empty file takes 0.
    return uint32_t((node.GetFileSize64() + kBlock - 1) / kBlock);
}
}  // namespace

CVideoNode* CBrislexDoc::AddVideoItem(WIN32_FIND_DATAA* data, const char* path, VIDEO_FILE_INFO* info) {
    // Fetched before the new item is appended, because afterwards the tail would be the new item
    // itself.
    auto* previous = static_cast<CVideoNode*>(m_videoList.GetTail());
    auto* node = new CVideoNode(data, m_layoutSize, path, info, previous);
    m_videoList.AddTail(node);
    m_layoutSize += node->GetLength() + kTrackPause;
    // Items without payload stay out of the block count; RemoveVideoItem applies the same test, so
    // the two stay in balance.
    if (node->GetPayloadSize() != 0) m_videoBlocks += videoFileBlocks(*node);
    return node;
}

void CBrislexDoc::RemoveVideoItem(CFileNode* item) {
    auto it = m_videoList.Find(item);
    if (!item || it == m_videoList.end()) return;
    auto* node = static_cast<CVideoNode*>(item);
    m_videoList.RemoveAt(it);
    const uint32_t sectors = uint32_t(node->GetPregapLength()) + node->GetLength();
    m_layoutSize -= std::min(m_layoutSize, sectors);
    if (node->GetPayloadSize() != 0) m_videoBlocks -= std::min(m_videoBlocks, videoFileBlocks(*node));
    delete node;
}

CTrackNode* CBrislexDoc::AddCustomTrack(WIN32_FIND_DATAA* data, const char* path) {
    // Placed one pause beyond the current end of the layout.
    auto* node = new CTrackNode(data, m_layoutSize + kTrackPause, path);
    m_customList.AddTail(node);
    node->SetNodeNum(uint32_t(m_customList.GetCount()));
    // Grows by the node's own pregap and length. A track with block size 0 adds nothing, and
    // RemoveCustomTrack takes nothing away for it.
    if (node->GetBlockSize() != 0) m_layoutSize += uint32_t(node->GetPregap()) + node->GetLength();
    return node;
}

void CBrislexDoc::RemoveCustomTrack(CFileNode* item) {
    auto it = m_customList.Find(item);
    if (!item || it == m_customList.end()) return;
    auto* node = static_cast<CTrackNode*>(item);
    m_customList.RemoveAt(it);
    if (node->GetBlockSize() != 0) {
        // Each part is subtracted only if the total can hold it, so the unsigned size does not
        // wrap below zero.
        if (m_layoutSize >= node->GetPregap()) m_layoutSize -= node->GetPregap();
        if (m_layoutSize >= node->GetLength()) m_layoutSize -= node->GetLength();
    }
    delete node;
}

// Kinds with a data tree or a Video CD part count that as one track: a Mixed-Mode layout with 3
// audio tracks gives 4. The 99-track limit is checked against this number, so such a layout takes
// at most 98 audio tracks.
int CBrislexDoc::GetTrackCount() const {
    switch (m_layoutType) {
        case kLayoutData: return 1;
        case kLayoutAudio:
        case kLayoutLiveAudio: return int(m_audioList.GetCount());
        case kLayoutMixedMode:
        case kLayoutCDExtra: return int(m_audioList.GetCount()) + 1;
        case kLayoutVideo: return int(m_videoList.GetCount()) + 1;
        case kLayoutCustom: return int(m_customList.GetCount());
        default: return 0;
    }
}

// --- Lookups and views ------------------------------------------------------

int CBrislexDoc::GetProjectType() const { return ports_.mainView ? ports_.mainView->GetProjectType() : 0; }

// The document stores only the pointer, so a view must be removed before it is destroyed. The
// order of registration decides which view FindView and the Explorer lookups return.
void CBrislexDoc::AddView(ViewClass cls, LayoutView* view) {
    if (view) views_.push_back({cls, view});
}

void CBrislexDoc::RemoveView(LayoutView* view) {
    std::erase_if(views_, [view](const RegisteredView& r) { return r.view == view; });
}

LayoutView* CBrislexDoc::findNth(ViewClass cls, uint32_t n) const {
    for (const RegisteredView& r : views_)
        if (r.cls == cls && --n == 0) return r.view;
    return nullptr;
}

LayoutView* CBrislexDoc::FindView(ViewClass cls) const { return findNth(cls, 1); }

LayoutView* CBrislexDoc::GetExplrDirView() const {
    return findNth(ViewClass::ExplrDirView, m_activeExplorerPane);
}

LayoutView* CBrislexDoc::GetExplrFileView() const {
    return findNth(ViewClass::ExplrFileView, m_activeExplorerPane);
}

LayoutView* CBrislexDoc::GetProjectForm(uint8_t layoutType) const {
    // Ordered by layout type, starting at 1, as the lookup uses the type minus one as its index.
    static constexpr ViewClass kForms[] = {ViewClass::CDCopyForm, ViewClass::DataForm,
                                           ViewClass::AudioForm,  ViewClass::MixedForm,
                                           ViewClass::CDExtraForm, ViewClass::VideoForm,
                                           ViewClass::LiveAudioForm, ViewClass::CustomForm};
    if (layoutType < kLayoutCDCopy || layoutType > kLayoutCustom) return nullptr;
    return FindView(kForms[layoutType - 1]);
}

void CBrislexDoc::UpdateAllViews(LayoutView* sender) {
    // A copy, because a view may register or remove views while it rebuilds itself.
    const std::vector<RegisteredView> views = views_;
    for (const RegisteredView& r : views)
        if (r.view != sender) r.view->OnUpdate(kHintLayoutChanged, &m_root);
}

// --- Commands ---------------------------------------------------------------

bool CBrislexDoc::IsCommandEnabled(uint32_t command) const {
    const int project = GetProjectType();
    switch (command) {
        // Recording needs a registered form for the layout type, since OnCommand passes the
        // command on to that form.
        case ID_WRITE_CD: return GetProjectForm(m_layoutType) && project != kProjectSessionExplorer;
        case ID_LAYOUT_PROPERTIES:
        case ID_FILE_SAVE:
        case ID_FILE_SAVE_AS: return project >= kProjectData && project <= kProjectCDExtra;
        case ID_ADD_ITEMS:
            return (m_layoutType >= kLayoutData && m_layoutType <= kLayoutVideo) ||
                   m_layoutType == kLayoutCustom;
        case ID_PANE_FILE_FORMAT:
        case ID_PANE_DISC_TYPE:
        case ID_FILE_CLOSE: return true;
        default: return false;
    }
}

// True means the command belongs to the document, even if no form or main view was there to carry
// it out. The save commands give false, although IsCommandEnabled knows them, so the caller has to
// run them.
bool CBrislexDoc::OnCommand(uint32_t command) {
    switch (command) {
        case ID_WRITE_CD:
            if (LayoutView* form = GetProjectForm(m_layoutType)) form->RunRecord();
            return true;
        case ID_LAYOUT_PROPERTIES: runLayoutProperties(); return true;
        case ID_ADD_ITEMS: addItems(); return true;
        case ID_FILE_CLOSE:
            if (ports_.mainView) ports_.mainView->OnFileClose();
            return true;
        default: return false;
    }
}

// The pane is chosen by the open project type. Mixed-Mode and CD Extra have two parts, so the part
// now showing decides between folder tree and track list; with no matching pane nothing happens.
void CBrislexDoc::addItems() {
    LayoutView* target = nullptr;
    switch (GetProjectType()) {
        case kProjectData: target = GetDirView(); break;
        case kProjectAudio: target = GetAudioTrackListView(); break;
        case kProjectCustom: target = GetAdvancedTrackListView(); break;
        case kProjectVideo: target = GetVideoItemView(); break;
        case kProjectMixedMode:
        case kProjectCDExtra: {
            const int part = ports_.mainView ? ports_.mainView->GetCurrentPart() : 0;
            target = part == 0 ? GetDirView() : GetAudioTrackListView();
            break;
        }
        default: break;
    }
    if (target) target->OnAddItems();
}

void CBrislexDoc::runLayoutProperties() {
    const int project = GetProjectType();
    uint32_t caption = 0;
    switch (project) {
        case kProjectAudio: caption = 237; break;
        case kProjectCustom: caption = 314; break;
        case kProjectVideo: caption = 236; break;
        case kProjectCDExtra: caption = 389; break;
        case kProjectData:
        case kProjectMixedMode: caption = 199; break;
        default: return;
    }
    if (!ports_.sheet) return;
    const bool withCdText = project == kProjectAudio || project == kProjectCDExtra;
    DiscCdText text = GetDiscCdText();
    // Kept for comparison, as the sheet edits the text in place.
    const DiscCdText before = text;
    const LayoutSheetPort::Result r =
        ports_.sheet->RunLayoutSheet(project, LoadString(caption), withCdText ? &text : nullptr);
    if (!r.ok) return;
    // CD-Text is judged by comparing the strings, apart from the sheet's own change flag, so it is
    // stored even when that flag is false.
    if (withCdText && text != before) {
        SetDiscCdText(text);
        SetModifiedFlag(true);
    }
    // For an audio project the CD-Text above is the only thing taken from the sheet.
    if (project == kProjectAudio || !r.changed) return;
    SetModifiedFlag(true);
    if (project == kProjectData || project == kProjectMixedMode || project == kProjectCDExtra) {
        // The tree goes back to its root before the views rebuild. The main view is passed as the
        // sender and so gets no update.
        if (LayoutView* dir = GetDirView()) dir->SelectRoot();
        UpdateAllViews(GetBrislexView());
    }
}

std::string CBrislexDoc::GetPaneText(uint32_t pane) const {
    if (pane == ID_PANE_FILE_FORMAT) {
        // The file-name format matters only to kinds with a data tree; the pane stays blank for
        // others.
        if (m_layoutType != kLayoutData && m_layoutType != kLayoutMixedMode && m_layoutType != kLayoutCDExtra)
            return {};
        // A format value beyond the table, for instance from a defaults record, gives an empty
        // text instead of reading past its end.
        return FileNameFormat < std::size(kFormatTexts) ? LoadString(kFormatTexts[FileNameFormat]) : std::string();
    }
    if (pane != ID_PANE_DISC_TYPE || m_layoutType < kLayoutCDCopy || m_layoutType > kLayoutCustom) return {};
    switch (m_layoutType) {
        case kLayoutCDCopy: return LoadString(600);
        case kLayoutVideo: return LoadString(603);
        case kLayoutAudio:
        case kLayoutLiveAudio: return LoadString(601);
        default: break;
    }
    // Reached by the data, Mixed-Mode, CD Extra and custom kinds, whose disc type depends on the
    // data mode.
    switch (m_dataMode) {
        case 0: return LoadString(601);
        case 1: return LoadString(350);
        case 2: return LoadString(328);
        case 3: return LoadString(327);
        case 10: return LoadString(464);
        default: return {};
    }
}

// --- Document overrides -----------------------------------------------------

void CBrislexDoc::DeleteContents() {
    ResetLayout();
    m_layoutType = kLayoutNone;
}

bool CBrislexDoc::OnNewDocument() {
    // Contents first, then flag and path, so the new document starts unmodified and without a file
    // name.
    DeleteContents();
    SetModifiedFlag(false);
    SetPathName({});
    return true;
}

void CBrislexDoc::SetPathName(const std::filesystem::path& path) {
    m_pathName = path;
    // The title is the file name without its folders.
    m_title = path.empty() ? std::string("Untitled") : path.filename().string();
}

// Returns true when the caller may go on and discard the layout: it was unmodified, the user
// answered no, or the save succeeded. A cancel, a chooser closed without a path and a failed save
// all give false. Without a save port a modified layout counts as cancelled.
bool CBrislexDoc::SaveModified() {
    bool keep = true;
    if (IsModified()) {
        const uint32_t answer = ports_.save ? ports_.save->AskSaveChanges(m_title) : kAnswerCancel;
        if (answer == kAnswerCancel) {
            keep = false;
        } else if (answer == kAnswerYes) {
            std::filesystem::path path = m_pathName;
            if (path.empty()) {
                const auto chosen = ports_.save ? ports_.save->ChooseSavePath(m_title) : std::nullopt;
                if (chosen) path = *chosen;
            }
            // An empty path short-circuits, so no save is tried without a target.
            keep = !path.empty() && OnSaveDocument(path);
        }
    }
    // Written on each call, so it also clears an older answer such as "yes to all" from the chain.
    chain_->LastAnswer = keep ? kAnswerContinue : kAnswerCancel;
    return keep;
}

}  // namespace brislex
