// The measurement window's reading routines: a source disc, a disc image
// file and the audio-extraction test.
#include <algorithm>
#include <vector>

#include "brislex/document/app.h"
#include "brislex/document/layout_document.h"
#include "brislex/document/log.h"
#include "brislex/document/string_table.h"
#include "brislex/recording/copy_writers.h"
#include "brislex/recording/source_speed.h"
#include "disclibs/discimage/image_file.h"
#include "disclibs/ferrow/drive.h"

namespace brislex {

namespace {

using TrackInfo = DISC_SESSION_TRACK_INFO;

// A drive that stays not ready is asked this many times with the wait after each failure, so about
// one second passes, besides the time the calls themselves take, before the spin-up is given up.
constexpr int kSpinUpTries = 10;
constexpr auto kSpinUpWait = std::chrono::milliseconds(100);
constexpr uint32_t kChunkBlocks = 16;
constexpr uint32_t kKBsEverySourceChunks = 8;
// Length of the sample for a track when the caller checks a disc instead of measuring it; a
// shorter track is read in full.
constexpr uint32_t kCheckedBlocks = 1000;
constexpr uint32_t kRetryShorter = 2;
// Sent to take the drive off a lowered audio or test speed.
constexpr int kReadSpeedMax = 255;
constexpr uint8_t kControlData = 0x04;
constexpr uint32_t kRawBlock = 2352;
constexpr uint32_t kDataBlock = 2048;
// Each tested speed reads this range twice, so a long track costs up to 20000 blocks per speed.
constexpr uint32_t kAudioTestBlocks = 10000;
constexpr int kFullAccuracy = 100;
constexpr uint32_t kKBsEveryImageChunks = 4;

// Number 0 is an unused entry and the lead-out holds no track data, so neither may reach the track
// loops.
bool isTrackEntry(const TrackInfo& info, size_t e) {
    const uint8_t number = info.TrackNumber(e);
    return number != 0 && number != TrackInfo::kLeadOut;
}

bool isDataTrack(const TrackInfo& info, size_t e) {
    return (info.TrackControl(e) & kControlData) != 0;
}

// The size the disc information gives wins; when it is 0, the track kind decides: 2048 for data,
// 2352 for audio.
uint32_t trackBlockSize(const TrackInfo& info, size_t e) {
    const uint32_t size = info.TrackBlockSize(e);
    if (size) return size;
    return isDataTrack(info, e) ? kDataBlock : kRawBlock;
}

// The entries of the disc's tracks, lead-out entries left out.
std::vector<size_t> trackEntries(const TrackInfo& info) {
    std::vector<size_t> out;
    // The bound takes in the entry at index LastTrack() itself, hence the + 1, and is cut so that
    // the index stays inside the entry table.
    const size_t last = std::min<size_t>(size_t(info.LastTrack()) + 1, TrackInfo::kMaxEntries);
    for (size_t e = 0; e < last; ++e)
        if (isTrackEntry(info, e)) out.push_back(e);
    return out;
}

// A buffer of at least `bytes`: the application's write-cache buffer when
// it is large enough, else one of its own.
class ReadBuffer {
  public:
    // The shared memory is borrowed and must outlive this object. Two buffers made over the same
    // shared pointer would overlap, which is why callers needing two at once pass different write
    // buffers.
    ReadBuffer(uint8_t* shared, uint32_t sharedBytes, uint32_t bytes) {
        if (shared && sharedBytes >= bytes) {
            data_ = shared;
        } else {
            own_.resize(bytes);
            data_ = own_.data();
        }
    }
    uint8_t* get() { return data_; }

  private:
    std::vector<uint8_t> own_;
    // Points either at the shared memory or into own_. A copied object would still point at the
    // storage of the one it was copied from, so these are kept as locals and not copied.
    uint8_t* data_ = nullptr;
};

// Whole KB per second. Times are in whole seconds, so a run below one second counts as one, which
// also avoids a division by zero. Example: 2048 blocks of 2352 bytes are 4704 KB, and over 2
// seconds give 2352.
uint64_t kbsOf(uint64_t bytes, uint32_t seconds) {
    return bytes / 1024 / std::max<uint32_t>(seconds, 1);
}

}  // namespace

// Returns 0 at the first ready answer, else kNeverReady. The sleeper comes from the installed
// ports when there is one, so the waiting can be replaced.
uint32_t CDlgSourceSpeedMeasure::spinUp(CDrive* drive) {
    platform::ports::Sleeper& sleeper =
        ports_.sleeper ? *ports_.sleeper : platform::ports::SystemSleeper::instance();
    for (int i = 0; i < kSpinUpTries; ++i) {
        if (drive->TestUnitReady(0) == 0) return 0;
        sleeper.sleepFor(kSpinUpWait);
    }
    return kNeverReady;
}

// Reads `count` blocks of track entry `entry` from `start` in chunks of 16.
uint32_t CDlgSourceSpeedMeasure::measureTrack(CDrive* drive, const TrackInfo& info, size_t entry,
                                              uint32_t start, uint32_t count, int64_t startTime,
                                              uint64_t& bytesRead, uint32_t& blockSize,
                                              bool& speedChanged) {
    // The track kind picks both the block mode and the read command below; the two must agree.
    const bool data = isDataTrack(info, entry);
    blockSize = trackBlockSize(info, entry);
    if (data) {
        (void)drive->SetBlockSize(blockSize, 1);
        // An earlier audio track may have left the drive at its audio speed; a data track measured
        // at that speed would give too low a rate.
        if (speedChanged) {
            (void)drive->SetReadSpeed(kReadSpeedMax);
            speedChanged = false;
        }
    } else {
        (void)drive->SetBlockSize(blockSize, 0);
        // A drive that gives 0 here has no audio speed of its own, and its current speed stays.
        // The flag tells the next data track, or the caller at the end, to undo the change.
        if (const uint8_t speed = drive->m_DriveInfo.AudioReadSpeed()) {
            (void)drive->SetReadSpeed(speed);
            speedChanged = true;
        }
    }
    ReadBuffer buffer(app_.m_writeBuffer1, app_.m_bufferSize, kChunkBlocks * kRawBlock);
    auto read = [&](uint32_t address, uint32_t blocks) -> uint32_t {
        // The shortened retry below can come down to 0 blocks; that counts as success without a
        // command to the drive.
        if (blocks == 0) return 0;
        return data ? drive->Read(address, buffer.get(), blocks, blockSize, nullptr)
                    : drive->ReadCDDA(address, buffer.get(), blocks, blockSize, 0, nullptr);
    };
    // Recognises the chunk that ends exactly at the track's end, the one chunk that gets a shorter
    // second try. A sample taken from the middle or start gets none.
    const uint32_t trackLast = info.TrackStart(entry) + info.TrackLength(entry) - 1;
    if (const uint32_t r = UpdateProgress(0, count)) return r;
    uint32_t chunks = 0;
    for (uint32_t done = 0; done < count;) {
        const uint32_t address = start + done;
        const uint32_t blocks = std::min(kChunkBlocks, count - done);
        uint32_t got = blocks;
        uint32_t r = read(address, blocks);
        if (r != 0 && address + blocks - 1 == trackLast) {
            // The last blocks of a track often cannot be read.
            got = blocks > kRetryShorter ? blocks - kRetryShorter : 0;
            r = read(address, got);
        }
        if (r != 0) {
            // With the setting off, the drive's error ends the measurement. With it on, the loop
            // goes on behind the failed chunk, whose full size still enters the byte count.
            if (!app_.m_settings.CDCopyIgnoreReadError) return r;
            LogLine("source speed: read error " + std::to_string(r) + " at " +
                    std::to_string(address) + " ignored");
            got = blocks;
        }
        bytesRead += uint64_t(got) * blockSize;
        // Advances by the blocks asked for, not by those got, else a shortened last chunk would be
        // tried over and over.
        done += blocks;
        // A value other than 0 from the progress call stops the reading and becomes the result, in
        // the same way as a read error.
        if (const uint32_t p = UpdateProgress(done, count)) return p;
        if (++chunks % kKBsEverySourceChunks == 0)
            ShowKBs(uint32_t(kbsOf(bytesRead, secondsSince(startTime))));
    }
    return UpdateProgress(count, count);
}

// With allTracks the end of each track is sampled; otherwise the first data track, the first audio
// track and the end of the last track are. wholeTracks replaces the samples by full tracks. The
// first result other than 0 ends the reading, but the speed and the lock are still put back.
uint32_t CDlgSourceSpeedMeasure::MeasureSourceDisc(CDrive* source, const TrackInfo* info,
                                                   bool allTracks, bool wholeTracks,
                                                   bool measuring, uint32_t* outKBs) {
    if (outKBs) *outKBs = 0;
    if (!source || !info) return kIllegalRequest;
    if (measuring) {
        showSpeedLines(true);
    } else {
        if (DialogView* v = view()) v->setCaption(LoadString(IDS_CHECKING_SOURCE_CD));
        showSpeedLines(false);
    }
    PumpWaitingMessages();
    // Comes before the lock, so this early return has nothing to unlock.
    if (spinUp(source) != 0) return kNeverReady;
    (void)source->LockUnit();
    // Taken after the spin-up, so the wait is not in the rate, and shared by all tracks, so the
    // rate is an average over everything read.
    const int64_t startTime = nowSeconds();

    // The product is formed in 64 bits. Example: 10 percent of 300000 blocks gives 30000. The cut
    // to the track's length covers short tracks and percentages above 100.
    auto blocksFor = [&](size_t e) -> uint32_t {
        const uint32_t length = info->TrackLength(e);
        const uint32_t n =
            measuring ? uint32_t(uint64_t(app_.m_settings.MeasurePercentage) * length / 100)
                      : kCheckedBlocks;
        return std::min(n, length);
    };
    uint64_t bytesRead = 0;
    uint32_t blockSize = kDataBlock;
    bool speedChanged = false;
    uint32_t result = 0;
    const std::vector<size_t> entries = trackEntries(*info);
    // One track: the whole track, its start or its end.
    auto measure = [&](size_t e, bool fromEnd) -> uint32_t {
        const uint32_t start = info->TrackStart(e), length = info->TrackLength(e);
        if (wholeTracks) return measureTrack(source, *info, e, start, length, startTime, bytesRead,
                                             blockSize, speedChanged);
        const uint32_t n = blocksFor(e);
        // Example: start 1000, length 5000 and n 1000 give 5000, so the sample ends at 5999, the
        // track's last block, where the shorter retry applies.
        const uint32_t from = fromEnd && n < length ? start + length - n : start;
        return measureTrack(source, *info, e, from, n, startTime, bytesRead, blockSize,
                            speedChanged);
    };
    if (allTracks) {
        for (size_t e : entries) {
            if (DialogView* v = view())
                v->setText(IDC_MEASURE_TEXT,
                           FormatString(IDS_READING_TRACK_OF,
                                        {std::to_string(info->TrackNumber(e)),
                                         std::to_string(info->TrackCount())}));
            if ((result = measure(e, true)) != 0) break;
        }
    } else if (!entries.empty()) {
        const auto firstData = std::find_if(entries.begin(), entries.end(),
                                            [&](size_t e) { return isDataTrack(*info, e); });
        const auto firstAudio = std::find_if(entries.begin(), entries.end(),
                                             [&](size_t e) { return !isDataTrack(*info, e); });
        // A disc may lack one of the two kinds; its step is then left out. On a disc with one
        // track, that track is sampled at its start here and at its end below.
        if (firstData != entries.end()) result = measure(*firstData, false);
        if (result == 0 && firstAudio != entries.end()) result = measure(*firstAudio, false);
        if (result == 0) result = measure(entries.back(), true);
    }
    // Needed when the last track measured was audio; a data track after it has already restored
    // the speed.
    if (speedChanged) (void)source->SetReadSpeed(kReadSpeedMax);
    (void)source->UnlockUnit();
    // The rate of everything read, also when no eighth chunk came.
    if (bytesRead) ShowKBs(uint32_t(kbsOf(bytesRead, secondsSince(startTime))));
    if (outKBs) *outKBs = m_kbs;
    return result;
}

uint32_t CDlgSourceSpeedMeasure::MeasureImageFile(const std::string& path, uint32_t* outKBs,
                                                  int percentage) {
    if (outKBs) *outKBs = 0;
    showSpeedLines(true);
    PumpWaitingMessages();
    CCDImageFile image;
    CFileException error;
    if (!image.Open(path, CCDImageFile::modeRead | CCDImageFile::typeBinary, nullptr, &error) ||
        !image.IsValid()) {
        LogLine("source speed: the image " + path + " cannot be read");
        return kStatusImageFileError;
    }
    // The clamp to 100 is what keeps the read position below the track's end in the chunk loop.
    const uint64_t share = uint64_t(std::clamp(percentage, 0, 100));
    CD_IMAGE_HEADER header;
    uint32_t result = 0;
    uint64_t bytesRead = 0;
    const int64_t startTime = nowSeconds();
    try {
        (void)image.ReadHeader(&header);
        const uint32_t total = uint32_t(uint64_t(image.GetTotalSectors()) * share / 100);
        CDriveEx* recorder = app_.m_currentWriter;
        const bool imageRecorder =
            recorder && recorder->m_DriveInfo.DriveType() == DRIVE_INFO::kImageFileRecorder;
        // As many whole raw blocks as the application's buffer holds; a buffer smaller than one
        // block still gets room for one.
        const uint32_t chunkBytes = app_.m_bufferSize / kRawBlock * kRawBlock;
        ReadBuffer in(app_.m_writeBuffer1, app_.m_bufferSize, std::max(chunkBytes, kRawBlock));
        ReadBuffer out(app_.m_writeBuffer2, app_.m_bufferSize, std::max(chunkBytes, kRawBlock));
        uint32_t done = 0, chunks = 0;
        for (size_t s = 0; s < header.SessionCount() && result == 0; ++s) {
            const CD_IMAGE_SESSION_ENTRY session = header.Session(s);
            for (uint32_t t = session.FirstTrack();
                 t < uint32_t(session.FirstTrack()) + session.TrackCount() && result == 0; ++t) {
                CD_IMAGE_TRACK_RECORD track;
                if ((result = image.OpenTrack(uint16_t(t), &track)) != 0) break;
                const uint32_t blockSize = track.BlockSize();
                // Also guards the division that follows.
                if (blockSize == 0) continue;
                const uint32_t trackBlocks = track.ByteCount() / blockSize;
                // Counted by the larger of the two sizes, because conversion may turn 2048-byte
                // blocks into 2352-byte ones. Example: a 65536-byte buffer gives 27 blocks, 55296
                // bytes read and up to 63504 converted.
                const uint32_t perChunk =
                    std::max<uint32_t>(app_.m_bufferSize / std::max(blockSize, kRawBlock), 1);
                // Without a recorder, or with one that writes image files, the blocks keep their
                // size; otherwise the recorder's write method and the track mode set it.
                const uint32_t writeBlockSize =
                    !recorder || imageRecorder
                        ? blockSize
                        : uint32_t(recorder->GetWriteBlockSize(app_.m_writeMethod, track.Mode()));
                // Compares without dividing. Example: 1000 blocks at 5 percent in chunks of 27
                // read at 0 and 27 and stop at 54, since 5400 is not below 5000. The share may
                // thus be passed by part of a chunk.
                for (uint32_t read = 0; uint64_t(read) * 100 < uint64_t(trackBlocks) * share;) {
                    const uint32_t count = std::min(perChunk, trackBlocks - read);
                    const uint32_t got = image.ReadSectors(uint16_t(t), in.get(), uint16_t(count),
                                                           uint16_t(blockSize));
                    if (got != count * blockSize) {
                        result = kStatusImageReadShort;
                        break;
                    }
                    const uint8_t* converted = nullptr;
                    // The converted blocks go nowhere; the conversion runs so that its time is
                    // part of the measured rate.
                    if ((result = ConvertImageSectors(in.get(), out.get(), blockSize,
                                                      writeBlockSize, track.Mode(), count,
                                                      &converted)) != 0)
                        break;
                    read += count;
                    done += count;
                    bytesRead += uint64_t(count) * blockSize;
                    if ((result = UpdateProgress(done, total)) != 0) break;
                    if (++chunks % kKBsEveryImageChunks == 0)
                        ShowKBs(uint32_t(kbsOf(bytesRead, secondsSince(startTime))));
                }
            }
        }
    } catch (const CFileException& e) {
        LogLine(std::string("source speed: ") + e.what());
        result = kStatusImageFileError;
    }
    // Stands behind the catch so that the image is let go after a failure too.
    image.Abort();
    if (bytesRead) ShowKBs(uint32_t(kbsOf(bytesRead, secondsSince(startTime))));
    if (outKBs) *outKBs = m_kbs;
    return result;
}

// Reads the start of the first audio track twice at each speed, from the highest down, and
// compares the bytes. The best speed is the one with the highest share of equal bytes. Without an
// audio track the outputs keep their starting values and the result is 0.
uint32_t CDlgSourceSpeedMeasure::TestAudioExtraction(CDrive* drive, const TrackInfo* info,
                                                     uint8_t* bestSpeed, uint8_t* bestFactor,
                                                     int* bestAccuracy) {
    if (!drive || !info || !bestSpeed || !bestFactor || !bestAccuracy) return kIllegalRequest;
    *bestSpeed = 1;
    *bestFactor = 1;
    *bestAccuracy = 0;
    showSpeedLines(true);
    PumpWaitingMessages();
    if (spinUp(drive) != 0) return kNeverReady;
    (void)drive->LockUnit();
    int maximum = 0, current = 0;
    // Without a known maximum the speed loop does not run, and the accuracy stays 0.
    if (drive->GetReadSpeed(&maximum, &current) != 0) maximum = 0;
    const std::vector<size_t> entries = trackEntries(*info);
    const auto audio = std::find_if(entries.begin(), entries.end(),
                                    [&](size_t e) { return !isDataTrack(*info, e); });
    uint32_t result = 0;
    if (audio != entries.end()) {
        const size_t e = *audio;
        const uint32_t blockSize = trackBlockSize(*info, e);
        const uint32_t start = info->TrackStart(e);
        const uint32_t n = std::min(info->TrackLength(e), kAudioTestBlocks);
        const uint32_t passBlocks = std::max<uint32_t>(app_.m_bufferSize / kRawBlock, 1);
        const uint32_t passBytes = passBlocks * std::max(blockSize, kRawBlock);
        ReadBuffer first(app_.m_writeBuffer1, app_.m_bufferSize, passBytes);
        ReadBuffer second(app_.m_writeBuffer2, app_.m_bufferSize, passBytes);
        for (int speed = maximum; speed >= 1 && result == 0; --speed) {
            const uint32_t set = drive->SetReadSpeed(speed);
            // A speed the drive does not offer is passed over; another error ends the test.
            if (set == kReadSpeedNotSupported) continue;
            if (set != 0) {
                result = set;
                break;
            }
            if (DialogView* v = view())
                v->setText(IDC_MEASURE_TEXT, LoadString(IDS_TESTING_AUDIO_EXTRACTION));
            (void)drive->SetBlockSize(blockSize, 0);
            const int64_t startTime = nowSeconds();
            uint64_t differing = 0;
            uint32_t progress = 0;
            uint32_t kbs = 0;
            // The progress runs on across both passes and all chunks of one speed, up to 2 * n.
            auto readPass = [&](uint32_t from, uint32_t blocks, uint8_t* into) -> uint32_t {
                for (uint32_t d = 0; d < blocks;) {
                    const uint32_t chunk = std::min(kChunkBlocks, blocks - d);
                    if (const uint32_t r = drive->ReadCDDA(from + d, into + size_t(d) * blockSize,
                                                           chunk, blockSize, 0, nullptr))
                        return r;
                    d += chunk;
                    progress += chunk;
                    if (const uint32_t p = UpdateProgress(progress, 2 * n)) return p;
                }
                return 0;
            };
            for (uint32_t done = 0; done < n && result == 0;) {
                const uint32_t blocks = std::min(passBlocks, n - done);
                // The whole stretch is read before it is read again, so the two reads of a block
                // lie a full buffer apart and not directly behind each other.
                if ((result = readPass(start + done, blocks, first.get())) != 0) break;
                if ((result = readPass(start + done, blocks, second.get())) != 0) break;
                const size_t bytes = size_t(blocks) * blockSize;
                for (size_t i = 0; i < bytes; ++i)
                    differing += first.get()[i] != second.get()[i] ? 1 : 0;
                done += blocks;
                // Doubled because each block was read twice in the measured time, while done
                // counts it once.
                kbs = uint32_t(kbsOf(uint64_t(blockSize) * done, secondsSince(startTime)) * 2);
                ShowKBs(kbs);
            }
            if (result != 0) break;
            const uint64_t all = uint64_t(blockSize) * n;
            // Rounded down, so 100 means that no byte differed: one differing byte in 23520000
            // gives 99.
            const int accuracy = all ? int((all - std::min(differing, all)) * 100 / all) : 0;
            // Strictly greater, so of two speeds with equal accuracy the higher one, tested first,
            // is kept.
            if (accuracy > *bestAccuracy) {
                *bestAccuracy = accuracy;
                *bestSpeed = uint8_t(speed);
                *bestFactor = uint8_t(std::clamp<uint32_t>(kbs / kKBsPerSpeedFactor, 1, 255));
            }
            // Lower speeds cannot beat a full match, so they are not tried.
            if (accuracy == kFullAccuracy) break;
        }
    }
    (void)drive->SetReadSpeed(kReadSpeedMax);
    (void)drive->UnlockUnit();
    return result;
}

}  // namespace brislex
