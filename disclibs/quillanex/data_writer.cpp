/*
 * Burns data, Mixed-Mode, CD Extra and custom-track discs, writes ISO image files and measures how
 * fast the sources can be read. An Init entry fills one shared state with two buffers, the volume
 * texts and the log, and marks it with its family; the burn and measurement entries check that
 * family first, and Deinit gives the state up again. A file-based burn lays out the tree, copies
 * sources that sit on disc drives into a temp folder, lays it out again and then takes the
 * recorder through disc, session and track. The state is global and has no lock, so jobs must not
 * overlap.
 */
#include "disclibs/quillanex/data_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "disclibs/brindle/brindle.h"
#include "disclibs/brindle/session_log.h"
#include "disclibs/ferrow/drive_list.h"
#include "disclibs/quillanex/iso_image.h"
#include "platform/bytes/byte_order.h"
#include "platform/files/save_file.h"
#include "platform/text/cp1252.h"
#include "sonwick/sonwick.h"

namespace fs = std::filesystem;

// Stops at the first zero byte or after the slot's longest length, so a slot filled to the brim
// without a terminator is still read within its bounds. The bytes come back as stored; VolumeTexts
// does the conversion to UTF-8.
std::string _CDVolumeInfo::Get(Slot slot) const {
    const auto* p = reinterpret_cast<const char*>(bytes + slot.start);
    return std::string(p, strnlen(p, slot.longest));
}

// A text that is too long is refused before anything is touched, so the old value survives. The
// clearing covers one byte more than the longest text, which keeps the slot terminated: with a
// longest length of 16, 17 bytes are zeroed and at most 16 filled.
uint32_t _CDVolumeInfo::Set(Slot slot, std::string_view text) {
    if (text.size() > slot.longest) return quillanex::kBadName;
    std::memset(bytes + slot.start, 0, size_t(slot.longest) + 1);
    std::memcpy(bytes + slot.start, text.data(), text.size());
    return 0;
}

namespace quillanex {
namespace {

using brindle::LogText;

constexpr uint32_t kDataBlock = 2048;
// The smallest size at which WriteBuffers::Take uses the caller's buffers; below it the writer
// allocates its own pair.
constexpr uint32_t kMinBufferBytes = 27 * 2352;   // 63,504
constexpr uint32_t kOwnBufferBytes = 432 * 2352;  // 1,016,064
constexpr int kMaxRecorders = 27;
constexpr uint32_t kPregap = 150;
// Four seconds at 75 blocks a second, the shortest track a CD allows. run and runCDExtra raise the
// block count of a smaller image to this value.
constexpr uint32_t kMinTrackBlocks = 300;
// Between the first session's lead-out and the second session.
constexpr uint32_t kSecondSessionGap = 11400;

constexpr uint32_t kNoMemory = 1;
constexpr uint32_t kCannotWriteFile = 11;
constexpr uint32_t kFileIoError = 12;
constexpr uint32_t kNoRecorder = 17;
// Both the answer with which a progress callback stops a job and the result the job then returns.
constexpr uint32_t kCancelled = 201;
constexpr uint32_t kInvalidMode = 402;
constexpr uint32_t kCannotConvert = 411;
constexpr uint32_t kOutOfSequence = 412;
constexpr uint32_t kTooFewFreeBlocks = 1018;

constexpr uint16_t kStatusStart = 1;
constexpr uint16_t kStatusPreparing = 2;
constexpr uint16_t kStatusAudioTrack = 3;
constexpr uint16_t kStatusWriting = 4;
constexpr uint16_t kStatusMeasuring = 20;
constexpr uint16_t kStatusCopying = 21;

// The writer families sharing the state; each family's entries need its
// own Init.
enum class Family { None, Data, MixedMode, CDExtra, Custom };

// A single instance, gState, serves each family in turn. Between Init and Deinit both buffers are
// set and bufferBytes is a non-zero multiple of 2048; outside that span the buffers are null and
// the family is None, which is what keeps the burn and measurement entries from using them.
struct WriterState {
    bool initialised = false;
    Family family = Family::None;
    CDVolumeInfo volume;
    uint32_t readAhead = 0;
    bool copyFromRemovable = false;
    // -1 stands for no log and is tested before anything is written or closed. Burns also hand
    // this handle to CreateCD, cast to a pointer.
    int log = -1;
    char* buffer1 = nullptr;
    char* buffer2 = nullptr;
    uint32_t bufferBytes = 0;  // whole blocks
    // Tells Deinit whether to free the two buffers or leave them to the caller who passed them in.
    bool ownBuffers = false;
    CDWriterSourceSpeedProc measureProgress = nullptr;  // during a mixed measurement
};

WriterState gState;
// A borrowed pointer: the clock set here has to outlive each measurement that reads it. Null
// selects the system clock.
std::atomic<const platform::ports::Clock*> gMeasureClock{nullptr};

std::string Str(const char* s) { return s ? s : ""; }

// Without a callback the answer is 0, so a job that has none cannot be cancelled and runs on. The
// burn code compares the answer with kCancelled and ignores other values, while the image file
// writer stops on anything but 0.
uint32_t Status(CDWriterStatusProc status, uint16_t code, void* item = nullptr, uint32_t value1 = 0,
                uint32_t value2 = 0) {
    return status ? status(code, item, value1, value2) : 0;
}

}  // namespace

// Turns the fixed slots of the caller's structure into separate UTF-8 strings, reading each slot
// as Windows-1252. A null structure gives empty texts, which is how the custom family, having no
// file system of its own, starts up.
CDVolumeInfo VolumeTexts(const _CDVolumeInfo* v) {
    CDVolumeInfo out;
    if (!v) return out;
    auto text = [&](_CDVolumeInfo::Slot slot) { return platform::text::cp1252ToUtf8(v->Get(slot)); };
    out.systemId = text(_CDVolumeInfo::kSystemId);
    out.volumeId = text(_CDVolumeInfo::kVolumeId);
    out.volumeSetId = text(_CDVolumeInfo::kVolumeSetId);
    out.publisherId = text(_CDVolumeInfo::kPublisherId);
    out.preparerId = text(_CDVolumeInfo::kPreparerId);
    out.applicationId = text(_CDVolumeInfo::kApplicationId);
    out.copyrightFileId = text(_CDVolumeInfo::kCopyrightFileId);
    out.abstractFileId = text(_CDVolumeInfo::kAbstractFileId);
    out.bibliographicFileId = text(_CDVolumeInfo::kBibliographicFileId);
    out.creationDate = text(_CDVolumeInfo::kCreationDate);
    out.modificationDate = text(_CDVolumeInfo::kModificationDate);
    out.expirationDate = text(_CDVolumeInfo::kExpirationDate);
    out.effectiveDate = text(_CDVolumeInfo::kEffectiveDate);
    return out;
}

namespace {

// The files whose data the layout writes, as the image lays them out: the
// list's order, then any file of the tree it left out; nodes already on a
// disc and empty files carry no data.
std::vector<CFileNode*> FilesToRead(CFileNode* root, CFileNodeList* list) {
    std::vector<CFileNode*> tree;
    std::vector<CFileNode*> folders{root};
    // Walks the tree breadth first. The loop runs by index because the vector of folders grows
    // while it is being walked, and a push may move its storage; an iterator would not survive
    // that.
    for (size_t i = 0; i < folders.size(); ++i)
        for (platform::archive::CObject* o : *folders[i]->GetChildListPtr()) {
            auto* n = static_cast<CFileNode*>(o);
            if (!n) continue;
            (n->IsDirNode() ? folders : tree).push_back(n);
        }
    // Membership is tested against the tree, so a list entry that is no longer part of the tree is
    // dropped instead of being read.
    const std::set<const CFileNode*> inTree(tree.begin(), tree.end());
    std::vector<CFileNode*> files;
    std::set<const CFileNode*> seen;
    // Adds a node at most once: the insert into the set comes last in the condition and succeeds
    // only the first time. A file named twice in the list, or in the list and then again in the
    // tree, keeps its first position.
    auto take = [&](CFileNode* n) {
        if (n && inTree.count(n) && !n->IsWrittenInCD() && n->GetFileSize64() > 0 &&
            seen.insert(n).second)
            files.push_back(n);
    };
    if (list)
        for (platform::archive::CObject* o : *list) take(static_cast<CFileNode*>(o));
    for (CFileNode* n : tree) take(n);
    return files;
}

// A folder of its own under the temp directory, removed with its contents.
class PrivateFolder {
  public:
    // Removal uses the error code form, so a file that cannot be deleted does not throw out of a
    // destructor. An empty path means that create never succeeded, and then nothing is removed.
    ~PrivateFolder() {
        if (!path_.empty()) {
            std::error_code ec;
            fs::remove_all(path_, ec);
        }
    }
    // Takes the given temp directory, else TMPDIR, else /tmp. An empty TMPDIR counts as unset.
    bool create(const std::string& tempDir) {
        std::string base = tempDir;
        if (base.empty()) {
            const char* t = std::getenv("TMPDIR");
            base = t && *t ? t : "/tmp";
        }
        std::string pattern = (fs::path(base) / "qdcopy-XXXXXX").string();
        // mkdtemp replaces the X characters in the string itself and creates the folder with
        // access for its owner only. The path is stored only on success, so that the destructor
        // never removes a folder this object did not make.
        if (!::mkdtemp(pattern.data())) return false;
        path_ = pattern;
        return true;
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// Copies `from` into the new file `to` through `buffer`; the copy must hold
// exactly `size` bytes. Calls `progress` with the bytes of each piece.
template <typename Progress>
uint32_t CopySource(const std::string& from, const fs::path& to, uint64_t size, char* buffer,
                    uint32_t bufferBytes, Progress&& progress) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return kOpenFailed;
    // O_EXCL makes the open fail if the name already exists, so an existing file is never
    // overwritten or followed; mode 0600 keeps the copy readable by its owner alone.
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        ::close(in);
        return kFileIoError;
    }
    uint32_t result = 0;
    uint64_t copied = 0;
    for (;;) {
        const ssize_t got = ::read(in, buffer, bufferBytes);
        // A signal that interrupts the read is no failure; the same piece is asked for again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            result = kShortRead;
            break;
        }
        if (got == 0) break;
        // Counted before writing, so a source that has grown is caught at the first piece past its
        // expected size and that piece is not written. With a size of 5,000 bytes, a total of
        // 5,001 already ends the copy.
        copied += uint64_t(got);
        if (copied > size) {
            result = kShortRead;  // it grew since the layout was checked
            break;
        }
        // A write may take fewer bytes than offered, so the rest is offered again from where it
        // stopped. The break inside leaves only this inner loop; the test of result after it ends
        // the outer one.
        for (ssize_t put = 0; put < got;) {
            const ssize_t w = ::write(out, buffer + put, size_t(got - put));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                result = kFileIoError;
                break;
            }
            put += w;
        }
        if (result) break;
        if ((result = progress(uint32_t(got)))) break;
    }
    // Catches the opposite case, a source that ended early. The layout was built for the old size,
    // so a shorter copy would not fill the blocks planned for it.
    if (result == 0 && copied != size) result = kShortRead;
    ::close(in);
    // Closing can report a write error that was delayed until then, so it counts as a failed copy,
    // unless an earlier error is already recorded.
    if (::close(out) != 0 && result == 0) result = kFileIoError;
    return result;
}

// --- Session log ------------------------------------------------------------

const char* FormatName(int format) {
    switch (format) {
        case 0: return "Joliet";
        case 1: return "MS-DOS";
        case 2: return "ISO 9660";
        case 3: return "Romeo";
        case 4: return "Rock Ridge";
        default: return "UDF";
    }
}
const char* ModeName(int mode) {
    switch (mode) {
        case 1: return "CD-ROM (Mode 1)";
        case 2: return "CD-ROM XA (Mode 2)";
        default: return "DVD";
    }
}

// What one burn was asked to do, kept by value in Burn. run overwrites freeBlocks when another
// disc has been inserted, so the later space check sees the new disc and not the caller's figure.
struct BurnParams {
    int test = 0;
    int writeMethod = 0;
    int speed = 0;
    int underrunProtection = 0;
    int fileNameFormat = 0;
    int dataMode = 1;
    int closeDisc = 0;
    uint32_t freeBlocks = 0;
    std::string imageFile;
    CAudioNodeList* audio = nullptr;  // the audio tracks after the data track
    bool cdExtra = false;             // or in a session before it
    bool custom = false;              // tracks from image files
};

void WriteSessionLog(int log, const BurnParams& p, CDriveEx* recorder, const DRIVE_INFO& info,
                     uint32_t totalBlocks) {
    // The order of the tests matters: a CD Extra burn has its audio list set as well, so asking
    // for the list first would log it as Mixed-Mode.
    LogText(log, std::string("\r\nCD Layout: ") + (p.custom ? "Custom CD" : p.cdExtra ? "CD Extra" : p.audio ? "Mixed-Mode CD" : "Data CD") + "\r\n");
    LogText(log, std::string("Disc Format: ") + ModeName(p.dataMode) + "\r\n");
    // Tracks from image files have no file names of this writer's.
    if (!p.custom) LogText(log, std::string("File Name Format: ") + FormatName(p.fileNameFormat) + "\r\n");
    // This depends on the pointer, not on the songs: an empty list still logs a line with 0
    // tracks.
    if (p.audio) LogText(log, "Audio Tracks: " + std::to_string(p.audio->Nodes().size()) + "\r\n");
    LogText(log, "Total Blocks: " + std::to_string(totalBlocks) + "\r\n");
    brindle::RecorderLogSettings settings;
    settings.test = p.test;
    settings.speed = p.speed;
    settings.writeMethod = p.writeMethod;
    settings.closeDisc = p.closeDisc;
    settings.freeBlocks = p.freeBlocks;
    settings.imageFile = p.imageFile;
    (void)brindle::LogRecorder(log, recorder, info, settings);
}

// The MMC cue sheet of one data track: lead-in, index 0 (the pre-gap) and
// index 1 of track `track`, lead-out; addresses absolute (block + 150).
std::vector<uint8_t> DataCueSheet(uint8_t track, int dataMode, uint32_t start, uint32_t blocks) {
    const uint8_t form = dataMode == 2 ? 0x20 : 0x10;
    std::vector<uint8_t> sheet(4 * 8, 0);
    // Fills one 8-byte row; byte 4 stays zero from the vector's initial value. The address is
    // split into minute, second and frame at 75 frames a second, so 150 becomes 00:02:00.
    auto entry = [&](int i, uint8_t number, uint8_t index, uint8_t dataForm, uint32_t address) {
        uint8_t* e = &sheet[size_t(i) * 8];
        e[0] = 0x41;
        e[1] = number;
        e[2] = index;
        e[3] = dataForm;
        const platform::bytes::Msf msf = platform::bytes::FramesToMsf(address);
        e[5] = msf.minute;
        e[6] = msf.second;
        e[7] = msf.frame;
    };
    // With start 0 and 1,000 blocks the rows lie at 0, 0, 150 and 1,150: the lead-in, the pre-gap,
    // the data after its 150 blocks, and the lead-out right behind the last data block.
    entry(0, 0, 0, uint8_t(form | 0x04), 0);
    entry(1, track, 0, form, start);
    entry(2, track, 1, form, start + kPregap);
    entry(3, 0xAA, 1, uint8_t(form | 0x04), start + kPregap + blocks);
    return sheet;
}

// A track of a session's cue sheet: mode 0 audio, 1 Mode 1, 2 to 5 Mode 2.
struct CueTrack {
    int mode;
    uint32_t blockSize;  // the write block size
    uint32_t pregap;
    uint32_t length;
    uint8_t control = 0;  // extra control bits of an audio track
};

// The MMC cue sheet of one session of `tracks`, numbered from `first`:
// lead-in, index 0 (a pre-gap) and index 1 of each track, lead-out;
// addresses absolute. The DATA FORM bytes follow the recorder: raw
// disc-at-once recorders, the chipsets 54 and 55, and all others.
std::vector<uint8_t> SessionCueSheet(const DRIVE_INFO& info, uint8_t first, uint32_t start,
                                     const std::vector<CueTrack>& tracks) {
    enum class Column { Raw, Chipset, Other };
    const Column column = info.RawDiscAtOnce() ? Column::Raw
                          : (info.ChipsetId() == 54 || info.ChipsetId() == 55) ? Column::Chipset
                                                                                 : Column::Other;
    // The data form of a track depends on the size in which its blocks are written as well as on
    // its mode: Mode 1 gives 0x10 at 2048 bytes and 0x11 otherwise, the Mode 2 kinds 0x20 at 2336
    // bytes and 0x21 otherwise.
    auto trackForm = [](const CueTrack& t) -> uint8_t {
        if (t.mode == 0) return 0x00;
        if (t.mode == 1) return t.blockSize == 2048 ? 0x10 : 0x11;
        return t.blockSize == 2336 ? 0x20 : 0x21;
    };
    // Data tracks always get 0x41. For audio, the song's own control bits are added to the base
    // value 0x01.
    auto control = [](const CueTrack& t) { return uint8_t(t.mode == 0 ? (t.control | 0x01) : 0x41); };
    // The lead-in row is taken from the first track, so the list must not be empty: front() on an
    // empty vector is undefined. Mixed-Mode always puts its data track in, and runCustom returns
    // before this when it has no nodes.
    const CueTrack& one = tracks.front();
    uint8_t leadIn = 0x01;
    if (column == Column::Raw) leadIn = one.mode == 0 ? 0x00 : one.mode == 1 ? trackForm(one) : 0x21;
    if (column == Column::Other) leadIn = one.mode == 0 ? 0x01 : one.mode == 1 ? 0x14 : 0x24;
    std::vector<uint8_t> sheet;
    auto entry = [&](uint8_t ctl, uint8_t number, uint8_t index, uint8_t form, uint32_t address) {
        const platform::bytes::Msf msf = platform::bytes::FramesToMsf(address);
        sheet.insert(sheet.end(), {ctl, number, index, form, 0, msf.minute, msf.second, msf.frame});
    };
    entry(control(one), 0, 0, leadIn, 0);
    uint32_t at = start;
    uint8_t number = first;
    uint8_t lastForm = 0;
    // Each track moves the address on by its pre-gap and then its length. With start 0, a data
    // track of 150 plus 300 and a song of 150 plus 1,000, the index 0 rows lie at 0 and 450, the
    // index 1 rows at 150 and 600, and the lead-out at 1,600.
    for (const CueTrack& t : tracks) {
        lastForm = trackForm(t);
        // A track without a pre-gap gets no index 0 row, so the number of rows varies and callers
        // pass on the vector's own size.
        if (t.pregap > 0) {
            entry(control(t), number, 0, lastForm, at);
            at += t.pregap;
        }
        entry(control(t), number, 1, lastForm, at);
        at += t.length;
        ++number;
    }
    // The lead-out goes by the last track, unlike the lead-in. Raw recorders repeat that track's
    // form, others get 0x14 or 0x24 after a data track, and what is left, including the two
    // chipsets, keeps 0x01.
    uint8_t leadOut = 0x01;
    if (column == Column::Raw) leadOut = lastForm;
    if (column == Column::Other && lastForm >= 0x10 && lastForm <= 0x14) leadOut = 0x14;
    if (column == Column::Other && lastForm >= 0x20 && lastForm <= 0x24) leadOut = 0x24;
    entry(control(tracks.back()), 0xAA, 1, leadOut, at);
    return sheet;
}

// The cue sheet of a Mixed-Mode session: the data track, then the songs.
std::vector<uint8_t> MixedCueSheet(const DRIVE_INFO& info, uint8_t track, int dataMode,
                                   uint32_t start, uint32_t blocks,
                                   const std::vector<CAudioNode*>& audio) {
    // The data track comes first with its fixed pre-gap; each song brings its pause as its own
    // pre-gap. In run the pauses have been set by this point, so the sheet matches the block
    // total.
    std::vector<CueTrack> tracks{{dataMode == 2 ? 2 : 1, kDataBlock, kPregap, blocks}};
    for (const CAudioNode* n : audio)
        tracks.push_back({0, 2352, n->GetPauseLength(), n->GetSectors(), n->m_control});
    return SessionCueSheet(info, track, start, tracks);
}

// The CD-Text of a CD Extra disc: whether it is written, its byte and the
// five disc texts.
struct CDExtraTexts {
    int write = 0;
    uint8_t language = 0;
    std::string title, performer, songwriter, composer, arranger;
};

// The audio library's cue sheet and CD-Text packs, released on every exit.
struct AudioSessionData {
    char* cue = nullptr;
    uint32_t cueBytes = 0;
    uint8_t* text = nullptr;
    uint32_t textBytes = 0;
    // Each block goes back to the library that made it, together with its size. Both pointers
    // start as null, so leaving early, before one or both have been made, frees just what exists.
    ~AudioSessionData() {
        if (cue) FreeAudioCDCueSheet(cue, cueBytes);
        if (text) FreeCDTextData(text, textBytes);
    }
};

SessionCloseWait gCloseWait;

// --- The burn ----------------------------------------------------------------
class Burn {
  public:
    Burn(WriterState& s, CDriveEx* recorder, const BurnParams& p) : s_(s), recorder_(recorder), p_(p) {}

    uint32_t run(CFileNode* root, CFileNodeList* list, const std::string& tempDir,
                 CDWriterStatusProc status, CDWriterNotifyProc notify, CDWriterInsertDiscProc insertDisc,
                 int bootKind, const std::string& bootImage, uint8_t discByte, uint32_t discValue);
    uint32_t runCDExtra(CFileNode* root, CFileNodeList* list, const std::string& tempDir,
                        CDWriterStatusProc status, CDWriterNotifyProc notify, const CDExtraTexts& texts,
                        uint32_t discValue);
    uint32_t runCustom(CFileNodeList* tracks, CDWriterStatusProc status, CDWriterNotifyProc notify,
                       uint8_t discByte, uint32_t discValue);

  private:
    // The way out for errors found before CreateCD is called: the recorder is stopped and closed,
    // and the result is handed through so that callers can return it in one step. After CreateCD
    // the run methods do their own closing at the end.
    uint32_t fail(uint32_t result) {
        recorder_->StopCD();
        recorder_->CloseCD();
        return result;
    }
    uint32_t build(IsoImage& image, CFileNode* root, CFileNodeList* list, int bootKind,
                   const std::string& bootImage, uint32_t start);
    uint32_t copySources(CFileNode* root, CFileNodeList* list, const std::string& tempDir,
                         CDWriterStatusProc status);
    uint32_t writeTrack(IsoImage& image, uint32_t trackBlocks, const DRIVE_INFO& info,
                        CDWriterStatusProc status, uint32_t blockSize);
    uint32_t awaitClosedSession(CDWriterStatusProc status);
    uint32_t writeCustomTrack(CTrackNode* track, uint32_t writeSize, const DRIVE_INFO& info, uint32_t& written,
                              uint32_t total, CDWriterStatusProc status);
    uint32_t writeAudio(const std::vector<CAudioNode*>& audio, int format, uint32_t written,
                        uint32_t total, CDWriterStatusProc status, CDWriterNotifyProc notify);

    WriterState& s_;
    CDriveEx* recorder_;
    BurnParams p_;
    // The temp folder lives as long as the Burn object. The image reads the copied files while the
    // track is written, so they must not go before run or runCDExtra has returned.
    PrivateFolder copies_;
    // Maps a file node to its copy; a node missing here is read from its own path.
    std::map<const CFileNode*, std::string> copied_;
};

// Called twice per burn, once as a check and once for the data that is written. Both calls take
// the same tree, order and settings, so a difference can come only from the start address, the
// copies made in between, or a change in the sources.
uint32_t Burn::build(IsoImage& image, CFileNode* root, CFileNodeList* list, int bootKind,
                     const std::string& bootImage, uint32_t start) {
    IsoImageInput in;
    in.root = root;
    if (list)
        for (platform::archive::CObject* o : *list) in.order.push_back(static_cast<CFileNode*>(o));
    in.volume = s_.volume;
    in.fileNameFormat = p_.fileNameFormat;
    in.dataMode = p_.dataMode;
    in.bootKind = bootKind;
    in.bootImage = bootImage;
    in.start = start;
    in.readAhead = s_.readAhead;
    // The function captures this Burn and is consulted per node, so an image built here must not
    // outlive it. With nothing copied it is left unset.
    if (!copied_.empty())
        in.sourcePath = [this](const CFileNode* n) {
            auto it = copied_.find(n);
            return it == copied_.end() ? n->GetSourceFileName() : it->second;
        };
    return image.Build(in);
}

// Copies those files whose source lies on a known drive, and returns 0 at once if there are none,
// without making a folder. An error or a cancel in the middle returns at once; copies already made
// go with the temp folder.
uint32_t Burn::copySources(CFileNode* root, CFileNodeList* list, const std::string& tempDir,
                           CDWriterStatusProc status) {
    auto& drives = ferrow::DriveList::instance();
    std::vector<CFileNode*> wanted;
    uint64_t blocks = 0;
    for (CFileNode* n : FilesToRead(root, list)) {
        CDrive* on = drives.DriveOnPath(n->GetSourceFileName());
        // A file on the recorder itself is copied whatever the settings say, because that drive is
        // needed for the target disc. Files on other listed drives are copied only if
        // copyFromRemovable was set, and files on no listed drive stay where they are.
        if (!on || (on != recorder_ && !s_.copyFromRemovable)) continue;
        wanted.push_back(n);
        // Each file is rounded up to whole blocks by itself: files of 1 and 3,000 bytes count as 1
        // and 2.
        blocks += (n->GetFileSize64() + kDataBlock - 1) / kDataBlock;
    }
    if (wanted.empty()) return 0;
    if (!copies_.create(tempDir)) return kFileIoError;
    const uint32_t total = uint32_t(std::min<uint64_t>(blocks, UINT32_MAX));
    uint64_t doneBytes = 0;
    for (size_t i = 0; i < wanted.size(); ++i) {
        CFileNode* n = wanted[i];
        const uint32_t done = uint32_t(std::min<uint64_t>(doneBytes / kDataBlock, UINT32_MAX));
        if (Status(status, kStatusCopying, n, done, total) == kCancelled) return kCancelled;
        // Copies are named by position, 1, 2, 3 and so on, so two sources with the same file name
        // in different folders cannot collide.
        const fs::path to = copies_.path() / std::to_string(i + 1);
        const uint32_t r = CopySource(n->GetSourceFileName(), to, n->GetFileSize64(), s_.buffer1,
                                      s_.bufferBytes, [&](uint32_t bytes) -> uint32_t {
                                          doneBytes += bytes;
                                          const uint32_t d = uint32_t(std::min<uint64_t>(
                                              (doneBytes + kDataBlock - 1) / kDataBlock,
                                              UINT32_MAX));
                                          return Status(status, kStatusCopying, n, d, total) == kCancelled
                                                     ? kCancelled
                                                     : 0;
                                      });
        if (r) return r;
        // Entered only after the copy has succeeded, so build never points at a partial file.
        copied_[n] = to.string();
    }
    return 0;
}

// Writes the pre-gap and then the image in runs of as many blocks as a buffer holds, converting on
// the way if the recorder wants another block size. The caller opens and closes the track; a
// failure here returns without undoing anything.
uint32_t Burn::writeTrack(IsoImage& image, uint32_t trackBlocks, const DRIVE_INFO& info,
                          CDWriterStatusProc status, uint32_t blockSize) {
    // The pre-gap as the audio writer's rule has it: written as silence
    // under disc-at-once and session-at-once on a drive, else only counted.
    const bool discAtOnce = p_.writeMethod == 3 || p_.writeMethod == 4;
    // An image file recorder gets no silence for the pre-gap, only the count, so that its progress
    // still starts at 150.
    const bool silence = discAtOnce && info.DriveType() != DRIVE_INFO::kImageFileRecorder;
    uint32_t r =
        silence ? recorder_->WriteCDEmptySectors(s_.buffer1, s_.bufferBytes, kPregap, blockSize)
                : recorder_->AddCurWrittenBlks(kPregap);
    if (r) return r;
    // Blocks of another size than the image's are Mode 2 Form 1 sectors
    // made in the second buffer.
    const bool convert = blockSize != kDataBlock;
    // The larger of the two sizes decides, since a run has to fit the first buffer as 2048-byte
    // blocks and the second as converted ones. The writer's own buffers of 1,015,808 bytes hold
    // 496 blocks of 2048 bytes but only 431 of 2352.
    const uint32_t perRun = s_.bufferBytes / std::max(blockSize, kDataBlock);
    const uint32_t total = kPregap + trackBlocks;
    auto* in = reinterpret_cast<uint8_t*>(s_.buffer1);
    for (uint32_t at = 0; at < trackBlocks;) {
        const uint32_t n = std::min(perRun, trackBlocks - at);
        // The callback is asked before each run, so a cancel takes effect between runs. For 1,000
        // blocks in runs of 496 it hears 150, 646 and 1,142 out of 1,150.
        if (Status(status, kStatusWriting, image.NodeAt(at), kPregap + at, total) == kCancelled)
            return kCancelled;
        if ((r = image.ReadBlocks(at, n, in))) return r;
        if (convert &&
            (r = ConvertDataMode2Form1(in, kDataBlock, reinterpret_cast<uint8_t*>(s_.buffer2), blockSize, n)))
            return r;
        if ((r = recorder_->WriteCD(convert ? s_.buffer2 : s_.buffer1, n, blockSize))) return r;
        at += n;
    }
    return 0;
}

// Hands each song to the writer made for its source type, in list order. Both run and runCDExtra
// use it, with a different count of blocks already written: the data track with its pre-gap in
// one, 0 in the other.
uint32_t Burn::writeAudio(const std::vector<CAudioNode*>& audio, int format, uint32_t written,
                          uint32_t total, CDWriterStatusProc status, CDWriterNotifyProc notify) {
    for (CAudioNode* node : audio) {
        if (Status(status, kStatusAudioTrack, node, written, total) == kCancelled) return kCancelled;
        const AudioTrackWriter write = AudioTrackWriterFor(node->GetType());
        if (!write) return cdwr::InvalidForCdda;
        const uint32_t r = write(node, s_.buffer1, s_.bufferBytes, 0, recorder_, p_.writeMethod, format,
                                 p_.underrunProtection, written, total, status, notify);
        // A skipped track is not an error, so the loop goes on with the next song; any other
        // non-zero result ends the session's audio.
        if (r != 0 && r != cdwr::TrackSkipped) return r;
    }
    return 0;
}

// The burn of data and Mixed-Mode discs: check the layout, copy sources, change the disc if asked,
// lay out again for the real start address, compare with the free space, and only then open the
// disc. Problems found up to that point return through fail, before CreateCD has been called.
uint32_t Burn::run(CFileNode* root, CFileNodeList* list, const std::string& tempDir,
                   CDWriterStatusProc status, CDWriterNotifyProc notify,
                   CDWriterInsertDiscProc insertDisc, int bootKind, const std::string& bootImage,
                   uint8_t discByte, uint32_t discValue) {
    // Mode 10 is accepted only without an audio list. The Mixed-Mode entry always passes a list,
    // even an empty one, so mode 10 is refused there in any case.
    if (p_.dataMode != 1 && p_.dataMode != 2 && (p_.dataMode != 10 || p_.audio)) return fail(kInvalidMode);
    if (!root) return fail(kOpenFailed);
    if (Status(status, kStatusStart) == kCancelled) return fail(kCancelled);

    DRIVE_INFO info;
    recorder_->GetDriveInfo(&info);
    const bool imageRecorder = info.DriveType() == DRIVE_INFO::kImageFileRecorder;
    // An image file starts at block 0; on a drive the caller's value holds, until an inserted disc
    // replaces it below.
    uint32_t start = imageRecorder ? 0 : discValue;

    // The layout is checked before anything is copied.
    if (Status(status, kStatusPreparing) == kCancelled) return fail(kCancelled);
    {
        // The scope ends with the check, so this first image is gone before the copying starts.
        IsoImage check;
        if (uint32_t r = build(check, root, list, bootKind, bootImage, start)) return fail(r);
    }
    if (uint32_t r = copySources(root, list, tempDir, status)) return fail(r);
    // This has to come after the copying, as the sources may be on the disc that is taken out
    // here. The layout built above is then out of date, because the new disc brings its own track
    // number, start address and capacity.
    if (insertDisc) {
        if (uint32_t r = insertDisc()) return fail(r);
        // The target disc is in: where it is written and how much it takes.
        if (!imageRecorder) {
            uint32_t address = 0;
            if (uint32_t r = recorder_->GetNextWritableAddress(&discByte, &address)) return fail(r);
            start = address;
            if (uint32_t r = recorder_->GetWritableCapacity(&p_.freeBlocks)) return fail(r);
        }
    }
    IsoImage image;
    if (uint32_t r = build(image, root, list, bootKind, bootImage, start)) return fail(r);
    // An image of 40 blocks is burnt as a track of 300; a larger one keeps its size. Cue sheet,
    // space check and progress total use this raised figure, not the size of the image.
    const uint32_t trackBlocks = std::max(image.TotalBlocks(), kMinTrackBlocks);
    const bool discAtOnce = p_.writeMethod == 3 || p_.writeMethod == 4;
    std::vector<CAudioNode*> audio;
    if (p_.audio) {
        // A two-second pause after the data track, none between songs.
        if (discAtOnce) SetAudioCDPauseLength(p_.audio, kPregap, 0);
        // Read after the pauses have been set, since the sums and the cue sheet below use them.
        // The vector holds pointers to the caller's nodes, so the new pauses stay in the caller's
        // list.
        audio = p_.audio->Nodes();
    }
    uint64_t audioBlocks = 0;
    for (const CAudioNode* n : audio) audioBlocks += uint64_t(n->GetPauseLength()) + n->GetSectors();
    // Compared in 64 bits; the count with the pre-gap must fit the recorder's.
    const uint64_t allBlocks = uint64_t(trackBlocks) + audioBlocks;
    if (allBlocks > uint64_t(p_.freeBlocks) || allBlocks + kPregap > UINT32_MAX)
        return fail(kTooFewFreeBlocks);

    if (s_.log != -1) WriteSessionLog(s_.log, p_, recorder_, info, uint32_t(allBlocks));
    if (imageRecorder) recorder_->SetCDImageFileName(p_.imageFile.c_str());

    // A track number of 0 means that none was given and becomes 1.
    const uint8_t track = discByte ? discByte : 1;
    std::vector<uint8_t> cue;
    if (discAtOnce)
        cue = p_.audio ? MixedCueSheet(info, track, p_.dataMode, start, trackBlocks, audio)
                       : DataCueSheet(track, p_.dataMode, start, trackBlocks);
    // Only the disc-at-once and session-at-once methods have a cue sheet; with others the vector
    // is empty and the recorder gets null and 0. The vector must live until the session is
    // created, as only its address is passed on.
    const void* cueData = cue.empty() ? nullptr : cue.data();
    const uint32_t cueBytes = uint32_t(cue.size());
    const int format = p_.dataMode == 10 ? 10 : p_.dataMode;
    const int trackMode = p_.dataMode == 2 ? 3 : 1;

    // Covers the pre-gap, the data track and the songs with their pauses: 300 data blocks and one
    // song of 150 plus 1,000 make 1,600.
    const uint32_t total = uint32_t(kPregap + allBlocks);
    uint32_t result = recorder_->CreateCD(p_.test, p_.speed, p_.writeMethod, 1, total,
                                          p_.closeDisc, p_.underrunProtection, status, notify,
                                          reinterpret_cast<void*>(intptr_t(s_.log)), cueData, cueBytes, 1);
    if (result == 0) {
        result =
            recorder_->CreateSession(format, trackMode, kDataBlock, 0, 0, 0, 0, 0, nullptr, nullptr,
                                     nullptr, start, cueData, cueBytes, nullptr, 0, 1);
        if (result == 0) {
            result = recorder_->CreateTrack(0, trackMode, kDataBlock, 0, 0, 0, 0, kPregap, nullptr,
                                            nullptr, nullptr);
            if (result == 0) {
                result = writeTrack(image, trackBlocks, info, status, kDataBlock);
                // The track is closed even if writing it failed, and its result counts only when
                // there was no earlier error, so the caller sees the first cause. Session and disc
                // below follow the same pattern.
                const uint32_t closed = recorder_->CloseTrack();
                if (result == 0) result = closed;
            }
            // The songs come after the data track has been closed, inside the same session, and
            // only if that track went well.
            if (result == 0 && !audio.empty())
                result = writeAudio(audio, format, kPregap + trackBlocks, total, status, notify);
            const uint32_t closed = recorder_->CloseSession();
            if (result == 0) result = closed;
        }
    }
    // After an error the recorder is stopped before it is closed. CloseCD runs either way, also
    // when CreateCD itself failed.
    if (result) recorder_->StopCD();
    const uint32_t closed = recorder_->CloseCD();
    return result ? result : closed;
}

// Polls the recorder until the first session is closed, and gives up with a time-out once the
// limit has passed. The closed state is asked first, so a session that is already closed succeeds
// even with a limit of zero. Clock and sleeper can be replaced through SetSessionCloseWait; null
// means the system's.
uint32_t Burn::awaitClosedSession(CDWriterStatusProc status) {
    const SessionCloseWait& w = gCloseWait;
    const platform::ports::Clock& clock = w.clock ? *w.clock : platform::ports::SystemClock::instance();
    platform::ports::Sleeper& sleeper = w.sleeper ? *w.sleeper : platform::ports::SystemSleeper::instance();
    // Uses the monotonic clock, so setting the computer's time during the wait neither shortens
    // nor extends it.
    const auto until = clock.monotonic() + w.limit;
    while (!recorder_->IsCurrentSessionClosed()) {
        if (clock.monotonic() >= until) return cdwr::TimeOut;
        if (Status(status, kStatusPreparing) == kCancelled) return kCancelled;
        sleeper.sleepFor(w.poll);
    }
    return 0;
}

// Writes the songs as session 1 and the files as session 2 on one open disc. The block count has
// to be known before the first session, but the second one's address only after it, so the data is
// laid out once at 0 to learn its size and again at the real address. p_.audio must not be null;
// the entry supplies an empty list when the caller has none.
uint32_t Burn::runCDExtra(CFileNode* root, CFileNodeList* list, const std::string& tempDir,
                          CDWriterStatusProc status, CDWriterNotifyProc notify, const CDExtraTexts& texts,
                          uint32_t discValue) {
    if (!root) return fail(kOpenFailed);
    if (Status(status, kStatusStart) == kCancelled) return fail(kCancelled);
    DRIVE_INFO info;
    recorder_->GetDriveInfo(&info);
    const bool imageRecorder = info.DriveType() == DRIVE_INFO::kImageFileRecorder;
    const uint32_t start = imageRecorder ? 0 : discValue;

    if (Status(status, kStatusPreparing) == kCancelled) return fail(kCancelled);
    // The data session is CD-ROM XA; its size does not depend on where it
    // starts, which only the recorder knows once the audio session is closed.
    uint32_t trackBlocks = 0;
    {
        IsoImage check;
        // The start address 0 is a placeholder here, as only the block count of this image is
        // used.
        if (uint32_t r = build(check, root, list, 0, std::string(), 0)) return fail(r);
        trackBlocks = std::max(check.TotalBlocks(), kMinTrackBlocks);
    }
    if (uint32_t r = copySources(root, list, tempDir, status)) return fail(r);

    const bool discAtOnce = p_.writeMethod == 3 || p_.writeMethod == 4;
    // Has to precede the sum and the cue sheet below, since both go by the pauses: 150 blocks
    // before the first song and none between songs.
    if (discAtOnce) SetAudioCDPauseLength(p_.audio, kPregap, 0);
    const std::vector<CAudioNode*> audio = p_.audio->Nodes();
    uint64_t audioBlocks = 0;
    for (const CAudioNode* n : audio) audioBlocks += uint64_t(n->GetPauseLength()) + n->GetSectors();
    // Counts what is actually written; the gap between the sessions enters only the space check.
    // Songs of 20,000 blocks and a data track of 300 make 20,450, and the disc needs 31,850 free.
    const uint64_t written = audioBlocks + kPregap + trackBlocks;
    // The second session starts 11,400 blocks after the first lead-out.
    if (written + kSecondSessionGap > uint64_t(p_.freeBlocks) || written > UINT32_MAX)
        return fail(kTooFewFreeBlocks);

    if (s_.log != -1) WriteSessionLog(s_.log, p_, recorder_, info, uint32_t(written));
    if (imageRecorder) recorder_->SetCDImageFileName(p_.imageFile.c_str());

    AudioSessionData data;
    if (discAtOnce) {
        if (uint32_t r = PrepareAudioCDCueSheet(recorder_, p_.audio, 1, start, texts.write, data.cue,
                                                data.cueBytes))
            return fail(r);
    }
    if (texts.write) {
        uint32_t r = 0;
        data.text = CreateCDTextData(texts.language, p_.audio, texts.title, texts.performer, texts.songwriter,
                                     texts.composer, texts.arranger, data.textBytes, &r);
        // Null with r at 0 means there is no text to write, and the burn goes on without it; only
        // a non-zero r ends it.
        if (!data.text) {
            data.textBytes = 0;
            if (r) return fail(r);
        }
    }
    // Some recorders need the audio session's table of contents marked as Mode 2 for this kind of
    // disc; the others get 0, plain audio.
    const int audioFormat = recorder_->NeedXAMode2TocForCDExtra() ? 2 : 0;
    uint32_t result = recorder_->CreateCD(p_.test, p_.speed, p_.writeMethod, 2, uint32_t(written), p_.closeDisc,
                                          p_.underrunProtection, status, notify,
                                          reinterpret_cast<void*>(intptr_t(s_.log)), nullptr, 0, 1);
    if (result == 0) {
        // Session 1: the songs; closed, the disc left open.
        result = recorder_->CreateSession(audioFormat, 0, 2352, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, start,
                                          data.cue, data.cueBytes, data.text, data.textBytes, 1);
        if (result == 0) {
            result = writeAudio(audio, audioFormat, 0, uint32_t(written), status, notify);
            // Closed even if a song failed. The first session has to be closed before the recorder
            // can give the address of the second.
            const uint32_t closed = recorder_->CloseSession();
            if (result == 0) result = closed;
        }
    }
    uint8_t track = 0;
    uint32_t second = 0;
    if (result == 0) result = awaitClosedSession(status);
    if (result == 0) result = recorder_->GetNextWritableAddress(&track, &second);
    IsoImage image;
    if (result == 0) result = build(image, root, list, 0, std::string(), second);
    // CreateCD and the space check were given the first build's count, so the second must come out
    // the same. It can differ if sources changed while the songs were being written, and then
    // session 2 is not started.
    if (result == 0 && std::max(image.TotalBlocks(), kMinTrackBlocks) != trackBlocks) result = kTooFewFreeBlocks;
    if (result == 0) {
        // Session 2: the file system as Mode 2 Form 1 blocks of the size
        // the recorder writes.
        const int blockSize = recorder_->GetWriteBlockSize(p_.writeMethod, 3);
        // A recorder that reports no size gets 2048-byte blocks, which writeTrack passes on
        // unconverted; with another size it makes Mode 2 Form 1 sectors in the second buffer.
        const uint32_t size = blockSize > 0 ? uint32_t(blockSize) : kDataBlock;
        std::vector<uint8_t> cue;
        // The second session has its own one-track sheet, with the track number and address the
        // recorder gave after session 1; a number of 0 becomes 1.
        if (discAtOnce) cue = DataCueSheet(track ? track : 1, 2, second, trackBlocks);
        result = recorder_->CreateSession(2, 3, size, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, second,
                                          cue.empty() ? nullptr : cue.data(), uint32_t(cue.size()), nullptr, 0,
                                          p_.closeDisc ? 1 : 0);
        if (result == 0) {
            result = recorder_->CreateTrack(0, 3, size, 0, 0, 0, 0, kPregap, nullptr, nullptr, nullptr);
            if (result == 0) {
                result = writeTrack(image, trackBlocks, info, status, size);
                const uint32_t closed = recorder_->CloseTrack();
                if (result == 0) result = closed;
            }
            const uint32_t closed = recorder_->CloseSession();
            if (result == 0) result = closed;
        }
    }
    if (result) recorder_->StopCD();
    const uint32_t closed = recorder_->CloseCD();
    return result ? result : closed;
}

// Writes image files as tracks just as they are, with no file system laid out and no sources
// copied. Nodes of other types in the list are skipped, and a list without track nodes, or a null
// one, ends with kOpenFailed.
uint32_t Burn::runCustom(CFileNodeList* tracks, CDWriterStatusProc status, CDWriterNotifyProc notify,
                         uint8_t discByte, uint32_t discValue) {
    std::vector<CTrackNode*> nodes;
    if (tracks)
        for (platform::archive::CObject* o : *tracks)
            if (auto* t = dynamic_cast<CTrackNode*>(o)) nodes.push_back(t);
    if (nodes.empty()) return fail(kOpenFailed);
    // The session format: CD-DA for audio alone, else by the data mode;
    // CD-ROM XA whenever a track is Mode 2.
    bool allAudio = true, modeTwo = false;
    // One pass settles both questions for the whole disc: a single data track makes it more than
    // audio, and a single track of mode 3, 4 or 5 makes it CD-ROM XA, whatever data mode the
    // caller named.
    for (const CTrackNode* t : nodes) {
        allAudio = allAudio && t->GetTrackMode() == quillan::kTrackAudio;
        modeTwo = modeTwo || (t->GetTrackMode() >= 3 && t->GetTrackMode() <= 5);
    }
    // The data mode matters only if there is a data track; for audio alone any value passes.
    if (!allAudio && p_.dataMode != 1 && p_.dataMode != 2 && p_.dataMode != 3 && p_.dataMode != 10)
        return fail(kInvalidMode);
    const int format = allAudio ? 0 : modeTwo ? 2 : p_.dataMode;
    if (Status(status, kStatusStart) == kCancelled) return fail(kCancelled);
    DRIVE_INFO info;
    recorder_->GetDriveInfo(&info);
    const bool imageRecorder = info.DriveType() == DRIVE_INFO::kImageFileRecorder;
    const uint32_t start = imageRecorder ? 0 : discValue;
    if (Status(status, kStatusPreparing) == kCancelled) return fail(kCancelled);

    std::vector<CueTrack> cueTracks;
    uint64_t blocks = 0;
    for (CTrackNode* t : nodes) {
        // An image file recorder takes blocks in the size they have in the file. A drive is asked
        // for the size it wants for this write method and mode, and if it names none, the file's
        // size is used.
        const int size = imageRecorder ? t->GetBlockSize() : recorder_->GetWriteBlockSize(p_.writeMethod, t->GetTrackMode());
        cueTracks.push_back(CueTrack{t->GetTrackMode(), uint32_t(size > 0 ? size : t->GetBlockSize()),
                                     t->GetPregap(), t->GetLength()});
        // Each track counts with its own pre-gap, so a node with 150 and 2,000 blocks adds 2,150.
        blocks += uint64_t(t->GetPregap()) + t->GetLength();
    }
    if (blocks > uint64_t(p_.freeBlocks) || blocks > UINT32_MAX) return fail(kTooFewFreeBlocks);
    if (s_.log != -1) WriteSessionLog(s_.log, p_, recorder_, info, uint32_t(blocks));
    if (imageRecorder) recorder_->SetCDImageFileName(p_.imageFile.c_str());

    const bool discAtOnce = p_.writeMethod == 3 || p_.writeMethod == 4;
    std::vector<uint8_t> cue;
    if (discAtOnce) cue = SessionCueSheet(info, discByte ? discByte : 1, start, cueTracks);
    const void* cueData = cue.empty() ? nullptr : cue.data();
    uint32_t result = recorder_->CreateCD(p_.test, p_.speed, p_.writeMethod, 1, uint32_t(blocks), p_.closeDisc,
                                          p_.underrunProtection, status, notify,
                                          reinterpret_cast<void*>(intptr_t(s_.log)), cueData, uint32_t(cue.size()), 1);
    if (result == 0) {
        result = recorder_->CreateSession(format, nodes[0]->GetTrackMode(), cueTracks[0].blockSize, 0, 0, 0, 0, 0,
                                          nullptr, nullptr, nullptr, start, cueData, uint32_t(cue.size()), nullptr,
                                          0, 1);
        uint32_t written = 0;
        // The tracks are written in list order until the first failure. written is passed by
        // reference and runs on from track to track, so progress covers the whole disc.
        for (size_t i = 0; result == 0 && i < nodes.size(); ++i)
            result = writeCustomTrack(nodes[i], cueTracks[i].blockSize, info, written, uint32_t(blocks), status);
        const uint32_t closed = result == 0 ? recorder_->CloseSession() : 0;
        if (result == 0) result = closed;
    }
    if (result) recorder_->StopCD();
    const uint32_t closed = recorder_->CloseCD();
    return result ? result : closed;
}

// Writes one image file as a track: pre-gap, then runs of blocks read into the first buffer and,
// where sizes differ, converted into the second. Once CreateTrack has succeeded there is a single
// way out at the bottom, which closes both file and track; a failed CreateTrack returns at once.
uint32_t Burn::writeCustomTrack(CTrackNode* t, uint32_t writeSize, const DRIVE_INFO& info, uint32_t& written,
                                uint32_t total, CDWriterStatusProc status) {
    const int mode = t->GetTrackMode();
    const uint32_t fileSize = t->GetBlockSize();
    uint32_t r = recorder_->CreateTrack(0, mode, writeSize, 0, 0, 0, 0, t->GetPregap(), nullptr, nullptr, nullptr);
    if (r) return r;
    // The pre-gap by the audio writer's rule: silence under disc-at-once
    // on a drive, else only counted.
    const bool discAtOnce = p_.writeMethod == 3 || p_.writeMethod == 4;
    const bool silence = discAtOnce && t->GetPregap() > 0 && info.DriveType() != DRIVE_INFO::kImageFileRecorder;
    r = silence ? recorder_->WriteCDEmptySectors(s_.buffer1, s_.bufferBytes, t->GetPregap(), writeSize)
                : recorder_->AddCurWrittenBlks(t->GetPregap());
    written += t->GetPregap();
    // Equal sizes need no conversion. Otherwise there are two ways: raw 2352-byte sectors are cut
    // down to what the drive wants, and 2048-byte blocks of a Mode 2 track are wrapped up. A
    // 2048-byte Mode 1 file for a drive that wants 2352 is refused, for instance.
    if (r == 0 && fileSize != writeSize && !(fileSize == 2352 || (fileSize == 2048 && mode >= 3 && mode <= 5)))
        r = kCannotConvert;
    // Not opened if an earlier step failed; the loop and the close below both cope with the -1.
    const int fd = r ? -1 : ::open(t->GetSourceFileName().c_str(), O_RDONLY | O_CLOEXEC);
    if (r == 0 && fd < 0) r = kOpenFailed;
    // At least 2352 bytes are reckoned per block even if the file's are smaller, to leave the
    // second buffer room for blocks that grow when converted: 1,015,808 bytes give 431 blocks a
    // run.
    const uint32_t perRun = s_.bufferBytes / std::max<uint32_t>(fileSize, 2352);
    auto* in = reinterpret_cast<uint8_t*>(s_.buffer1);
    auto* out = reinterpret_cast<uint8_t*>(s_.buffer2);
    for (uint32_t at = 0; r == 0 && at < t->GetLength();) {
        const uint32_t n = std::min(perRun, t->GetLength() - at);
        if (Status(status, kStatusWriting, t, written, total) == kCancelled) {
            r = kCancelled;
            break;
        }
        const size_t want = size_t(n) * fileSize;
        size_t got = 0;
        // Reads on until the run is full, because a single read may return less. It leaves at the
        // end of the file or on an error, and the test below decides whether what arrived is
        // enough.
        while (got < want) {
            const ssize_t k = ::read(fd, in + got, want - got);
            if (k < 0 && errno == EINTR) continue;
            if (k <= 0) break;
            got += size_t(k);
        }
        // The file may end inside its last block; nowhere else.
        if (got + fileSize <= want) {
            r = kShortRead;
            break;
        }
        // Fills up the last block with zeros. In a run of 10 blocks of 2352 bytes, 23,520 in all,
        // 21,169 bytes pass and 2,351 zeros are added, while 21,168 are exactly 9 blocks and count
        // as a short read.
        std::memset(in + got, 0, want - got);
        const uint8_t* data = in;
        if (fileSize != writeSize) {
            // The file size picks the converter, as settled before the loop. FilterSectors is told
            // 1 for Mode 1 and 2 for any other mode.
            r = fileSize == 2352 ? FilterSectors(in, out, writeSize, mode == 1 ? 1 : 2, n)
                                 : ConvertDataMode2Form1(in, fileSize, out, writeSize, n);
            data = out;
        }
        if (r == 0) r = recorder_->WriteCD(reinterpret_cast<const char*>(data), n, writeSize);
        written += n;
        at += n;
    }
    if (fd >= 0) ::close(fd);
    // Reached after errors and cancels too, so a created track is always closed; the earlier error
    // wins over this result.
    const uint32_t closed = recorder_->CloseTrack();
    return r ? r : closed;
}

// --- Measurement -------------------------------------------------------------
int64_t NowSeconds() {
    // Whole seconds of wall clock time. The pointer is loaded once, so a clock changed meanwhile
    // cannot come between the test and the call.
    const platform::ports::Clock* c = gMeasureClock.load();
    const auto now = c ? c->now() : std::chrono::system_clock::now();
    return std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
}

// Sonwick's progress procedure in the writer's form.
uint32_t AudioProgress(uint16_t code, uint32_t value1, uint32_t value2, uint32_t value3) {
    // The audio library's callback has no place for user data, so the writer's callback is taken
    // from gState. MeasureLayout sets it just before the audio measurement and clears it right
    // after; outside that span this returns 0.
    CDWriterSourceSpeedProc progress = gState.measureProgress;
    return progress ? progress(code, reinterpret_cast<void*>(uintptr_t(value1)), value2, value3) : 0;
}

}  // namespace

// Reads a share of each file, in list order, through the given buffer and works out KB per second
// over the whole run. bufferBytes must not be 0, as it is a divisor. The speed holds the last
// value reached even if an error or a cancel ends the run.
uint32_t MeasureSourceFiles(const std::vector<CFileNode*>& files, int percentage, char* buffer,
                     uint32_t bufferBytes, CDWriterSourceSpeedProc progress, uint32_t* speed) {
    const uint64_t share = uint64_t(std::clamp(percentage, 0, 100));
    // Bytes of each file to read: its share, in whole pieces, at least one
    // piece, never more than the file.
    std::vector<uint64_t> due;
    uint64_t totalBlocks = 0;
    for (CFileNode* n : files) {
        const uint64_t size = n->GetFileSize64();
        // The share is rounded up to whole bytes, then to whole buffers, then cut to the file's
        // size. With buffers of 1,015,808 bytes, half of a 3,000,000-byte file is 1,500,000, which
        // becomes 2 pieces or 2,031,616 bytes; at 0 percent one piece is still read.
        uint64_t want = (size * share + 99) / 100;
        want = std::max<uint64_t>(want, 1);
        want = (want + bufferBytes - 1) / bufferBytes * bufferBytes;
        due.push_back(std::min(want, size));
        totalBlocks += (due.back() + kDataBlock - 1) / kDataBlock;
    }
    const uint32_t total = uint32_t(std::min<uint64_t>(totalBlocks, UINT32_MAX));
    const int64_t start = NowSeconds();
    uint64_t bytesRead = 0, blocksRead = 0;
    *speed = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        CFileNode* n = files[i];
        if (progress && progress(kStatusPreparing, n, uint32_t(blocksRead), total) == kCancelled)
            return kCancelled;
        const int fd = ::open(n->GetSourceFileName().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return kOpenFailed;
        uint64_t got = 0;
        uint32_t result = 0;
        while (got < due[i]) {
            const size_t want = size_t(std::min<uint64_t>(bufferBytes, due[i] - got));
            const ssize_t r = ::read(fd, buffer, want);
            if (r < 0 && errno == EINTR) continue;
            // An end of file counts as an error here as well, since due never exceeds the size the
            // node holds: the file has become shorter.
            if (r <= 0) {
                result = kShortRead;
                break;
            }
            got += uint64_t(r);
            bytesRead += uint64_t(r);
            blocksRead += (uint64_t(r) + kDataBlock - 1) / kDataBlock;
            int64_t elapsed = NowSeconds() - start;
            // Avoids a division by zero in the first second, and also covers a wall clock that was
            // set back. Until a second has passed the rate is simply the KB read so far.
            if (elapsed < 1) elapsed = 1;
            *speed = uint32_t(std::min<uint64_t>(bytesRead / 1024 / uint64_t(elapsed), UINT32_MAX));
            if (progress &&
                progress(kStatusMeasuring, reinterpret_cast<void*>(uintptr_t(*speed)),
                         uint32_t(std::min<uint64_t>(blocksRead, UINT32_MAX)), total) == kCancelled) {
                result = kCancelled;
                break;
            }
        }
        ::close(fd);
        if (result) return result;
    }
    return 0;
}

// Null stands for an index that is negative, not below the current number of recorders, or not
// below 27; the entries turn it into kNoRecorder.
CDriveEx* RecorderAt(int index) {
    const int count = gNumberOfCDWriters();
    if (index < 0 || index >= count || index >= kMaxRecorders) return nullptr;
    return gCDWriterArray(index);
}

// Uses the caller's buffers only if both are there and large enough; otherwise it allocates a
// pair, never one of each. On failure nothing stays allocated and both pointers are null.
bool WriteBuffers::Take(char* callers1, char* callers2, uint32_t callersBytes, uint32_t unit) {
    if (callers1 && callers2 && callersBytes >= kMinBufferBytes) {
        first = callers1;
        second = callers2;
        // Trimmed to whole units, so that a full buffer is always a whole number of blocks: 63,504
        // bytes become 63,488, which is 31 blocks of 2048.
        bytes = callersBytes - callersBytes % unit;
        own = false;
        return true;
    }
    // The non-throwing form reports a lack of memory as null, and the trailing brackets zero the
    // buffers. One of the two may succeed alone, which is why both are deleted below; deleting
    // null does nothing.
    first = new (std::nothrow) char[kOwnBufferBytes]();
    second = new (std::nothrow) char[kOwnBufferBytes]();
    if (!first || !second) {
        delete[] first;
        delete[] second;
        first = second = nullptr;
        return false;
    }
    bytes = kOwnBufferBytes - kOwnBufferBytes % unit;
    own = true;
    return true;
}

// Frees only what Take allocated and then resets the object, so that a second call does nothing.
void WriteBuffers::Release() {
    if (own) {
        delete[] first;
        delete[] second;
    }
    *this = WriteBuffers{};
}

// Null brings back the default wait. The structure is copied, but a clock or sleeper it points to
// is only borrowed and must outlive the burns that use it.
void SetSessionCloseWait(const SessionCloseWait* wait) {
    gCloseWait = wait ? *wait : SessionCloseWait{};
}

void SetMeasurementClock(const platform::ports::Clock* clock) {
    gMeasureClock = clock;
}

}  // namespace quillanex

using namespace quillanex;

namespace {

// The measurement of the data files and, with `mixed`, of the audio list;
// the lower rate stands.
uint32_t MeasureLayout(int recorderIndex, CFileNode* root, CFileNodeList* list, bool mixed,
                       CAudioNodeList* audio, CDWriterSourceSpeedProc progress, int percentage,
                       uint32_t* measuredSpeed) {
    // Measures the files and then, if asked, the songs, both through the first buffer. Family
    // checks are left to the entries. Once measuring has begun, the speed is stored and logged
    // even when the result is an error.
    WriterState& s = gState;
    CDriveEx* recorder = nullptr;
    if (!(recorder = RecorderAt(recorderIndex))) return kNoRecorder;
    if (!measuredSpeed || !root) return kOpenFailed;
    if (progress && progress(kStatusStart, nullptr, 0, 0) == kCancelled) return kCancelled;

    uint32_t dataSpeed = 0;
    uint32_t r = MeasureSourceFiles(FilesToRead(root, list), percentage, s.buffer1, s.bufferBytes, progress,
                             &dataSpeed);
    uint32_t speed = dataSpeed;
    if (r == 0 && mixed && audio) {
        uint32_t audioSpeed = 0;
        uint32_t sectorsRead = 0;
        // The number of audio sectors to read, multiplied in 64 bits so the product cannot
        // overflow: 10 percent of 200,000 sectors is 20,000. A negative percentage counts as 0.
        const uint32_t budget = uint32_t(uint64_t(std::max(percentage, 0)) * audio->GetTotalSectors() / 100u);
        s.measureProgress = progress;
        r = MeasureSourceSpeedAudioTracksFor(recorder, NowSeconds(), audio, s.buffer1, s.bufferBytes,
                                             budget, sectorsRead, &AudioProgress, percentage, &audioSpeed);
        s.measureProgress = nullptr;
        // A rate of 0 means nothing was measured on that side and does not win as the lower one.
        // With 4,000 for the files and 1,500 for the songs the result is 1,500, logged as 10x at
        // 150 KB per second for single speed.
        if (audioSpeed && (!speed || audioSpeed < speed)) speed = audioSpeed;
    }
    *measuredSpeed = speed;
    if (s.log != -1)
        LogText(s.log, "\r\nSource Speed Measurement: " + std::to_string(percentage) + "%, " +
                           std::to_string(speed) + " KB/sec. (" + std::to_string(speed / 150) + "x)\r\n");
    return r;
}

}  // namespace

namespace {

// The one way into the shared state for all four families. It takes over the buffers, reads the
// caller's texts into its own strings and opens the log, so the volume structure need not outlive
// the call, but buffers passed in must stay until Deinit.
uint32_t InitFamily(Family family, const _CDVolumeInfo* volume, uint32_t smallFileCacheBytes,
                    int copyFromRemovable, const char* logFile, const char* productTitle,
                    char* buffer1, char* buffer2, uint32_t bufferBytes) {
    WriterState& s = gState;
    // A second Init without a Deinit gives up the old buffers and log first. If the new buffers
    // then cannot be had, the state stays closed down and the burn entries answer kOutOfSequence.
    if (s.initialised) CDWriter_DataCDDeinit();
    WriteBuffers buffers;
    if (!buffers.Take(buffer1, buffer2, bufferBytes, kDataBlock)) return kNoMemory;
    s.buffer1 = buffers.first;
    s.buffer2 = buffers.second;
    s.bufferBytes = buffers.bytes;
    s.ownBuffers = buffers.own;
    s.volume = VolumeTexts(volume);
    s.readAhead = smallFileCacheBytes;
    s.copyFromRemovable = copyFromRemovable != 0;
    s.initialised = true;
    s.family = family;
    s.log = CreateLogFile(logFile, productTitle);
    return 0;
}

// The recording parameters every family's burn takes.
BurnParams Params(int test, int writeMethod, int speed, int underrunProtection, int fileNameFormat, int dataMode,
                  int closeDisc, uint32_t freeBlocks, const char* imageFile) {
    BurnParams p;
    p.test = test;
    p.writeMethod = writeMethod;
    p.speed = speed;
    p.underrunProtection = underrunProtection;
    p.fileNameFormat = fileNameFormat;
    p.dataMode = dataMode;
    p.closeDisc = closeDisc;
    p.freeBlocks = freeBlocks;
    p.imageFile = Str(imageFile);
    return p;
}

// The common part of the data and Mixed-Mode burns.
uint32_t BurnLayout(int test, int recorderIndex, int writeMethod, int speed, int underrunProtection,
                    int fileNameFormat, int dataMode, int closeDisc, CFileNode* root,
                    CFileNodeList* list, CAudioNodeList* audio, const char* tempDir,
                    CDWriterStatusProc status, CDWriterNotifyProc notify,
                    CDWriterInsertDiscProc insertDisc, int bootKind, const char* bootImage,
                    uint8_t discByte, uint32_t discValue, uint32_t freeBlocks, const char* imageFile) {
    WriterState& s = gState;
    CDriveEx* recorder = nullptr;
    if (!(recorder = RecorderAt(recorderIndex))) return kNoRecorder;
    BurnParams p = Params(test, writeMethod, speed, underrunProtection, fileNameFormat, dataMode, closeDisc,
                          freeBlocks, imageFile);
    // Null marks a plain data disc; any list, even an empty one, makes the burn a Mixed-Mode one.
    p.audio = audio;
    // The object lives for this one call; when it goes, its temp folder and the copied sources go
    // with it.
    Burn burn(s, recorder, p);
    return burn.run(root, list, Str(tempDir), status, notify, insertDisc, bootKind, Str(bootImage),
                    discByte, discValue);
}

}  // namespace

uint32_t CDWriter_DataCDInit(const _CDVolumeInfo* volume, uint32_t smallFileCacheBytes,
                             int copyFromRemovable, const char* logFile, const char* productTitle,
                             char* buffer1, char* buffer2, uint32_t bufferBytes) {
    return InitFamily(Family::Data, volume, smallFileCacheBytes, copyFromRemovable, logFile,
                      productTitle, buffer1, buffer2, bufferBytes);
}

// Shares setup with the data family and differs only in the family mark, which decides the burn
// entry that accepts the state.
uint32_t CDWriter_MixedModeCDInit(const _CDVolumeInfo* volume, uint32_t smallFileCacheBytes,
                                  int copyFromRemovable, const char* logFile, const char* productTitle,
                                  char* buffer1, char* buffer2, uint32_t bufferBytes) {
    return InitFamily(Family::MixedMode, volume, smallFileCacheBytes, copyFromRemovable, logFile,
                      productTitle, buffer1, buffer2, bufferBytes);
}

// The Deinit entries are interchangeable: each closes down whatever family is active.
uint32_t CDWriter_MixedModeCDDeinit() { return CDWriter_DataCDDeinit(); }

uint32_t CDWriter_CDExtraInit(const _CDVolumeInfo* volume, uint32_t smallFileCacheBytes, int copyFromRemovable,
                              const char* logFile, const char* productTitle, char* buffer1, char* buffer2,
                              uint32_t bufferBytes) {
    return InitFamily(Family::CDExtra, volume, smallFileCacheBytes, copyFromRemovable, logFile, productTitle,
                      buffer1, buffer2, bufferBytes);
}

uint32_t CDWriter_CDExtraDeinit() { return CDWriter_DataCDDeinit(); }

// Takes no volume texts and no small file cache, as custom tracks are written from finished
// images.
uint32_t CDWriter_CustomCDInit(int copyFromRemovable, const char* logFile, const char* productTitle, char* buffer1,
                               char* buffer2, uint32_t bufferBytes) {
    return InitFamily(Family::Custom, nullptr, 0, copyFromRemovable, logFile, productTitle, buffer1, buffer2,
                      bufferBytes);
}

uint32_t CDWriter_CustomCDDeinit() { return CDWriter_DataCDDeinit(); }

// Reads the track files themselves at the given percentage. Nodes of other types and empty files
// are left out, so with nothing to read the speed is 0 and the call succeeds. The unnamed
// parameters are there to mirror the burn entry and have no effect.
uint32_t CDWriter_CustomCDSourceSpeedMeasurement(int, int recorderIndex, int, int, int, int, int,
                                                 CFileNodeList* tracks, const char*, int, uint8_t, uint32_t,
                                                 uint32_t, const char*, CDWriterSourceSpeedProc progress,
                                                 int percentage, uint32_t* measuredSpeed) {
    WriterState& s = gState;
    if (s.family != Family::Custom) return kOutOfSequence;
    if (!RecorderAt(recorderIndex)) return kNoRecorder;
    if (!measuredSpeed) return kOpenFailed;
    if (progress && progress(kStatusStart, nullptr, 0, 0) == kCancelled) return kCancelled;
    std::vector<CFileNode*> files;
    if (tracks)
        for (platform::archive::CObject* o : *tracks)
            if (auto* t = dynamic_cast<CTrackNode*>(o); t && t->GetFileSize64() > 0) files.push_back(t);
    const uint32_t r = MeasureSourceFiles(files, percentage, s.buffer1, s.bufferBytes, progress, measuredSpeed);
    if (s.log != -1)
        LogText(s.log, "\r\nSource Speed Measurement: " + std::to_string(percentage) + "%, " +
                           std::to_string(*measuredSpeed) + " KB/sec. (" + std::to_string(*measuredSpeed / 150) +
                           "x)\r\n");
    return r;
}

// Needs a state set up by the custom Init. The nodes stay the caller's and must remain valid for
// the call; modes, block sizes and lengths are taken from them as last classified.
uint32_t CDWriter_CustomCDBurnProcess(int test, int recorderIndex, int writeMethod, int speed,
                                      int underrunProtection, int dataMode, int closeDisc, CFileNodeList* tracks,
                                      const char* /*tempDir*/, CDWriterStatusProc status,
                                      CDWriterNotifyProc notify, int /*firstAttempt*/, uint8_t discByte,
                                      uint32_t discValue, uint32_t freeBlocks, const char* imageFile) {
    WriterState& s = gState;
    if (s.family != Family::Custom) return kOutOfSequence;
    CDriveEx* recorder = RecorderAt(recorderIndex);
    if (!recorder) return kNoRecorder;
    BurnParams p = Params(test, writeMethod, speed, underrunProtection, 0, dataMode, closeDisc, freeBlocks, imageFile);
    // Changes the log only: it names the layout and leaves out the file name format.
    p.custom = true;
    Burn burn(s, recorder, p);
    return burn.runCustom(tracks, status, notify, discByte, discValue);
}

// The data mode argument is ignored in favour of 2, and the track number the caller gives is not
// used, since the first session numbers from 1 and the second asks the recorder.
uint32_t CDWriter_CDExtraBurnProcess(int test, int recorderIndex, int writeMethod, int speed,
                                     int underrunProtection, int fileNameFormat, int /*dataMode*/,
                                     int closeDisc, int writeCDText, uint8_t language, const char* title,
                                     const char* performer, const char* songwriter, const char* composer,
                                     const char* arranger, CAudioNodeList* audio, CFileNode* root,
                                     CFileNodeList* list, const char* tempDir, CDWriterStatusProc status,
                                     CDWriterNotifyProc notify, int /*firstAttempt*/, uint8_t /*discByte*/,
                                     uint32_t discValue, uint32_t freeBlocks, const char* imageFile) {
    WriterState& s = gState;
    if (s.family != Family::CDExtra) return kOutOfSequence;
    CDriveEx* recorder = RecorderAt(recorderIndex);
    if (!recorder) return kNoRecorder;
    // The data session is always CD-ROM XA.
    BurnParams p = Params(test, writeMethod, speed, underrunProtection, fileNameFormat, 2, closeDisc, freeBlocks,
                          imageFile);
    // Stands in for a missing list, because runCDExtra uses the pointer without a test. It is
    // declared before the Burn object and so outlives it.
    CAudioNodeList none;
    p.audio = audio ? audio : &none;
    p.cdExtra = true;
    CDExtraTexts texts;
    texts.write = writeCDText;
    texts.language = language;
    texts.title = Str(title);
    texts.performer = Str(performer);
    texts.songwriter = Str(songwriter);
    texts.composer = Str(composer);
    texts.arranger = Str(arranger);
    Burn burn(s, recorder, p);
    return burn.runCDExtra(root, list, Str(tempDir), status, notify, texts, discValue);
}

// Measures songs and files together, so the result is the lower of both rates. The texts and
// recording settings play no part.
uint32_t CDWriter_CDExtraSourceSpeedMeasurement(
    int, int recorderIndex, int, int, int, int, int, int, int, uint8_t, const char*, const char*, const char*,
    const char*, const char*, CAudioNodeList* audio, CFileNode* root, CFileNodeList* list, const char*, int,
    uint8_t, uint32_t, uint32_t, const char*, CDWriterSourceSpeedProc progress, int percentage,
    uint32_t* measuredSpeed) {
    if (gState.family != Family::CDExtra) return kOutOfSequence;
    return MeasureLayout(recorderIndex, root, list, true, audio, progress, percentage, measuredSpeed);
}

uint32_t CDWriter_MixedModeCDBurnProcess(int test, int recorderIndex, int writeMethod, int speed,
                                         int underrunProtection, int fileNameFormat, int dataMode,
                                         int closeDisc, CFileNode* root, CFileNodeList* list,
                                         CAudioNodeList* audio, const char* tempDir,
                                         CDWriterStatusProc status, CDWriterNotifyProc notify,
                                         int /*firstAttempt*/, uint8_t discByte, uint32_t discValue,
                                         uint32_t freeBlocks, const char* imageFile) {
    if (gState.family != Family::MixedMode) return kOutOfSequence;
    // An empty list instead of null, so that a layout without songs is still treated, logged and
    // checked as Mixed-Mode.
    CAudioNodeList none;
    return BurnLayout(test, recorderIndex, writeMethod, speed, underrunProtection, fileNameFormat,
                      dataMode, closeDisc, root, list, audio ? audio : &none, tempDir, status, notify,
                      nullptr, 0, nullptr, discByte, discValue, freeBlocks, imageFile);
}

// Returns the shared state to its idle form for any family. It can be called again, or without an
// Init: the buffers are null, ownBuffers is false and the log is -1 by then, so nothing is freed
// or closed twice.
uint32_t CDWriter_DataCDDeinit() {
    WriterState& s = gState;
    // A temporary object rebuilt from the saved fields does the freeing, which leaves the decision
    // about ownership in one place.
    WriteBuffers{s.buffer1, s.buffer2, s.bufferBytes, s.ownBuffers}.Release();
    s.buffer1 = s.buffer2 = nullptr;
    s.bufferBytes = 0;
    s.ownBuffers = false;
    if (s.log != -1) CloseLogFile(s.log);
    s.log = -1;
    s.initialised = false;
    s.family = Family::None;
    s.volume = CDVolumeInfo{};
    return 0;
}

// The only burn entry that passes on an insert-disc callback and a boot image; the Mixed-Mode one
// hands over null and 0 for them.
uint32_t CDWriter_DataCDBurnProcess(int test, int recorderIndex, int writeMethod, int speed,
                                    int underrunProtection, int fileNameFormat, int dataMode,
                                    int closeDisc, CFileNode* root, CFileNodeList* list,
                                    const char* tempDir, CDWriterStatusProc status,
                                    CDWriterNotifyProc notify, CDWriterInsertDiscProc insertDisc,
                                    int bootKind, const char* bootImage, int /*firstAttempt*/,
                                    uint8_t discByte, uint32_t discValue, uint32_t freeBlocks,
                                    const char* imageFile) {
    if (gState.family != Family::Data) return kOutOfSequence;
    return BurnLayout(test, recorderIndex, writeMethod, speed, underrunProtection, fileNameFormat,
                      dataMode, closeDisc, root, list, nullptr, tempDir, status, notify, insertDisc,
                      bootKind, bootImage, discByte, discValue, freeBlocks, imageFile);
}

// Serves two families. The mixed argument, not the family, decides whether the audio list is
// measured too, and even then a null list is skipped.
uint32_t CDWriter_DataCDSourceSpeedMeasurement(
    int, int recorderIndex, int, int, int, int, int, int, CFileNode* root, CFileNodeList* list,
    const char*, CDWriterInsertDiscProc, int, const char*, int, uint8_t, uint32_t, uint32_t,
    const char*, int mixed, CAudioNodeList* audio, CDWriterSourceSpeedProc progress, int percentage,
    uint32_t* measuredSpeed) {
    WriterState& s = gState;
    // Mixed-Mode layouts are measured here too.
    if (s.family != Family::Data && s.family != Family::MixedMode) return kOutOfSequence;
    return MeasureLayout(recorderIndex, root, list, mixed != 0, audio, progress, percentage, measuredSpeed);
}

// Writes the layout to a file without a recorder, so no sources are copied and no track padding or
// pre-gap is added: the file has exactly the image's own block count. The data mode is always 1.
uint32_t CDWriter_DataCDImageFileCreateProcess(const char* path, int fileNameFormat, CFileNode* root,
                                               CFileNodeList* list, const char*,
                                               CDWriterStatusProc progress, CDWriterNotifyProc,
                                               int bootKind, const char* bootImage) {
    WriterState& s = gState;
    if (s.family != Family::Data) return kOutOfSequence;
    if (!path || !*path || !root) return kCannotWriteFile;
    IsoImageInput in;
    in.root = root;
    if (list)
        for (platform::archive::CObject* o : *list) in.order.push_back(static_cast<CFileNode*>(o));
    in.volume = s.volume;
    in.fileNameFormat = fileNameFormat;
    in.dataMode = 1;
    in.bootKind = bootKind;
    in.bootImage = Str(bootImage);
    in.readAhead = s.readAhead;
    IsoImage image;
    if (uint32_t r = image.Build(in)) return r;
    const uint32_t total = image.TotalBlocks();
    // Here any answer other than 0 stops the job and is returned as it is, where the burns react
    // to kCancelled alone.
    if (uint32_t answer = Status(progress, kStatusPreparing, nullptr, 0, total)) return answer;

    platform::files::SaveFile file(path);
    if (!file.open()) return kCannotWriteFile;
    // No buffer is passed to the image here; the buffer size merely sets how many blocks lie
    // between two progress calls, 496 with the writer's own buffers.
    const uint32_t perRun = s.bufferBytes / kDataBlock;
    for (uint32_t at = 0; at < total;) {
        const uint32_t n = std::min(perRun, total - at);
        if (uint32_t answer = Status(progress, kStatusWriting, image.NodeAt(at), at, total)) return answer;
        // Straight into the file: the system copies the file data itself.
        if (uint32_t r = image.WriteBlocks(at, n, file.handle())) return r;
        // The disk starts on what is written while the rest follows, so
        // that the flush before the rename has little left to wait for.
        (void)::sync_file_range(file.handle(), off_t(at) * kDataBlock, off_t(n) * kDataBlock, SYNC_FILE_RANGE_WRITE);
        at += n;
    }
    // A last report at the full count, still before the commit, so that the callback can turn the
    // file down even now.
    if (uint32_t answer = Status(progress, kStatusWriting, nullptr, total, total)) return answer;
    // The commit is what puts the file in place under its name, so its failure is a failure of the
    // whole job even though each block was written.
    if (!file.commit()) return kCannotWriteFile;
    return 0;
}
