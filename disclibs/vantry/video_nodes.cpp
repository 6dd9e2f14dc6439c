// The facts record, the album block, video item nodes, their list and its
// record.
#include <bit>
#include <cstring>

#include "disclibs/vantry/vantry.h"
#include "platform/bytes/byte_order.h"

using platform::archive::CArchive;
using platform::archive::CArchiveException;
using platform::archive::CObject;
using platform::bytes::GetLe16;
using platform::bytes::GetLe32;
using platform::bytes::GetLe64;
using platform::bytes::PutLe16;
using platform::bytes::PutLe32;
using platform::bytes::PutLe64;

namespace {
// Handed to the node's runtime class below, so that reading an archive can start from a default
// node, which Serialize then fills.
CObject* createVideoNode() { return new CVideoNode; }

// What SetAlbum returns for a text it refuses; 0 means the text was stored.
constexpr uint32_t kTextTooLong = 413;

// The double's bit pattern is kept as a little-endian 64-bit number, so the record reads the same
// on any host and the field needs no alignment. 1.0 is stored as 00 00 00 00 00 00 F0 3F.
double getDouble(const uint8_t* p) { return std::bit_cast<double>(GetLe64(p)); }
void putDouble(uint8_t* p, double v) { PutLe64(p, std::bit_cast<uint64_t>(v)); }
}  // namespace

const platform::archive::CRuntimeClass CVideoNode::classCVideoNode{"CVideoNode", 1, &createVideoNode};
// With no factory, a list cannot be made from its class the way a node can; it has to exist before
// its record is read into it.
const platform::archive::CRuntimeClass CVideoNodeList::classCVideoNodeList{"CVideoNodeList", 1, nullptr};

// --- Facts record ---------------------------------------------------------------

using Info = tagVIDEO_FILE_INFO;

// The getters decode the byte record on every call and nothing is cached. Serialize writes those
// same bytes out whole, so moving an offset changes the archive format too.
uint16_t Info::HorizontalSize() const { return GetLe16(bytes + kHorizontalSize); }
uint16_t Info::VerticalSize() const { return GetLe16(bytes + kVerticalSize); }
uint32_t Info::FrameRate() const { return GetLe32(bytes + kFrameRate); }
double Info::BitRate() const { return getDouble(bytes + kBitRate); }
uint16_t Info::VbvBufferKB() const { return GetLe16(bytes + kVbvBuffer); }
uint32_t Info::PicturesPerGop() const { return GetLe32(bytes + kPicturesPerGop); }
uint32_t Info::LongestBRun() const { return GetLe32(bytes + kLongestBRun); }
uint32_t Info::LargestPack() const { return GetLe32(bytes + kLargestPack); }
// Any non-zero value counts as audio, while the setter writes only 1 or 0.
bool Info::HasAudio() const { return GetLe32(bytes + kHasAudio) != 0; }
uint32_t Info::AudioLayer() const { return GetLe32(bytes + kAudioLayer); }
uint32_t Info::AudioProtection() const { return GetLe32(bytes + kAudioProtection); }
double Info::AudioFrequencyKHz() const { return getDouble(bytes + kAudioFrequency); }
uint32_t Info::AudioMode() const { return GetLe32(bytes + kAudioMode); }
uint32_t Info::AudioEmphasis() const { return GetLe32(bytes + kAudioEmphasis); }
uint32_t Info::PlayTime() const { return GetLe32(bytes + kPlayTime); }

void Info::SetHorizontalSize(uint16_t v) { PutLe16(bytes + kHorizontalSize, v); }
void Info::SetVerticalSize(uint16_t v) { PutLe16(bytes + kVerticalSize, v); }
void Info::SetFrameRate(uint32_t v) { PutLe32(bytes + kFrameRate, v); }
void Info::SetBitRate(double v) { putDouble(bytes + kBitRate, v); }
void Info::SetVbvBufferKB(uint16_t v) { PutLe16(bytes + kVbvBuffer, v); }
void Info::SetPicturesPerGop(uint32_t v) { PutLe32(bytes + kPicturesPerGop, v); }
void Info::SetLongestBRun(uint32_t v) { PutLe32(bytes + kLongestBRun, v); }
void Info::SetLargestPack(uint32_t v) { PutLe32(bytes + kLargestPack, v); }
void Info::SetHasAudio(bool v) { PutLe32(bytes + kHasAudio, v ? 1 : 0); }
void Info::SetAudioLayer(uint32_t v) { PutLe32(bytes + kAudioLayer, v); }
void Info::SetAudioProtection(uint32_t v) { PutLe32(bytes + kAudioProtection, v); }
void Info::SetAudioFrequencyKHz(double v) { putDouble(bytes + kAudioFrequency, v); }
void Info::SetAudioMode(uint32_t v) { PutLe32(bytes + kAudioMode, v); }
void Info::SetAudioEmphasis(uint32_t v) { PutLe32(bytes + kAudioEmphasis, v); }
void Info::SetPlayTime(uint32_t v) { PutLe32(bytes + kPlayTime, v); }

// --- Album block ----------------------------------------------------------------

std::string _VCDVolumeInfo::Album() const {
    const char* text = reinterpret_cast<const char*>(bytes + kAlbum);
    // The length is bounded, so a field filled to its last character without a terminator still
    // ends at kAlbumLongest.
    return std::string(text, strnlen(text, kAlbumLongest));
}

uint32_t _VCDVolumeInfo::SetAlbum(std::string_view text) {
    // A text that is too long is refused whole, before the block is touched, so the old title
    // stays. Exactly kAlbumLongest characters still fit.
    if (text.size() > kAlbumLongest) return kTextTooLong;
    // Clears the terminator's byte as well, so a short title leaves no tail of a longer one: "XY"
    // over "ABCDEF" reads back as "XY".
    std::memset(bytes + kAlbum, 0, kAlbumLongest + 1);
    std::memcpy(bytes + kAlbum, text.data(), text.size());
    return 0;
}

uint16_t _VCDVolumeInfo::VolumeCount() const { return GetLe16(bytes + kVolumeCount); }
void _VCDVolumeInfo::SetVolumeCount(uint16_t v) { PutLe16(bytes + kVolumeCount, v); }
uint16_t _VCDVolumeInfo::VolumeNumber() const { return GetLe16(bytes + kVolumeNumber); }
void _VCDVolumeInfo::SetVolumeNumber(uint16_t v) { PutLe16(bytes + kVolumeNumber, v); }
uint16_t _VCDVolumeInfo::Selection() const { return GetLe16(bytes + kSelection); }
void _VCDVolumeInfo::SetSelection(uint16_t v) { PutLe16(bytes + kSelection, v); }

// --- Node -----------------------------------------------------------------------

CVideoNode::CVideoNode(const WIN32_FIND_DATAA* entry, uint32_t start, const char* path,
                       const tagVIDEO_FILE_INFO* info, const CVideoNode* previous)
    : CFileNode(entry, start, path, nullptr, 0, 0) {
    if (info) m_info = *info;
    // Taken once, after the facts are copied; a later change to the record's play time does not
    // reach this member.
    m_playTime = m_info.PlayTime();
    // Numbers start at 1 and follow the previous node: after number 4 comes 5.
    SetNodeNum(previous ? previous->GetNodeNum() + 1 : 1);
    countSectors();
}

void CVideoNode::countSectors() {
    // Rounds up, since a partly filled last block still takes a whole one. With a payload of
    // 2,324, a file of 2,324 bytes gives 1, 2,325 gives 2 and an empty file 0. The payload must
    // not be zero.
    m_sectors = uint32_t((m_size + m_payload - 1) / m_payload);
}

bool CVideoNode::UpdateFileInfo() {
    if (!CFileNode::UpdateFileInfo()) return false;
    // The count depends on the file size, so it is taken again after a successful update; a failed
    // one leaves the old count.
    countSectors();
    return true;
}

CString CVideoNode::GetFrameRateText() const {
    switch (GetFrameRateCode()) {
        case 23: return "Film";
        case 25: return "PAL";
        case 29: return "NTSC";
        // Other codes give an empty text, not an error.
        default: return "";
    }
}

void CVideoNode::Serialize(CArchive& ar) {
    // The base part comes first in both directions; the fields below must be read in the order
    // they are written.
    CFileNode::Serialize(ar);
    if (ar.IsStoring()) {
        ar << m_pregap << m_payload << m_playTime;
        // The size goes ahead of the bytes so that a reader can check it before taking them in.
        ar.WriteCount(uint32_t(tagVIDEO_FILE_INFO::kSize));
        ar.Write(m_info.bytes, tagVIDEO_FILE_INFO::kSize);
        return;
    }
    // A video item has no children of its own.
    if (!GetChildListPtr()->IsEmpty())
        throw CArchiveException(CArchiveException::generic, "video item with children");
    ar >> m_pregap >> m_payload >> m_playTime;
    // countSectors divides by this value, so a zero from a damaged archive is stopped here.
    if (m_payload == 0) throw CArchiveException(CArchiveException::generic, "video item without payload");
    // Checked before the read because the buffer holds exactly kSize bytes and another length
    // would also shift whatever follows in the archive.
    if (ar.ReadCount() != tagVIDEO_FILE_INFO::kSize)
        throw CArchiveException(CArchiveException::generic, "video facts of another size");
    ar.Read(m_info.bytes, tagVIDEO_FILE_INFO::kSize);
    // kMpegStill itself passes; only higher values are refused.
    if (m_info.MpegType() > vantry::kMpegStill)
        throw CArchiveException(CArchiveException::generic, "unknown MPEG type");
}

// --- List -----------------------------------------------------------------------

CVideoNodeList::~CVideoNodeList() { RemoveFreeAll(); }

uint64_t CVideoNodeList::GetTotalSectors() const {
    uint64_t total = 0;
    for (CObject* o : *this) {
        // The cast is unchecked: the list may hold only video nodes and no null entries.
        const auto* node = static_cast<const CVideoNode*>(o);
        // Widened before adding, so the sum cannot wrap at 32 bits. Nodes of 150 + 1,000 and 150 +
        // 2,000 sectors total 3,300.
        total += uint64_t(node->GetPregapLength()) + node->GetLength();
    }
    return total;
}

void CVideoNodeList::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        SerializeElements(ar, &CVideoNode::classCVideoNode);
        return;
    }
    // Whatever was read stays owned by the list, also when the record
    // turns out damaged further on.
    struct DropNulls {
        CVideoNodeList& list;
        // Runs on a normal return and also when an exception leaves the read below, which a plain
        // loop after the call would miss.
        ~DropNulls() {
            for (auto it = list.begin(); it != list.end();) {
                // The iterator moves on before the removal, because RemoveAt takes away the entry
                // it stood on.
                auto here = it++;
                if (!*here) list.RemoveAt(here);
            }
        }
    } dropNulls{*this};
    // The guard has to be declared before this call to cover a read that breaks off.
    SerializeElements(ar, &CVideoNode::classCVideoNode);
}
