/*
 * Records a disc into an image file instead of a drive, and offers that recorder to the drive
 * list. BeginDisc opens the image, each track and its blocks are then passed on to it, EndSession
 * fills in the session entries, and FinishDisc closes it and saves any CD-Text beside it. The open
 * image_ is the shared state: a test write never creates one, and the writing steps take its
 * absence as success with nothing to do. File exceptions while blocks are stored or the image is
 * closed come back as kFileIoError.
 */
#include "disclibs/ferrowex/image_recorder.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "disclibs/discimage/image_file.h"
#include "platform/files/save_file.h"
#include "platform/inifile/inifile.h"

namespace ferrowex {

namespace {

// Stores are split into runs of this many blocks because the image takes a 16-bit count. At 2352
// bytes a block, one run is about 38.5 MB.
constexpr uint32_t kBlocksPerStore = 16384;
constexpr uint32_t kLargestBlock = 2352;

uint16_t ImageMode(const RecorderCore::Track& t) {
    switch (t.mode) {
        case 0:
            return CD_IMAGE_TRACK_RECORD::kAudio;
        case 1:
            return CD_IMAGE_TRACK_RECORD::kMode1;
        case 3:
            return CD_IMAGE_TRACK_RECORD::kMode2Form1;
        case 4:
            return CD_IMAGE_TRACK_RECORD::kMode2Form2;
        default:  // Mode 2: the form follows from the block size
            if (t.blockSize == 2048) return CD_IMAGE_TRACK_RECORD::kMode2Form1;
            if (t.blockSize == 2324) return CD_IMAGE_TRACK_RECORD::kMode2Form2;
            // Any block size other than 2048 and 2324 leaves the form open, so the track is marked
            // as mixed.
            return CD_IMAGE_TRACK_RECORD::kMode2Mixed;
    }
}

uint16_t SessionKind(int format) {
    switch (format) {
        case 0:
            return CD_IMAGE_SESSION_ENTRY::kCdDa;
        case 2:
            return CD_IMAGE_SESSION_ENTRY::kCdRomXa;
        case 3:
            return CD_IMAGE_SESSION_ENTRY::kCdI;
        default:
            return CD_IMAGE_SESSION_ENTRY::kCdRom;
    }
}

// The suffix is appended, not exchanged: disc.img gives disc.img.cdt.
std::filesystem::path CdTextPath(const std::filesystem::path& image) {
    std::filesystem::path p = image;
    p += ".cdt";
    return p;
}

}  // namespace

ImageFileRecorder::ImageFileRecorder() = default;
ImageFileRecorder::~ImageFileRecorder() {
    if (image_) image_->Abort();
}

uint32_t ImageFileRecorder::SetCDImageFileName(const char* path) {
    // FinishDisc derives the CD-Text path from path_, so the name must not change during a
    // recording.
    if (Recording()) return kOutOfSequence;
    if (!path) return kInvalidParameter;
    path_ = path;
    return 0;
}

uint32_t ImageFileRecorder::CapacityBlocks() {
    const std::string text = platform::inifile::ReadIniValue(
        ferrow::DriveList::instance().ConfigurationPath(), "ImageRecorder", "Capacity");
    uint64_t blocks = kDefaultImageCapacity;
    const char* end = text.data() + text.size();
    uint64_t value = 0;
    auto [p, ec] = std::from_chars(text.data(), end, value);
    // The whole text has to be a number: "360000" is taken, while "360000x", a negative or an
    // overflowing value keeps the default. The result is then capped at kLargestImageCapacity.
    if (!text.empty() && ec == std::errc() && p == end) blocks = value;
    return static_cast<uint32_t>(std::min<uint64_t>(blocks, kLargestImageCapacity));
}

uint32_t ImageFileRecorder::GetDiscStatus(uint16_t* status, int* rewritable) {
    if (!status || !rewritable) return kInvalidParameter;
    *status = 1;  // blank
    *rewritable = 0;
    return 0;
}

uint32_t ImageFileRecorder::GetDiscSessionTrackInfo(DISC_SESSION_TRACK_INFO* info, void*, void*,
                                                    int& discChanged, int) {
    if (!info) return kInvalidParameter;
    *info = DISC_SESSION_TRACK_INFO{};
    info->setU32(DISC_SESSION_TRACK_INFO::kFreeBlocks, CapacityBlocks());
    info->setU32(DISC_SESSION_TRACK_INFO::kStatusValid, 1);
    info->setU8(DISC_SESSION_TRACK_INFO::kStatus, 0);  // blank, not rewritable
    discChanged = 0;
    return 0;
}

uint32_t ImageFileRecorder::GetDiscID(uint32_t* id) {
    if (!id) return kInvalidParameter;
    *id = 0;
    return 0;
}

uint32_t ImageFileRecorder::TestUnitReady(int) {
    return 0;
}

uint32_t ImageFileRecorder::BeginDisc(bool test) {
    if (path_.empty()) return kInvalidParameter;
    // The path is still required for a test, but image_ stays null, which turns the later steps
    // into no-ops.
    if (test) return 0;
    auto image = std::make_unique<CCDImageFile>();
    CFileException error;
    if (!image->Open(path_,
                     CCDImageFile::modeCreate | CCDImageFile::modeWrite | CCDImageFile::typeBinary,
                     nullptr, &error))
        return kFailedToOpenFile;
    // Handed over only once the file is open, so a failed Open leaves no image behind.
    image_ = std::move(image);
    return 0;
}

uint32_t ImageFileRecorder::BeginTrack(const Track& t) {
    if (!image_) return 0;
    CD_IMAGE_TRACK_RECORD r;
    r.SetNumber(t.number);
    r.SetMode(ImageMode(t));
    r.SetBlockSize(t.blockSize);
    r.SetIsrc(t.isrc);
    // The record's field has 16 bits, so a longer pre-gap is entered as 65535; the loop below
    // still stores the full count.
    r.SetPregap(static_cast<uint16_t>(std::min<uint32_t>(t.pregapFilled, 0xFFFF)));
    r.SetStart(t.start);
    if (const uint32_t b = image_->BeginTrack(&r)) return b;
    // A pre-gap given with content is kept in front of the track's blocks.
    const uint8_t* gap = t.pregapData.data();
    // Without content nothing is stored and only the record tells of the pre-gap. With content,
    // pregapData must hold pregapFilled blocks of the track's block size.
    uint32_t left = t.pregapData.empty() ? 0 : t.pregapFilled;
    try {
        while (left > 0) {
            const uint32_t n = std::min(left, kBlocksPerStore);
            if (const uint32_t w = image_->WritePregapSectors(gap, static_cast<uint16_t>(n),
                                                              static_cast<uint16_t>(t.blockSize)))
                return w;
            gap += size_t{n} * t.blockSize;
            left -= n;
        }
    } catch (const CFileException&) {
        return kFileIoError;
    }
    return 0;
}

uint32_t ImageFileRecorder::StoreBlocks(const Track& t, const uint8_t* data, uint32_t count) {
    if (!image_) return 0;
    // Null data stands for blocks of zeros. The buffer is made on first need and sized for the
    // largest block, so it serves later tracks of any block size up to that.
    if (!data && zeros_.empty()) zeros_.assign(size_t{kBlocksPerStore} * kLargestBlock, 0);
    try {
        // 40000 blocks go out as 16384, 16384 and 7232. The zero buffer is reused for each run, so
        // only real data moves forward.
        while (count > 0) {
            const uint32_t n = std::min(count, kBlocksPerStore);
            const uint32_t r =
                image_->WriteSectors(data ? data : zeros_.data(), static_cast<uint16_t>(n),
                                     static_cast<uint16_t>(t.blockSize));
            if (r != 0) return r;
            if (data) data += size_t{n} * t.blockSize;
            count -= n;
        }
    } catch (const CFileException&) {
        return kFileIoError;
    }
    return 0;
}

uint32_t ImageFileRecorder::EndTrack(const Track&) {
    if (image_) image_->EndTrack();
    return 0;
}

uint32_t ImageFileRecorder::EndSession(const Session& s) {
    if (!image_) return 0;
    CD_IMAGE_SESSION_ENTRY e;
    e.SetFirstTrack(s.firstTrack);
    // Both ends count: tracks 3 to 5 make 3.
    e.SetTrackCount(static_cast<uint16_t>(s.lastTrack - s.firstTrack + 1));
    e.setU32(CD_IMAGE_SESSION_ENTRY::kWrittenOne, 1);
    e.SetKind(SessionKind(s.format));
    e.SetStart(s.start);
    // Session numbers start at 1, the image's slots at 0.
    image_->SetSession(s.number - 1u, e);
    return 0;
}

uint32_t ImageFileRecorder::FinishDisc(const std::vector<Session>& sessions, uint16_t tracks,
                                       const std::vector<uint8_t>& cdTextPacks) {
    if (!image_) return 0;  // a test write
    image_->SetCounts(static_cast<uint16_t>(sessions.size()), tracks);
    try {
        image_->Close();
    } catch (const CFileException&) {
        // Dropped on failure too, so that the recorder does not hold on to an image whose closing
        // failed.
        image_.reset();
        return kFileIoError;
    }
    image_.reset();
    const std::filesystem::path cdt = CdTextPath(path_);
    if (cdTextPacks.empty()) {
        std::error_code ignored;
        // A CD-Text file left from an earlier recording under this name would otherwise appear to
        // belong to the new image. The error is ignored because usually there is no such file.
        std::filesystem::remove(cdt, ignored);
        return 0;
    }
    platform::files::SaveFile file(cdt);
    // The image is already closed at this point, so an error here concerns the CD-Text file alone.
    if (!file.open() || !file.write(cdTextPacks.data(), cdTextPacks.size()) || !file.commit())
        return kFileIoError;
    return 0;
}

void ImageFileRecorder::AbandonDisc() {
    if (image_) image_->Abort();
    // With image_ gone, a late store or end call does nothing.
    image_.reset();
}

DRIVE_INFO ImageRecorderInfo() {
    DRIVE_INFO info;
    info.setText(DRIVE_INFO::kName, DRIVE_INFO::kNameWidth, kImageRecorderName);
    info.setU16(DRIVE_INFO::kDriveType, DRIVE_INFO::kImageFileRecorder);
    info.setU8(DRIVE_INFO::kDiscAtOnce, 1);
    info.setU8(DRIVE_INFO::kSessionAtOnce, 1);
    info.setU8(DRIVE_INFO::kCdText, 1);
    info.setU8(DRIVE_INFO::kUpcIsrcWriting, 1);
    // Every speed of the masks: 1x to 52x.
    info.setU32(DRIVE_INFO::kCdrSpeedMask, 0x0715557F);
    return info;
}

namespace {
class ImageRecorderSourceImpl : public ferrow::DriveSource {
  public:
    std::vector<ferrow::FoundDrive> Discover() override {
        ferrow::FoundDrive s;
        s.id = kImageRecorderId;
        s.letterRule = ferrow::LetterRule::None;
        s.info = ImageRecorderInfo();
        s.canRead = false;
        s.canRecord = true;
        // Each call makes a recorder of its own, so path and open image are not shared between
        // users.
        s.makeBackend = [] { return std::make_unique<ImageFileRecorder>(); };
        return {s};
    }
};
}  // namespace

std::shared_ptr<ferrow::DriveSource> ImageRecorderSource() {
    return std::make_shared<ImageRecorderSourceImpl>();
}

void RegisterImageFileRecorder(ferrow::DriveList& list) {
    list.SetNamedSource(kImageRecorderId, ImageRecorderSource(), false);
}

}  // namespace ferrowex
