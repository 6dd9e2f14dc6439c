/*
 * Reads and writes one image file through a single descriptor, with the in-memory header serving
 * as the index of where each track's blocks lie. When creating, Open writes a first header to take
 * up its bytes, BeginTrack stamps the current position into the track's record, the write methods
 * append blocks and raise the record's counts in memory, and Close writes the finished header over
 * the first one before the file gets its name. When reading, Open loads the header, IsValid checks
 * it against the file's size, and OpenTrack sets the position from which ReadSectors advances.
 * File access goes through pread and pwrite with explicit offsets, so position_ is the one cursor
 * and the descriptor's own offset plays no part.
 */
#include "disclibs/discimage/image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "disclibs/discimage/block_arithmetic.h"
#include "platform/files/save_file.h"

namespace {

using Info = DISC_SESSION_TRACK_INFO;
using Session = CD_IMAGE_SESSION_ENTRY;
using Track = CD_IMAGE_TRACK_RECORD;

// The highest value a 32-bit offset or byte count can hold. The write methods compare 64-bit sums
// with it before they touch the file.
constexpr uint64_t kLargestOffset = 0xFFFFFFFFu;

// Session format bytes of the drive library and the data bit of a track's
// control flags.
constexpr uint8_t kFormatCdI = 0x10;
constexpr uint8_t kFormatXa = 0x20;
constexpr uint8_t kControlData = 0x04;

// The accepted values are 0, 1, 3, 4 and 5; a mode of 2 is refused.
bool knownMode(uint16_t mode) {
    return mode == Track::kAudio || mode == Track::kMode1 || mode == Track::kMode2Form1 ||
           mode == Track::kMode2Form2 || mode == Track::kMode2Mixed;
}

// The session's format byte decides first. With any other format the control flags of the
// session's first track choose, so a session that begins with a data track counts as CD-ROM even
// when audio tracks follow.
uint16_t sessionKind(const Info& info, size_t s) {
    uint8_t format = info.SessionFormat(s);
    if (format == kFormatCdI) return Session::kCdI;
    if (format == kFormatXa) return Session::kCdRomXa;
    uint8_t first = info.SessionFirstTrack(s);
    // Track number 0 has no table entry, and first - 1u below would wrap to a huge index.
    if (first == 0) return Session::kCdRom;
    return (info.TrackFlags(first - 1u) & kControlData) ? Session::kCdRom : Session::kCdDa;
}

// Callers use number - 1 as a table index, so 0 has to be refused before the subtraction wraps.
bool badTrackNumber(uint32_t number) {
    return number == 0 || number > CD_IMAGE_HEADER::kMaxTracks;
}

}  // namespace

CFileException::CFileException(int osError, const std::filesystem::path& file,
                               const std::string& action)
    : std::runtime_error(action + " " + file.string() + ": " + std::strerror(osError)),
      osError_(osError),
      fileName_(file) {}

// Constructor and destructor are defined here because the class header only forward-declares
// SaveFile, and destroying the unique_ptr needs the complete type.
CCDImageFile::CCDImageFile() = default;

// A writer has to call Close itself to keep its image; going out of scope discards it.
CCDImageFile::~CCDImageFile() {
    dropFile();
}

bool CCDImageFile::Open(const std::filesystem::path& path, uint32_t flags,
                        const DISC_SESSION_TRACK_INFO* info, CFileException* error) {
    // `err` is passed by value, so an errno handed in is already saved when dropFile makes further
    // system calls.
    auto fail = [&](int err, const char* action) {
        if (error) *error = CFileException(err, path, action);
        dropFile();
        return false;
    };
    if (isOpen()) {  // the open file stays as it is
        // This does not go through fail(), whose dropFile would close or discard the image that is
        // already open.
        if (error) *error = CFileException(EBUSY, path, "opening another image over");
        return false;
    }
    // Set before created() is asked below; Close relies on the same flags later to choose between
    // committing and just closing.
    m_OpenFlags = flags;
    m_TrackOpen = false;
    path_ = path;
    try {
        if (created()) {
            // The save file owns the descriptor of a created image; fd_ only borrows it and must
            // not be closed directly.
            save_ = std::make_unique<platform::files::SaveFile>(path);
            if (!save_->open()) return fail(save_->error().value(), "creating");
            fd_ = save_->handle();
            InitHeader(info);
            // Writing the header now makes track data start at byte 93,774. Its offsets and byte
            // counts become final only when Close writes it again.
            writeAt(0, m_Header.bytes.data(), m_Header.kSize, "writing the header of");
            position_ = m_Header.kSize;
        } else {
            // Write-only access still opens for reading too, since the header is read right after.
            // modeRead is 0 and so cannot be tested as a bit.
            int access = (flags & (modeWrite | modeReadWrite)) ? O_RDWR : O_RDONLY;
            fd_ = ::open(path.c_str(), access | O_CLOEXEC);
            if (fd_ < 0) return fail(errno, "opening");
            position_ = readAt(0, m_Header.bytes.data(), m_Header.kSize, "reading the header of");
        }
    } catch (const CFileException& e) {
        return fail(e.osError(), "opening");
    }
    return true;
}

void CCDImageFile::Close() {
    if (!isOpen()) return;
    m_TrackOpen = false;
    // An existing file is closed without writing the header back, so changes made to it in memory,
    // such as the run-out correction, are lost here.
    if (!created()) {
        ::close(std::exchange(fd_, -1));
        return;
    }
    try {
        writeAt(0, m_Header.bytes.data(), m_Header.kSize, "writing the header of");
    } catch (...) {
        dropFile();
        throw;
    }
    bool committed = save_->commit();
    // The error has to be fetched before reset() destroys the save file that holds it.
    int err = save_->error().value();
    fd_ = -1;  // the save file closed it
    save_.reset();
    // Thrown only after fd_ and save_ are cleared, so the object counts as closed and a second
    // Close does nothing.
    if (!committed) throw CFileException(err, path_, "saving");
}

void CCDImageFile::Abort() {
    dropFile();
}

// Can be called in any state, also when the save file exists but never opened. Both branches leave
// fd_ at -1, which makes a repeated call do nothing.
void CCDImageFile::dropFile() {
    m_TrackOpen = false;
    if (save_) {
        save_->discard();
        save_.reset();
        fd_ = -1;
    } else if (fd_ >= 0) {
        ::close(std::exchange(fd_, -1));
    }
}

// pwrite may store fewer bytes than asked, so the loop goes on from where it stopped. A call that
// stores nothing is reported as ENOSPC, as the loop would otherwise never end.
void CCDImageFile::writeAt(uint64_t offset, const void* data, size_t size, const char* action) {
    if (!isOpen()) throw CFileException(EBADF, path_, action);
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        ssize_t n = ::pwrite(fd_, p, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw CFileException(n < 0 ? errno : ENOSPC, path_, action);
        p += n;
        offset += static_cast<uint64_t>(n);
        size -= static_cast<size_t>(n);
    }
}

// Returns fewer bytes than asked only at the end of the file, leaving the rest of `data`
// untouched: a 50,000-byte file yields 50,000 bytes of header.
size_t CCDImageFile::readAt(uint64_t offset, void* data, size_t size, const char* action) {
    if (!isOpen()) throw CFileException(EBADF, path_, action);
    auto* p = static_cast<uint8_t*>(data);
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::pread(fd_, p + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw CFileException(errno, path_, action);
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

bool CCDImageFile::IsValid() const {
    const CD_IMAGE_HEADER& h = m_Header;
    if (h.Magic() != CD_IMAGE_HEADER::kMagicValue) return false;
    if (h.SessionCount() > CD_IMAGE_HEADER::kMaxSessions ||
        h.TrackCount() > CD_IMAGE_HEADER::kMaxTracks)
        return false;
    struct stat st {};
    if (!isOpen() || ::fstat(fd_, &st) != 0) return false;
    const uint64_t fileSize = static_cast<uint64_t>(st.st_size);

    const uint32_t tracks = h.TrackCount();
    for (size_t s = 0; s < h.SessionCount(); ++s) {
        uint32_t first = h.SessionU16(s, Session::kFirstTrack);
        uint32_t count = h.SessionU16(s, Session::kTrackCount);
        // With 12 tracks, a session from track 5 with 8 tracks passes (4 + 8 = 12) and one with 9
        // fails. A session with no tracks passes if its first track is in range.
        if (first < 1 || first > tracks || first - 1 + count > tracks) return false;
    }
    std::vector<std::pair<uint64_t, uint64_t>> extents;  // [offset, end)
    for (size_t i = 0; i < tracks; ++i) {
        uint32_t blockSize = h.TrackU32(i, Track::kBlockSize);
        if (h.TrackU16(i, Track::kNumber) != i + 1 || !knownMode(h.TrackU16(i, Track::kMode)))
            return false;
        // This also rules out a block size of 0 before the gap is divided by it.
        if (blockSize < Track::kMinBlockSize || blockSize > Track::kMaxBlockSize) return false;
        // Held in 64 bits so that adding two 32-bit fields cannot wrap past the file size check.
        uint64_t offset = h.TrackU32(i, Track::kFileOffset);
        uint64_t end = offset + h.TrackU32(i, Track::kByteCount);
        // A stored pre-gap lies right before the track's first block.
        const uint32_t gap = h.TrackU32(i, Track::kPregapBytes);
        // A gap larger than the offset would wrap the subtraction that follows.
        if (gap % blockSize != 0 || gap > offset) return false;
        offset -= gap;
        // For example, 150 gap blocks of 2,352 bytes are 352,800 bytes; with a file offset of
        // 446,574 the extent begins at 93,774, the first byte after the header, and is accepted.
        if (offset < CD_IMAGE_HEADER::kSize || end > fileSize) return false;
        extents.emplace_back(offset, end);
    }
    // Once sorted by offset, only neighbours need comparing. Ends are exclusive, so tracks that
    // touch do not overlap.
    std::sort(extents.begin(), extents.end());
    for (size_t i = 1; i < extents.size(); ++i)
        if (extents[i].first < extents[i - 1].second) return false;
    return true;
}

// Fills only the caller's buffer; the track methods keep working from the header that Open loaded.
uint32_t CCDImageFile::ReadHeader(CD_IMAGE_HEADER* buffer) {
    size_t n = readAt(0, buffer->bytes.data(), buffer->kSize, "reading the header of");
    position_ = n;
    return static_cast<uint32_t>(n);
}

void CCDImageFile::InitHeader(const DISC_SESSION_TRACK_INFO* info) {
    m_Header = CD_IMAGE_HEADER{};
    m_Header.setU32(CD_IMAGE_HEADER::kMagic, CD_IMAGE_HEADER::kMagicValue);
    m_Header.setU16(CD_IMAGE_HEADER::kVersion, CD_IMAGE_HEADER::kVersionValue);
    // Without disc information both counts stay 0 until SetSession and SetCounts supply the
    // layout.
    if (!info) return;
    // A disc numbers its sessions and tracks from 1, so the last numbers are
    // the counts of entries.
    const size_t sessions = std::min<size_t>(info->LastSession(), CD_IMAGE_HEADER::kMaxSessions);
    const size_t tracks = std::min<size_t>(info->LastTrack(), CD_IMAGE_HEADER::kMaxTracks);
    m_Header.setU16(CD_IMAGE_HEADER::kSessionCount, static_cast<uint16_t>(sessions));
    m_Header.setU16(CD_IMAGE_HEADER::kTrackCount, static_cast<uint16_t>(tracks));
    for (size_t s = 0; s < sessions; ++s) {
        Session e;
        e.SetFirstTrack(info->SessionFirstTrack(s));
        // Both ends count: first track 3 and last track 7 give 5.
        e.SetTrackCount(
            static_cast<uint16_t>(info->SessionLastTrack(s) - info->SessionFirstTrack(s) + 1));
        e.setU32(Session::kWrittenOne, 1);
        e.SetKind(sessionKind(*info, s));
        e.SetStart(info->SessionStart(s));
        m_Header.SetSession(s, e);
    }
}

void CCDImageFile::SetSession(size_t index, const CD_IMAGE_SESSION_ENTRY& entry) {
    m_Header.SetSession(index, entry);
}

void CCDImageFile::SetCounts(uint16_t sessions, uint16_t tracks) {
    m_Header.setU16(CD_IMAGE_HEADER::kSessionCount,
                    std::min<uint16_t>(sessions, CD_IMAGE_HEADER::kMaxSessions));
    m_Header.setU16(CD_IMAGE_HEADER::kTrackCount,
                    std::min<uint16_t>(tracks, CD_IMAGE_HEADER::kMaxTracks));
}

// Works on a copy, in which the caller's file offset is replaced. A record that arrives with a
// nonzero byte count makes WritePregapSectors refuse, and WriteSectors adds to that count.
uint32_t CCDImageFile::BeginTrack(const CD_IMAGE_TRACK_RECORD* record) {
    if (!record || badTrackNumber(record->Number())) return kImageInvalidParameter;
    Track r = *record;
    r.SetFileOffset(static_cast<uint32_t>(position_));
    m_CurrentTrack = r.Number() - 1u;
    m_Header.SetTrack(m_CurrentTrack, r);
    m_TrackOpen = true;
    return 0;
}

uint32_t CCDImageFile::WriteSectors(const void* data, uint16_t count, uint16_t blockSize) {
    if (!m_TrackOpen) return kImageOutOfSequence;
    // Cannot overflow: 65,535 x 65,535 is 4,294,836,225, which still fits in 32 bits.
    const uint32_t size = uint32_t{count} * blockSize;
    const uint32_t stored = m_Header.TrackU32(m_CurrentTrack, Track::kByteCount);
    if (position_ + size > kLargestOffset || uint64_t{stored} + size > kLargestOffset)
        return kImageNoRoom;
    writeAt(position_, data, size, "writing");
    position_ += size;
    // Raised only after the write succeeded, so a throwing write leaves the record and the
    // position as they were.
    m_Header.SetTrackU32(m_CurrentTrack, Track::kByteCount, stored + size);
    return 0;
}

// Several calls may follow one another, but all before the first WriteSectors, since the gap is
// found only as the bytes directly in front of the track's first block. Writing 150 blocks of
// 2,352 bytes at 93,774 moves the file offset to 446,574 and sets the gap's byte count to 352,800.
uint32_t CCDImageFile::WritePregapSectors(const void* data, uint16_t count, uint16_t blockSize) {
    if (!m_TrackOpen || m_Header.TrackU32(m_CurrentTrack, Track::kByteCount) != 0)
        return kImageOutOfSequence;
    const uint32_t size = uint32_t{count} * blockSize;
    const uint32_t stored = m_Header.TrackU32(m_CurrentTrack, Track::kPregapBytes);
    if (position_ + size > kLargestOffset || uint64_t{stored} + size > kLargestOffset)
        return kImageNoRoom;
    writeAt(position_, data, size, "writing");
    position_ += size;
    m_Header.SetTrackU32(m_CurrentTrack, Track::kPregapBytes, stored + size);
    m_Header.SetTrackU32(m_CurrentTrack, Track::kFileOffset, static_cast<uint32_t>(position_));
    return 0;
}

// Blocks reach the file with each write; Close syncs the whole image.
void CCDImageFile::EndTrack() {
    m_TrackOpen = false;
}

uint32_t CCDImageFile::OpenTrack(uint16_t track, CD_IMAGE_TRACK_RECORD* out) {
    if (badTrackNumber(track)) return kImageInvalidParameter;
    m_CurrentTrack = track - 1u;
    if (out) *out = m_Header.Track(m_CurrentTrack);
    // This offset lies behind any stored pre-gap, so ReadSectors begins with the track proper.
    position_ = m_Header.TrackU32(m_CurrentTrack, Track::kFileOffset);
    m_TrackOpen = true;
    return 0;
}

uint32_t CCDImageFile::ReadSectors(uint16_t track, void* data, uint16_t count, uint16_t blockSize) {
    if (!m_TrackOpen) return kImageOutOfSequence;
    if (track != m_CurrentTrack + 1) return kImageInvalidParameter;
    // The read is limited by the file's end, not by the track's byte count, so the caller has to
    // stop at the length given in the record.
    size_t n = readAt(position_, data, uint32_t{count} * blockSize, "reading");
    position_ += n;
    return static_cast<uint32_t>(n);
}

uint32_t CCDImageFile::ReadPregapSectors(uint16_t track, void* data, uint32_t before,
                                         uint16_t count, uint16_t blockSize) {
    if (!m_TrackOpen) return kImageOutOfSequence;
    if (track != m_CurrentTrack + 1 || count > before) return kImageInvalidParameter;
    // With `before` 150, `count` 20 and 2,352-byte blocks, reading starts 352,800 bytes ahead of
    // the first block and covers 47,040 bytes. Because `count` is at most `before`, it never runs
    // into the track itself.
    const uint64_t back = uint64_t{before} * blockSize;
    const uint32_t offset = m_Header.TrackU32(m_CurrentTrack, Track::kFileOffset);
    if (back > m_Header.TrackU32(m_CurrentTrack, Track::kPregapBytes) || back > offset)
        return kImageInvalidParameter;
    return static_cast<uint32_t>(
        readAt(offset - back, data, size_t{count} * blockSize, "reading"));
}

namespace {

// Counts whole blocks, dropping a partial one at the end; a record with block size 0 gives 0
// instead of a division by zero.
uint32_t storedBlocks(const CD_IMAGE_HEADER& h, size_t index) {
    uint32_t blockSize = h.TrackU32(index, Track::kBlockSize);
    return blockSize ? h.TrackU32(index, Track::kByteCount) / blockSize : 0;
}

// A header read from a file may claim more than 99 tracks, so the count is capped at the table's
// size.
size_t tracksInUse(const CD_IMAGE_HEADER& h) {
    return std::min<size_t>(h.TrackCount(), CD_IMAGE_HEADER::kMaxTracks);
}

}  // namespace

// The pre-gap comes from the record's block count, so it is included whether or not the image
// stores the gap's content.
uint32_t CCDImageFile::GetTotalSectors() const {
    uint32_t sectors = 0;
    for (size_t i = 0; i < tracksInUse(m_Header); ++i)
        sectors += storedBlocks(m_Header, i) + m_Header.TrackU16(i, Track::kPregap);
    return sectors;
}

// Translates the header's tables into the plain form RunOutBlocks takes, then lowers the byte
// counts by its result. File offsets stay, so later tracks are still found where they were
// written.
void CCDImageFile::AdjustTrackEndsForRunOut(uint16_t recorderChipset) {
    const CD_IMAGE_HEADER& h = m_Header;
    std::vector<discimage::RunOutTrack> tracks(tracksInUse(h));
    for (size_t i = 0; i < tracks.size(); ++i)
        tracks[i] = {h.TrackU32(i, Track::kStart), storedBlocks(h, i),
                     h.TrackU16(i, Track::kPregap),
                     h.TrackU16(i, Track::kMode) != CD_IMAGE_TRACK_RECORD::kAudio};
    std::vector<discimage::RunOutSession> sessions(
        std::min<size_t>(h.SessionCount(), CD_IMAGE_HEADER::kMaxSessions));
    for (size_t s = 0; s < sessions.size(); ++s) {
        uint32_t first = h.SessionU16(s, Session::kFirstTrack);
        uint32_t count = h.SessionU16(s, Session::kTrackCount);
        // The header stores a track count where the rule wants the last track's number: first 5
        // with count 3 gives 7. An empty session gets 0.
        sessions[s] = {first, count ? first + count - 1 : 0, h.SessionU32(s, Session::kStart)};
    }
    std::vector<uint32_t> runOut = discimage::RunOutBlocks(tracks, sessions, recorderChipset);
    for (size_t i = 0; i < runOut.size(); ++i) {
        uint64_t cut = uint64_t{runOut[i]} * h.TrackU32(i, Track::kBlockSize);
        uint32_t stored = h.TrackU32(i, Track::kByteCount);
        // The cut is capped at what is stored to keep the unsigned subtraction from wrapping: a
        // track of 2,352 bytes facing a cut of 4,704 ends at 0.
        m_Header.SetTrackU32(i, Track::kByteCount,
                             static_cast<uint32_t>(stored - std::min<uint64_t>(stored, cut)));
    }
}
