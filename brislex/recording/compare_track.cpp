/*
 * Checks a track in a drive against a file by reading both in step and comparing the bytes of two
 * buffers. CompareTrackWithFile runs the whole job and keeps its caller waiting until the end.
 * After a matching chunk it calls UpdateProgress on the dialog, which refreshes the percentage,
 * runs the pending user-interface events and returns the cancel flag. The first mismatch, file
 * error, lasting read error or cancel ends the loop.
 */
#include "brislex/recording/compare_track.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

#include "brislex/document/app.h"
#include "brislex/document/log.h"
#include "brislex/document/name_utils.h"
#include "brislex/document/string_table.h"
#include "disclibs/ferrow/drive.h"

namespace brislex {
namespace {

constexpr uint16_t kCookedBlock = 2048;
constexpr int kReadTypeMode1 = 1;
constexpr int kReadTypeRaw = 5;
constexpr int kShortPathLength = 32;
constexpr uint32_t kRunOutBlocks = 2;
constexpr uint32_t kFewestForRunOut = 3;
constexpr std::chrono::milliseconds kSettlePause{500};
constexpr std::chrono::milliseconds kRunOutWait{5000};

}  // namespace

void CDlgCompareTrack::onInitDialog(DialogView& view) {
    view.setProgressRange(kCompareProgress, 0, 100);
    view.setProgressPos(kCompareProgress, 0);
    view.setText(kComparePercent, "0%");
}

void CDlgCompareTrack::SetText(int control, const std::string& text) {
    if (DialogView* v = view()) v->setText(control, text);
}

platform::ports::Sleeper& CDlgCompareTrack::Sleeper() {
    return sleeper_ ? *sleeper_ : platform::ports::SystemSleeper::instance();
}

bool CDlgCompareTrack::UpdateProgress(uint32_t done, uint32_t total) {
    const int percent = total ? int(uint64_t(done) * 100 / total) : 100;
    // m_lastPercent starts at -1, so the first call writes even 0%; later calls touch the controls
    // just when the whole percentage changes.
    if (percent != m_lastPercent) {
        m_lastPercent = percent;
        if (DialogView* v = view()) {
            v->setProgressPos(kCompareProgress, percent);
            v->setText(kComparePercent, FormatPrintf("%d%%", percent));
        }
    }
    // Cancel can set m_cancelled while these events run, so the flag is returned after them.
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
    if (first == nullptr || second == nullptr || bufferSize < blockSize) {
        bufferSize = kCompareBlocksPerRead * blockSize;
        ownFirst.resize(bufferSize);
        ownSecond.resize(bufferSize);
        first = ownFirst.data();
        second = ownSecond.data();
    }
    // At least 1, because the buffer holds a block: 10,000 bytes of 2048-byte blocks give min(27,
    // 4) = 4.
    const uint32_t perRead = std::min(kCompareBlocksPerRead, bufferSize / blockSize);
    // 2. The file.
    std::ifstream file(path, std::ios::binary);
    std::error_code error;
    const uintmax_t fileSize = std::filesystem::file_size(path, error);
    if (!file || error) {
        ShowMessageId(370);
        return kCompareFileError;
    }
    uint32_t count = uint32_t(std::min<uintmax_t>(length, fileSize / blockSize));
    // An empty file, one shorter than a block or a track of length 0 ends here, before the drive
    // is touched.
    if (count == 0) return kCompareDifferent;
    // 3. The window and the drive.
    dialog->SetText(kComparePath, CompactPath(path, kShortPathLength));
    dialog->SetText(kCompareCount, std::to_string(count));
    dialog->SetText(kCompareDone, "0");
    uint32_t status = drive->SetBlockSize(blockSize, readType);
    if (status != 0) return status;
    // A failed seek is just logged, because the reads carry their own address and report their own
    // errors.
    if (drive->Seek(start) != 0) LogLine("Compare Track: the seek to the track failed");
    dialog->Sleeper().sleepFor(kSettlePause);
    // 4. The loop.
    uint32_t done = 0;
    while (done < count) {
        uint32_t n = std::min(perRead, count - done);
        status = drive->Read(start + done, first, n, blockSize, nullptr);
        if (status != 0) {
            // Dropping two blocks from a read of one or two would leave nothing, so such a failure
            // is final. A last read of 3 blocks at 27 of 30 is retried with 1, and count falls to
            // 28.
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
        // A file that ends early, for instance because it shrank after its size was taken, counts
        // as a file error and not as a difference.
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

}  // namespace brislex
