/*
 * Answers drive operations from plain member values instead of hardware. The disc queries read
 * discPresent, toc and rewritable, so a change to one of these shows in the next call, and Blank
 * empties toc itself. Reads invent their data from the block address. ScriptedDriveSource keeps a
 * mutex-guarded list of drive descriptions, each with a factory that makes a new backend.
 */
#include "disclibs/ferrow/scripted_drive.h"

#include <cstring>

namespace ferrow {

namespace {

constexpr uint16_t kBlankStatus = 1;
constexpr uint16_t kAppendableStatus = 2;
constexpr uint8_t kBlankEndOk = 0;

}  // namespace

uint32_t ScriptedDriveBackend::GetDriveInfo(DRIVE_INFO* info, const DRIVE_INFO& held) {
    // A nonzero driveInfoResult is returned as the error, and info stays untouched.
    if (driveInfoResult) return driveInfoResult;
    *info = held;
    return 0;
}

uint32_t ScriptedDriveBackend::GetDiscStatus(uint16_t* status, int* isRewritable) {
    if (!discPresent) return kMediumNotPresent;
    // A disc with tracks reports appendable here, never complete; only an empty track list counts
    // as blank.
    if (status) *status = toc.tracks.empty() ? kBlankStatus : kAppendableStatus;
    if (isRewritable) *isRewritable = rewritable ? 1 : 0;
    return 0;
}

uint32_t ScriptedDriveBackend::GetDiscSessionTrackInfo(DISC_SESSION_TRACK_INFO* info, void*, void*,
                                                       int& discChanged, int) {
    if (!discPresent) return kMediumNotPresent;
    // A null info gives the same medium error as a toc that cannot be laid out; on either failure
    // discChanged keeps the caller's value.
    if (!info || !FillDiscSessionTrackInfo(toc, info)) return kMediumError;
    discChanged = 0;
    return 0;
}

uint32_t ScriptedDriveBackend::GetDiscID(uint32_t* id) {
    if (!discPresent) return kMediumNotPresent;
    if (id) *id = ComputeDiscId(toc);
    return 0;
}

uint32_t ScriptedDriveBackend::TestUnitReady(int) {
    return discPresent ? 0 : kMediumNotPresent;
}

uint32_t ScriptedDriveBackend::Seek(uint32_t address, int) {
    if (!discPresent) return kMediumNotPresent;
    lastSeek = address;
    return 0;
}

uint32_t ScriptedDriveBackend::SetBlockSize(uint32_t bytes, int) {
    blockSize = bytes;
    return 0;
}

uint32_t ScriptedDriveBackend::SetReadSpeed(int factor) {
    // 255 asks for the fastest speed, so GetReadSpeed later reports maxReadSpeed and not 255.
    readSpeed = factor == 255 ? maxReadSpeed : factor;
    return 0;
}

uint32_t ScriptedDriveBackend::GetReadSpeed(int* maximum, int* current) {
    if (maximum) *maximum = maxReadSpeed;
    if (current) *current = readSpeed;
    return 0;
}

uint32_t ScriptedDriveBackend::fill(uint32_t address, void* buffer, uint32_t count, uint32_t size) {
    if (!discPresent) return kMediumNotPresent;
    if (!buffer) return kIllegalRequest;
    auto* p = static_cast<uint8_t*>(buffer);
    // Every byte of a block holds the low eight bits of its address, so a caller can check which
    // block it got. Reading 3 blocks from 254 gives blocks filled with 254, 255 and 0; the pattern
    // repeats every 256 blocks.
    for (uint32_t i = 0; i < count; ++i)
        std::memset(p + size_t{i} * size, static_cast<uint8_t>(address + i), size);
    return 0;
}

uint32_t ScriptedDriveBackend::Read(uint32_t address, void* buffer, uint32_t count, uint32_t size,
                                    void*, int) {
    return fill(address, buffer, count, size);
}

uint32_t ScriptedDriveBackend::ReadCDDA(uint32_t address, void* buffer, uint32_t count,
                                        uint32_t size, int, void*, int) {
    return fill(address, buffer, count, size);
}

uint32_t ScriptedDriveBackend::OpenTray(int) {
    // The tray flag is separate from discPresent: disc queries and reads still succeed while it is
    // open.
    trayOpen = true;
    return 0;
}

uint32_t ScriptedDriveBackend::CloseTray(int) {
    trayOpen = false;
    return 0;
}

uint32_t ScriptedDriveBackend::Blank(uint8_t, uint32_t, int, uint8_t, BlankProgressProc progress) {
    if (!discPresent) return kMediumNotPresent;
    if (!rewritable) return kIllegalRequest;
    Environment().sleeper->sleepFor(blankTime);
    // The toc is emptied before progress runs, so a callback that queries the disc already sees it
    // blank, with next writable address 0.
    toc = DiscToc{};
    if (progress) {
        uint8_t record[4] = {0, kBlankEndOk, 0, 0};
        // The callback's result is dropped; Blank returns 0 whatever it answers.
        Drive()->OutsideLock([&] { return progress(record); });
    }
    return 0;
}

uint32_t ScriptedDriveBackend::GetWritableCapacity(uint32_t* blocks) {
    if (!discPresent) return kMediumNotPresent;
    if (blocks) *blocks = writableBlocks;
    return 0;
}

uint32_t ScriptedDriveBackend::GetNextWritableAddress(uint8_t* discByte, uint32_t* address) {
    if (!discPresent) return kMediumNotPresent;
    if (discByte) *discByte = 0;
    if (address) *address = toc.tracks.empty() ? 0 : toc.nextSessionStart;
    return 0;
}

void ScriptedDriveSource::add(const std::string& id, LetterRule rule, char letter, bool canRead,
                              bool canRecord, const std::string& name,
                              const std::filesystem::path& folder) {
    FoundDrive s;
    s.id = id;
    s.letterRule = rule;
    s.letter = letter;
    s.info.setText(DRIVE_INFO::kName, DRIVE_INFO::kNameWidth, name);
    s.info.setU16(DRIVE_INFO::kDriveType, canRecord ? 1 : 0);
    s.folder = folder;
    s.canRead = canRead;
    s.canRecord = canRecord;
    // Each call makes a separate backend, so drives share no scripted state.
    s.makeBackend = [] { return std::make_unique<ScriptedDriveBackend>(); };
    std::lock_guard<std::mutex> lock(mutex_);
    specs_.push_back(std::move(s));
}

void ScriptedDriveSource::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    specs_.clear();
}

std::vector<FoundDrive> ScriptedDriveSource::Discover() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The copy is made while the lock is held, so a later add or clear does not alter a list
    // already handed out.
    return specs_;
}

}  // namespace ferrow
