/*
 * Copies the tracks of a source disc into a new image file while a progress window shows how far
 * it is. CopyCDToImageFile checks the free space, opens the image and the window, and lets
 * ImageCopy do the work: for a track it sets up the drive, stores a pre-gap that lies inside a
 * session, then moves the blocks chunk by chunk through the application's first write buffer.
 * Failures travel up as status codes, or as a CFileException turned into one, and end in Abort.
 */
#include "brislex/recording/copy_to_image.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "brislex/document/app.h"
#include "brislex/document/log.h"
#include "brislex/document/string_table.h"
#include "brislex/recording/copy_writers.h"
#include "disclibs/discimage/block_arithmetic.h"
#include "disclibs/discimage/image_file.h"
#include "disclibs/quillan/quillan.h"

namespace brislex {

namespace {

constexpr uint32_t kImageRawBlockSize = 2352;
constexpr uint32_t kImageRunOutBlocks = 2;
constexpr uint8_t kImageTrackControlData = 0x04;
constexpr int kImageMaximumReadSpeed = 255;
constexpr uint32_t kImageCancelled = 201;
constexpr int kPercentFull = 100;

// The image's record of source track-table entry `e`.
CD_IMAGE_TRACK_RECORD recordOf(const DISC_SESSION_TRACK_INFO& info, size_t e) {
    CD_IMAGE_TRACK_RECORD r;
    r.SetNumber(info.TrackNumber(e));
    uint16_t mode = CD_IMAGE_TRACK_RECORD::kAudio;
    // Only the control bit tells data from sound; mode and form are looked at for data tracks
    // alone. Mode 1 is stored as such, and a data track of another mode counts as Form 1 only when
    // its form is 1, else as Form 2.
    if (info.TrackControl(e) & kImageTrackControlData)
        mode = info.TrackMode(e) == 1   ? CD_IMAGE_TRACK_RECORD::kMode1
               : info.TrackForm(e) == 1 ? CD_IMAGE_TRACK_RECORD::kMode2Form1
                                        : CD_IMAGE_TRACK_RECORD::kMode2Form2;
    r.SetMode(mode);
    r.SetBlockSize(info.TrackBlockSize(e));
    r.SetIsrc(info.TrackIsrc(e));
    r.SetPregap(static_cast<uint16_t>(info.TrackPregap(e)));
    r.SetStart(info.TrackStart(e));
    return r;
}

// Whether track `number` opens one of the disc's sessions: its pre-gap
// lies before the session's start, with nothing to read.
bool opensSession(const DISC_SESSION_TRACK_INFO& info, uint8_t number) {
    for (size_t s = 0; s < info.LastSession() && s < DISC_SESSION_TRACK_INFO::kMaxSessions; ++s)
        if (info.SessionFirstTrack(s) == number) return true;
    return false;
}

// One copy into an image: the state its steps share.
class ImageCopy {
  public:
    ImageCopy(CBrislexApp& app, const DISC_SESSION_TRACK_INFO& info, CDrive& source,
              CDlgCopyToImage& dialog, CCDImageFile& image)
        : app_(app), info_(info), source_(source), dialog_(dialog), image_(image) {}

    uint32_t CopyTracks();
    bool SpeedChanged() const { return speedChanged_; }

  private:
    uint32_t copyTrack(size_t entry);
    uint32_t copyPregap(size_t entry, bool audio, uint32_t perRead);
    uint32_t readChunk(bool audio, uint32_t address, uint32_t count, uint32_t blockSize,
                       uint32_t trackEnd);

    CBrislexApp& app_;
    const DISC_SESSION_TRACK_INFO& info_;
    CDrive& source_;
    CDlgCopyToImage& dialog_;
    CCDImageFile& image_;
    uint32_t total_ = 0;
    // Track blocks copied so far over the whole disc; pre-gap blocks are left out, so the bar
    // stands still while a gap is stored.
    uint32_t done_ = 0;
    bool speedChanged_ = false;
};

uint32_t ImageCopy::CopyTracks() {
    total_ = GetDiscTrackSectors(&info_);
    dialog_.SetNumber(IDC_COPY_TRACKS, info_.LastTrack());
    dialog_.SetNumber(IDC_COPY_TOTAL, total_);
    for (size_t e = 0; e < info_.LastTrack() && e < DISC_SESSION_TRACK_INFO::kMaxEntries; ++e) {
        // The one lead-out entry follows the last track; should one lie in
        // the range it is no track to copy.
        if (info_.TrackNumber(e) == DISC_SESSION_TRACK_INFO::kLeadOut) continue;
        if (uint32_t r = copyTrack(e)) return r;
    }
    dialog_.UpdateProgress(total_, total_);
    return 0;
}

uint32_t ImageCopy::readChunk(bool audio, uint32_t address, uint32_t count, uint32_t blockSize,
                              uint32_t trackEnd) {
    uint8_t* buffer = app_.m_writeBuffer1;
    auto read = [&](uint32_t n) {
        return audio ? source_.ReadCDDA(address, buffer, n, blockSize, 0, nullptr, kNoLog)
                     : source_.Read(address, buffer, n, blockSize, nullptr, kNoLog);
    };
    // The whole chunk is tried first. Only a failure leads to the cases below, and the buffer is
    // zeroed then, so that no blocks of the previous chunk can reach the image.
    const uint32_t r = read(count);
    if (r == 0) return 0;
    std::memset(buffer, 0, size_t(count) * blockSize);
    // With trackEnd 5000 and 27 blocks from 4973 the chunk ends at 5000, which is not below 4999:
    // the first 25 blocks are read again and the last 2 stay zeros. A chunk of one or two blocks
    // has nothing left to read and is stored as zeros whole. Pre-gaps pass UINT32_MAX as the end,
    // which keeps them out of this case.
    if (address + count >= trackEnd - 1) {
        // The run-out: the chunk's last blocks are stored as zeros.
        const uint32_t k = std::min(kImageRunOutBlocks, count);
        if (count == k) return 0;
        const uint32_t again = read(count - k);
        if (again) return again;
        std::memset(buffer + size_t(count - k) * blockSize, 0, size_t(k) * blockSize);
        return 0;
    }
    if (!app_.Settings().CDCopyIgnoreReadError) return r;
    LogLine("copy to image: blocks " + std::to_string(address) + " to " +
            std::to_string(address + count - 1) + " unreadable (" + std::to_string(r) +
            "), stored as zeros");
    return 0;
}

uint32_t ImageCopy::copyTrack(size_t e) {
    const CD_IMAGE_TRACK_RECORD record = recordOf(info_, e);
    const uint32_t blockSize = info_.TrackBlockSize(e);
    const bool audio = record.Mode() == CD_IMAGE_TRACK_RECORD::kAudio;
    if (source_.SetBlockSize(blockSize, info_.TrackControl(e))) return kStatusInvalidBlockSize;
    if (uint32_t r = image_.BeginTrack(&record)) return r;
    // A drive that names no audio speed (0) keeps its current one. Data tracks that follow an
    // audio track get the full speed back.
    const uint8_t audioSpeed = source_.m_DriveInfo.AudioReadSpeed();
    if (audio && audioSpeed) {
        (void)source_.SetReadSpeed(audioSpeed);
        speedChanged_ = true;
    } else if (!audio && speedChanged_) {
        (void)source_.SetReadSpeed(kImageMaximumReadSpeed);
    }
    const uint32_t start = info_.TrackStart(e);
    const uint32_t length = info_.TrackLength(e);
    // Blocks smaller than 2352 bytes still count as 2352: a 65536-byte buffer takes 27 blocks a
    // read, also for 2048-byte tracks where 32 would fit. Zero must be refused, since both copy
    // loops advance by this number and would never end.
    const uint32_t perRead = app_.m_bufferSize / std::max(blockSize, kImageRawBlockSize);
    if (perRead == 0) return kStatusImageFileError;
    if (uint32_t r = copyPregap(e, audio, perRead)) return r;
    uint32_t copied = 0;
    while (copied < length) {
        const uint32_t n = std::min(perRead, length - copied);
        if (uint32_t r = readChunk(audio, start + copied, n, blockSize, start + length)) return r;
        if (uint32_t r = image_.WriteSectors(app_.m_writeBuffer1, static_cast<uint16_t>(n),
                                             static_cast<uint16_t>(blockSize)))
            return r;
        copied += n;
        done_ += n;
        dialog_.SetStatus(FormatString(IDS_COPYING_TRACK, {std::to_string(record.Number())}));
        dialog_.SetNumber(IDC_COPY_TOTAL, length);
        dialog_.SetNumber(IDC_COPY_COPIED, copied);
        dialog_.UpdateProgress(done_, total_);
        // UpdateProgress has just run the window's events, so a Yes given in onCancel is seen
        // here, after the chunk is stored.
        if (dialog_.m_cancel) return kImageCancelled;
    }
    image_.EndTrack();
    return 0;
}

// A pre-gap inside a session is part of the disc (sound running through
// the gap, a hidden track): its blocks are stored in front of the track's.
uint32_t ImageCopy::copyPregap(size_t e, bool audio, uint32_t perRead) {
    const uint32_t pregap = info_.TrackPregap(e);
    const uint32_t start = info_.TrackStart(e);
    // A gap larger than the start address would make start - pregap wrap below zero. For a track
    // at 10000 with a gap of 150 the blocks 9850 to 9999 are read.
    if (pregap == 0 || pregap > start || opensSession(info_, info_.TrackNumber(e))) return 0;
    const uint32_t blockSize = info_.TrackBlockSize(e);
    for (uint32_t copied = 0; copied < pregap;) {
        const uint32_t n = std::min(perRead, pregap - copied);
        const uint32_t address = start - pregap + copied;
        if (uint32_t r = readChunk(audio, address, n, blockSize, UINT32_MAX)) return r;
        if (uint32_t r = image_.WritePregapSectors(app_.m_writeBuffer1, static_cast<uint16_t>(n),
                                                   static_cast<uint16_t>(blockSize)))
            return r;
        copied += n;
        if (dialog_.m_cancel) return kImageCancelled;
    }
    return 0;
}

uint64_t freeBytesFor(const CBrislexApp& app, const std::filesystem::path& path) {
    // A bare file name has no folder part; the free space is then taken from the current
    // directory.
    std::filesystem::path folder = path.parent_path();
    if (folder.empty()) folder = std::filesystem::current_path();
    if (app.m_checkPorts.freeSpace) return app.m_checkPorts.freeSpace(folder);
    return MyGetDiskFreeSpace(folder.string().c_str());
}

}  // namespace

void CDlgCopyToImage::onInitDialog(DialogView& view) {
    view.setText(IDC_COPY_STATUS, kCopyToImageInitializing);
    view.setProgressRange(IDC_COPY_PROGRESS, 0, kPercentFull);
    view.setProgressPos(IDC_COPY_PROGRESS, 0);
    view.setText(IDC_COPY_PERCENT, "0%");
}

// Only raises the flag: the copy loops poll it and return 201, and CopyCDToImageFile takes the
// window down.
void CDlgCopyToImage::onCancel() {
    if (ShowMessageId(IDS_COPY_TO_IMAGE_CANCEL, platform::ports::MsgButtons::YesNo,
                      platform::ports::MsgIcon::Question) == platform::ports::MsgResult::Yes)
        m_cancel = true;
}

void CDlgCopyToImage::UpdateProgress(uint32_t copied, uint32_t total) {
    // The product is taken in 64 bits, since blocks x 100 passes 32 bits above 42949672 blocks.
    // 90000 of 360000 gives 25; more copied than the total is held at 100, and a total of 0 shows
    // 0.
    const int percent =
        total ? static_cast<int>(uint64_t(std::min(copied, total)) * kPercentFull / total) : 0;
    if (DialogView* v = view()) {
        v->setProgressPos(IDC_COPY_PROGRESS, percent);
        v->setText(IDC_COPY_PERCENT, std::to_string(percent) + "%");
    }
    if (UiHost* ui = CurrentPorts().ui) ui->runPendingEvents();
}

void CDlgCopyToImage::SetNumber(int control, uint32_t value) {
    if (DialogView* v = view()) v->setText(control, std::to_string(value));
}

void CDlgCopyToImage::SetStatus(const std::string& text) {
    if (DialogView* v = view()) v->setText(IDC_COPY_STATUS, text);
}

uint32_t CopyCDToImageFile(CBrislexApp& app, const DISC_SESSION_TRACK_INFO* info, CDrive* source,
                           const std::filesystem::path& path) {
    if (!info || !source || !app.m_writeBuffer1) return kImageInvalidParameter;
    // 1
    if (GetCopyImageSize(info) > freeBytesFor(app, path)) return kStatusNoDiskSpace;
    // 2
    CCDImageFile image;
    CFileException error;
    if (!image.Open(path,
                    CCDImageFile::modeCreate | CCDImageFile::modeWrite | CCDImageFile::typeBinary,
                    info, &error))
        return kStatusImageFileError;
    // 3
    CDlgCopyToImage dialog;
    DialogHost* host = CurrentPorts().dialogs;
    // The copy runs without a window too: the dialog's methods skip the controls when there is no
    // view, and destroy is called only for a window that was made.
    const bool shown = host && host->createModeless(dialog);
    ImageCopy copy(app, *info, *source, dialog, image);
    uint32_t status = 0;
    // Close is inside the block as well, so a file exception from it also becomes a file error
    // status and leads to Abort.
    try {
        // 4 and 5
        status = copy.CopyTracks();
        // 6
        if (status == 0) image.Close();
    } catch (const CFileException& e) {
        LogLine(std::string("copy to image: ") + e.what());
        status = kStatusImageFileError;
    }
    // 7
    if (shown) host->destroy(dialog);
    if (copy.SpeedChanged()) (void)source->SetReadSpeed(kImageMaximumReadSpeed);
    if (status) image.Abort();
    return status;
}

}  // namespace brislex
