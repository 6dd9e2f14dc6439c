/*
 * Describes the tracks of an audio disc layout and computes figures over the whole list. A node
 * takes its length in sectors from a disc's table or from its source file, by a method that
 * depends on its type, and keeps the same length as minutes, seconds and frames. The list queries
 * go through Nodes, which leaves out null entries. Serialize fixes the stored form of a node, so
 * its field order is part of the file format. The list's destructor adds no deletion of nodes;
 * RemoveFreeAll does that.
 */
#include <cstring>

#include "disclibs/corvel/mpeg_source.h"
#include "disclibs/osgood/wma_player.h"
#include "sonwick/internal.h"

using platform::archive::CArchive;

namespace {
// Gives the archive a way to make an empty node, which Serialize then fills while loading.
CObject* createAudioNode() {
    return new CAudioNode;
}
}  // namespace

const platform::archive::CRuntimeClass CAudioNode::classCAudioNode{"CAudioNode", 2,
                                                                   &createAudioNode};
// Has no create function, unlike the node's entry.
const platform::archive::CRuntimeClass CAudioNodeList::classCAudioNodeList{"CAudioNodeList", 2,
                                                                           nullptr};

CAudioNode::CAudioNode() = default;

// For a track already known by its sectors, as on a disc. Null names become empty strings, and the
// default pause of 150 sectors is two seconds at 75 sectors a second.
CAudioNode::CAudioNode(const char* trackName, const char* secondName, uint32_t discSerial,
                       uint8_t sourceTrack, uint32_t startSector, uint8_t control, uint32_t sectors,
                       uint32_t lba, uint8_t type)
    : m_type(type),
      m_trackName(trackName ? trackName : ""),
      m_secondName(secondName ? secondName : ""),
      m_discSerial(discSerial),
      m_sourceTrack(sourceTrack),
      m_startSector(startSector),
      m_control(control),
      m_lba(lba),
      m_sectors(sectors),
      m_pauseLength(150) {
    SetLengthFields(sectors);
}

// For a track read from a file. The type decides how the length is found; a file that cannot be
// read keeps the members' initial values for it.
CAudioNode::CAudioNode(const WIN32_FIND_DATAA* entry, uint32_t lba, const char* path, uint8_t type)
    : m_type(type), m_sourceFileName(path ? path : ""), m_lba(lba), m_pauseLength(150) {
    if (entry) {
        // The name may fill the whole array without an ending zero, so the length is bounded by
        // the array's size.
        m_trackName.assign(entry->cFileName, strnlen(entry->cFileName, sizeof entry->cFileName));
        m_fileAttributes = entry->dwFileAttributes;
        m_creationTime = entry->ftCreationTime;
        m_lastAccessTime = entry->ftLastAccessTime;
        m_lastWriteTime = entry->ftLastWriteTime;
        m_sizeHigh = entry->nFileSizeHigh;
        m_sizeLow = entry->nFileSizeLow;
    }
    switch (type) {
        case audiotype::CdaTrack: {
            CCdaFile cda;
            cdaformat_tag info;
            // The track's own record already holds both forms of the length, so they are copied
            // and not computed.
            if (cda.GetCdaInfo(m_sourceFileName.c_str(), &info) == 0) {
                m_discSerial = info.discSerial;
                m_sourceTrack = uint8_t(info.trackNumber);
                m_startSector = info.startSector;
                m_sectors = info.lengthSectors;
                m_lengthMinutes = info.lengthMinute;
                m_lengthSeconds = info.lengthSecond;
                m_lengthFrames = info.lengthFrame;
            }
            break;
        }
        // Just the audio data counts, not the file size, so headers and other chunks do not
        // lengthen the track.
        case audiotype::Wave: {
            CWaveFile wave;
            pcmwaveformat_tag format;
            uint32_t dataBytes = 0;
            if (wave.GetWaveInfo(m_sourceFileName.c_str(), &format, dataBytes) == 0)
                SetLengthFromBytes(dataBytes);
            break;
        }
        case audiotype::Mp3: {
            // Problems found while scanning the file are shown to the user through the callback.
            corvel::CMpegSource source(m_sourceFileName,
                                       [](const std::string& text) { sonwick::ShowMessage(text); });
            m_sectors = source.Sectors();
            SetLengthFields(m_sectors);
            break;
        }
        case audiotype::Wma: {
            osgood::CWmaPlayer player;
            if (player.Init() && player.IsWmaFile(m_sourceFileName)) {
                m_sectors = player.Sectors();
                SetLengthFields(m_sectors);
                // Copies as many bytes as the member holds, so the player's format data has to be
                // at least that long.
                std::memcpy(m_sourceWaveFormat, player.TrackWaveFormat().data(),
                            sizeof m_sourceWaveFormat);
            }
            break;
        }
        // Any other type, raw audio among them, has no header to skip, so the file's size gives
        // the length.
        default:
            SetLengthFromBytes(m_sizeLow);
            break;
    }
}

CAudioNode::~CAudioNode() = default;

// There are 75 sectors in a second and 4,500 in a minute. For example, 20,000 sectors give 4
// minutes, 2,000 left over, which are 26 seconds and 50 frames.
void CAudioNode::SetLengthFields(uint32_t sectors) {
    m_lengthMinutes = uint8_t(sectors / 4500);
    m_lengthSeconds = uint8_t((sectors % 4500) / 75);
    m_lengthFrames = uint8_t(sectors % 75);
}

// A partly filled last sector counts as a whole one, matching the writer, which fills it up with
// zeros.
void CAudioNode::SetLengthFromBytes(uint32_t bytes) {
    m_sectors = sonwick::SectorsForBytes(bytes);
    SetLengthFields(m_sectors);
}

// Tries the lookup up to three times without a pause. Returns 1 on success; on 0 the node's
// earlier values are all still in place. The track length is not recomputed.
int CAudioNode::UpdateFileInfo() {
    for (int attempt = 0; attempt < 3; ++attempt) {
        WIN32_FIND_DATAA entry;
        if (!Sonwick_FindFileData(m_sourceFileName.c_str(), &entry)) continue;
        m_creationTime = entry.ftCreationTime;
        m_lastAccessTime = entry.ftLastAccessTime;
        m_lastWriteTime = entry.ftLastWriteTime;
        m_sizeHigh = entry.nFileSizeHigh;
        m_sizeLow = entry.nFileSizeLow;
        // The read-only bit is added whatever the file has, so these attributes can differ from
        // the file's own.
        m_fileAttributes = entry.dwFileAttributes | FILE_ATTRIBUTE_READONLY;
        return 1;
    }
    return 0;
}

// One routine handles both directions, so storing and loading cannot drift apart. Inserting,
// removing or reordering a line below makes earlier files unreadable.
void CAudioNode::Serialize(CArchive& ar) {
    auto time = [&](FILETIME& t) {
        if (ar.IsStoring())
            ar << t.dwLowDateTime << t.dwHighDateTime;
        else
            ar >> t.dwLowDateTime >> t.dwHighDateTime;
    };
    auto str = [&](CString& s) {
        if (ar.IsStoring())
            ar.WriteString(s);
        else
            s = ar.ReadString();
    };
    auto raw = [&](uint8_t* p, size_t n) {
        if (ar.IsStoring())
            ar.Write(p, n);
        else
            ar.Read(p, n);
    };
    // The stored width follows the field's declared type, so changing a member from 16 to 32 bits
    // also changes the format.
    auto num = [&](auto& v) {
        if (ar.IsStoring())
            ar << v;
        else
            ar >> v;
    };
    num(m_nodeNum);
    num(m_type);
    str(m_trackName);
    str(m_sourceFileName);
    num(m_fileAttributes);
    time(m_creationTime);
    time(m_lastAccessTime);
    time(m_lastWriteTime);
    num(m_sizeHigh);
    num(m_sizeLow);
    str(m_secondName);
    num(m_discSerial);
    num(m_sourceTrack);
    num(m_startSector);
    num(m_control);
    num(m_lengthMinutes);
    num(m_lengthSeconds);
    num(m_lengthFrames);
    num(m_lba);
    num(m_sectors);
    num(m_pauseLength);
    num(m_loudness);
    // These blocks are stored without a length; their array sizes are therefore part of the
    // format.
    raw(m_trackText1, sizeof m_trackText1);
    raw(m_trackText2, sizeof m_trackText2);
    raw(m_sourceWaveFormat, sizeof m_sourceWaveFormat);
    str(m_cdTextTitle);
    str(m_cdTextSongwriter);
    str(m_cdTextPerformer);
    str(m_cdTextComposer);
    str(m_cdTextArranger);
    num(m_filter1);
    num(m_filter2);
    // The temporary wave belongs to one run and is not stored. A leftover path would make the
    // writer look for an extracted copy that does not exist.
    if (ar.IsLoading()) m_tempWavePath.clear();
}

// --- List ---------------------------------------------------------------------

CAudioNodeList::CAudioNodeList() : CObList(10) {}
CAudioNodeList::~CAudioNodeList() = default;

void CAudioNodeList::Serialize(CArchive& ar) {
    SerializeElements(ar, &CAudioNode::classCAudioNode);
}

// Returns a separate vector of borrowed pointers. The cast is unchecked, so the list may hold
// nothing but CAudioNode objects.
std::vector<CAudioNode*> CAudioNodeList::Nodes() const {
    std::vector<CAudioNode*> v;
    for (CObject* o : *this)
        if (auto* n = static_cast<CAudioNode*>(o)) v.push_back(n);
    return v;
}

namespace {
// An empty source file name on such a node means that the track is on the disc itself and has no
// file behind it.
bool isDiscTrack(const CAudioNode* n) {
    return n->GetType() == audiotype::CdaTrack || n->GetType() == audiotype::DiscTrack;
}
}  // namespace

int CAudioNodeList::GetCDTrackCount() const {
    int count = 0;
    for (auto* n : Nodes())
        if (isDiscTrack(n)) ++count;
    return count;
}

// With withSourceFiles at 0, disc tracks that have a source file are passed over. Returns 0 when
// no track qualifies.
uint32_t CAudioNodeList::GetLargestCDTrackSectors(int withSourceFiles) const {
    uint32_t largest = 0;
    for (auto* n : Nodes()) {
        if (!isDiscTrack(n)) continue;
        if (!withSourceFiles && !n->m_sourceFileName.empty()) continue;
        if (n->GetSectors() > largest) largest = n->GetSectors();
    }
    return largest;
}

int CAudioNodeList::HasTrackInCD() const {
    for (auto* n : Nodes())
        if (isDiscTrack(n) && n->m_sourceFileName.empty()) return 1;
    return 0;
}

// Looks at the first node alone; a disc track further down the list does not count here.
int CAudioNodeList::TheFirstTrackInCD() const {
    const auto nodes = Nodes();
    return !nodes.empty() && isDiscTrack(nodes.front()) && nodes.front()->m_sourceFileName.empty()
               ? 1
               : 0;
}

// Pauses are included: two tracks of 10,000 sectors with pauses of 150 make 20,300. The sum is 32
// bits wide, which is why the writer's space check adds up in 64.
uint32_t CAudioNodeList::GetTotalSectors() const {
    uint32_t total = 0;
    for (auto* n : Nodes()) total += uint32_t(n->GetPauseLength()) + n->GetSectors();
    return total;
}

// Deletes the nodes as well as unlinking them, so pointers obtained from Nodes before are no
// longer valid.
void CAudioNodeList::RemoveFreeAll() {
    while (!IsEmpty()) delete static_cast<CAudioNode*>(RemoveHead());
}

// Numbers start at 1 in list order. The writer relies on this to recognise the first track.
void CAudioNodeList::RenumberNodeNum() {
    uint16_t number = 0;
    for (auto* n : Nodes()) n->SetNodeNum(++number);
}
