/*
 * Records CDs through libburn behind the RecorderCore calls and lists libburn's drives as a
 * DriveSource. CreateCD, CreateSession and CreateTrack store settings and plans. The first
 * BeginTrack of a session builds a libburn disc fed by BlockQueues and starts the writer,
 * StoreBlocks fills the current track's queue, and EndSession waits for the writer. Track-at-once
 * audio goes to spool files instead and is burnt in EndSession. The handle drive_ is shared:
 * queries open it for their own duration, while a recording or an erase keeps it. Reading calls go
 * to an optional second backend.
 */
#include "disclibs/ferrowex/burn_recorder.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string_view>
#include <thread>

#include "disclibs/ferrow/device_state.h"
#include "disclibs/ferrow/drive_list.h"

namespace ferrowex {

namespace {

// Shared by the writer's monitor, the erase watch and the drive scan.
constexpr auto kWriterPoll = std::chrono::milliseconds(20);
// Also returned when libburn cannot be initialised or the drive cannot be opened.
constexpr uint32_t kDriveBusy = 1002;
constexpr uint8_t kQuickErase = 1;
// At 20 ms a step, a scan is given up after about 10 seconds of waiting.
constexpr int kScanSteps = 500;

// The data behind one libburn source. The shared pointer keeps the queue alive for as long as
// libburn holds the source, even after the recorder has dropped its own list of queues.
struct QueueSourceData {
    std::shared_ptr<BlockQueue> queue;
    off_t size = 0;
};

// Called by libburn while it writes, and blocks in Pull until data comes. Pull's 0 at the end and
// -1 on failure are the values libburn expects from a source.
int readQueue(burn::burn_source* source, unsigned char* buffer, int size) {
    auto* d = static_cast<QueueSourceData*>(source->data);
    return static_cast<int>(d->queue->Pull(buffer, static_cast<size_t>(size)));
}
// A size of 0 stands for a track of open length, as startWrite plans it when there is no cue
// sheet.
off_t sizeOfQueue(burn::burn_source* source) {
    return static_cast<QueueSourceData*>(source->data)->size;
}
int setQueueSize(burn::burn_source* source, off_t size) {
    static_cast<QueueSourceData*>(source->data)->size = size;
    return 1;
}
// Called by libburn when the last reference to the source goes. It deletes the attached data
// alone, since libburn frees the source structure itself.
void freeQueue(burn::burn_source* source) {
    delete static_cast<QueueSourceData*>(source->data);
}

// The status of libburn's last failure message, 1014 when it names no
// sense bytes; every message goes to the library's log.
uint32_t collectFailure(const std::string& address) {
    // Stays 0 when no message carries sense bytes; the writer's monitor and the erase result then
    // put kWriteError in its place. When several messages carry them, the last one counts.
    uint32_t status = 0;
    int code = 0, priority = 0;
    char text[BURN_MSGS_MESSAGE_LEN];
    char severity[80];
    // Fetching a message takes it out of libburn's queue, so the loop ends when the queue is empty
    // and a later call does not see old failures again. The casts are there because libburn takes
    // its strings as plain char pointers.
    while (burn::burn_msgs_obtain(const_cast<char*>("NOTE"), &code, text, &priority, severity) > 0) {
        ferrow::LogLine("recorder " + address + ": libburn " + severity + ": " + text);
        uint8_t key = 0, asc = 0, ascq = 0;
        if (SenseFromMessage(text, &key, &asc, &ascq)) status = SenseStatus(key, asc, ascq);
    }
    return status;
}

}  // namespace

bool BurnLibraryReady() {
    // Run once, on the first call, even with several threads. A failed start is remembered too and
    // is not tried again.
    static const bool ready = [] {
        if (!burn::burn_initialize()) return false;
        // Messages are fetched and logged by the recorder, never printed.
        burn::burn_msgs_set_severities(const_cast<char*>("ALL"), const_cast<char*>("NEVER"),
                                 const_cast<char*>("ferrowex: "));
        return true;
    }();
    return ready;
}

burn::burn_source* QueueSource(std::shared_ptr<BlockQueue> queue, off_t fixedSize) {
    // Allocated with calloc because libburn releases the structure with free(). The callbacks not
    // set below stay null.
    auto* source = static_cast<burn::burn_source*>(calloc(1, sizeof(burn::burn_source)));
    if (!source) return nullptr;
    // This one reference belongs to the caller, who gives it up with burn_source_free once a track
    // has taken the source.
    source->refcount = 1;
    source->read = readQueue;
    source->get_size = sizeOfQueue;
    source->set_size = setQueueSize;
    source->free_data = freeQueue;
    source->data = new QueueSourceData{std::move(queue), fixedSize};
    return source;
}

burn::burn_disc* BuildBurnDisc(const BurnSessionPlan& plan, size_t queueBytes,
                              const std::string& firstIsrc,
                              std::vector<std::shared_ptr<BlockQueue>>* queues) {
    queues->clear();
    burn::burn_disc* disc = burn::burn_disc_create();
    burn::burn_session* session = burn::burn_session_create();
    burn::burn_disc_add_session(disc, session, BURN_POS_END);
    // The first track number matters when a session is appended: its tracks go on counting from
    // those already on the disc.
    burn::burn_session_set_start_tno(session, plan.firstTrack, 0);
    for (const BurnTrackPlan& t : plan.tracks) {
        auto queue = std::make_shared<BlockQueue>(queueBytes);
        burn::burn_track* track = burn::burn_track_create();
        // No offset and no tail; the 1 lets libburn pad an incomplete last sector with zeros.
        burn::burn_track_define_data(track, 0, 0, 1, BurnModeOf(t));
        if (t.pregap) burn::burn_track_set_pregap_size(track, static_cast<int>(t.pregap), 0);
        // The ISRC is set on the first track alone and must have exactly 12 characters. The 13
        // bytes copied include the terminating zero.
        if (&t == &plan.tracks.front() && firstIsrc.size() == 12) {
            char isrc[13];
            std::memcpy(isrc, firstIsrc.c_str(), 13);
            burn::burn_track_set_isrc_string(track, isrc, 0);
        }
        // The queue and the source share ownership. The size is multiplied as off_t: 300000 blocks
        // of 2352 bytes are announced as 705600000 bytes, and 0 blocks as an open size.
        burn::burn_source* source =
            QueueSource(queue, static_cast<off_t>(t.blocks) * static_cast<off_t>(t.blockSize));
        burn::burn_track_set_source(track, source);
        // The track has taken its own reference, so this drops ours. The same holds for the track
        // once it is in the session.
        burn::burn_source_free(source);
        burn::burn_session_add_track(session, track, BURN_POS_END);
        burn::burn_track_free(track);
        // Queues are stored in track order, so that current_ can serve as the index of the track
        // being filled.
        queues->push_back(std::move(queue));
    }
    burn::burn_session_free(session);  // the disc holds its own reference
    return disc;
}

burn::burn_disc* BuildSpooledDisc(const BurnSessionPlan& plan,
                                  const std::vector<std::filesystem::path>& files) {
    // Files and tracks are paired by index, so their numbers must agree.
    if (files.size() != plan.tracks.size()) return nullptr;
    burn::burn_disc* disc = burn::burn_disc_create();
    burn::burn_session* session = burn::burn_session_create();
    burn::burn_disc_add_session(disc, session, BURN_POS_END);
    burn::burn_session_set_start_tno(session, plan.firstTrack, 0);
    bool sourced = true;
    for (size_t i = 0; i < plan.tracks.size(); ++i) {
        const BurnTrackPlan& t = plan.tracks[i];
        burn::burn_track* track = burn::burn_track_create();
        burn::burn_track_define_data(track, 0, 0, 1, BurnModeOf(t));
        // Unlike in BuildBurnDisc, each track brings its own ISRC. It is copied because libburn
        // takes a writable string.
        if (t.isrc.size() == 12) {
            std::string isrc = t.isrc;
            burn::burn_track_set_isrc_string(track, isrc.data(), 0);
        }
        burn::burn_source* source = burn::burn_file_source_new(files[i].c_str(), nullptr);
        // A file that cannot be opened does not stop the loop. The disc is still completed and
        // then freed in one go below.
        sourced = sourced && source;
        if (source) {
            burn::burn_track_set_source(track, source);
            burn::burn_source_free(source);
        }
        burn::burn_session_add_track(session, track, BURN_POS_END);
        burn::burn_track_free(track);
    }
    burn::burn_session_free(session);  // the disc holds its own reference
    if (!sourced) {
        // This was the last reference to the disc, so its session, tracks and sources go with it.
        burn::burn_disc_free(disc);
        return nullptr;
    }
    return disc;
}

BurnRecorder::BurnRecorder(std::string address)
    : address_(std::move(address)), spoolParent_(std::filesystem::temp_directory_path()) {}

void BurnRecorder::SetSpoolFolder(std::filesystem::path parent) {
    spoolParent_ = std::move(parent);
}

BurnRecorder::~BurnRecorder() {
    // The erase has to end first, because its callbacks use the drive handle and release() does
    // nothing while it runs.
    erase_.Join();
    // Cancels and joins the writer: destroying a std::thread that is still joinable would end the
    // program.
    if (writing_) AbandonDisc();
    release();
}

uint32_t BurnRecorder::grab(bool load) {
    // The erase owns the drive until libburn is idle again.
    if (erase_.Running()) return kDriveBusy;
    // Calling this again while the drive is held costs nothing, but a `load` given then has no
    // effect.
    if (drive_) return 0;
    if (!BurnLibraryReady()) return kDriveBusy;
    // A copy, because libburn takes the address as a writable string.
    std::string address = address_;
    // On success libburn keeps the drive open until release(). On failure the pointer is reset
    // below, so that no half-opened state remains.
    if (burn::burn_drive_scan_and_grab(&driveInfo_, address.data(), load ? 1 : 0) <= 0 ||
        !driveInfo_) {
        collectFailure(address_);
        ferrow::LogLine("recorder " + address_ + ": the drive cannot be opened");
        driveInfo_ = nullptr;
        return kDriveBusy;
    }
    drive_ = driveInfo_[0].drive;
    return 0;
}

// Holds the drive for the length of one query. Whether it was held before has to be noted ahead of
// grab(), which sets drive_ itself.
BurnRecorder::QueryGrab::QueryGrab(BurnRecorder& recorder)
    : recorder_(recorder), held_(recorder.drive_ != nullptr), status_(recorder.grab()) {}

BurnRecorder::QueryGrab::~QueryGrab() {
    // Gives back just what this object opened. When discFacts calls availableBlocks, the inner
    // object finds the drive held and leaves it to the outer one.
    if (!held_ && status_ == 0) recorder_.release();
}

void BurnRecorder::release(bool eject) {
    // While an erase runs the handle stays in place, since the erase still uses it.
    if (!drive_ || erase_.Running()) return;
    burn::burn_drive_release(drive_, eject ? 1 : 0);
    burn::burn_drive_info_free(driveInfo_);
    // drive_ was taken out of driveInfo_, so both are cleared together and the next grab() starts
    // anew.
    drive_ = nullptr;
    driveInfo_ = nullptr;
}

uint32_t BurnRecorder::CreateCD(int test, int speed, int method, int sessions,
                                uint32_t totalBlocks, int closeDisc, int underrunProtection,
                                CDWriterStatusProc status, CDWriterNotifyProc notify,
                                void* context, const void* cueSheet, uint32_t cueSheetBytes,
                                int flag) {
    // A plan left from an earlier recording must not leak into this one.
    havePlan_ = false;
    if ((method == 3 || method == 4) && cueSheet && cueSheetBytes) {
        std::vector<CueEntry> cue;
        std::string why;
        // A sheet that cannot be parsed is not refused here but left to the core. One that parses
        // but cannot be planned ends the call before the core has seen it.
        if (ParseCueSheet(cueSheet, cueSheetBytes, &cue)) {
            if (!PlanFromCueSheet(cue, &plan_, &why)) {
                ferrow::LogLine("recorder " + address_ + ": " + why);
                return kFormatNotSupported;
            }
            havePlan_ = true;
        }
    }
    const uint32_t r =
        RecorderCore::CreateCD(test, speed, method, sessions, totalBlocks, closeDisc,
                               underrunProtection, status, notify, context, cueSheet,
                               cueSheetBytes, flag);
    if (r != 0) return r;
    // Settings are stored after the core has accepted the call, so a refused CreateCD leaves the
    // former ones in place.
    method_ = method;
    speed_ = speed;
    closeDisc_ = closeDisc != 0;
    underrun_ = underrunProtection != 0;
    cdText_.clear();
    return 0;
}

uint32_t BurnRecorder::CreateSession(int format, int trackMode, uint32_t blockSize, int v1,
                                     int v2, int v3, int v4, int v5, const char* t1,
                                     const char* t2, const char* t3, uint32_t start,
                                     const void* cueSheet, uint32_t cueSheetBytes,
                                     const void* cdText, uint32_t cdTextBytes, int closeSession) {
    // Built in a local first: plan_ is replaced after the core has accepted the session, and then
    // takes the place of a plan made in CreateCD.
    BurnSessionPlan plan;
    bool fromSheet = false;
    if ((method_ == 3 || method_ == 4) && cueSheet && cueSheetBytes) {
        std::vector<CueEntry> cue;
        std::string why;
        if (ParseCueSheet(cueSheet, cueSheetBytes, &cue)) {
            if (!PlanFromCueSheet(cue, &plan, &why)) {
                ferrow::LogLine("recorder " + address_ + ": " + why);
                return kFormatNotSupported;
            }
            fromSheet = true;
        }
    }
    const uint32_t r = RecorderCore::CreateSession(
        format, trackMode, blockSize, v1, v2, v3, v4, v5, t1, t2, t3, start, cueSheet,
        cueSheetBytes, cdText, cdTextBytes, closeSession);
    if (r != 0) return r;
    if (fromSheet) {
        plan_ = std::move(plan);
        havePlan_ = true;
    }
    if ((method_ == 3 || method_ == 4) && cdText && cdTextBytes)
        (void)DecodeCdText(cdText, cdTextBytes, &cdText_);  // checked by the core above
    closeSession_ = closeSession != 0;
    // CreateTrack counts anew for each session.
    sessionTracks_ = 0;
    return 0;
}

uint32_t BurnRecorder::CreateTrack(int v1, int trackMode, uint32_t blockSize, int v2, int v3,
                                   int v4, int v5, uint32_t pregap, const char* catalogue,
                                   const char* isrc, const void* reserved) {
    // A streamed track-at-once session has a single queue, because startWrite plans one track for
    // it. A second track is therefore refused while data is being written. A spooled audio session
    // takes as many as it is given.
    if (method_ == 0 && sessionTracks_ >= 1 && WriteState() && !spool_.Active())
        return kIllegalRequest;
    const uint32_t r = RecorderCore::CreateTrack(v1, trackMode, blockSize, v2, v3, v4, v5, pregap,
                                                 catalogue, isrc, reserved);
    // Refused tracks do not count.
    if (r == 0) ++sessionTracks_;
    return r;
}

uint32_t BurnRecorder::availableBlocks() {
    QueryGrab held(*this);
    if (held.Status() != 0) return 0;
    // libburn works out the free space for given write options, so default ones are made for the
    // question and freed again.
    burn::burn_write_opts* opts = burn::burn_write_opts_new(drive_);
    const off_t bytes = burn::burn_disc_available_space(drive_, opts);
    burn::burn_write_opts_free(opts);
    // Counted in data blocks of 2048 bytes. A result above 0xFFFFFFF is capped to that number, and
    // a drive that cannot be opened gives 0.
    const off_t blocks = bytes / 2048;
    return blocks > 0xFFFFFFF ? 0xFFFFFFFu : static_cast<uint32_t>(blocks);
}

uint32_t BurnRecorder::CapacityBlocks() {
    BurnDiscFacts facts;
    return discFacts(&facts) == 0 ? facts.capacityBlocks : 0;
}

RecorderCore::Origin BurnRecorder::RecordingOrigin() {
    Origin origin;
    BurnDiscFacts facts;
    // When the disc cannot be examined, the origin keeps its default values.
    if (discFacts(&facts) != 0) return origin;
    origin.sessions = static_cast<uint16_t>(facts.toc.sessions.size());
    origin.tracks = static_cast<uint16_t>(facts.toc.tracks.size());
    origin.nextSessionStart = facts.nextWritable;
    origin.openSession = facts.openSession;
    // The address to go on at is given just for an open session; otherwise it is 0.
    origin.openSessionNext = facts.openSession ? facts.nextWritable : 0;
    return origin;
}

uint32_t BurnRecorder::GetWritableCapacity(uint32_t* blocks) {
    if (!blocks) return kInvalidParameter;
    // During a recording the core answers from its own count, and the drive is not queried while
    // it writes.
    if (Recording()) return RecorderCore::GetWritableCapacity(blocks);
    BurnDiscFacts facts;
    if (uint32_t r = discFacts(&facts); r != 0) return r;
    *blocks = facts.toc.freeBlocks;
    return 0;
}

uint32_t BurnRecorder::GetNextWritableAddress(uint8_t* discByte, uint32_t* address) {
    if (!discByte || !address) return kInvalidParameter;
    if (Recording()) return RecorderCore::GetNextWritableAddress(discByte, address);
    BurnDiscFacts facts;
    // The track number handed out is one above the tracks found, so a blank disc gives 1.
    if (uint32_t r = discFacts(&facts); r != 0) return r;
    *discByte = static_cast<uint8_t>(facts.toc.tracks.size() + 1);
    *address = facts.nextWritable;
    return 0;
}

uint32_t BurnRecorder::BeginDisc(bool test) {
    // Held without a QueryGrab, because the drive has to stay open across the whole recording.
    // FinishDisc or AbandonDisc lets it go.
    if (uint32_t r = grab(); r != 0) return r;
    const burn::burn_disc_status status = burn::burn_disc_get_status(drive_);
    if (status == burn::BURN_DISC_EMPTY) return kNoMedium;
    // Just blank discs and discs with room for another session can be written.
    if (status != burn::BURN_DISC_BLANK && status != burn::BURN_DISC_APPENDABLE) return kDriveNotReady;
    test_ = test;
    return 0;
}

uint32_t BurnRecorder::startWrite(const Track& first) {
    BurnSessionPlan plan;
    // A plan from a cue sheet serves one session. Without one, the session is planned as a single
    // track that takes its mode and block size from the track being opened.
    if (havePlan_) {
        plan = plan_;
        havePlan_ = false;
    } else {
        BurnTrackPlan t;
        t.number = static_cast<uint8_t>(first.number);
        // Mode 0 is audio in the recorder's calls, while the disc records use 15 for it.
        t.audio = first.mode == 0;
        t.blockSize = first.blockSize;
        t.blocks = 0;  // open size: until the track closes
        plan.firstTrack = t.number;
        plan.tracks.push_back(t);
    }
    if ((method_ == 3 || method_ == 4) && plan.MixesModes()) {
        ferrow::LogLine("recorder " + address_ + ": libburn writes no session that mixes data "
                                                 "and audio tracks at once");
        return kFormatNotSupported;
    }
    BurnWriteSettings settings;
    // The first track decides whether the settings are for audio. That suffices for methods 3 and
    // 4, whose mixed plans were refused above.
    if (!WriteSettingsFor(method_, test_, speed_, underrun_, closeDisc_ || closeSession_,
                          plan.tracks.front().audio, &settings))
        return kInvalidParameter;

    std::vector<std::shared_ptr<BlockQueue>> queues;
    const std::string isrc = first.isrc.size() == 12 ? first.isrc : std::string();
    burn::burn_disc* disc = BuildBurnDisc(plan, kBurnQueueBytes, isrc, &queues);
    {
        // The lock is needed because the monitor thread and a stop from another thread go through
        // the same list.
        std::lock_guard lock(queuesMutex_);
        queues_ = std::move(queues);
        current_ = 0;
    }
    // The queues are in place before the writer starts, as the monitor fails them when it ends. If
    // the write is refused they are cleared again, and StoreBlocks then gives kOutOfSequence.
    const uint32_t r = launchWriter(disc, settings);
    if (r != 0) {
        std::lock_guard lock(queuesMutex_);
        queues_.clear();
    }
    return r;
}

uint32_t BurnRecorder::launchWriter(burn::burn_disc* disc, const BurnWriteSettings& settings) {
    // Takes over `disc`: it is freed here when libburn refuses the write and otherwise in
    // waitWriter.
    burn::burn_write_opts* opts = burn::burn_write_opts_new(drive_);
    burn::burn_write_opts_set_write_type(opts, settings.writeType, settings.blockType);
    burn::burn_write_opts_set_simulate(opts, settings.simulate ? 1 : 0);
    burn::burn_write_opts_set_underrun_proof(opts, settings.underrunProof ? 1 : 0);
    burn::burn_write_opts_set_multi(opts, settings.multi ? 1 : 0);
    burn::burn_write_opts_set_perform_opc(opts, 0);
    // CD-Text comes in packs of 18 bytes and libburn wants their number: 36 bytes are 2 packs.
    if (!cdText_.empty())
        burn::burn_write_opts_set_leadin_text(opts, cdText_.data(), static_cast<int>(cdText_.size() / 18),
                                        0);
    // The 0 is the read speed and means the maximum; the write speed is in kilobytes per second.
    burn::burn_drive_set_speed(drive_, 0, settings.speedKbs);

    char reasons[BURN_REASONS_LEN] = {};
    // Asked before anything is written, so a combination the drive or the disc cannot take fails
    // here with libburn's reasons in the log and the disc unchanged.
    if (burn::burn_precheck_write(opts, disc, reasons, 0) <= 0) {
        ferrow::LogLine("recorder " + address_ + ": libburn refuses the write: " + reasons);
        collectFailure(address_);
        burn::burn_write_opts_free(opts);
        burn::burn_disc_free(disc);
        return kFormatNotSupported;
    }
    // Reset before the thread starts, so that the result of an earlier session is not reported for
    // this one.
    writerResult_ = 0;
    writing_ = true;
    // Both stay alive until the writer has ended (waitWriter frees them).
    disc_ = disc;
    opts_ = opts;
    // Returns at once, since libburn writes on a thread of its own. The monitor polls until the
    // drive is idle and then collects the outcome.
    burn::burn_disc_write(opts, disc);
    monitor_ = std::thread([this] {
        burn::burn_progress progress;
        while (burn::burn_drive_get_status(drive_, &progress) != burn::BURN_DRIVE_IDLE)
            std::this_thread::sleep_for(kWriterPoll);
        uint32_t result = 0;
        // An idle drive does not mean success. A failure gets the status of its sense bytes, or
        // kWriteError when none were named.
        if (!burn::burn_drive_wrote_well(drive_)) {
            result = collectFailure(address_);
            if (result == 0) result = kWriteError;
        } else {
            (void)collectFailure(address_);
        }
        // waitWriter reads this after it has joined the thread.
        writerResult_ = result;
        // Nothing reads any more: a further push gets the writer's result.
        failQueues(result ? result : kWriteError);
    });
    return 0;
}

void BurnRecorder::failQueues(uint32_t status) {
    std::lock_guard lock(queuesMutex_);
    // A queue keeps its first status, so a cancel set before the writer ends is not overwritten by
    // the writer's own result.
    for (auto& q : queues_) q->Fail(status);
}

uint32_t BurnRecorder::BeginTrack(const Track& track) {
    // The burning library fills a pre-gap itself: its content cannot be
    // handed over.
    if (!track.pregapData.empty())
        ferrow::LogLine("recorder " + (Drive() ? Drive()->Id() : std::string()) + ": track " +
                        std::to_string(track.number) +
                        ": the pre-gap's content is written as silence by this drive");
    // A track-at-once audio session is spooled and written at its close.
    if (!spool_.Active() && !writing_ && method_ == 0 && track.mode == 0 &&
        !spool_.Open(spoolParent_))
        return kWriteError;
    // An open spool takes each further track of the session, until EndSession removes it. No block
    // count is planned, because the length of the file gives the size.
    if (spool_.Active()) {
        BurnTrackPlan plan;
        plan.number = static_cast<uint8_t>(track.number);
        plan.audio = track.mode == 0;
        plan.blockSize = track.blockSize;
        plan.isrc = track.isrc;
        return spool_.BeginTrack(plan) ? 0 : kWriteError;
    }
    // The first track starts the writer with the whole session's plan. Later ones just move on to
    // the next queue.
    if (!writing_) return startWrite(track);
    std::lock_guard lock(queuesMutex_);
    // A track beyond the plan is refused: libburn was told the number of tracks at the start.
    if (current_ + 1 >= queues_.size()) return kTocMismatch;
    ++current_;
    return 0;
}

uint32_t BurnRecorder::StoreBlocks(const Track& track, const uint8_t* data, uint32_t count) {
    std::shared_ptr<BlockQueue> queue;
    if (!spool_.Active()) {
        // The lock covers picking the queue but not the push. A push can block for long, and
        // failQueues needs this same lock to release it. The copied pointer keeps the queue alive
        // meanwhile.
        std::lock_guard lock(queuesMutex_);
        if (current_ >= queues_.size()) return kOutOfSequence;
        queue = queues_[current_];
    }
    const size_t bytes = static_cast<size_t>(count) * track.blockSize;
    // Null data stands for blocks of zeros. The buffer grows to the largest request and is then
    // used again.
    if (!data) {
        if (zeros_.size() < bytes) zeros_.assign(bytes, 0);
        data = zeros_.data();
    }
    if (spool_.Active()) return spool_.Append(data, bytes) ? 0 : kWriteError;
    // The drive's lock is free while the writer drains the queue, so that
    // StopCD from another thread can release this push.
    auto push = [&] { return queue->Push(data, bytes); };
    return Drive() ? Drive()->OutsideLock(push) : push();
}

uint32_t BurnRecorder::EndTrack(const Track&) {
    if (spool_.Active()) return spool_.EndTrack() ? 0 : kWriteError;
    std::lock_guard lock(queuesMutex_);
    // Marks the end of the data: the writer drains what is left and then reads 0, which also
    // closes a track of open size.
    if (current_ < queues_.size()) queues_[current_]->Finish();
    return 0;
}

uint32_t BurnRecorder::waitWriter() {
    // A stop from another thread may wait here too while the first waiter
    // has the drive's lock released: one joins, the other finds it done.
    auto finish = [&] {
        // Two callers can arrive here. The lock lets the second one see the thread joined and the
        // pointers null.
        std::lock_guard lock(writerMutex_);
        if (monitor_.joinable()) monitor_.join();
        // Freed after the join, since libburn uses the disc and the options until the writer has
        // ended.
        if (opts_) burn::burn_write_opts_free(opts_);
        if (disc_) burn::burn_disc_free(disc_);
        opts_ = nullptr;
        disc_ = nullptr;
        writing_ = false;
    };
    if (Drive())
        Drive()->OutsideLock(finish);
    else
        finish();
    // Without a running writer this is the result of the last run, so FinishDisc reports the
    // outcome of the last session once more.
    return writerResult_;
}

uint32_t BurnRecorder::EndSession(const Session&) {
    if (spool_.Active()) {
        // writeSpool returns after the writer has ended, so the files can be removed whatever the
        // outcome.
        const uint32_t r = writeSpool();
        spool_.Remove();
        return r;
    }
    // Each session is one run of libburn's writer.
    return waitWriter();
}

uint32_t BurnRecorder::writeSpool() {
    // A session without tracks is not an error, and nothing is burnt for it.
    if (spool_.Plan().tracks.empty()) return 0;
    BurnWriteSettings settings;
    if (!WriteSettingsFor(method_, test_, speed_, underrun_, closeDisc_ || closeSession_, true,
                          &settings))
        return kInvalidParameter;
    burn::burn_disc* disc = BuildSpooledDisc(spool_.Plan(), spool_.Files());
    if (!disc) return kWriteError;
    // No queues are involved: libburn reads the spool files itself. The disc belongs to
    // launchWriter from here on, even when it fails.
    if (const uint32_t r = launchWriter(disc, settings); r != 0) return r;
    return waitWriter();
}

uint32_t BurnRecorder::FinishDisc(const std::vector<Session>&, uint16_t,
                                  const std::vector<uint8_t>&) {
    // The drive is let go after the writer has ended, because the writer uses the handle.
    const uint32_t r = waitWriter();
    release();
    return r;
}

void BurnRecorder::AbandonDisc() {
    // A push released by this stop may come back here while the first call
    // waits for the writer with the drive's lock released.
    if (abandoning_) return;
    abandoning_ = true;
    // The order matters. Failing the queues first releases a blocked push with kCancelled and
    // gives a waiting read -1, so that the writer can notice the cancel and waitWriter does not
    // hang.
    failQueues(kCancelled);
    if (writing_ && drive_) burn::burn_drive_cancel(drive_);
    (void)waitWriter();
    // The files go after the writer has ended, since it may still be reading them.
    spool_.Remove();
    release();
    abandoning_ = false;
}

uint32_t BurnRecorder::GetDiscStatus(uint16_t* status, int* rewritable) {
    if (!status || !rewritable) return kInvalidParameter;
    QueryGrab held(*this);
    if (held.Status() != 0) return held.Status();
    const burn::burn_disc_status s = burn::burn_disc_get_status(drive_);
    // Any disc that is neither blank nor appendable is reported as 3; blank is 1 and appendable 2.
    if (s == burn::BURN_DISC_EMPTY) return kNoMedium;
    *status = s == burn::BURN_DISC_BLANK ? 1 : s == burn::BURN_DISC_APPENDABLE ? 2 : 3;
    *rewritable = burn::burn_disc_erasable(drive_) ? 1 : 0;
    return 0;
}

uint32_t BurnRecorder::TestUnitReady(int) {
    QueryGrab held(*this);
    if (held.Status() != 0) return held.Status();
    return burn::burn_disc_get_status(drive_) == burn::BURN_DISC_EMPTY ? kNoMedium : 0;
}

uint32_t BurnRecorder::Blank(uint8_t type, uint32_t, int, uint8_t, BlankProgressProc progress) {
    if (Recording()) return kOutOfSequence;
    // Held without a QueryGrab, as the erase goes on after this call has returned.
    if (uint32_t r = grab(); r != 0) return r;
    const burn::burn_disc_status status = burn::burn_disc_get_status(drive_);
    if (status == burn::BURN_DISC_EMPTY) return kNoMedium;
    if (!burn::burn_disc_erasable(drive_)) {
        ferrow::LogLine("recorder " + address_ + ": the disc cannot be erased");
        return kIllegalRequest;
    }
    // Starts the erase and returns. What follows hands the watching to erase_, which asks through
    // the two callbacks below.
    burn::burn_disc_erase(drive_, type == kQuickErase ? 1 : 0);
    // The callbacks get copies of the handle and the address, so they do not read the recorder's
    // own members.
    burn::burn_drive* drive = drive_;
    const std::string address = address_;
    EraseWatch::Drive follow;
    follow.busy = [drive] {
        return burn::burn_drive_get_status(drive, nullptr) != burn::BURN_DRIVE_IDLE;
    };
    follow.result = [drive, address]() -> uint32_t {
        // Collected before the outcome is asked, so that the messages of a successful erase are
        // logged too and do not turn up in a later call.
        const uint32_t failure = collectFailure(address);
        if (burn::burn_drive_wrote_well(drive)) return 0;
        return failure ? failure : kWriteError;
    };
    return erase_.Start(std::move(follow), progress, *Environment().sleeper, kWriterPoll)
               ? 0
               : kDriveBusy;
}

int BurnRecorder::CDTextSupport() {
    const DRIVE_INFO* info = Info();
    return info && info->CdText() ? 1 : 0;
}

int BurnRecorder::IsCdrwDiscPresent() {
    QueryGrab held(*this);
    if (held.Status() != 0) return 0;
    return burn::burn_disc_get_status(drive_) != burn::BURN_DISC_EMPTY &&
                   burn::burn_disc_erasable(drive_)
               ? 1
               : 0;
}

// After this the drive stays open: a QueryGrab finds it held and leaves it so until it is
// released.
uint32_t BurnRecorder::OpenDevice() {
    return grab();
}

uint32_t BurnRecorder::CloseDevice() {
    // A recording keeps its drive; an erase lets it go when it ends.
    if (!writing_ && !Recording()) release();
    return 0;
}

uint32_t BurnRecorder::OpenTray(int) {
    if (Recording()) return kOutOfSequence;
    // libburn ejects while releasing a drive, so it must be opened first. Afterwards the recorder
    // no longer holds it.
    if (uint32_t r = grab(); r != 0) return r;
    release(true);
    return 0;
}

uint32_t BurnRecorder::CloseTray(int) {
    if (Recording()) return kOutOfSequence;
    // The drive has to be released first: grab() returns at once when it is held and would not
    // load the tray.
    release();
    return grab(true);
}

uint32_t BurnRecorder::OpenCloseTrayToRefreshDiscTOC() {
    if (uint32_t r = OpenTray(1); r != 0) return r;
    // CloseTray ends with the drive held, so the next query works on the disc as loaded.
    if (uint32_t r = CloseTray(1); r != 0) return r;
    if (DriveBackend* r = reader()) (void)r->CloseDevice();  // closing always succeeds
    return 0;
}

bool BurnRecorder::IsDeviceBusy() {
    const std::string path = BurnAddressPath(address_);
    // While this recorder holds the drive, the question is just whether another process has it
    // too.
    if (drive_) return ferrow::HeldByAnotherProcess(path);
    return ferrow::DeviceBusy(path, "/proc/self/mounts");
}

uint32_t BurnRecorder::discFacts(BurnDiscFacts* facts) {
    // Opens the drive once for the whole examination; the nested availableBlocks uses the same
    // hold.
    QueryGrab held(*this);
    if (held.Status() != 0) return held.Status();
    const burn::burn_disc_status status = burn::burn_disc_get_status(drive_);
    switch (status) {
        case burn::BURN_DISC_EMPTY:
            return kNoMedium;
        case burn::BURN_DISC_BLANK:
        case burn::BURN_DISC_APPENDABLE:
        case burn::BURN_DISC_FULL:
            break;
        case burn::BURN_DISC_UNSUITABLE:
            return kMediumError;
        default:
            return kDriveNotReady;
    }
    *facts = BurnDiscFacts{};
    // The caller's facts are written to after the disc has proved readable, so an error leaves
    // them as they were.
    facts->status = status;
    facts->erasable = burn::burn_disc_erasable(drive_) != 0;
    ferrow::DiscToc& toc = facts->toc;
    if (burn::burn_disc* disc = burn::burn_drive_get_disc(drive_)) {
        int complete = 0;
        burn::burn_session** sessions = burn::burn_disc_get_sessions(disc, &complete);
        facts->openSession = burn::burn_disc_get_incomplete_sessions(disc) > 0;
        // Goes through the completed sessions, at most 99 as numbers on a CD have two digits. An
        // open session is reported by its flag alone.
        for (int i = 0; i < complete && i < 99; ++i) {
            const uint8_t number = static_cast<uint8_t>(i + 1);
            toc.sessions.push_back(ferrow::TocSession{number, 0});
            int count = 0;
            burn::burn_track** tracks = burn::burn_session_get_tracks(sessions[i], &count);
            for (int t = 0; t < count; ++t) {
                burn::burn_toc_entry entry{};
                burn::burn_track_get_entry(tracks[t], &entry);
                AddBurnTocEntry(entry, number, &toc);
            }
            burn::burn_toc_entry leadOut{};
            burn::burn_session_get_leadout_entry(sessions[i], &leadOut);
            // Overwritten in each round, so the last completed session's lead-out remains.
            toc.leadOutStart = BurnEntryStart(leadOut);
            // Entries without libburn's lengths run up to the next track or
            // the session's lead-out.
            for (size_t t = 0; t < toc.tracks.size(); ++t) {
                ferrow::TocTrack& track = toc.tracks[t];
                // Runs inside the session loop, while this session's last track is still the last
                // in the list and so ends at the lead-out. With starts 0 and 15000 and a lead-out
                // at 40000 the lengths are 15000 and 25000.
                if (track.session != number || track.length) continue;
                const uint32_t end = t + 1 < toc.tracks.size() ? toc.tracks[t + 1].start
                                                               : toc.leadOutStart;
                // An end that does not lie behind the start gives 0 instead of wrapping around to
                // a huge unsigned length.
                track.length = end > track.start ? end - track.start : 0;
            }
        }
        // libburn handed out a reference of our own, which has to be given back.
        burn::burn_disc_free(disc);
    }
    bool data = false;
    // Mode 15 is audio, so one track of another mode makes it a data disc.
    for (const ferrow::TocTrack& t : toc.tracks) data = data || t.mode != 15;
    toc.discType = data ? 1 : 0;
    if (status == burn::BURN_DISC_APPENDABLE) {
        burn::burn_write_opts* opts = burn::burn_write_opts_new(drive_);
        int lba = 0, nwa = 0;
        // Asked for appendable discs alone. On a blank disc, or when libburn gives no answer, the
        // address keeps its initial value.
        if (burn::burn_disc_track_lba_nwa(drive_, opts, 0, &lba, &nwa) > 0 && nwa > 0)
            facts->nextWritable = static_cast<uint32_t>(nwa);
        burn::burn_write_opts_free(opts);
    }
    toc.freeBlocks = status == burn::BURN_DISC_FULL ? 0 : availableBlocks();
    toc.nextSessionStart = facts->nextWritable;
    int start = 0, end = 0;
    // When libburn knows no end address, the capacity is put together: a next address of 100000
    // and 250000 free blocks give 350000.
    if (burn::burn_drive_get_start_end_lba(drive_, &start, &end, 0) > 0 && end > 0)
        facts->capacityBlocks = static_cast<uint32_t>(end);
    else
        facts->capacityBlocks = facts->nextWritable + toc.freeBlocks;
    // Comes last, because the status byte is worked out from the facts filled in above.
    toc.status = BurnStatusByte(*facts);
    (void)collectFailure(address_);
    return 0;
}

uint32_t BurnRecorder::GetDiscSessionTrackInfo(DISC_SESSION_TRACK_INFO* info, void*, void*,
                                               int& changed, int) {
    if (!info) return kInvalidParameter;
    BurnDiscFacts facts;
    if (uint32_t r = discFacts(&facts); r != 0) return r;
    changed = 0;
    // A written disc's tracks as the reader sees them (pre-gaps, ISRCs,
    // catalogue), with libburn's state, free blocks and next session.
    if (DriveBackend* r = reader(); r && !facts.toc.tracks.empty()) {
        int readerChanged = 0;
        // If the reader fails, the call goes on and fills the record from libburn's table of
        // contents.
        if (r->GetDiscSessionTrackInfo(info, nullptr, nullptr, readerChanged, 1) == 0) {
            using R = DISC_SESSION_TRACK_INFO;
            // These fields are overwritten with the recorder's view, which knows what can still be
            // written.
            info->setU32(R::kFreeBlocks, facts.toc.freeBlocks);
            info->setU32(R::kNextSessionStart, facts.toc.nextSessionStart);
            info->setU32(R::kStatusValid, 1);
            info->setU8(R::kStatus, facts.toc.status);
            return 0;
        }
    }
    return ferrow::FillDiscSessionTrackInfo(facts.toc, info) ? 0 : kMediumError;
}

uint32_t BurnRecorder::ReadDiscInfo(MMC_DISC_INFO* info) {
    if (!info) return kInvalidParameter;
    BurnDiscFacts facts;
    if (uint32_t r = discFacts(&facts); r != 0) return r;
    FillBurnDiscInfo(facts, info);
    return 0;
}

uint32_t BurnRecorder::GetDiscTocInfo(MMC_DISC_TOC_INFO* info) {
    if (!info) return kInvalidParameter;
    BurnDiscFacts facts;
    if (uint32_t r = discFacts(&facts); r != 0) return r;
    FillBurnDiscTocInfo(facts, info);
    return 0;
}

void BurnRecorder::SetReader(std::unique_ptr<DriveBackend> reader) {
    reader_ = std::move(reader);
}

DriveBackend* BurnRecorder::reader() {
    if (!reader_) return nullptr;
    // The reader is attached when it is first needed and again when the recorder's drive has
    // changed, so both work on the same one.
    if (reader_->Drive() != Drive()) reader_->Attach(Drive(), Environment());
    return reader_.get();
}

// This and the calls that follow hand their arguments to the reader unchanged. A recorder without
// a reader answers kIllegalRequest.
uint32_t BurnRecorder::GetDiscID(uint32_t* id) {
    DriveBackend* r = reader();
    return r ? r->GetDiscID(id) : kIllegalRequest;
}
uint32_t BurnRecorder::SetBlockSize(uint32_t bytes, int data) {
    DriveBackend* r = reader();
    return r ? r->SetBlockSize(bytes, data) : kIllegalRequest;
}
uint32_t BurnRecorder::Read(uint32_t address, void* buffer, uint32_t count, uint32_t blockSize,
                            void* reserved, int log) {
    DriveBackend* r = reader();
    return r ? r->Read(address, buffer, count, blockSize, reserved, log) : kIllegalRequest;
}
uint32_t BurnRecorder::ReadCDDA(uint32_t address, void* buffer, uint32_t count,
                                uint32_t blockSize, int subchannel, void* reserved, int log) {
    DriveBackend* r = reader();
    return r ? r->ReadCDDA(address, buffer, count, blockSize, subchannel, reserved, log) : kIllegalRequest;
}
uint32_t BurnRecorder::Seek(uint32_t address, int log) {
    DriveBackend* r = reader();
    return r ? r->Seek(address, log) : kIllegalRequest;
}
uint32_t BurnRecorder::LockUnit() {
    DriveBackend* r = reader();
    return r ? r->LockUnit() : kIllegalRequest;
}
uint32_t BurnRecorder::UnlockUnit() {
    DriveBackend* r = reader();
    return r ? r->UnlockUnit() : kIllegalRequest;
}
uint32_t BurnRecorder::ReadCDTextInfo(CD_TEXT_INFO* info) {
    DriveBackend* r = reader();
    return r ? r->ReadCDTextInfo(info) : kIllegalRequest;
}
uint32_t BurnRecorder::ModeSensePage(uint8_t page, uint8_t* buffer, uint32_t length) {
    DriveBackend* r = reader();
    return r ? r->ModeSensePage(page, buffer, length) : kIllegalRequest;
}
uint32_t BurnRecorder::GetReadSpeed(int* maximum, int* current) {
    DriveBackend* r = reader();
    return r ? r->GetReadSpeed(maximum, current) : kIllegalRequest;
}
uint32_t BurnRecorder::SetReadSpeed(int factor) {
    DriveBackend* r = reader();
    return r ? r->SetReadSpeed(factor) : kIllegalRequest;
}
uint32_t BurnRecorder::PlayAudio12(uint32_t start, uint32_t length) {
    DriveBackend* r = reader();
    return r ? r->PlayAudio12(start, length) : kIllegalRequest;
}
uint32_t BurnRecorder::PauseResume(int resume) {
    DriveBackend* r = reader();
    return r ? r->PauseResume(resume) : kIllegalRequest;
}
uint32_t BurnRecorder::StopPlay() {
    DriveBackend* r = reader();
    return r ? r->StopPlay() : kIllegalRequest;
}


std::optional<ferrow::DeviceIdentity> BurnRecorder::PhysicalDevice() const {
    return ferrow::DeviceIdentityOf(BurnAddressPath(address_));
}

std::string BurnAddressPath(const std::string& address) {
    constexpr std::string_view kStdio = "stdio:";
    // "stdio:/tmp/disc.img" gives "/tmp/disc.img", and an address without the prefix is returned
    // as it is. Searching backwards from position 0 tests the start of the string and nothing
    // else.
    return address.rfind(kStdio, 0) == 0 ? address.substr(kStdio.size()) : address;
}

std::vector<BurnDevice> BurnDevices() {
    std::vector<BurnDevice> devices;
    if (!BurnLibraryReady()) return devices;
    burn::burn_drive_info* infos = nullptr;
    unsigned int count = 0;
    // libburn scans in steps: it is asked until it answers.
    int scanned = 0;
    // 0 means the scan is still going on, a positive number that it is done and a negative one
    // that it failed.
    for (int step = 0; step < kScanSteps && (scanned = burn::burn_drive_scan(&infos, &count)) == 0;
         ++step)
        std::this_thread::sleep_for(kWriterPoll);
    // Covers a failed scan and one that did not finish in time; both give an empty list.
    if (scanned <= 0) {
        (void)collectFailure("scan");
        return devices;
    }
    for (unsigned int i = 0; i < count; ++i) {
        char address[BURN_DRIVE_ADR_LEN] = {};
        if (burn::burn_drive_get_adr(&infos[i], address) <= 0) continue;
        BurnDevice device;
        device.address = address;
        // The plain description comes first and libburn's findings are laid over it.
        device.info = PlainRecorderInfo(address);
        DriveInfoFromBurn(infos[i], &device.info);
        std::vector<int> speeds;
        burn::burn_speed_descriptor* list = nullptr;
        if (burn::burn_drive_get_speedlist(infos[i].drive, &list) > 0) {
            for (burn::burn_speed_descriptor* d = list; d; d = d->next)
                if (d->write_speed > 0) speeds.push_back(d->write_speed);
            burn::burn_drive_free_speedlist(&list);
        }
        // Some drives give no speed list. Their fastest write speed then stands in as the only
        // entry.
        if (speeds.empty()) {
            if (const int fastest = burn::burn_drive_get_write_speed(infos[i].drive); fastest > 0)
                speeds.push_back(fastest);
        }
        device.info.setU32(DRIVE_INFO::kCdrSpeedMask, SpeedMaskOfKbs(speeds));
        // The list does not tell CD-R from CD-RW, so a drive that writes both gets the same mask
        // twice.
        if (device.info.WritesCdRw())
            device.info.setU32(DRIVE_INFO::kCdrwSpeedMask, SpeedMaskOfKbs(speeds));
        devices.push_back(std::move(device));
    }
    // Freed after the loop, because the drive handles asked for speeds belong to this array.
    burn::burn_drive_info_free(infos);
    (void)collectFailure("scan");
    return devices;
}

std::vector<std::string> BurnDeviceAddresses() {
    std::vector<std::string> addresses;
    for (const BurnDevice& d : BurnDevices()) addresses.push_back(d.address);
    return addresses;
}

namespace {

// Turns the list function's devices into drives for the drive list. The function is called on each
// Discover, so a drive plugged in later is found the next time.
class BurnSource : public ferrow::DriveSource {
  public:
    explicit BurnSource(std::function<std::vector<BurnDevice>()> list) : list_(std::move(list)) {}
    std::vector<ferrow::FoundDrive> Discover() override {
        std::vector<BurnDevice> devices = list_();
        // Sorted by address, so the order does not depend on the order of the scan.
        std::sort(devices.begin(), devices.end(),
                  [](const BurnDevice& a, const BurnDevice& b) { return a.address < b.address; });
        std::vector<ferrow::FoundDrive> candidates;
        for (const BurnDevice& device : devices) {
            ferrow::FoundDrive found;
            found.id = "burn:" + device.address;
            found.letterRule = ferrow::LetterRule::None;
            found.canRead = false;
            found.canRecord = true;
            found.info = device.info;
            // Copied for the callback below, which can run long after the device list is gone. The
            // recorder is created when the callback runs, not during discovery.
            const std::string address = device.address;
            found.makeBackend = [address] { return std::make_unique<BurnRecorder>(address); };
            candidates.push_back(std::move(found));
        }
        return candidates;
    }

  private:
    std::function<std::vector<BurnDevice>()> list_;
};

}  // namespace

// The description used when nothing but the address is known: the flags set here are assumed, not
// asked of the drive. The address serves as the name, cut to the 32 characters its slot holds.
DRIVE_INFO PlainRecorderInfo(const std::string& address) {
    DRIVE_INFO info;
    info.setText(DRIVE_INFO::kName, DRIVE_INFO::kNameWidth, address);
    // Track-at-once, disc-at-once and session-at-once.
    info.setU8(DRIVE_INFO::kDiscAtOnce, 1);
    info.setU8(DRIVE_INFO::kSessionAtOnce, 1);
    info.setU8(DRIVE_INFO::kCdText, 1);
    info.setU8(DRIVE_INFO::kUnderrunProtection, 1);
    info.setU16(DRIVE_INFO::kDriveType, 1);
    return info;
}

std::shared_ptr<ferrow::DriveSource> BurnRecorderSource(
    std::function<std::vector<BurnDevice>()> listDevices) {
    return std::make_shared<BurnSource>(std::move(listDevices));
}

std::shared_ptr<ferrow::DriveSource> BurnRecorderSource(
    std::function<std::vector<std::string>()> listAddresses) {
    // Wraps the address list so that it is asked at each discovery and not now. The devices it
    // gives carry the assumed capabilities alone.
    return BurnRecorderSource([list = std::move(listAddresses)] {
        std::vector<BurnDevice> devices;
        for (const std::string& address : list())
            devices.push_back(BurnDevice{address, PlainRecorderInfo(address)});
        return devices;
    });
}


}  // namespace ferrowex
