/*
 * Compares disc contents block by block, either one track against a file or the tracks of a disc
 * against a disc in another drive. Both paths borrow the application's two cache buffers, or
 * allocate a pair when those are absent or too small for one block, and fill one buffer from each
 * side before comparing. CompareWindow keeps the modeless window alive during the loops:
 * UpdateProgress runs the pending events after a chunk and hands back the cancel flag they may
 * have set. RunCompareCDs wraps CompareCDs, which reads both tables, has compareDiscs walk the
 * source's tracks and restores the read speeds.
 */
#include "brislex/recording/compare_tools.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

#include "brislex/document/app.h"
#include "brislex/document/log.h"
#include "brislex/document/name_utils.h"
#include "brislex/document/status_texts.h"
#include "brislex/document/string_table.h"
#include "brislex/recording/disc_info.h"
#include "disclibs/discimage/block_arithmetic.h"
#include "disclibs/ferrow/drive.h"

namespace brislex {
namespace {

constexpr uint16_t kCookedBlock = 2048;
constexpr int kReadTypeMode1 = 1;
constexpr int kReadTypeRaw = 5;
constexpr int kShortPathLength = 32;
constexpr uint32_t kRunOutBlocks = 2;
// A failed last read needs at least three blocks, so that dropping two still leaves one to read
// and compare.
constexpr uint32_t kFewestForRunOut = 3;
constexpr std::chrono::milliseconds kSettlePause{500};
constexpr std::chrono::milliseconds kRunOutWait{5000};
constexpr uint32_t kCompareRawBlock = 2352;
constexpr int kReadTypeAudio = 0;
constexpr int kDefaultReadSpeed = 255;
// A CD plays 75 blocks a second, so a minute is 60 * 75 = 4500 blocks.
constexpr uint32_t kCompareBlocksPerMinute = 4500;
constexpr uint32_t kCompareBlocksPerSecond = 75;
constexpr uint64_t kCompareMegabyte = 1048576;

// One drive of Compare CDs: its disc's table and its cache buffer.
struct ComparedDrive {
    CDrive* drive;
    DISC_SESSION_TRACK_INFO info;
    uint8_t* buffer;
    // Set once an audio speed was requested, even if the drive refused it, so that
    // restoreReadSpeeds knows which drives to put back.
    bool speedSet = false;
};


uint32_t readChunk(const ComparedDrive& d, bool audio, uint32_t address, uint32_t count, uint16_t blockSize) {
    return audio ? d.drive->ReadCDDA(address, d.buffer, count, blockSize, 0, nullptr)
                 : d.drive->Read(address, d.buffer, count, blockSize, nullptr);
}

// Reads a chunk, retried once; when it still fails and reaches the last
// block of the drive's own track, the last min(2, count) blocks count as
// compared run-out and the rest is read again. `readable` gets the blocks
// that hold data.
uint32_t readWithRunOut(const ComparedDrive& d, size_t entry, bool audio, uint32_t address, uint32_t count,
                        uint16_t blockSize, uint32_t* readable) {
    *readable = count;
    if (readChunk(d, audio, address, count, blockSize) == 0) return 0;
    uint32_t status = readChunk(d, audio, address, count, blockSize);
    if (status == 0) return 0;
    const uint64_t trackLast = uint64_t(d.info.TrackStart(entry)) + d.info.TrackLength(entry) - 1;
    // With a track of 100 blocks from 1000, trackLast is 1099. A chunk of 19 from 1081 ends there
    // and may lose its run-out; one of 27 from 1054 ends at 1080, so its error is returned. The
    // sums use 64 bits so that high addresses do not wrap.
    if (uint64_t(address) + count - 1 < trackLast) return status;
    *readable = count - std::min(kRunOutBlocks, count);
    // A chunk of one or two blocks is run-out as a whole, so the caller sees success with zero
    // readable blocks.
    if (*readable == 0) return 0;
    return readChunk(d, audio, address, *readable, blockSize);
}

// Clearing the flag makes a repeated call do nothing, so both a data track and the end of
// CompareCDs can ask for the restore.
void restoreReadSpeeds(std::initializer_list<ComparedDrive*> drives) {
    for (ComparedDrive* d : drives) {
        if (!d->speedSet) continue;
        if (d->drive->SetReadSpeed(kDefaultReadSpeed) != 0) LogLine("Compare CDs: the read speed was not restored");
        d->speedSet = false;
    }
}

// Sets the drive's stored audio-extraction speed for an audio track and
// the default back for a data track.
void setTrackReadSpeed(ComparedDrive& d, bool audio) {
    const uint8_t stored = d.drive->m_DriveInfo.AudioReadSpeed();
    // A stored speed of 0 leaves the drive's speed as it is.
    if (stored == 0) return;
    if (audio) {
        if (d.drive->SetReadSpeed(stored) != 0) LogLine("Compare CDs: the audio read speed was refused");
        d.speedSet = true;
    } else {
        restoreReadSpeeds({&d});
    }
}

}  // namespace

void CompareWindow::onInitDialog(DialogView& view) {
    view.setProgressRange(kCompareProgress, 0, 100);
    view.setProgressPos(kCompareProgress, 0);
    view.setText(kComparePercent, "0%");
}

void CompareWindow::SetText(int control, const std::string& text) {
    if (DialogView* v = view()) v->setText(control, text);
}

platform::ports::Sleeper& CompareWindow::Sleeper() {
    return sleeper_ ? *sleeper_ : platform::ports::SystemSleeper::instance();
}

bool CompareWindow::UpdateProgress(uint32_t done, uint32_t total) {
    // The product needs 64 bits, since done * 100 passes the 32-bit range from 42,949,673 blocks
    // on. An empty total counts as complete.
    const int percent = total ? int(uint64_t(done) * 100 / total) : 100;
    if (percent != m_lastPercent) {
        m_lastPercent = percent;
        if (DialogView* v = view()) {
            v->setProgressPos(kCompareProgress, percent);
            v->setText(kComparePercent, FormatPrintf("%d%%", percent));
        }
    }
    // The comparison blocks its caller, so this is where a click on Cancel reaches onCancel. It
    // runs even when the percentage stood still, and the flag is read after it.
    if (UiHost* ui = CurrentPorts().ui) ui->runPendingEvents();
    return m_cancelled;
}

uint32_t CompareTrackWithFile(CDlgCompareTrack* dialog, CDrive* drive, uint32_t start, uint32_t length,
                              uint16_t blockSize, const std::string& path) {
    if (dialog == nullptr || drive == nullptr || blockSize == 0) return kCompareFileError;
    CBrislexApp& app = dialog->App();
    // 1. The read type and the blocks per read (the buffers hold at least one read).
    const int readType = blockSize == kCookedBlock ? kReadTypeMode1 : kReadTypeRaw;
    std::vector<uint8_t> ownFirst, ownSecond;
    uint8_t* first = app.m_writeBuffer1;
    uint8_t* second = app.m_writeBuffer2;
    uint32_t bufferSize = app.m_bufferSize;
    // The vectors own the fallback pair, sized for a full read, and so must live as long as first
    // and second are used.
    if (first == nullptr || second == nullptr || bufferSize < blockSize) {
        bufferSize = kCompareBlocksPerRead * blockSize;
        ownFirst.resize(bufferSize);
        ownSecond.resize(bufferSize);
        first = ownFirst.data();
        second = ownSecond.data();
    }
    const uint32_t perRead = std::min(kCompareBlocksPerRead, bufferSize / blockSize);
    // 2. The file.
    std::ifstream file(path, std::ios::binary);
    std::error_code error;
    const uintmax_t fileSize = std::filesystem::file_size(path, error);
    if (!file || error) {
        ShowMessageId(370);
        return kCompareFileError;
    }
    // At 2048 bytes per block a file of 205,000 bytes gives 100 blocks and its last 200 bytes are
    // ignored. The minimum is taken before the cast, so the value fits 32 bits.
    uint32_t count = uint32_t(std::min<uintmax_t>(length, fileSize / blockSize));
    if (count == 0) return kCompareDifferent;
    // 3. The window and the drive.
    dialog->SetText(kComparePath, CompactPath(path, kShortPathLength));
    dialog->SetText(kCompareCount, std::to_string(count));
    dialog->SetText(kCompareDone, "0");
    uint32_t status = drive->SetBlockSize(blockSize, readType);
    if (status != 0) return status;
    if (drive->Seek(start) != 0) LogLine("Compare Track: the seek to the track failed");
    dialog->Sleeper().sleepFor(kSettlePause);
    // 4. The loop.
    uint32_t done = 0;
    while (done < count) {
        uint32_t n = std::min(perRead, count - done);
        status = drive->Read(start + done, first, n, blockSize, nullptr);
        if (status != 0) {
            // Blocks may be dropped just from the read that ends at count. With 100 blocks and 27
            // per read, the last read takes 19 from block 81; if it fails, count becomes 98, n
            // becomes 17 and done still meets count. An earlier failure ends the comparison with
            // the drive's status.
            if (n < kFewestForRunOut || done + n < count) break;
            // The last blocks of a track may not read (run-out): leave two.
            count -= kRunOutBlocks;
            dialog->Sleeper().sleepFor(kRunOutWait);
            if (drive->Seek(start + done) != 0) LogLine("Compare Track: the seek before the re-read failed");
            n -= kRunOutBlocks;
            status = drive->Read(start + done, first, n, blockSize, nullptr);
            if (status != 0) break;
        }
        const size_t bytes = size_t(n) * blockSize;
        // The file is read after the disc, when n is final, so both sides advance by the same
        // blocks without repositioning the file.
        if (!file.read(reinterpret_cast<char*>(second), std::streamsize(bytes))) {
            ShowMessageId(370);
            status = kCompareFileError;
            break;
        }
        if (std::memcmp(first, second, bytes) != 0) {
            status = kCompareDifferent;
            break;
        }
        done += n;
        dialog->SetText(kCompareDone, std::to_string(done));
        if (dialog->UpdateProgress(done, count)) {
            status = kCompareCancelled;
            break;
        }
    }
    // 5. The end.
    return status;
}

namespace {

// The comparison itself; `anyCompared` tells whether a chunk was compared.
uint32_t compareDiscs(ComparedDrive& source, ComparedDrive& target, uint32_t bufferSize, CDlgCompareCDs& window,
                      bool* anyCompared) {
    using R = DISC_SESSION_TRACK_INFO;
    const uint32_t total = GetDiscTotalSectors(&source.info, false);
    window.m_type = DiscTypeText(source.info);
    window.m_trackCount = std::to_string(source.info.TrackCount());
    // 10,000 blocks show as "02:13:25 (10000)": 2 minutes, 1000 / 75 = 13 seconds and 25 blocks
    // over.
    window.m_total = FormatPrintf("%02u:%02u:%02u (%lu)", total / kCompareBlocksPerMinute,
                                  (total % kCompareBlocksPerMinute) / kCompareBlocksPerSecond, total % kCompareBlocksPerSecond,
                                  static_cast<unsigned long>(total));
    uint32_t compared = 0;
    // The bound takes in one entry past the track count, because entries numbered 0 and the
    // lead-out are skipped and are not tracks.
    for (size_t e = 0; e < R::kMaxEntries && e <= source.info.TrackCount(); ++e) {
        const uint8_t number = source.info.TrackNumber(e);
        if (number == 0 || number == R::kLeadOut) continue;
        const uint8_t mode = source.info.TrackMode(e);
        const bool audio = IsAudioMode(mode);
        const uint32_t start = source.info.TrackStart(e);
        const uint32_t length = source.info.TrackLength(e);
        uint16_t blockSize = source.info.TrackBlockSize(e);
        if (blockSize == 0) blockSize = mode == 1 ? kCookedBlock : kCompareRawBlock;
        window.m_track = std::to_string(number);
        window.m_mode = TrackModeText(mode);
        window.m_size = CompareDiscSizeText(mode, length);
        const int readType = mode == 1 ? kReadTypeMode1 : audio ? kReadTypeAudio : kReadTypeRaw;
        for (ComparedDrive* d : {&source, &target}) {
            if (const uint32_t status = d->drive->SetBlockSize(blockSize, readType)) return status;
        }
        setTrackReadSpeed(source, audio);
        setTrackReadSpeed(target, audio);
        // Sized by the raw block whatever the track uses, so that smaller blocks fit as well.
        // CompareCDs supplies room for at least one raw block, which keeps this above 0 and the
        // loop moving.
        const uint32_t perChunk = std::min(kCompareBlocksPerRead, bufferSize / kCompareRawBlock);
        for (uint32_t done = 0; done < length;) {
            const uint32_t blocks = std::min(length - done, perChunk);
            uint32_t readableSource = 0, readableTarget = 0;
            if (const uint32_t status =
                    readWithRunOut(source, e, audio, start + done, blocks, blockSize, &readableSource))
                return status;
            if (const uint32_t status =
                    readWithRunOut(target, e, audio, start + done, blocks, blockSize, &readableTarget))
                return status;
            // Either side may have lost run-out blocks, so just the part both drives could read is
            // compared: 27 and 25 give 25. With 0 the chunk passes uncompared.
            const uint16_t same = uint16_t(std::min(readableSource, readableTarget));
            uint16_t differing = 0;
            if (same > 0 && CompareSectorData(source.buffer, target.buffer, blockSize, same, mode, &differing)) {
                ShowMessage(FormatString(351, {std::to_string(differing)}));
                return kCompareDifferent;
            }
            // The position moves by the full chunk, run-out included, so that both drives go on
            // from the same address.
            done += blocks;
            compared += blocks;
            *anyCompared = true;
            window.m_compared = std::to_string(compared);
            window.SetText(kCompareDone, window.m_compared);
            if (window.UpdateProgress(compared, total)) return kCompareCancelled;
        }
    }
    return 0;
}

}  // namespace

// 10,000 audio blocks give "02:13 (10000)". For data the integer division drops the fraction
// before formatting, so 1000 blocks give "1.00 MB (1000)".
std::string CompareDiscSizeText(uint8_t mode, uint32_t blocks) {
    if (IsAudioMode(mode))
        return FormatPrintf("%02u:%02u (%lu)", blocks / kCompareBlocksPerMinute, (blocks % kCompareBlocksPerMinute) / kCompareBlocksPerSecond,
                            static_cast<unsigned long>(blocks));
    // Whole megabytes, counted in 64 bits (a 32-bit product wraps past 4 GiB).
    const uint64_t megabytes = uint64_t(blocks) * kCookedBlock / kCompareMegabyte;
    return FormatPrintf("%.2f MB (%lu)", double(megabytes), static_cast<unsigned long>(blocks));
}

uint32_t CompareCDs(CDrive* reader, CDrive* recorder, CDlgCompareCDs& window) {
    if (reader == nullptr || recorder == nullptr) return kCompareFileError;
    CBrislexApp& app = window.App();
    uint32_t bufferSize = app.m_bufferSize;
    std::vector<uint8_t> ownFirst, ownSecond;
    uint8_t* first = app.m_writeBuffer1;
    uint8_t* second = app.m_writeBuffer2;
    if (first == nullptr || second == nullptr || bufferSize < kCompareRawBlock) {
        bufferSize = kCompareBlocksPerRead * kCompareRawBlock;
        ownFirst.resize(bufferSize);
        ownSecond.resize(bufferSize);
        first = ownFirst.data();
        second = ownSecond.data();
    }
    ComparedDrive source{reader, {}, first};
    ComparedDrive target{recorder, {}, second};
    int changed = 0;
    uint32_t status = reader->GetDiscSessionTrackInfo(&source.info, nullptr, nullptr, changed, 1);
    // A failed table read skips the comparison but still passes through the clean-up and the
    // message below.
    if (status == 0) status = recorder->GetDiscSessionTrackInfo(&target.info, nullptr, nullptr, changed, 1);
    DialogHost* host = CurrentPorts().dialogs;
    const bool shown = host != nullptr && host->createModeless(window);
    bool anyCompared = false;
    if (status == 0) status = compareDiscs(source, target, bufferSize, window, &anyCompared);
    // The window goes and the speeds return before the outcome is shown, whichever way the
    // comparison ended.
    if (shown) host->destroy(window);
    restoreReadSpeeds({&source, &target});
    // anyCompared tells a pass from a disc whose table gave no track blocks to go through.
    if (status != 0) ShowStatusMessage(status, kContextDiscCopy);
    else ShowMessageId(anyCompared ? 352 : 353);
    return status;
}

uint32_t RunCompareCDs(CBrislexApp& app, CDrive* reader, CDrive* recorder) {
    // The old value is saved before polling is switched off and later written straight back to the
    // field, so polling that was already off stays off.
    const uint32_t polling = app.m_discPolling;
    app.EnableDiscPolling(false);
    CDlgCompareCDs window(app);
    const uint32_t status = CompareCDs(reader, recorder, window);
    app.m_discPolling = polling;
    return status;
}

}  // namespace brislex
