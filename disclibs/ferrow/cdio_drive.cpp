/*
 * Finds CD drives through libcdio and serves each one as a DriveBackend. CdioDriveSource::Discover
 * lists the devices, opens each briefly for its vendor and model, and hands out a factory for a
 * CdioBackend. A backend opens its own handle on first use and shares it among its operations;
 * ejecting or CloseDevice drops it, and the next operation that needs it opens it again. Disc
 * queries go through readToc, which turns libcdio's track calls into a DiscToc for the record
 * builders. Operations answer 0 for success and an error code otherwise.
 */
#include "disclibs/ferrow/cdio_drive.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <cstring>
#include <fstream>
#include <sstream>

#include <cdio/cdio.h>
#include <cdio/audio.h>
#include <cdio/cdtext.h>
#include <cdio/mmc.h>
#include <cdio/mmc_hl_cmds.h>
#include <cdio/mmc_ll_cmds.h>

#include "disclibs/ferrow/device_state.h"
#include "disclibs/ferrow/device_watch.h"
#include "disclibs/ferrow/disc_toc.h"
#include "platform/text/cp1252.h"

namespace ferrow {

namespace {

constexpr uint32_t kDataBlock = 2048;
constexpr uint32_t kAudioBlock = 2352;
// One speed factor in kilobytes a second: 75 blocks of 2,352 bytes are 176,400 bytes.
constexpr int kKBytesPerSpeed = 176;
constexpr int kFastestReadSpeed = 255;
constexpr unsigned kMmcFastest = 0xFFFF;  // SET SPEED: the drive's fastest
constexpr size_t kModeSenseReply = 256;
constexpr uint8_t kDiscStateComplete = 0x02;
constexpr uint8_t kSessionFormatXa = 0x20;

// CD-Text fields in the order of the record's five texts.
constexpr cdtext_field_t kCdTextFields[CD_TEXT_INFO::kTextsPerEntry] = {
    CDTEXT_FIELD_TITLE, CDTEXT_FIELD_PERFORMER, CDTEXT_FIELD_SONGWRITER, CDTEXT_FIELD_COMPOSER,
    CDTEXT_FIELD_ARRANGER};

// Whether `driver` reaches devices (not an image driver).
bool isDeviceDriver(driver_id_t driver) {
    // DRIVER_DEVICE stands for whichever device driver fits the platform, so it is accepted before
    // the search of libcdio's list, which ends at DRIVER_UNKNOWN.
    if (driver == DRIVER_DEVICE) return true;
    for (const driver_id_t* d = cdio_device_drivers; *d != DRIVER_UNKNOWN; ++d)
        if (*d == driver) return true;
    return false;
}

driver_id_t driverOf(int driver) {
    return driver == kCdioDeviceDriver ? DRIVER_DEVICE : static_cast<driver_id_t>(driver);
}

// Mount tables write blanks in names as octal escapes: "/media/My\040Disc" becomes "/media/My
// Disc". A backslash without three octal digits after it is copied as it stands.
std::string unescapeMount(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() &&
            std::all_of(field.begin() + i + 1, field.begin() + i + 4,
                        [](char c) { return c >= '0' && c <= '7'; })) {
            out += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// The last possible lead-out start of the disc information (MSF at bytes
// 21-23), or `recorded` when the disc takes nothing more.
uint32_t lastPossibleLeadOut(const MMC_DISC_INFO& disc, uint32_t recorded) {
    // The field's first byte is skipped; minutes, seconds and frames are the three after it. 0xFF
    // in the minutes means there is no such address.
    const size_t at = MMC_DISC_INFO::kLastLeadOutStart;
    if (disc.u8(at + 1) == 0xFF) return recorded;
    const uint32_t frames = platform::bytes::MsfToFrames(
        {disc.u8(at + 1), disc.u8(at + 2), disc.u8(at + 3)});
    // Absolute time runs 150 frames ahead of block addresses, so 79:59:74, frame 359,999, becomes
    // block 359,849. Times below 150 would wrap in unsigned arithmetic and fall back to
    // `recorded`.
    return frames >= 150 ? frames - 150 : recorded;
}

// A device read through libcdio; opened on first use.
class CdioBackend : public DriveBackend {
  public:
    CdioBackend(std::string source, driver_id_t driver, std::filesystem::path mountTable)
        : source_(std::move(source)), driver_(driver), mountTable_(std::move(mountTable)) {}
    // The handle is null if the device was never opened or was already given up by OpenTray or
    // CloseDevice.
    ~CdioBackend() override {
        if (cdio_) cdio_destroy(cdio_);
    }

    // Answers from open() alone, so a handle already held gives 0 without a command to the drive.
    uint32_t TestUnitReady(int) override { return open(); }

    bool IsDeviceBusy() override { return DeviceBusy(source_, mountTable_); }

    uint32_t GetDiscSessionTrackInfo(DISC_SESSION_TRACK_INFO* info, void*, void*, int& changed,
                                     int) override {
        // The pattern of nearly every operation: open() comes first because the libcdio calls need
        // a handle, and its error code is passed on unchanged.
        if (uint32_t r = open(); r != 0) return r;
        DiscToc toc;
        if (uint32_t r = readToc(&toc); r != 0) return r;
        changed = 0;
        return FillDiscSessionTrackInfo(toc, info) ? 0 : kMediumError;
    }

    uint32_t GetDiscID(uint32_t* id) override {
        if (uint32_t r = open(); r != 0) return r;
        DiscToc toc;
        if (uint32_t r = readToc(&toc); r != 0) return r;
        *id = ComputeDiscId(toc);
        return 0;
    }

    uint32_t GetDiscStatus(uint16_t* status, int* rewritable) override {
        if (!status || !rewritable) return kIllegalRequest;
        MMC_DISC_INFO info;
        // Disc states 0 and 1 are reported as 1 and 2, and the remaining states as 3. Both results
        // are written only after the read has succeeded.
        if (uint32_t r = ReadDiscInfo(&info); r != 0) return r;
        *status = info.DiscState() == 0 ? 1 : info.DiscState() == 1 ? 2 : 3;
        *rewritable = info.Erasable() ? 1 : 0;
        return 0;
    }

    // The drive's own answer where it gives one (a device), else the disc
    // information of a complete disc made from the table of contents.
    uint32_t ReadDiscInfo(MMC_DISC_INFO* info) override {
        if (!info) return kIllegalRequest;
        if (uint32_t r = open(); r != 0) return r;
        MMC_DISC_INFO reply;
        // The reply goes into a local record, so the caller's record stays untouched if this
        // command and the table of contents both fail.
        if (mmc_read_disc_information(cdio_, reply.bytes.data(), reply.bytes.size(),
                                      CDIO_MMC_READ_DISC_INFO_STANDARD, 0) == DRIVER_OP_SUCCESS) {
            *info = reply;
            return 0;
        }
        DiscToc toc;
        if (uint32_t r = readToc(&toc); r != 0) return r;
        FillCompleteDiscInfo(toc, info);
        return 0;
    }

    uint32_t GetDiscTocInfo(MMC_DISC_TOC_INFO* info) override {
        if (!info) return kIllegalRequest;
        MMC_DISC_INFO disc;
        if (uint32_t r = ReadDiscInfo(&disc); r != 0) return r;
        using R = MMC_DISC_TOC_INFO;
        *info = R{};
        // The disc information forms the start of the larger record. It is copied after the record
        // is cleared and before the separate fields are set.
        std::copy(disc.bytes.begin(), disc.bytes.end(), info->bytes.begin());
        DiscToc toc;
        // State 0 is a blank disc with no table of contents to read. `toc` then stays empty, and
        // first track, last track and track count come out as 0.
        if (disc.DiscState() != 0) {
            if (uint32_t r = readToc(&toc); r != 0) return r;
        }
        info->setU8(R::kFirstTrack, toc.tracks.empty() ? 0 : toc.tracks.front().number);
        info->setU8(R::kLastTrack, toc.tracks.empty() ? 0 : toc.tracks.back().number);
        info->setU32(R::kCapacityBlocks, lastPossibleLeadOut(disc, toc.leadOutStart));
        info->setU32(R::kTrackCountTotal, static_cast<uint32_t>(toc.tracks.size()));
        info->setU32(R::kRecordedBlocks, toc.leadOutStart);
        return 0;
    }

    uint32_t ReadCDTextInfo(CD_TEXT_INFO* info) override {
        if (!info) return kIllegalRequest;
        if (uint32_t r = open(); r != 0) return r;
        // The CD-Text object belongs to the libcdio handle, so it is not freed here.
        cdtext_t* text = cdio_get_cdtext(cdio_);
        if (!text) return kIllegalRequest;
        *info = CD_TEXT_INFO{};
        const track_t count = cdio_get_num_tracks(cdio_);
        const track_t first = cdio_get_first_track_num(cdio_);
        // Normally the last track follows from the disc: first track 1 and 12 tracks give 12. If
        // libcdio cannot tell, the CD-Text's own last track is used.
        const track_t last = count == CDIO_INVALID_TRACK || first == CDIO_INVALID_TRACK
                                 ? cdtext_get_last_track(text)
                                 : static_cast<track_t>(first + count - 1);
        info->setU8(CD_TEXT_INFO::kTrackCount, last);
        // Entry 0 holds the texts of the disc as a whole and the track texts follow under their
        // own numbers, hence the start at 0 and `<= last`. The second condition keeps t within the
        // record's entries.
        for (track_t t = 0; t <= last && t < CD_TEXT_INFO::kMaxEntries; ++t) {
            for (size_t k = 0; k < CD_TEXT_INFO::kTextsPerEntry; ++k) {
                // A field the disc does not carry gives null and leaves that text as it is in the
                // fresh record.
                if (const char* value = cdtext_get_const(text, kCdTextFields[k], t))
                    info->SetText(t, static_cast<CD_TEXT_INFO::TextKind>(k),
                                  platform::text::utf8ToCp1252(value));
            }
        }
        return 0;
    }

    uint32_t GetReadSpeed(int* maximum, int* current) override {
        if (!maximum || !current) return kIllegalRequest;
        // Both speeds are turned from kilobytes a second into factors, rounding down: 8,467 / 176
        // = 48. The maximum is raised to at least 1, so callers never see a top speed of 0.
        MODE_PAGE_2A page;
        if (uint32_t r = ModeSensePage(MODE_PAGE_2A::kPageCode, page.bytes.data(),
                                       page.bytes.size());
            r != 0)
            return r;
        *maximum = std::max(1, page.MaxReadSpeedKBps() / kKBytesPerSpeed);
        *current = page.be16(MODE_PAGE_2A::kCurrentReadSpeed) / kKBytesPerSpeed;
        return 0;
    }

    uint32_t SetReadSpeed(int factor) override {
        if (uint32_t r = open(); r != 0) return r;
        if (factor < 1) return kIllegalRequest;
        // Factor 48 asks for 8,448 kilobytes a second; 255 and above ask for the drive's fastest
        // instead of a computed rate.
        const unsigned kbs =
            factor >= kFastestReadSpeed ? kMmcFastest : static_cast<unsigned>(factor * kKBytesPerSpeed);
        return mmc_set_speed(cdio_, static_cast<int>(kbs), 0) == DRIVER_OP_SUCCESS
                   ? 0
                   : kReadSpeedNotSupported;
    }

    std::optional<DeviceIdentity> PhysicalDevice() const override {
        return DeviceIdentityOf(source_);
    }

    uint32_t SetBlockSize(uint32_t bytes, int) override {
        blockSize_ = bytes;
        return 0;
    }
    // No head movement is requested, since each read names its own start address; only the device
    // is opened.
    uint32_t Seek(uint32_t, int) override { return open(); }

    uint32_t Read(uint32_t address, void* buffer, uint32_t count, uint32_t blockSize, void*,
                  int) override {
        if (uint32_t r = open(); r != 0) return r;
        // The buffer has to hold `count` blocks of 2,048 bytes. Other block sizes are refused, as
        // the libcdio call below is made with this size alone.
        if (blockSize != kDataBlock) return kIllegalRequest;
        return cdio_read_data_sectors(cdio_, buffer, address, kDataBlock, count) == DRIVER_OP_SUCCESS
                   ? 0
                   : kMediumError;
    }
    uint32_t ReadCDDA(uint32_t address, void* buffer, uint32_t count, uint32_t blockSize, int,
                      void*, int) override {
        if (uint32_t r = open(); r != 0) return r;
        if (blockSize != kAudioBlock) return kIllegalRequest;
        return cdio_read_audio_sectors(cdio_, buffer, address, count) == DRIVER_OP_SUCCESS
                   ? 0
                   : kMediumError;
    }

    uint32_t OpenTray(int) override {
        if (uint32_t r = open(); r != 0) return r;
        // An image has no tray; libcdio's image drivers free part of the
        // handle when asked to eject, so they are not asked.
        if (!isDeviceDriver(driver_)) return kDriveNotReady;
        // libcdio closes the handle when it ejects.
        const bool ok = cdio_eject_media(&cdio_) == DRIVER_OP_SUCCESS;
        // The old pointer must not be used or destroyed again. The next operation that needs the
        // device opens a new handle through open().
        cdio_ = nullptr;
        return ok ? 0 : kDriveNotReady;
    }
    uint32_t CloseTray(int) override {
        // A local copy, because libcdio takes the driver by pointer and may change it. The tray is
        // closed by device name, so this works without a handle, as after OpenTray.
        driver_id_t driver = driver_;
        return cdio_close_tray(source_.c_str(), &driver) == DRIVER_OP_SUCCESS ? 0 : kDriveNotReady;
    }
    // Out and in again; the table of contents is read afresh from the
    // reopened device.
    uint32_t OpenCloseTrayToRefreshDiscTOC() override {
        // The order matters: ejecting drops the old handle, so the open() after closing gets one
        // without libcdio's cached tracks. The contents read are discarded and only the result
        // code counts. An image stops at OpenTray with kDriveNotReady.
        if (uint32_t r = OpenTray(1); r != 0) return r;
        if (uint32_t r = CloseTray(1); r != 0) return r;
        if (uint32_t r = open(); r != 0) return r;
        DiscToc toc;
        return readToc(&toc);
    }
    uint32_t LockUnit() override { return preventRemoval(true); }
    uint32_t UnlockUnit() override { return preventRemoval(false); }

    uint32_t PlayAudio12(uint32_t start, uint32_t length) override {
        if (uint32_t r = open(); r != 0) return r;
        msf_t from, to;
        cdio_lsn_to_msf(static_cast<lsn_t>(start), &from);
        // The end is the block after the last one wanted: start 450 and length 315 give 765. Both
        // are converted to absolute time, where block 0 is 00:02:00.
        cdio_lsn_to_msf(static_cast<lsn_t>(start + length), &to);
        return cdio_audio_play_msf(cdio_, &from, &to) == DRIVER_OP_SUCCESS ? 0 : kIllegalRequest;
    }
    uint32_t PauseResume(int resume) override {
        if (uint32_t r = open(); r != 0) return r;
        const driver_return_code_t rc = resume ? cdio_audio_resume(cdio_) : cdio_audio_pause(cdio_);
        return rc == DRIVER_OP_SUCCESS ? 0 : kIllegalRequest;
    }
    uint32_t StopPlay() override {
        if (uint32_t r = open(); r != 0) return r;
        return cdio_audio_stop(cdio_) == DRIVER_OP_SUCCESS ? 0 : kIllegalRequest;
    }

    // The page itself, without the mode parameter header and block
    // descriptors of the drive's reply.
    uint32_t ModeSensePage(uint8_t page, uint8_t* buffer, uint32_t length) override {
        if (uint32_t r = open(); r != 0) return r;
        if (!buffer) return kIllegalRequest;
        // The reply is read into its own buffer because the page sits behind headers of varying
        // length; ModePageFromSense10 then cuts it out for the caller.
        std::array<uint8_t, kModeSenseReply> reply{};
        if (mmc_mode_sense_10(cdio_, reply.data(), reply.size(), page) != DRIVER_OP_SUCCESS)
            return kIllegalRequest;
        return ModePageFromSense10(reply.data(), reply.size(), page, buffer, length)
                   ? 0
                   : kIllegalRequest;
    }

    uint32_t OpenDevice() override { return open(); }
    uint32_t CloseDevice() override {
        if (cdio_) cdio_destroy(cdio_);
        // Cleared so that the destructor does not destroy the handle twice and a later operation
        // opens the device again.
        cdio_ = nullptr;
        return 0;
    }

  private:
    // Keeps one handle for the life of the backend or until it is dropped. A failure leaves cdio_
    // null, so the next operation tries again and may log again.
    uint32_t open() {
        if (cdio_) return 0;
        cdio_ = cdio_open(source_.c_str(), driver_);
        if (!cdio_) {
            LogLine("drive " + source_ + ": the device cannot be opened (permission or busy)");
            return kDriveNotReady;
        }
        return 0;
    }

    uint32_t preventRemoval(bool prevent) {
        if (uint32_t r = open(); r != 0) return r;
        return mmc_prevent_allow_medium_removal(cdio_, false, prevent, 0) == DRIVER_OP_SUCCESS
                   ? 0
                   : kIllegalRequest;
    }

    // The table of contents. libcdio tells where the last session starts,
    // not every session: tracks from there on form session 2, earlier ones
    // session 1 (enough for Mixed-Mode and CD Extra discs).
    uint32_t readToc(DiscToc* toc) {
        // Expects an open handle and an empty `toc`, since tracks and sessions are appended. A
        // disc with no tracks ends as kMediumNotPresent before the output is touched.
        const track_t first = cdio_get_first_track_num(cdio_);
        const track_t count = cdio_get_num_tracks(cdio_);
        if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK || count == 0)
            return kMediumNotPresent;
        lsn_t lastSession = 0;
        // On failure the start falls back to 0, which puts all tracks in session 1, as on a disc
        // with a single session.
        if (cdio_get_last_session(cdio_, &lastSession) != DRIVER_OP_SUCCESS) lastSession = 0;
        bool data = false, xa = false;
        for (track_t t = first; t < first + count; ++t) {
            TocTrack track;
            track.number = t;
            const lsn_t start = cdio_get_track_lsn(cdio_, t);
            track.start = static_cast<uint32_t>(start);
            // With a last session starting at block 200,000, a track at 200,000 belongs to session
            // 2 and one at 180,000 to session 1.
            track.session = lastSession > 0 && start >= lastSession ? 2 : 1;
            track.length = cdio_get_track_sec_count(cdio_, t);
            const track_format_t format = cdio_get_track_format(cdio_, t);
            if (format == TRACK_FORMAT_AUDIO) {
                track.mode = 15;
            } else {
                // Plain data counts as Mode 1 and the other non-audio formats as Mode 2. Audio
                // tracks keep the control and block size that TocTrack starts with.
                track.mode = format == TRACK_FORMAT_DATA ? 1 : 2;
                track.control = 0x04;
                track.blockSize = kDataBlock;
                data = true;
                xa = xa || format == TRACK_FORMAT_XA;
            }
            // A track starting at 450 whose pre-gap starts at 300 gets 150 blocks. An unknown or
            // non-earlier pre-gap leaves the default and avoids a negative difference.
            const lsn_t pregap = cdio_get_track_pregap_lsn(cdio_, t);
            if (pregap != CDIO_INVALID_LSN && pregap < start)
                track.pregap = static_cast<uint32_t>(start - pregap);
            // libcdio hands over an allocated string, so it is copied into the track and then
            // freed; null means the track has no ISRC.
            if (char* isrc = cdio_get_track_isrc(cdio_, t)) {
                track.isrc = isrc;
                cdio_free(isrc);
            }
            toc->tracks.push_back(track);
        }
        const uint8_t format = xa ? kSessionFormatXa : 0;
        toc->sessions.push_back(TocSession{1, format});
        // back() needs at least one track, which the count check at the top ensures. One XA track
        // anywhere gives both sessions the XA format.
        if (toc->tracks.back().session == 2) toc->sessions.push_back(TocSession{2, format});
        toc->leadOutStart = static_cast<uint32_t>(cdio_get_track_lsn(cdio_, CDIO_CDROM_LEADOUT_TRACK));
        // XA outranks plain data, and a disc with neither is audio only: 2, 1 and 0.
        toc->discType = xa ? 2 : data ? 1 : 0;
        if (char* mcn = cdio_get_mcn(cdio_)) {
            toc->catalogue = mcn;
            cdio_free(mcn);
        }
        // Complete is the assumption for sources that cannot answer the command below, such as
        // images; a drive's own status replaces it.
        toc->status = kDiscStateComplete;
        MMC_DISC_INFO disc;
        if (mmc_read_disc_information(cdio_, disc.bytes.data(), disc.bytes.size(),
                                      CDIO_MMC_READ_DISC_INFO_STANDARD, 0) == DRIVER_OP_SUCCESS)
            toc->status = disc.Status();
        return 0;
    }

    std::string source_;
    driver_id_t driver_;
    std::filesystem::path mountTable_;
    CdIo_t* cdio_ = nullptr;
    uint32_t blockSize_ = kDataBlock;
};

std::string trimmed(const char* text, size_t width) {
    // The hardware fields have a fixed width, so the search for the terminator is bounded by it
    // and a full field without one is still read correctly.
    std::string s(text, strnlen(text, width));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

}  // namespace

// Finds one page in a MODE SENSE(10) reply and copies it with its two leading bytes. On false,
// `out` is left untouched.
bool ModePageFromSense10(const uint8_t* reply, size_t replyBytes, uint8_t page, uint8_t* out,
                         size_t length) {
    constexpr size_t kHeader = 8;
    if (replyBytes < kHeader) return false;
    // The length field does not count its own two bytes, hence the 2. The smaller value wins, so a
    // drive announcing more than the buffer holds cannot lead past its end.
    const size_t replyLength = std::min<size_t>(replyBytes, 2u + platform::bytes::GetBe16(reply));
    // Bytes 6 and 7 give the size of the block descriptors before the page: with 8 bytes of them
    // the page starts at 16, with none at 8.
    const size_t at = kHeader + platform::bytes::GetBe16(reply + 6);
    // The page's code and length bytes both have to be present. The mask drops the two flag bits
    // above the six-bit page code.
    if (at + 2 > replyLength || (reply[at] & 0x3F) != page) return false;
    const size_t pageBytes = std::min<size_t>(replyLength - at, 2u + reply[at + 1]);
    // A page shorter than `length` leaves zeros behind it, so fields an older drive does not send
    // read as 0; a longer page is cut.
    std::fill(out, out + length, 0);
    std::copy(reply + at, reply + at + std::min(pageBytes, length), out);
    return true;
}

// A table that cannot be opened gives an empty list, not an error. Lines without both a source and
// a target are passed over, while a missing type stays empty.
std::vector<MountEntry> ReadMountTable(const std::filesystem::path& table) {
    std::vector<MountEntry> entries;
    std::ifstream in(table);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string source, target, type;
        if (!(fields >> source >> target)) continue;
        fields >> type;
        entries.push_back({unescapeMount(source), unescapeMount(target), type});
    }
    return entries;
}

std::filesystem::path MountPointOf(const std::string& device, const std::filesystem::path& table) {
    std::error_code ec;
    // Resolving links lets a device given as a link such as /dev/cdrom match the table's /dev/sr0.
    // The first matching entry wins, and no match gives an empty path.
    const std::filesystem::path wanted = std::filesystem::weakly_canonical(device, ec);
    for (const MountEntry& entry : ReadMountTable(table)) {
        if (entry.source == device || (!ec && std::filesystem::weakly_canonical(entry.source, ec) == wanted))
            return entry.target;
    }
    return {};
}

CdioDriveSource::CdioDriveSource(std::function<std::vector<std::string>()> listDevices, int driver,
                                 std::filesystem::path mountTable)
    : listDevices_(std::move(listDevices)), driver_(driver), mountTable_(std::move(mountTable)) {}

// An injected list function replaces libcdio's own search, so images can be offered as drives.
// Each distinct name yields one FoundDrive, whether or not the device can be opened.
std::vector<FoundDrive> CdioDriveSource::Discover() {
    std::vector<std::string> devices;
    if (listDevices_) {
        devices = listDevices_();
    } else if (char** list = cdio_get_devices(DRIVER_DEVICE)) {
        // The list ends with a null pointer. Its names are copied into strings before the list is
        // freed.
        for (char** p = list; *p; ++p) devices.emplace_back(*p);
        cdio_free_device_list(list);
    }
    // unique() removes only neighbouring duplicates, so sorting has to come first; it also gives a
    // stable order of drives.
    std::sort(devices.begin(), devices.end());
    devices.erase(std::unique(devices.begin(), devices.end()), devices.end());
    // The machine's drives get their disc arrivals watched from the first
    // one found on (the watcher never calls into the list while it scans).
    if (!listDevices_ && !devices.empty()) StartDeviceWatch();

    std::vector<FoundDrive> candidates;
    const driver_id_t driver = driverOf(driver_);
    for (const std::string& device : devices) {
        FoundDrive found;
        found.id = "cdio:" + device;
        found.letterRule = LetterRule::Auto;
        found.folder = MountPointOf(device, mountTable_);
        found.canRead = true;
        // This handle serves only to ask for the names and is closed again below. The backend made
        // later opens its own.
        if (CdIo_t* cdio = cdio_open(device.c_str(), driver)) {
            cdio_hwinfo_t hw{};
            if (cdio_get_hwinfo(cdio, &hw)) {
                const std::string vendor = trimmed(hw.psz_vendor, sizeof hw.psz_vendor);
                const std::string model = trimmed(hw.psz_model, sizeof hw.psz_model);
                found.info.setText(DRIVE_INFO::kVendorId, DRIVE_INFO::kVendorIdWidth, vendor);
                found.info.setText(DRIVE_INFO::kProductId, DRIVE_INFO::kProductIdWidth, model);
                found.info.setText(DRIVE_INFO::kFirmware, DRIVE_INFO::kFirmwareWidth,
                                  trimmed(hw.psz_revision, sizeof hw.psz_revision));
                found.info.setText(DRIVE_INFO::kName, DRIVE_INFO::kNameWidth, vendor + " " + model);
            }
            cdio_destroy(cdio);
        } else {
            LogLine("drive " + device + ": the device cannot be opened (permission or busy); "
                                        "listed, its operations answer 1002");
        }
        // Covers a device that could not be opened or did not identify itself: the device path
        // stands in, so the drive can still be told apart.
        if (found.info.Name().empty())
            found.info.setText(DRIVE_INFO::kName, DRIVE_INFO::kNameWidth, device);
        // The device name and mount table are captured by value, because the factory is called
        // after this loop, and perhaps this source, is gone.
        found.makeBackend = [device, driver, table = mountTable_] {
            return std::make_unique<CdioBackend>(device, driver, table);
        };
        candidates.push_back(std::move(found));
    }
    return candidates;
}

void RegisterCdioDrives(DriveList& list) {
    list.SetNamedSource(kDeviceSourceName, std::make_shared<CdioDriveSource>(), false);
}

}  // namespace ferrow
