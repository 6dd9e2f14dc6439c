/*
 * Reads one ISO 9660 session into a tree of file nodes, with Joliet names where the disc has them.
 * ReadSessionDirectoryTree resets the state of a reading, runs readSession, then frees the buffers
 * and names the root. readSession goes through the descriptors and path tables, then takes the
 * folders in primary path-table order: it reads the entries, pairs them with their Joliet twins
 * and hangs them under the node that placed_ gives for the folder. A parent must therefore come
 * before its children, both to be found there and to pass on their Joliet pairing.
 */
#include "brislex/recording/session_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "brislex/document/app.h"
#include "brislex/document/dates.h"
#include "brislex/document/layout_checks.h"
#include "brislex/document/layout_document.h"
#include "brislex/document/log.h"
#include "brislex/document/string_table.h"
#include "brislex/document/ui_ports.h"
#include "platform/bytes/byte_order.h"
#include "platform/text/cp437.h"

namespace brislex {
namespace {

using platform::bytes::GetLe32;

// Volume descriptor fields.
constexpr size_t kDescriptorType = 0;
// Offsets count from 0, so they are one less than the byte positions in the standard.
constexpr size_t kStandardId = 1;
constexpr const char kCd001[] = "CD001";
constexpr size_t kStandardIdBytes = 5;
constexpr size_t kVolumeId = 40;
constexpr size_t kVolumeIdBytes = 32;
constexpr size_t kEscapes = 88;
// The size is stored in both byte orders with the little-endian half first, and 140 holds the
// address of the little-endian table, so GetLe32 reads both.
constexpr size_t kPathTableSize = 132;
constexpr size_t kPathTableL = 140;
constexpr size_t kRootRecord = 156;
// 33 fixed bytes and the root's one-byte identifier.
constexpr uint32_t kRootRecordBytes = 34;
constexpr uint8_t kSupplementary = 2;
constexpr uint8_t kSetTerminator = 255;

// Path-table record fields.
constexpr size_t kPathIdLength = 0;
constexpr size_t kPathExtent = 2;
constexpr size_t kPathFixed = 8;

// Directory record fields.
constexpr size_t kRecordLength = 0;
constexpr size_t kRecordExtent = 2;
constexpr size_t kRecordSize = 10;
constexpr size_t kRecordDate = 18;
constexpr size_t kRecordFlags = 25;
constexpr size_t kRecordIdLength = 32;
constexpr size_t kRecordFixed = 33;
constexpr uint8_t kFlagHidden = 0x01;
constexpr uint8_t kFlagDirectory = 0x02;
constexpr uint8_t kOwnRecordId = 0;
constexpr uint8_t kParentRecordId = 1;
// Joliet own and parent records: their lengths without and with an XA field.
constexpr uint8_t kJolietDotRecord = 34;
constexpr uint8_t kJolietDotRecordXa = 48;
constexpr size_t kJolietNameBuffer = 260;

// Block addresses have 32 bits; this is the first number past them.
constexpr uint64_t kAddressSpace = uint64_t{1} << 32;

// A directory record at `p` with `room` bytes left in its block: long
// enough for its fixed part and identifier, and inside the block.
bool validRecord(const uint8_t* p, size_t room) {
    // Comes first because the length and identifier length below lie within these 33 bytes. An
    // identifier of 12 bytes then needs a record of at least 33 + 12 = 45.
    if (room < kRecordFixed) return false;
    const size_t length = p[kRecordLength];
    return length >= kRecordFixed && length <= room && kRecordFixed + p[kRecordIdLength] <= length;
}

// Calls `fn` with each valid record of `blocks` blocks at `data`, in order;
// a zero length or a record that breaks the rules ends its block.
template <typename F>
void forEachRecord(const uint8_t* data, uint32_t blocks, F&& fn) {
    constexpr size_t block = CSessionDirectoryReader::kBlock;
    for (uint32_t b = 0; b < blocks; ++b) {
        const uint8_t* p = data + size_t{b} * block;
        size_t offset = 0;
        // Records do not cross a block's end, so a zero length means that the rest of the block is
        // padding. A valid record is at least 33 bytes long, so the offset moves on at each step.
        while (offset < block && p[offset + kRecordLength] != 0) {
            if (!validRecord(p + offset, block - offset)) break;
            fn(p + offset);
            offset += p[offset + kRecordLength];
        }
    }
}

std::string cutAtLastSemicolon(std::string name) {
    // "README.TXT;1" becomes "README.TXT"; a name without a semicolon stays as it is.
    const size_t semicolon = name.rfind(';');
    if (semicolon != std::string::npos) name.resize(semicolon);
    return name;
}

void deleteAll(std::vector<CFileNode*>& nodes) {
    for (CFileNode* n : nodes) delete n;
    nodes.clear();
}

void pumpOnce() {
    if (UiHost* ui = CurrentPorts().ui) ui->runPendingEvents();
}

}  // namespace

CSessionDirectoryReader::CSessionDirectoryReader(SessionReaderVariant variant, CDrive& drive,
                                                 const DISC_SESSION_TRACK_INFO& info, CBrislexDoc* doc)
    : variant_(variant), drive_(drive), info_(info), doc_(doc) {}

uint32_t CSessionDirectoryReader::ReadLastSession(CFileNode* root) {
    const int count = info_.SessionCount();
    if (count == 0) return SessionRead::NotDataSession;
    return ReadSessionDirectoryTree(count - 1, root);
}

uint32_t CSessionDirectoryReader::ReadSessionDirectoryTree(int session, CFileNode* root) {
    volumeId_.clear();
    joliet_ = false;
    blocksRead_ = 0;
    entriesTaken_ = 0;
    folderNotFoundShown_ = false;
    // The work sits in its own function so that each of its early returns still passes through the
    // clean-up below.
    const uint32_t result = readSession(session, root);
    // Step 9, whatever happened.
    visited_.clear();
    jolietFolderOf_.clear();
    placed_.clear();
    files_.clear();
    // Swapping with an empty vector gives the memory back, which clear() need not do.
    std::vector<uint8_t>().swap(scratch_);
    std::vector<uint8_t>().swap(primaryBuffer_);
    std::vector<uint8_t>().swap(jolietBuffer_);
    if (variant_ == SessionReaderVariant::LoadingSession) {
        // The root gets its final name after the reading. Until then it must keep the name it was
        // placed under, because findPlaced compares with the node's present name.
        root->SetFileName("\\");
        if (joliet_ && doc_) {
            doc_->FileNameFormat = quillan::kFormatJoliet;
            doc_->m_jolietLocked = 1;
        }
    } else {
        root->SetFileName(volumeId_);
    }
    return result;
}

uint32_t CSessionDirectoryReader::readSession(int session, CFileNode* root) {
    if (session < 0 || session >= info_.SessionCount() ||
        size_t(session) >= DISC_SESSION_TRACK_INFO::kMaxSessions)
        return SessionRead::NotDataSession;
    // A refusal is logged and no more; the reads below then decide whether the session can be
    // used.
    if (drive_.SetBlockSize(kBlock, 1) != 0) LogLine("session reader: the drive refused 2048-byte blocks");
    const uint64_t start = info_.SessionStart(size_t(session));

    // Steps 2 and 3: the primary descriptor, the volume identifier and the
    // Joliet descriptor.
    std::array<uint8_t, kBlock> primary{}, supplementary{};
    if (uint32_t r = readBlocks(start + kDescriptorBlock, 1, primary.data())) return r;
    if (std::memcmp(primary.data() + kStandardId, kCd001, kStandardIdBytes) != 0) {
        ShowMessageId(IDS_NO_DATA_SESSION);
        return SessionRead::NotDataSession;
    }
    // The field has 32 bytes and need not end in a zero, hence strnlen. It is padded with spaces:
    // for a blank label find_last_not_of gives npos, npos + 1 is 0, and the whole text is erased.
    std::string volume(reinterpret_cast<const char*>(primary.data() + kVolumeId),
                       strnlen(reinterpret_cast<const char*>(primary.data() + kVolumeId), kVolumeIdBytes));
    volume.erase(volume.find_last_not_of(' ') + 1);
    volumeId_ = platform::text::cp437ToUtf8(volume);
    // A block without the standard identifier is passed over, and a set terminator ends the
    // search. The break on a Joliet descriptor leaves it in `supplementary`, from which its path
    // table is read below.
    for (uint32_t i = 1; i <= kSupplementaryScan; ++i) {
        if (uint32_t r = readBlocks(start + kDescriptorBlock + i, 1, supplementary.data())) return r;
        if (std::memcmp(supplementary.data() + kStandardId, kCd001, kStandardIdBytes) != 0) continue;
        const uint8_t type = supplementary[kDescriptorType];
        if (type == kSupplementary && supplementary[kEscapes] == '%' && supplementary[kEscapes + 1] == '/') {
            joliet_ = true;
            break;
        }
        if (type == kSetTerminator) break;
    }
    // Tested before the nodes of this reading are filled, since filling them can set the same
    // flag.
    if (joliet_ && variant_ == SessionReaderVariant::LoadingSession && doc_ && doc_->m_switchedToRomeo) {
        ShowMessageId(IDS_SESSION_INCOMPATIBLE);
        return SessionRead::Incompatible;
    }

    // Step 4: the root.
    if (!validRecord(primary.data() + kRootRecord, kRootRecordBytes)) {
        LogLine("session reader: the primary descriptor's root record is broken");
        return SessionRead::NotDataSession;
    }
    // Gives the root its extent. Its identifier is a single zero byte, which primaryName turns
    // into an empty name, the same as that of the root's entry in the path table.
    FillNodeFromDirRecord(root, primary.data() + kRootRecord);

    // Steps 5 to 7: the path tables.
    std::vector<PathEntry> folders, jolietFolders;
    if (uint32_t r = readPathTable(primary.data(), uint32_t(start), false, folders)) return r;
    if (joliet_) {
        if (uint32_t r = readPathTable(supplementary.data(), uint32_t(start), true, jolietFolders)) return r;
    }
    // Where two Joliet folders claim one extent, emplace keeps the first.
    std::unordered_map<uint32_t, size_t> jolietByExtent;
    for (size_t i = 0; i < jolietFolders.size(); ++i) jolietByExtent.emplace(jolietFolders[i].extent, i);
    // Only the root's pair is known from the start; MergeJolietNames adds the pairs of the child
    // folders as their parent is read. A folder without a pair keeps its primary names.
    if (!folders.empty() && !jolietFolders.empty()) jolietFolderOf_[folders[0].extent] = jolietFolders[0].extent;
    // The root must be in placed_ before the loop, whose first folder looks it up.
    place(root);

    // Step 8: every folder in path-table order.
    for (const PathEntry& folder : folders) {
        pumpOnce();
        // Reading a folder a second time would put its entries into the tree twice.
        if (!visited_.insert(folder.extent).second) {
            LogLine("session reader: folder extent " + std::to_string(folder.extent) + " listed twice");
            continue;
        }
        const PathEntry* jolietFolder = nullptr;
        if (auto j = jolietFolderOf_.find(folder.extent); j != jolietFolderOf_.end()) {
            if (auto at = jolietByExtent.find(j->second); at != jolietByExtent.end())
                jolietFolder = &jolietFolders[at->second];
        }
        // Stands for the folder in the look-up and never enters the tree. Name and extent are set
        // here because readFolderEntries returns before filling it when the folder's first block
        // starts with 0.
        CFileNodeEx ownRecord;
        ownRecord.SetFileName(folder.name);
        ownRecord.SetLBA(folder.extent);
        std::vector<CFileNode*> entries;
        // The entries belong to this loop until placeEntries takes them, so an error must delete
        // them. Nodes placed for earlier folders stay under the root.
        if (uint32_t r = readFolderEntries(folder, jolietFolder, ownRecord, entries)) {
            deleteAll(entries);
            return r;
        }
        placeEntries(ownRecord, entries);
    }
    return SessionRead::Ok;
}

uint32_t CSessionDirectoryReader::readBlocks(uint64_t address, uint32_t count, uint8_t* out) {
    // The sum is made in 64 bits, so it cannot wrap: block 4294967295 with a count of 1 just
    // passes, with a count of 2 it is refused.
    if (address + count > kAddressSpace) return kIllegalRequest;
    // One budget for the whole reading, folder comparisons included, so that broken tables cannot
    // keep the drive busy without end.
    if (blocksRead_ + count > kMaxBlocksRead) {
        LogLine("session reader: more than " + std::to_string(kMaxBlocksRead) + " blocks asked for");
        return SessionRead::NotDataSession;
    }
    blocksRead_ += count;
    return drive_.Read(uint32_t(address), out, count, kBlock, nullptr, kNoLog);
}

// Never shrinks a buffer. When it has to enlarge one, the old contents are lost: the old memory is
// released first, so that both blocks are not needed at once.
bool CSessionDirectoryReader::grow(std::vector<uint8_t>& buffer, size_t bytes) {
    if (buffer.size() >= bytes) return true;
    try {
        std::vector<uint8_t>().swap(buffer);
        buffer.assign(bytes, 0);
        return true;
    } catch (const std::bad_alloc&) {
        ShowMessageId(IDS_OUT_OF_MEMORY);
        return false;
    }
}

uint32_t CSessionDirectoryReader::readPathTable(const uint8_t* descriptor, uint32_t start, bool joliet,
                                                std::vector<PathEntry>& entries) {
    const uint32_t size = GetLe32(descriptor + kPathTableSize);
    const uint32_t address = GetLe32(descriptor + kPathTableL);
    // Checked before the rounding below and before memory is taken, as the size comes straight
    // from the disc.
    if (size > kMaxDirectoryBytes) return SessionRead::NotDataSession;
    // Rounds up: 2048 bytes are 1 block, 2049 are 2. A size of 0 reads nothing and gives no
    // entries.
    const uint32_t blocks = (size + kBlock - 1) / kBlock;
    std::vector<uint8_t>& buffer = joliet ? jolietBuffer_ : primaryBuffer_;
    if (!grow(buffer, std::max<size_t>(blocks, 1) * kBlock)) return SessionRead::OutOfMemory;
    // A table written with addresses relative to the session.
    const uint64_t first = address < start ? uint64_t{address} + start : address;
    for (uint32_t done = 0; done < blocks; done += kBlocksPerRead) {
        const uint32_t n = std::min(kBlocksPerRead, blocks - done);
        if (uint32_t r = readBlocks(first + done, n, buffer.data() + size_t{done} * kBlock)) return r;
    }
    size_t offset = 0;
    while (offset + kPathFixed <= size && entries.size() < kMaxFolders) {
        const uint8_t* p = buffer.data() + offset;
        const size_t n = p[kPathIdLength];
        // An identifier running past the table's size ends the list, and the entries taken so far
        // are kept.
        if (n == 0 || offset + kPathFixed + n > size) break;
        const uint8_t* id = p + kPathFixed;
        entries.push_back({joliet ? jolietName(id, n) : primaryName(id, n), GetLe32(p + kPathExtent)});
        // Entries are padded to an even length: a name of 5 bytes takes 8 + 5 + 1 = 14, one of 8
        // bytes takes 16.
        offset += kPathFixed + n + (n & 1);
    }
    return SessionRead::Ok;
}

// The folder's size is not known beforehand: it stands in the first record, the folder's own, so
// one block is read to learn it. `blocks` stays 0 on an error and for a block that starts with 0.
uint32_t CSessionDirectoryReader::readFolder(uint32_t extent, std::vector<uint8_t>& buffer, uint32_t& blocks) {
    blocks = 0;
    if (!grow(buffer, kBlock)) return SessionRead::OutOfMemory;
    if (uint32_t r = readBlocks(extent, 1, buffer.data())) return r;
    if (buffer[0] == 0) return SessionRead::Ok;
    const uint32_t size = GetLe32(buffer.data() + kRecordSize);
    if (size > kMaxDirectoryBytes) return SessionRead::NotDataSession;
    // At least one block, even when the record gives a size of 0, because the first has already
    // been read.
    const uint32_t count = std::max<uint32_t>(1, (size + kBlock - 1) / kBlock);
    if (count > 1) {
        if (!grow(buffer, size_t{count} * kBlock)) return SessionRead::OutOfMemory;
        // Starts again at block 0, since growing the buffer may have thrown the first block away.
        for (uint32_t done = 0; done < count; done += kBlocksPerRead) {
            const uint32_t n = std::min(kBlocksPerRead, count - done);
            if (uint32_t r = readBlocks(uint64_t{extent} + done, n, buffer.data() + size_t{done} * kBlock))
                return r;
        }
    }
    blocks = count;
    return SessionRead::Ok;
}

uint32_t CSessionDirectoryReader::readFolderEntries(const PathEntry& folder, const PathEntry* jolietFolder,
                                                    CFileNode& ownRecord, std::vector<CFileNode*>& entries) {
    uint32_t blocks = 0;
    if (uint32_t r = readFolder(folder.extent, primaryBuffer_, blocks)) return r;
    if (blocks == 0) return SessionRead::Ok;  // a first byte of 0: the folder is skipped
    bool tooMany = false;
    forEachRecord(primaryBuffer_.data(), blocks, [&](const uint8_t* record) {
        const uint8_t idLength = record[kRecordIdLength];
        const uint8_t first = record[kRecordFixed];
        if (idLength == 1 && first == kOwnRecordId) {
            FillNodeFromDirRecord(&ownRecord, record);
            // The own record's identifier is a zero byte, so filling from it empties the name; the
            // path table's name is put back for the look-up.
            ownRecord.SetFileName(folder.name);
            return;
        }
        if (idLength == 0 || (idLength == 1 && first == kParentRecordId) || tooMany) return;
        // Counts over all folders of the reading. The callback cannot stop forEachRecord, so the
        // flag makes it pass over the remaining records.
        if (++entriesTaken_ > kMaxEntries) {
            tooMany = true;
            return;
        }
        auto* entry = new CFileNodeEx;
        FillNodeFromDirRecord(entry, record);
        entry->SetWrittenInCD(1);
        entries.push_back(entry);
    });
    if (tooMany) {
        LogLine("session reader: more entries than " + std::to_string(kMaxEntries));
        return SessionRead::NotDataSession;
    }
    // Entries keep their primary names when no Joliet folder is paired with this one.
    if (!jolietFolder) return SessionRead::Ok;

    if (uint32_t r = readFolder(jolietFolder->extent, jolietBuffer_, blocks)) return r;
    std::vector<CFileNode*> jolietEntries;
    forEachRecord(jolietBuffer_.data(), blocks, [&](const uint8_t* record) {
        const uint8_t length = record[kRecordLength];
        const uint8_t idLength = record[kRecordIdLength];
        if ((length == kJolietDotRecord || length == kJolietDotRecordXa) && idLength == 1) {
            // The folder's node already got its Joliet name when its parent was merged, so the
            // look-up record must take the same name or findPlaced would miss it.
            if (record[kRecordFixed] == kOwnRecordId && ownRecord.GetFileName() != jolietFolder->name) {
                const std::string isoName = ownRecord.GetFileName();
                ownRecord.SetShortFileName(isoName);
                ownRecord.SetOldFileName(isoName);
                ownRecord.SetFileName(jolietFolder->name);
            }
            return;
        }
        // Joliet characters take two bytes, so an identifier of one byte or none is not a name.
        if (idLength <= 1) return;
        auto* entry = new CFileNodeEx;
        FillNodeFromJolietRecord(entry, record);
        entry->SetWrittenInCD(1);
        jolietEntries.push_back(entry);
    });
    // Two folders count as the same when their file lists agree. Two empty lists prove nothing, so
    // they do not match here.
    MergeJolietNames(entries, jolietEntries, &jolietFolderOf_, [this](const CFileNode& p, const CFileNode& j) {
        const FolderFiles& primaryFiles = folderFiles(p.GetLBA(), false);
        return !primaryFiles.empty() && primaryFiles == folderFiles(j.GetLBA(), true);
    });
    // The Joliet nodes only lend their names and extents; the primary nodes are the ones that go
    // into the tree.
    deleteAll(jolietEntries);
    return SessionRead::Ok;
}

const CSessionDirectoryReader::FolderFiles& CSessionDirectoryReader::folderFiles(uint32_t extent, bool joliet) {
    // Lists are kept by tree and extent, so a folder compared with many others is read once.
    const auto added = files_.try_emplace({joliet, extent});
    FolderFiles& files = added.first->second;
    if (!added.second) return files;
    uint32_t blocks = 0;
    // A failed read leaves an empty list in the map. It counts as no match and is not tried again.
    if (readFolder(extent, scratch_, blocks) != SessionRead::Ok) return files;
    forEachRecord(scratch_.data(), blocks, [&files](const uint8_t* record) {
        if (record[kRecordFlags] & kFlagDirectory) return;
        files.emplace_back(GetLe32(record + kRecordExtent), GetLe32(record + kRecordSize));
    });
    // The two trees may order the same files differently because their names differ; sorting by
    // extent and size makes the lists comparable.
    std::sort(files.begin(), files.end());
    return files;
}

void CSessionDirectoryReader::placeEntries(CFileNode& ownRecord, std::vector<CFileNode*>& entries) {
    // Works after the merge, so both this record and the nodes in placed_ carry their Joliet names
    // where there are any.
    CFileNode* found = findPlaced(ownRecord);
    if (!found) {
        const std::string& name = ownRecord.GetFileName();
        // A damaged disc can lose many folders: one message per reading,
        // the others logged.
        if (folderNotFoundShown_)
            LogLine("session reader: folder " + name + " is not in the folder tree; its entries are left out");
        else
            ShowMessage(FormatString(IDS_FOLDER_NOT_FOUND, {name, name}));
        folderNotFoundShown_ = true;
        deleteAll(entries);
        return;
    }
    if (found->GetLevelNumber() >= kMaxDepth) {
        LogLine("session reader: folder " + ownRecord.GetFileName() + " lies too deep; its entries are left out");
        deleteAll(entries);
        return;
    }
    // From here the tree owns the entries. Each is also placed, so that a later folder of the path
    // table can find it as its node.
    CFileNodeList* children = found->GetChildListPtr();
    for (CFileNode* entry : entries) {
        children->AddTail(entry);
        entry->SetParent(found);
        place(entry);
    }
    entries.clear();
}

void CSessionDirectoryReader::place(CFileNode* node) {
    // The key is made from the name at this moment, so a node must have its merged name before it
    // is placed.
    placed_.try_emplace({node->GetLBA(), quillan::UpperName(node->GetFileName())}, node);
}

CFileNode* CSessionDirectoryReader::findPlaced(const CFileNode& wanted) const {
    // The tree's nodes by extent and name, so that a folder is found in
    // one look-up; where a broken disc lists one folder twice under the
    // same name, the first placed is taken.
    auto at = placed_.find({wanted.GetLBA(), quillan::UpperName(wanted.GetFileName())});
    // The key's name may be out of date, so the node's present name and extent are checked once
    // more.
    return at != placed_.end() && IsSameFolderNode(&wanted, at->second) ? at->second : nullptr;
}

std::string CSessionDirectoryReader::primaryName(const uint8_t* id, size_t bytes) {
    const char* text = reinterpret_cast<const char*>(id);
    // The field need not end in a zero byte, but a zero inside it ends the name.
    std::string name(text, strnlen(text, bytes));
    // Must be noted before the cut removes the semicolon: "A.;1" gives "A", while "A." without a
    // version keeps its dot.
    const bool versioned = name.find(';') != std::string::npos;
    name = cutAtLastSemicolon(std::move(name));
    // "NAME.;1": the separator of an empty extension is no part of the name.
    if (versioned && name.size() > 1 && name.back() == '.') name.pop_back();
    return platform::text::cp437ToUtf8(name);
}

std::string CSessionDirectoryReader::jolietName(const uint8_t* id, size_t bytes) {
    char name[kJolietNameBuffer];
    // The byte length is halved to count characters, so an odd last byte is dropped. The length
    // comes from one byte, which allows at most 127 characters.
    Unicode2StrStrcpy(name, id, bytes / 2, sizeof name);
    return cutAtLastSemicolon(name);
}

void CSessionDirectoryReader::fillCommon(CFileNode* node, const uint8_t* record) {
    node->SetPriority(2);
    node->SetNodeNum(0);
    const uint32_t size = GetLe32(record + kRecordSize);
    node->SetFileSize(size);
    // Six single bytes: year, month, day, hour, minute and second. The one time they give serves
    // for creation, last write and last access.
    const uint8_t* d = record + kRecordDate;
    const FILETIME t = LocalDosTimeToFileTime(ToDosFileDate(d[0], d[1], d[2]), ToDosFileTime(d[3], d[4], d[5]));
    node->SetLastWriteTime(t);
    node->SetCreationTime(t);
    node->SetLastAccessTime(t);
    // Flags are added to those the node has; every entry becomes read-only, as it lies on a disc.
    uint32_t attributes = node->GetFileAttributesA() | FILE_ATTRIBUTE_READONLY;
    if (record[kRecordFlags] & kFlagHidden) attributes |= FILE_ATTRIBUTE_HIDDEN;
    if (record[kRecordFlags] & kFlagDirectory) attributes |= FILE_ATTRIBUTE_DIRECTORY;
    node->SetFileAttributesA(attributes);
    node->SetLBA(GetLe32(record + kRecordExtent));
    // Made in 64 bits because a size close to 4 GiB plus 2047 would wrap in 32 and give almost no
    // sectors.
    node->SetSectors(uint32_t((uint64_t{size} + kBlock - 1) / kBlock));
}

void CSessionDirectoryReader::FillNodeFromDirRecord(CFileNode* node, const uint8_t* record) {
    fillCommon(node, record);
    const size_t idLength = record[kRecordIdLength];
    node->SetFileName(primaryName(record + kRecordFixed, idLength));
    // Looks at the identifier's length as recorded, with the version suffix still on it. With a
    // document present, one long name is enough to switch the whole document.
    if (idLength > kLongName && variant_ == SessionReaderVariant::LoadingSession && doc_) {
        doc_->m_switchedToRomeo = 1;
        doc_->FileNameFormat = quillan::kFormatRomeo;
    }
}

void CSessionDirectoryReader::FillNodeFromJolietRecord(CFileNode* node, const uint8_t* record) {
    fillCommon(node, record);
    const size_t idLength = record[kRecordIdLength];
    node->SetFileName(jolietName(record + kRecordFixed, idLength));
    // Halved because the limit counts characters and the record counts bytes.
    if (idLength / 2 > kLongName && variant_ == SessionReaderVariant::LoadingSession && doc_) {
        doc_->m_switchedToRomeo = 1;
        doc_->FileNameFormat = quillan::kFormatRomeo;
    }
}

void CSessionDirectoryReader::MergeJolietNames(const std::vector<CFileNode*>& primary,
                                               const std::vector<CFileNode*>& joliet,
                                               std::unordered_map<uint32_t, uint32_t>* folders,
                                               const SameFolderTest& sameFolder) {
    // Pairs in three passes, from the surest evidence to the weakest, and renames at the end.
    // `taken` keeps a Joliet entry from serving two primary ones.
    std::vector<CFileNode*> partner(primary.size(), nullptr);
    std::vector<bool> taken(joliet.size(), false);
    // By extent and size first.
    std::multimap<std::pair<uint32_t, uint64_t>, size_t> byPlace;
    for (size_t j = 0; j < joliet.size(); ++j)
        byPlace.emplace(std::pair(joliet[j]->GetLBA(), joliet[j]->GetFileSize64()), j);
    for (size_t p = 0; p < primary.size(); ++p) {
        // Both trees normally point at the same file data, so files agree in extent and size.
        // Entries that share both are paired in list order, since the multimap keeps equal keys in
        // the order of insertion.
        auto [from, to] = byPlace.equal_range({primary[p]->GetLBA(), primary[p]->GetFileSize64()});
        for (auto it = from; it != to; ++it) {
            if (taken[it->second] || joliet[it->second]->IsDirNode() != primary[p]->IsDirNode()) continue;
            taken[it->second] = true;
            partner[p] = joliet[it->second];
            break;
        }
    }
    // Folders by what they hold.
    size_t foldersLeft = 0;
    // Folders usually remain after the first pass, because each tree has directory blocks of its
    // own at different extents.
    for (size_t p = 0; p < primary.size(); ++p) foldersLeft += !partner[p] && primary[p]->IsDirNode();
    // The comparison may read a folder from the disc for each candidate, so it is left out when
    // too many folders remain.
    if (sameFolder && foldersLeft <= kMaxFoldersByContent) {
        for (size_t p = 0; p < primary.size(); ++p) {
            if (partner[p] || !primary[p]->IsDirNode()) continue;
            for (size_t j = 0; j < joliet.size(); ++j) {
                if (taken[j] || !joliet[j]->IsDirNode() || !sameFolder(*primary[p], *joliet[j])) continue;
                taken[j] = true;
                partner[p] = joliet[j];
                break;
            }
        }
    }
    // Then the ones left over, in their order, files with files and folders
    // with folders.
    for (bool folder : {false, true}) {
        // `j` only moves forward, so the first unpaired primary file gets the first free Joliet
        // file, the second the next, and so on. When the Joliet side runs out, the rest keep their
        // primary names.
        size_t j = 0;
        for (size_t p = 0; p < primary.size(); ++p) {
            if (partner[p] || primary[p]->IsDirNode() != folder) continue;
            while (j < joliet.size() && (taken[j] || joliet[j]->IsDirNode() != folder)) ++j;
            if (j == joliet.size()) break;
            taken[j] = true;
            partner[p] = joliet[j];
        }
    }
    for (size_t p = 0; p < primary.size(); ++p) {
        CFileNode* node = primary[p];
        const CFileNode* other = partner[p];
        if (!other) continue;
        // Recorded before the name test below: a folder with equal names in both trees still needs
        // its Joliet extent for reading its own entries.
        if (folders && node->IsDirNode()) (*folders)[node->GetLBA()] = other->GetLBA();
        if (node->GetFileName() == other->GetFileName()) continue;
        // The primary name is kept as short and old name before the Joliet name replaces it.
        const std::string isoName = node->GetFileName();
        node->SetShortFileName(isoName);
        node->SetOldFileName(isoName);
        node->SetFileName(other->GetFileName());
    }
}

bool CSessionDirectoryReader::IsSameFolderNode(const CFileNode* a, const CFileNode* b) {
    // The extent alone is not enough, since a damaged disc can give two folders the same one.
    return a->GetLBA() == b->GetLBA() && quillan::SameName(a->GetFileName(), b->GetFileName());
}

CFileNode* CSessionDirectoryReader::FindFolderNode(const CFileNode* wanted, CFileNode* start) {
    if (!start) return nullptr;
    if (IsSameFolderNode(wanted, start)) return start;
    // Each node on the stack is known not to match: its children are looked
    // at first, then its child folders are searched in list order.
    std::vector<CFileNode*> pending{start};
    while (!pending.empty()) {
        CFileNode* folder = pending.back();
        pending.pop_back();
        const CFileNodeList* children = folder->GetChildListPtr();
        for (auto* object : *children) {
            auto* child = static_cast<CFileNode*>(object);
            if (child && IsSameFolderNode(wanted, child)) return child;
        }
        // These have already been compared as children above, so only folders that hold something
        // are worth opening.
        std::vector<CFileNode*> subfolders;
        for (auto* object : *children) {
            auto* child = static_cast<CFileNode*>(object);
            if (child && child->IsDirNode() && !child->GetChildListPtr()->IsEmpty()) subfolders.push_back(child);
        }
        // Pushed in reverse, because the last element is taken next: for A, B, C the stack ends in
        // A, which is searched with all its subfolders before B.
        pending.insert(pending.end(), subfolders.rbegin(), subfolders.rend());
    }
    return nullptr;
}

}  // namespace brislex
