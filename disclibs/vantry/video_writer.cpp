/*
 * Turns parsed MPEG items into a finished disc session and holds the state that burns and
 * measurements share. Init fills one process-wide state with volume texts, a log and two buffers.
 * A burn checks that state, then parses the items, plans block addresses, builds the file system
 * in memory and drives the recorder through disc, session and tracks. Encoded blocks go out
 * through the first buffer, while file payloads are read into the second. Parsing, the track limit
 * and the free-space test come before the recorder is asked to create a disc, so those refusals
 * write nothing.
 */
#include "disclibs/vantry/video_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "disclibs/brindle/brindle.h"
#include "disclibs/brindle/session_log.h"
#include "disclibs/vantry/vcd_disc.h"
#include "platform/bytes/byte_order.h"

namespace vantry {
namespace {

using brindle::LogText;

constexpr uint32_t kNoMemory = 1;
constexpr uint32_t kShortRead = 10;
constexpr uint32_t kTooManyTracks = 16;
constexpr uint32_t kNoRecorder = 17;
constexpr uint32_t kInvalidVideoTrack = 231;
constexpr uint32_t kOutOfSequence = 412;
constexpr uint32_t kTooFewFreeBlocks = 1018;

constexpr uint16_t kStatusStart = 1;
constexpr uint16_t kStatusPreparing = 2;
constexpr uint16_t kStatusWriting = 4;

// The file system image is laid out in blocks of this size, whatever block size the recorder is
// then given.
constexpr uint32_t kDataBlock = 2048;
// The largest block written here. Dividing a buffer by it gives a run length that fits for the
// smaller block sizes too.
constexpr uint32_t kRawBlock = 2352;
constexpr uint32_t kRunOutBlocks = 2;  // a drive's, after every track-at-once track
constexpr size_t kLastTrack = 99;
constexpr int kSessionXa = 2;
constexpr int kTrackMode2Form1 = 3;
constexpr int kTrackMode2Form2 = 4;
constexpr uint8_t kFrameRatePal = 25;

// DATA FORM of an MMC cue sheet for Mode 2.
constexpr uint8_t kCueDataControl = 0x41;
constexpr uint8_t kCueLeadOut = 0xAA;
constexpr uint8_t kFormMode2 = 0x20;     // 2,336-byte blocks
constexpr uint8_t kFormMode2Raw = 0x21;  // 2,352-byte blocks
constexpr uint8_t kFormLeadInMode2 = 0x24;
constexpr uint8_t kFormChipsetLeadIn = 0x01;
// These two chipset ids take their own form byte in the lead-in and lead-out rows of the cue
// sheet, unless the drive reports raw disc-at-once, which is tested first.
constexpr uint16_t kChipsetOwnForms1 = 54, kChipsetOwnForms2 = 55;

// Lives from Init to Deinit. Burns work on it by reference and reuse its buffers, so two burns at
// once would overwrite each other's blocks.
struct WriterState {
    bool initialised = false;
    _VCDVolumeInfo album;
    quillanex::CDVolumeInfo volume;
    // -1 stands for no log, and the log writes here are guarded by that value.
    int log = -1;
    // The first buffer holds blocks ready for the recorder, the second the raw file bytes they are
    // encoded from.
    quillanex::WriteBuffers buffers;
};

WriterState gState;

// A missing status procedure counts as the answer 0, so such a burn cannot be cancelled from here.
uint32_t Status(CDWriterStatusProc status, uint16_t code, void* item = nullptr, uint32_t value1 = 0,
                uint32_t value2 = 0) {
    return status ? status(code, item, value1, value2) : 0;
}

// A read may return fewer bytes than asked, so it loops until the size is reached and retries when
// a signal interrupts. End of file before that gives false, the same as an error.
bool ReadAll(int fd, uint8_t* out, size_t size) {
    size_t got = 0;
    while (got < size) {
        const ssize_t r = ::read(fd, out + got, size - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        got += size_t(r);
    }
    return true;
}

struct BurnParams {
    int test = 0;
    int writeMethod = 0;
    int speed = 0;
    int underrunProtection = 0;
    int closeDisc = 0;
    uint32_t freeBlocks = 0;
    std::string imageFile;
};

// An item as it is written: its node, the size it was parsed with, facts.
struct Item {
    // Held by pointer and used again while writing, for the file name and as the item sent to the
    // status procedure, so the caller's list must outlive the burn.
    CVideoNode* node = nullptr;
    uint64_t bytes = 0;
    VIDEO_FILE_INFO info;
    // Piece k runs from entry k to entry k + 1, and the last piece runs to the end of the file.
    std::vector<uint64_t> payloads;  // where each block's payload starts
    double playTime = 0;              // seconds: pictures over the frame rate
    std::vector<VcdIntraPicture> intra;
};

const char* FrameRateName(uint32_t rate) {
    switch (rate) {
        case 23: return "Film";
        case 25: return "PAL";
        case 29: return "NTSC";
        default: return "Unknown";
    }
}

// Entry i of the plan describes item i, so both lists must have the same order and length.
void WriteSessionLog(int log, const BurnParams& p, const VcdPlan& plan, const std::vector<Item>& items,
                     CDriveEx* recorder, const DRIVE_INFO& info) {
    const bool super = plan.standard == kSuperVideoCD;
    LogText(log, std::string("\r\nCD Layout: ") + (super ? "Super Video CD" : "Video CD") + "\r\n");
    LogText(log, std::string("Video Format: ") + (super ? "MPEG-2" : "MPEG-1") + "\r\n");
    LogText(log, "Video Items: " + std::to_string(items.size()) + "\r\n");
    for (size_t i = 0; i < items.size(); ++i)
        LogText(log, "Item " + std::to_string(i + 1) + ": " + items[i].node->GetFileName() + " (" +
                         FrameRateName(items[i].info.FrameRate()) + ", " +
                         std::to_string(plan.items[i].data) + " blocks)\r\n");
    LogText(log, "Total Blocks: " + std::to_string(plan.Blocks()) + "\r\n");
    const brindle::RecorderLogSettings settings{p.test,      p.speed,      p.writeMethod,
                                               p.closeDisc, p.freeBlocks, p.imageFile};
    (void)brindle::LogRecorder(log, recorder, info, settings);  // whether it was a drive: not needed
}

// The MMC cue sheet of the session: lead-in, index 0 and 1 of every track,
// lead-out; addresses absolute (block + 150).
std::vector<uint8_t> VideoCueSheet(const VcdPlan& plan, uint32_t fileSystemBlockSize, const DRIVE_INFO& info) {
    const bool raw = info.RawDiscAtOnce();
    const bool ownForms = info.ChipsetId() == kChipsetOwnForms1 || info.ChipsetId() == kChipsetOwnForms2;
    std::vector<uint8_t> sheet;
    // Appends one 8-byte row. The address is split into minute, second and frame at 75 frames a
    // second, so absolute frame 150 becomes 0, 2, 0.
    auto entry = [&](uint8_t track, uint8_t index, uint8_t form, uint32_t absolute) {
        const platform::bytes::Msf msf = platform::bytes::FramesToMsf(absolute);
        const uint8_t e[8] = {kCueDataControl, track, index, form, 0, msf.minute, msf.second, msf.frame};
        sheet.insert(sheet.end(), e, e + 8);
    };
    // The first track carries the file system, and its form follows the block size the recorder
    // chose for it. The video tracks below use the 2,336-byte form regardless.
    const uint8_t firstForm = fileSystemBlockSize == kForm2Block ? kFormMode2 : kFormMode2Raw;
    entry(0, 0, raw ? kFormMode2Raw : ownForms ? kFormChipsetLeadIn : kFormLeadInMode2, 0);
    // Index 0 marks the start of the pre-gap and index 1 the first block after it. With a start of
    // 0 the two rows hold 0 and the pre-gap length.
    entry(plan.firstTrack, 0, firstForm, plan.start);
    entry(plan.firstTrack, 1, firstForm, plan.start + kTrackPregap);
    uint8_t last = firstForm;
    // Video tracks follow the file system track: with a first track of 1, items 0 and 1 become
    // tracks 2 and 3.
    for (size_t i = 0; i < plan.items.size(); ++i) {
        const uint8_t track = uint8_t(plan.firstTrack + 1 + i);
        last = kFormMode2;
        entry(track, 0, last, plan.items[i].start);  // its pre-gap, absolute
        entry(track, 1, last, plan.items[i].start + kTrackPregap);
    }
    // On a raw disc-at-once drive the lead-out repeats the form of the last track, which is the
    // file system's own form when there are no items.
    entry(kCueLeadOut, 1, raw ? last : ownForms ? kFormChipsetLeadIn : kFormLeadInMode2,
          plan.leadOut + kTrackPregap);
    return sheet;
}

// Carries out one burn. The parsed items and the progress counters live as long as the object, so
// a second burn needs a new one.
class VideoBurn {
  public:
    VideoBurn(WriterState& s, CDriveEx* recorder, const BurnParams& p) : s_(s), recorder_(recorder), p_(p) {}

    uint32_t run(CVideoNodeList* list, MpegParseProc parse, CDWriterStatusProc status,
                 CDWriterNotifyProc notify, uint8_t discByte, uint32_t discValue);

  private:
    uint32_t parseItems(CVideoNodeList* list, MpegParseProc parse, CDWriterStatusProc status);
    uint32_t record(const VcdPlan& plan, const std::vector<uint8_t>& fileSystem, const DRIVE_INFO& info,
                    CDWriterStatusProc status, CDWriterNotifyProc notify);
    uint32_t writeFileSystem(const std::vector<uint8_t>& fileSystem, uint32_t blockSize, bool pregapWritten,
                             CDWriterStatusProc status);
    uint32_t writeItem(const VcdItemPlace& place, const Item& item, CDWriterStatusProc status);
    uint32_t writeEmpty(uint32_t count, void* item, CDWriterStatusProc status, bool endsFile = false);
    // Reduces the callback's answer to cancel or continue: any answer other than the cancel code
    // becomes 0. It is called before a run is written, so a cancel takes effect between runs.
    uint32_t report(CDWriterStatusProc status, void* item) {
        return Status(status, kStatusWriting, item, done_, total_) == kCancelled ? kCancelled : 0;
    }

    WriterState& s_;
    CDriveEx* recorder_;
    BurnParams p_;
    std::vector<Item> items_;
    // Blocks finished so far. Pre-gaps are added even where the recorder just counts them, to stay
    // in step with the total.
    uint32_t done_ = 0;
    uint32_t total_ = 0;
};

// Fills the item list in list order. Null nodes are skipped, so later indexes refer to this list
// and not to the caller's. A null list gives no items and no error.
uint32_t VideoBurn::parseItems(CVideoNodeList* list, MpegParseProc parse, CDWriterStatusProc status) {
    const uint8_t wanted = CurrentStandard() == kSuperVideoCD ? kMpeg2 : kMpeg1;
    for (size_t i = 0; list && i < list->GetCount(); ++i) {
        Item item;
        item.node = list->NodeAt(i);
        if (!item.node) continue;
        if (Status(status, kStatusPreparing, item.node) == kCancelled) return kCancelled;
        const std::string path = item.node->GetSourceFileName();
        MpegLayout layout;
        if (uint32_t r = ParseMpegFileLayout(path.c_str(), parse, &item.info, &layout)) return r;
        if (item.info.MpegType() != wanted) return kInvalidVideoTrack;
        struct stat st {};
        // The size taken here bounds the last piece and the later reads, so the file must not
        // shrink before it is written.
        if (::stat(path.c_str(), &st) != 0) return kCannotOpen;
        item.bytes = uint64_t(st.st_size);
        item.payloads = PayloadStarts(layout.packStarts, item.bytes);
        // The play time stays 0 when the parse found no frame rate, which avoids a division by
        // zero. For example, 1,500 pictures at 25 a second give 60 seconds.
        if (layout.frameRate > 0) item.playTime = double(layout.pictures) / layout.frameRate;
        item.intra = IntraPictures(layout, item.payloads);
        items_.push_back(std::move(item));
    }
    return 0;
}

// Encodes a buffer of empty blocks once and sends it as often as needed. A buffer of 1,016,064
// bytes holds 434 blocks of 2,336 bytes, so a count of 1,000 goes out as runs of 434, 434 and 132.
// A count of 0 writes nothing.
uint32_t VideoBurn::writeEmpty(uint32_t count, void* item, CDWriterStatusProc status, bool endsFile) {
    auto* out = reinterpret_cast<uint8_t*>(s_.buffers.first);
    const uint32_t perRun = s_.buffers.bytes / kForm2Block;
    for (uint32_t i = 0; i < std::min(perRun, count); ++i) EncodeEmptyBlock(out + size_t(i) * kForm2Block);
    for (uint32_t at = 0; at < count;) {
        const uint32_t n = std::min(perRun, count - at);
        // Replaces the final block of the final run. Doing it earlier would repeat the end mark,
        // because the same buffer is sent for each run.
        if (endsFile && at + n == count) EncodeFileEndBlock(out + size_t(n - 1) * kForm2Block);
        if (uint32_t r = report(status, item)) return r;
        if (uint32_t r = recorder_->WriteCD(out, n, kForm2Block)) return r;
        at += n;
        done_ += n;
    }
    return 0;
}

// Writes the first track: the pre-gap, then the file system image in runs. The image must hold the
// full fixed number of file system blocks, since the loop goes by that constant and not by the
// vector's size.
uint32_t VideoBurn::writeFileSystem(const std::vector<uint8_t>& fileSystem, uint32_t blockSize, bool pregapWritten,
                                    CDWriterStatusProc status) {
    // Either the empty pre-gap blocks are sent, or the recorder's block count is merely moved on
    // by the same amount. Progress advances equally in both cases.
    uint32_t r = pregapWritten
                     ? recorder_->WriteCDEmptySectors(s_.buffers.first, s_.buffers.bytes, kTrackPregap, blockSize)
                     : recorder_->AddCurWrittenBlks(kTrackPregap);
    if (r) return r;
    done_ += kTrackPregap;
    const uint32_t perRun = s_.buffers.bytes / kRawBlock;
    for (uint32_t at = 0; at < kFileSystemBlocks;) {
        const uint32_t n = std::min(perRun, kFileSystemBlocks - at);
        if ((r = report(status, nullptr))) return r;
        const uint8_t* in = fileSystem.data() + size_t(at) * kDataBlock;
        const void* out = in;
        // When the recorder takes plain 2,048-byte blocks the image is sent straight from memory.
        // Otherwise the run is converted into the first buffer, where the larger blocks fit
        // because the run length was worked out for 2,352 bytes.
        if (blockSize != kDataBlock) {
            auto* converted = reinterpret_cast<uint8_t*>(s_.buffers.first);
            if ((r = ConvertDataMode2Form1(in, kDataBlock, converted, blockSize, n))) return r;
            out = converted;
        }
        if ((r = recorder_->WriteCD(out, n, blockSize))) return r;
        at += n;
        done_ += n;
    }
    return 0;
}

// Writes one video track in disc order: pre-gap, front margin, file data, rear margin. The empty
// blocks and the encoded data share the first buffer, so each part refills it before use.
uint32_t VideoBurn::writeItem(const VcdItemPlace& place, const Item& item, CDWriterStatusProc status) {
    // The pre-gap: empty Form 2 blocks, handed over for drives that write
    // what they are given (the image-file recorder only counts them).
    auto* blocks = reinterpret_cast<uint8_t*>(s_.buffers.first);
    const uint32_t perRun = s_.buffers.bytes / kForm2Block;
    for (uint32_t i = 0; i < perRun; ++i) EncodeEmptyBlock(blocks + size_t(i) * kForm2Block);
    // The size passed is cut to whole blocks: 434 blocks give 1,013,824 of the 1,016,064 bytes.
    uint32_t r = recorder_->WriteCDEmptySectors(blocks, perRun * kForm2Block, kTrackPregap, kForm2Block);
    if (r) return r;
    done_ += kTrackPregap;
    if ((r = writeEmpty(place.front, item.node, status))) return r;

    // The file is read forwards without seeking. This relies on the first payload starting at byte
    // 0 and on each run beginning where the one before ended.
    const int fd = ::open(item.node->GetSourceFileName().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return kCannotOpen;
    // Each block carries one piece of the file, from one payload start to
    // the next; a pack shorter than a block is padded to it.
    auto* payloads = reinterpret_cast<uint8_t*>(s_.buffers.second);
    const std::vector<uint64_t>& starts = item.payloads;
    // With starts 0, 2324 and 4000 in a file of 6,000 bytes, the pieces are 2,324, 1,676 and 2,000
    // bytes long.
    auto pieceEnd = [&](uint32_t k) { return k + 1 < starts.size() ? starts[k + 1] : item.bytes; };
    for (uint32_t at = 0; at < place.data && r == 0;) {
        const uint32_t n = std::min(perRun, place.data - at);
        const uint64_t from = starts[at];
        // One read covers the whole run, from its first start to the end of its last piece. In the
        // example above, a run of three blocks reads 6,000 bytes at once.
        const size_t want = size_t(pieceEnd(at + n - 1) - from);
        if ((r = report(status, item.node))) break;
        if (!ReadAll(fd, payloads, want)) {
            r = kShortRead;
            break;
        }
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t k = at + i;
            // Starts are file offsets, while the buffer begins at the run's first start, hence the
            // subtraction.
            const uint8_t* piece = payloads + (starts[k] - from);
            size_t size = size_t(pieceEnd(k) - starts[k]);
            const bool last = k + 1 == place.data;
            uint8_t padded[kVideoSectorPayload];
            // The last piece is left out of the padding and reaches the encoder with its true
            // size.
            if (!last && size < kVideoSectorPayload) {
                // Padding is done in a copy, because the next piece follows directly in the read
                // buffer and would be overwritten.
                std::memcpy(padded, piece, size);
                PadPack(padded, size);
                piece = padded;
                size = kVideoSectorPayload;
            }
            // The record ends with the last payload; the file with it only
            // where no rear margin follows.
            uint8_t ends = 0;
            if (last) ends = place.rear ? kSubModeEndOfRecord : kSubModeEndOfRecord | kSubModeEndOfFile;
            EncodeItemBlock(blocks + size_t(i) * kForm2Block, piece, size, CurrentStandard(), ends);
        }
        // Errors inside the loop break out instead of returning, so that the file is closed below.
        if ((r = recorder_->WriteCD(blocks, n, kForm2Block))) break;
        at += n;
        done_ += n;
    }
    ::close(fd);
    if (r) return r;
    // The last rear block takes the end-of-file mark. With no rear margin this writes nothing, and
    // the last data block already carries the mark.
    return writeEmpty(place.rear, item.node, status, true);
}

// Runs the recorder through its nested order: disc, session, tracks, then the closes in reverse.
// The first error is the one returned, and later close results do not replace it.
uint32_t VideoBurn::record(const VcdPlan& plan, const std::vector<uint8_t>& fileSystem, const DRIVE_INFO& info,
                           CDWriterStatusProc status, CDWriterNotifyProc notify) {
    const bool imageRecorder = info.DriveType() == DRIVE_INFO::kImageFileRecorder;
    const bool discAtOnce = p_.writeMethod == 3 || p_.writeMethod == 4;
    // Asked before the cue sheet is built, since the sheet's form bytes and the track itself must
    // agree on this size.
    const uint32_t fsBlockSize = uint32_t(recorder_->GetWriteBlockSize(p_.writeMethod, kTrackMode2Form1));
    std::vector<uint8_t> cue;
    if (discAtOnce) cue = VideoCueSheet(plan, fsBlockSize, info);
    // Without a cue sheet the recorder gets a null pointer and a size of 0. The vector stays in
    // scope until the disc is closed.
    const void* cueData = cue.empty() ? nullptr : cue.data();
    const uint32_t cueBytes = uint32_t(cue.size());
    total_ = plan.WrittenBlocks();

    // A failure here returns at once, with neither a stop nor a close. Once this call succeeds,
    // the paths below all end in closing the disc.
    uint32_t result = recorder_->CreateCD(p_.test, p_.speed, p_.writeMethod, 1, total_, p_.closeDisc,
                                          p_.underrunProtection, status, notify,
                                          reinterpret_cast<void*>(intptr_t(s_.log)), cueData, cueBytes, 1);
    if (result) return result;
    result = recorder_->CreateSession(kSessionXa, kTrackMode2Form1, fsBlockSize, 0, 0, 0, 0, 0, nullptr, nullptr,
                                      nullptr, plan.start, cueData, cueBytes, nullptr, 0, 1);
    // Closes the track even after a failed write, and takes over the close's result only if
    // nothing failed before.
    auto closeTrack = [&] {
        const uint32_t closed = recorder_->CloseTrack();
        if (result == 0) result = closed;
    };
    if (result == 0) {
        result = recorder_->CreateTrack(0, kTrackMode2Form1, fsBlockSize, 0, 0, 0, 0, kTrackPregap, nullptr,
                                        nullptr, nullptr);
        if (result == 0) {
            // The pre-gap as the data writer has it: written under
            // disc-at-once and session-at-once on a drive, else counted.
            result = writeFileSystem(fileSystem, fsBlockSize, discAtOnce && !imageRecorder, status);
            closeTrack();
        }
        // Stops at the first failing item. A track that could not be created is not closed, but
        // the session still is.
        for (size_t i = 0; result == 0 && i < items_.size(); ++i) {
            result = recorder_->CreateTrack(0, kTrackMode2Form2, kForm2Block, 0, 0, 0, 0, kTrackPregap, nullptr,
                                            nullptr, nullptr);
            if (result) break;
            result = writeItem(plan.items[i], items_[i], status);
            closeTrack();
        }
        const uint32_t closed = recorder_->CloseSession();
        if (result == 0) result = closed;
    }
    // Stopping comes before closing and happens just on failure. Its own result is dropped in
    // favour of the error that led here.
    if (result) recorder_->StopCD();
    const uint32_t closed = recorder_->CloseCD();
    return result ? result : closed;
}

// Takes the burn from parsing to recording. Cancelling is possible at the start, before an item is
// parsed and once more after parsing, all before the recorder is told to create anything.
uint32_t VideoBurn::run(CVideoNodeList* list, MpegParseProc parse, CDWriterStatusProc status,
                        CDWriterNotifyProc notify, uint8_t discByte, uint32_t discValue) {
    if (Status(status, kStatusStart) == kCancelled) return kCancelled;
    if (uint32_t r = parseItems(list, parse, status)) return r;
    if (Status(status, kStatusPreparing) == kCancelled) return kCancelled;

    DRIVE_INFO info;
    recorder_->GetDriveInfo(&info);
    const bool imageRecorder = info.DriveType() == DRIVE_INFO::kImageFileRecorder;
    const uint32_t start = imageRecorder ? 0 : discValue;
    // The planned addresses must allow for the blocks a drive adds after a track at track-at-once.
    // An image file has none, so its tracks follow one another directly.
    const uint32_t runOut = p_.writeMethod == 0 && !imageRecorder ? kRunOutBlocks : 0;
    std::vector<VcdItemFacts> facts;
    // Copies what the planner needs out of the parsed items, in the same order, so that planned
    // place i belongs to item i when recording.
    for (const Item& item : items_) {
        VcdItemFacts f;
        f.bytes = item.bytes;
        f.payloads = item.payloads.size();
        f.pal = item.info.FrameRate() == kFrameRatePal;
        f.audio = item.info.HasAudio();
        f.playSeconds = item.info.PlayTime();
        f.playTime = item.playTime;
        f.intra = item.intra;
        facts.push_back(std::move(f));
    }
    // A disc byte of 0 means no number was given, and numbering then starts at 1.
    const uint8_t firstTrack = discByte ? discByte : 1;
    // The sum is the number of the last video track, as the file system takes the first. From
    // track 1, 98 items end at 99 and pass, while 99 items would reach 100 and are refused.
    if (facts.size() + firstTrack > kLastTrack) return kTooManyTracks;
    const VcdPlan plan = PlanVcdDisc(CurrentStandard(), start, firstTrack, runOut, facts);
    // The overflow flag is tested first, so the block count is not relied on for a plan that is
    // too large.
    if (plan.tooLarge || plan.Blocks() > p_.freeBlocks) return kTooFewFreeBlocks;

    if (s_.log != -1) WriteSessionLog(s_.log, p_, plan, items_, recorder_, info);
    // The name has to be set before recording starts, because the later calls to create the disc
    // do not carry it.
    if (imageRecorder) recorder_->SetCDImageFileName(p_.imageFile.c_str());
    const std::vector<uint8_t> fileSystem = BuildVcdFileSystem(plan, s_.volume, s_.album);
    return record(plan, fileSystem, info, status, notify);
}

}  // namespace
}  // namespace vantry

using vantry::gState;

// Prepares the shared state. The album block is copied, so the caller's structure is not needed
// after the call.
uint32_t CDWriter_VideoCDInit(const _VCDVolumeInfo* album, const _CDVolumeInfo* volume, const char* logFile,
                              const char* productTitle, char* buffer1, char* buffer2, uint32_t bufferBytes) {
    vantry::WriterState& s = gState;
    // A second Init first releases the earlier buffers and log, which would otherwise be lost when
    // the state is overwritten.
    if (s.initialised) CDWriter_VideoCDDeinit();
    // On failure the state remains uninitialised, so later burns and measurements answer out of
    // sequence.
    if (!s.buffers.Take(buffer1, buffer2, bufferBytes, vantry::kRawBlock)) return vantry::kNoMemory;
    s.album = album ? *album : _VCDVolumeInfo{};
    s.volume = quillanex::VolumeTexts(volume);
    s.log = CreateLogFile(logFile, productTitle);
    // Set last, once the buffers and texts are in place, because the other entries test this flag
    // alone.
    s.initialised = true;
    return 0;
}

uint32_t CDWriter_VideoCDDeinit() {
    vantry::WriterState& s = gState;
    s.buffers.Release();
    if (s.log != -1) CloseLogFile(s.log);
    // Resetting to the defaults clears the flag and puts the log back to -1, so a repeated call
    // does not close the same log twice.
    s = vantry::WriterState{};
    return 0;
}

// Checks the state first and then the recorder index, before any callback runs. A null image file
// name becomes an empty string.
uint32_t CDWriter_VideoCDBurnProcess(int test, int recorderIndex, int writeMethod, int speed,
                                     int underrunProtection, int closeDisc, CVideoNodeList* items,
                                     const char* /*tempDir*/, MpegParseProc parse, CDWriterStatusProc status,
                                     CDWriterNotifyProc notify, int /*firstAttempt*/, uint8_t discByte,
                                     uint32_t discValue, uint32_t freeBlocks, const char* imageFile) {
    vantry::WriterState& s = gState;
    if (!s.initialised) return vantry::kOutOfSequence;
    CDriveEx* recorder = quillanex::RecorderAt(recorderIndex);
    if (!recorder) return vantry::kNoRecorder;
    vantry::BurnParams p;
    p.test = test;
    p.writeMethod = writeMethod;
    p.speed = speed;
    p.underrunProtection = underrunProtection;
    p.closeDisc = closeDisc;
    p.freeBlocks = freeBlocks;
    p.imageFile = imageFile ? imageFile : "";
    vantry::VideoBurn burn(s, recorder, p);
    return burn.run(items, parse, status, notify, discByte, discValue);
}

// Shares the checks of a burn but reads without parsing or planning. The recorder index must be
// valid even though the recorder itself is not used for the reading.
uint32_t CDWriter_VideoCDSourceSpeedMeasurement(int, int recorderIndex, int, int, int, int, CVideoNodeList* items,
                                                const char*, MpegParseProc, int, uint8_t, uint32_t, uint32_t,
                                                const char*, CDWriterSourceSpeedProc progress, int percentage,
                                                uint32_t* measuredSpeed) {
    vantry::WriterState& s = gState;
    if (!s.initialised) return vantry::kOutOfSequence;
    if (!quillanex::RecorderAt(recorderIndex)) return vantry::kNoRecorder;
    if (!measuredSpeed) return vantry::kCannotOpen;
    if (progress && progress(vantry::kStatusStart, nullptr, 0, 0) == vantry::kCancelled) return vantry::kCancelled;
    // Null nodes are left out here as they are in a burn, so both work through the same files in
    // the same order.
    std::vector<CFileNode*> files;
    for (size_t i = 0; items && i < items->GetCount(); ++i)
        if (CVideoNode* n = items->NodeAt(i)) files.push_back(n);
    const uint32_t r = quillanex::MeasureSourceFiles(files, percentage, s.buffers.first, s.buffers.bytes,
                                                     progress, measuredSpeed);
    // Single speed is taken as 150 KB a second, so a rate of 7,200 is logged as 48x. The division
    // drops any remainder.
    if (s.log != -1)
        brindle::LogText(s.log, "\r\nSource Speed Measurement: " + std::to_string(percentage) + "%, " +
                                    std::to_string(*measuredSpeed) + " KB/sec. (" +
                                    std::to_string(*measuredSpeed / 150) + "x)\r\n");
    return r;
}
