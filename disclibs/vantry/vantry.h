#pragma once
// The video library: checks and facts of MPEG files for Video CD and Super
// Video CD layouts, the video item nodes with their list and its record in
// the layout file, the Video CD album block, and the chosen disc standard.
//
// Every function runs on its caller's thread. Results are the disc
// libraries' status codes: 0 success, 201 cancelled by a callback.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "disclibs/quillan/quillan.h"

namespace vantry {
inline constexpr uint32_t kOk = 0;
inline constexpr uint32_t kCannotOpen = 9;
inline constexpr uint32_t kUnknownStandard = 200;
inline constexpr uint32_t kCancelled = 201;
inline constexpr uint32_t kBadStreamId = 601;    // a packet of a kind a program stream cannot carry
inline constexpr uint32_t kNotMpegFile = 602;    // not a system or program stream, or no video
inline constexpr uint32_t kBadStartCode = 604;   // no start code where a packet must begin
inline constexpr uint32_t kBadPackHeader = 605;  // a pack header whose marker bits are wrong

// Disc standards.
inline constexpr int kVideoCD = 0;       // MPEG-1
inline constexpr int kSuperVideoCD = 1;  // MPEG-2
// The file system's system identifier that both standards require.
inline constexpr const char* kBridgeSystemId = "CD-RTOS CD-BRIDGE";

// MPEG types of the facts record.
inline constexpr uint8_t kMpeg1 = 1;
inline constexpr uint8_t kMpeg2 = 2;
inline constexpr uint8_t kMpegStill = 3;

// Pre-gap of a video item in sectors, and the user data of one Mode 2
// Form 2 sector, the unit a video item's file is counted in.
inline constexpr uint16_t kVideoPregap = 150;
inline constexpr uint32_t kVideoSectorPayload = 2324;
}  // namespace vantry

// The facts of one MPEG file: 172 bytes at fixed offsets, integers and
// doubles little-endian. Bytes not named here stay zero.
struct tagVIDEO_FILE_INFO {
    static constexpr size_t kSize = 172;
    static constexpr size_t kHorizontalSize = 2;   // u16, pixels
    static constexpr size_t kVerticalSize = 4;     // u16, pixels
    static constexpr size_t kFrameRate = 14;       // u32, whole frames per second
    static constexpr size_t kMpegType = 32;        // u8: 1 MPEG-1, 2 MPEG-2, 3 still picture
    static constexpr size_t kAspectRatio = 34;     // u8, the sequence header's code
    static constexpr size_t kBitRate = 35;         // double, bits per second
    static constexpr size_t kVbvBuffer = 43;       // u16, KB
    static constexpr size_t kPicturesPerGop = 45;  // u32
    static constexpr size_t kLongestBRun = 49;     // u32
    static constexpr size_t kLargestPack = 53;     // u32, bytes
    static constexpr size_t kHasAudio = 57;        // u32, 1 with an audio stream
    static constexpr size_t kAudioLayer = 61;      // u32, 1 to 3
    static constexpr size_t kAudioProtection = 65; // u32, 1 when frames carry a CRC
    static constexpr size_t kAudioFrequency = 73;  // double, kHz
    static constexpr size_t kAudioMode = 81;       // u32: 0 stereo, 1 joint, 2 dual, 3 single
    static constexpr size_t kAudioEmphasis = 89;   // u32: 0 off, 1 50/15 us, 3 J.17
    static constexpr size_t kPlayTime = 104;       // u32, seconds

    uint8_t bytes[kSize] = {};

    uint16_t HorizontalSize() const;
    uint16_t VerticalSize() const;
    uint32_t FrameRate() const;
    uint8_t MpegType() const { return bytes[kMpegType]; }
    uint8_t AspectRatio() const { return bytes[kAspectRatio]; }
    double BitRate() const;
    uint16_t VbvBufferKB() const;
    uint32_t PicturesPerGop() const;
    uint32_t LongestBRun() const;
    uint32_t LargestPack() const;
    bool HasAudio() const;
    uint32_t AudioLayer() const;
    uint32_t AudioProtection() const;
    double AudioFrequencyKHz() const;
    uint32_t AudioMode() const;
    uint32_t AudioEmphasis() const;
    uint32_t PlayTime() const;

    void SetHorizontalSize(uint16_t v);
    void SetVerticalSize(uint16_t v);
    void SetFrameRate(uint32_t v);
    void SetMpegType(uint8_t v) { bytes[kMpegType] = v; }
    void SetAspectRatio(uint8_t v) { bytes[kAspectRatio] = v; }
    void SetBitRate(double v);
    void SetVbvBufferKB(uint16_t v);
    void SetPicturesPerGop(uint32_t v);
    void SetLongestBRun(uint32_t v);
    void SetLargestPack(uint32_t v);
    void SetHasAudio(bool v);
    void SetAudioLayer(uint32_t v);
    void SetAudioProtection(uint32_t v);
    void SetAudioFrequencyKHz(double v);
    void SetAudioMode(uint32_t v);
    void SetAudioEmphasis(uint32_t v);
    void SetPlayTime(uint32_t v);
};
using VIDEO_FILE_INFO = tagVIDEO_FILE_INFO;

// Progress of a parse: (text, bytes done, bytes in all). First called with
// done 0 and the total; an answer of 201 stops the parse. Files beyond 4 GiB
// are reported in units that fit 32 bits (done and total alike).
using MpegParseProc = uint32_t (*)(const char* text, uint32_t done, uint32_t total);

// Reads the MPEG-1 system stream or MPEG-2 program stream at `path` and
// fills `info` (which the caller zeroed). 0 a usable file; 9 it cannot be
// opened; 602 not such a stream, or no video in it; 604 a packet without its
// start code; 605 a pack header with wrong marker bits; 601 a packet whose
// stream identifier a program stream does not allow. A stream cut inside
// its last packet gives the facts of what was read. The file is read in
// bounded chunks; memory does not grow with it.
uint32_t Validate_MpegFileFormat(const char* path, tagVIDEO_FILE_INFO* info);
// The same parse, calling `proc` (when given) with the path first with done
// 0 and the file's size, then at least every 1% of the file and at the end.
// 201 when `proc` answered 201; nothing more is read then.
uint32_t ParseMpegFile(const char* path, MpegParseProc proc, tagVIDEO_FILE_INFO* info);

namespace vantry {
// Reads up to `size` bytes at `offset` into `out`; returns the bytes read,
// 0 at the end, or a negative number when the source cannot be read (the
// parse then gives 9).
using ReadAt = std::function<ptrdiff_t(uint64_t offset, uint8_t* out, size_t size)>;
// What the disc writer needs of a stream beyond its facts: where each pack
// starts, and where each intra-coded picture of the first video stream
// starts (the offset of its picture start code) and when it shows (its
// place in display order: the pictures of the groups before its own plus
// its temporal reference; in a stream without group headers, its place in
// the stream), with the exact frame rate and the number of pictures.
struct MpegLayout {
    struct IntraPicture {
        uint64_t offset = 0;
        uint64_t picture = 0;
    };
    std::vector<uint64_t> packStarts;
    std::vector<IntraPicture> intraPictures;
    double frameRate = 0;  // pictures per second; 0 for a rate code the standard does not know
    uint64_t pictures = 0;
};

// The parse over any byte source of `total` bytes (the file entries use it
// over the file; tests and the fuzzer over memory). `text` goes to `proc`.
// With `layout` (empty when given), the layout of the stream is filled in.
uint32_t ParseMpegStream(const ReadAt& read, uint64_t total, const char* text, MpegParseProc proc,
                         tagVIDEO_FILE_INFO* info, MpegLayout* layout = nullptr);
// ParseMpegFile that also gives the stream's layout.
uint32_t ParseMpegFileLayout(const char* path, MpegParseProc proc, tagVIDEO_FILE_INFO* info,
                             MpegLayout* layout);
// The parse of bytes in memory, without a callback.
uint32_t ParseMpegBytes(std::span<const uint8_t> bytes, tagVIDEO_FILE_INFO* info);

// The disc standard later video calls work for (kVideoCD at start).
int CurrentStandard();
}  // namespace vantry

// Sets the standard of the video calls that follow: 0 Video CD, 1 Super
// Video CD. Any other kind gives 200 and keeps the standard.
uint32_t CreateVideoObject(int kind);

// The Video CD album block of a layout: 544 bytes, the album text at 0
// (zero-terminated, at most 16 bytes), the volume count at 18, the volume
// number at 20 and the list selection at 22 (16-bit little-endian each).
struct _VCDVolumeInfo {
    static constexpr size_t kSize = 544;
    static constexpr size_t kAlbum = 0;
    static constexpr size_t kAlbumLongest = 16;
    static constexpr size_t kVolumeCount = 18;
    static constexpr size_t kVolumeNumber = 20;
    static constexpr size_t kSelection = 22;

    uint8_t bytes[kSize] = {};

    std::string Album() const;
    // 0, or 413 for a text longer than the slot takes (nothing changes).
    uint32_t SetAlbum(std::string_view text);
    uint16_t VolumeCount() const;
    void SetVolumeCount(uint16_t v);
    uint16_t VolumeNumber() const;
    void SetVolumeNumber(uint16_t v);
    uint16_t Selection() const;
    void SetSelection(uint16_t v);
};

// One item of a Video CD layout: an MPEG file with its facts. Its length is
// counted in sectors of 2,324 bytes of user data, behind a pre-gap of 150.
class CVideoNode : public CFileNode {
  public:
    static const platform::archive::CRuntimeClass classCVideoNode;

    CVideoNode() = default;
    // A node for the file `path` with its directory entry and facts,
    // starting at `start`; with `previous` it is numbered after that item
    // (1 without). The play time is the facts'.
    CVideoNode(const WIN32_FIND_DATAA* entry, uint32_t start, const char* path,
               const tagVIDEO_FILE_INFO* info, const CVideoNode* previous);

    const platform::archive::CRuntimeClass* GetRuntimeClass() const override {
        return &classCVideoNode;
    }
    // The file node's record, then the pre-gap and payload size (u16 each),
    // the play time (u32) and the facts record (a count of 172 and the
    // bytes). Loading refuses another facts size, a payload of 0, or facts
    // whose MPEG type is not 0 to 3.
    void Serialize(platform::archive::CArchive& ar) override;

    // Refreshes size, times and length from the source; false when gone.
    bool UpdateFileInfo() override;

    const tagVIDEO_FILE_INFO& GetVideoInfo() const { return m_info; }
    // 23 film, 25 PAL, 29 NTSC (the facts' whole frame rate).
    uint32_t GetFrameRateCode() const { return m_info.FrameRate(); }
    // The MPEG type byte: 1, 2, or 3 for a still picture.
    uint8_t GetMpegVersion() const { return m_info.MpegType(); }
    uint16_t GetWidth() const { return m_info.HorizontalSize(); }
    uint16_t GetHeight() const { return m_info.VerticalSize(); }
    // "Film", "PAL", "NTSC", or empty for another frame rate.
    CString GetFrameRateText() const;
    uint32_t GetPayloadSize() const { return m_payload; }

    uint16_t GetPregapLength() const { return m_pregap; }
    uint32_t GetTimeLength() const { return m_playTime; }
    void SetTimeLength(uint32_t seconds) { m_playTime = seconds; }
    // Width in the low half, height in the high half.
    uint32_t GetVideoSize() const { return uint32_t(GetWidth()) | (uint32_t(GetHeight()) << 16); }
    // The length in payload sectors.
    uint32_t GetLength() const { return m_sectors; }

  private:
    void countSectors();

    tagVIDEO_FILE_INFO m_info;
    uint16_t m_pregap = vantry::kVideoPregap;
    uint16_t m_payload = vantry::kVideoSectorPayload;
    uint32_t m_playTime = 0;
};

// The video items of a layout, in order: a file-node list of video nodes
// that owns them (RemoveFreeAll deletes them, and so does destroying the
// list). Renumbering and removal are the file-node list's.
class CVideoNodeList : public CFileNodeList {
  public:
    static const platform::archive::CRuntimeClass classCVideoNodeList;

    CVideoNodeList() = default;
    ~CVideoNodeList() override;
    CVideoNodeList(const CVideoNodeList&) = delete;
    CVideoNodeList& operator=(const CVideoNodeList&) = delete;

    const platform::archive::CRuntimeClass* GetRuntimeClass() const override {
        return &classCVideoNodeList;
    }
    // The count, then each node as an object of class "CVideoNode". A
    // damaged record raises CArchiveException; the nodes read so far stay
    // in the list.
    void Serialize(platform::archive::CArchive& ar) override;

    // Pre-gap plus length over the items.
    uint64_t GetTotalSectors() const;
    CVideoNode* NodeAt(size_t index) const { return static_cast<CVideoNode*>(CFileNodeList::NodeAt(index)); }
};
