/*
 * Carries out drive operations by passing them to a backend object, under one lock per drive, and
 * journals each with its arguments and result. Call runs status operations and lets a test fault
 * take the backend's place; Query runs those that answer a number or a yes or no, without faults.
 * Both note the thread holding the lock, which is how OutsideLock knows to release it around a
 * callback. The writing operations of CDriveEx take the same path but first check that the backend
 * is a RecorderBackend. GetVolumeName alone is built from other operations of the drive and so
 * runs without holding the lock itself.
 */
#include "disclibs/ferrow/drive.h"

#include <type_traits>

#include "disclibs/ferrow/drive_backend.h"
#include "disclibs/ferrow/drive_test_control.h"
#include "disclibs/ferrow/volume_name.h"

namespace {

// Text is read here, while the journal line is built and before the backend sees it, so a const
// char* argument must be null or point to a terminated string. The quotes keep a null pointer
// (null) apart from the text "null".
std::string argText(const char* s) {
    return s ? "\"" + std::string(s) + "\"" : "null";
}

// Pointers, callbacks included, are written only as ptr or null: an address would differ from run
// to run, and what it points to is not read. Numbers go through the widest type of their
// signedness, so a uint8_t of 65 is written as 65 and not as the letter A, and an int of -1 stays
// -1.
template <typename T>
std::string argText(T v) {
    if constexpr (std::is_pointer_v<T>) {
        return v ? "ptr" : "null";
    } else if constexpr (std::is_signed_v<T>) {
        return std::to_string(static_cast<long long>(v));
    } else {
        return std::to_string(static_cast<unsigned long long>(v));
    }
}

template <typename... T>
std::string Arguments(T... values) {
    // The fold runs left to right, so the arguments keep their order. The emptiness test can stand
    // for "first argument" because argText never returns an empty string. Reading one 2048-byte
    // block at address 16 with no reserved pointer and no log gives: 16, ptr, 1, 2048, null, -1.
    std::string out;
    ((out += (out.empty() ? "" : ", ") + argText(values)), ...);
    return out;
}

// Null when the backend cannot record. Each caller must test the result, since a CDriveEx can be
// constructed with any DriveBackend.
RecorderBackend* recorder(DriveBackend& backend) {
    return dynamic_cast<RecorderBackend*>(&backend);
}

}  // namespace

CDrive::CDrive(std::string id, std::unique_ptr<DriveBackend> backend, const DRIVE_INFO& info,
               bool canRecord)
    : m_DriveInfo(info), m_canRecord(canRecord), id_(std::move(id)), backend_(std::move(backend)) {
    // A drive without a backend gets the plain base one, so the operations and Backend() can
    // dereference backend_ without testing it.
    if (!backend_) backend_ = std::make_unique<DriveBackend>();
}

// Defined here and not in the header, where DriveBackend is only declared: unique_ptr needs the
// complete type to delete it.
CDrive::~CDrive() = default;

// The mutex is not recursive, so fn must not start another operation of the same drive unless it
// does so through OutsideLock. The arguments arrive as finished text, made before the lock is
// taken, so the journal shows values as they were on entry.
template <typename F>
uint32_t CDrive::Call(const char* operation, const std::string& arguments, F&& fn) {
    uint32_t result = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        owner_.store(std::this_thread::get_id());
        // An intercepted operation never reaches the backend: its result is what intercept stored,
        // and output arguments stay as the caller left them.
        if (!ferrow::DriveTestControl::instance().intercept(id_, operation, &result)) result = fn();
        // The owner is cleared while the lock is still held. Cleared after the release, it could
        // wipe the id of the next thread to get the lock, whose OutsideLock would then run a
        // callback with the lock held. A default id matches no running thread.
        owner_.store(std::thread::id());
    }
    // Journaled after the release, so the lock is not held for it. An operation made from a
    // callback inside fn is therefore journaled before the one that surrounds it, and entries of
    // two threads need not follow the order in which the lock was held.
    record(operation, arguments, result);
    return result;
}

// Like Call, but intercept is not consulted: a status code put in place of the result would be
// taken for a size, a speed or a yes.
template <typename F>
int CDrive::Query(const char* operation, const std::string& arguments, F&& fn) {
    int result = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        owner_.store(std::this_thread::get_id());
        result = fn();
        owner_.store(std::thread::id());
    }
    // The journal holds unsigned results, so a negative answer changes its look there: -1 is
    // recorded as 4294967295, while the caller still gets -1.
    record(operation, arguments, static_cast<uint32_t>(result));
    return result;
}

void CDrive::record(const char* operation, const std::string& arguments, uint32_t result) {
    // The control object is shared by the drives, so the entry carries the id to tell whose
    // operation it was.
    ferrow::DriveTestControl::instance().record({id_, operation, arguments, result});
}

uint32_t CDrive::GetDriveInfo(DRIVE_INFO* info) {
    return Call("GetDriveInfo", Arguments(info), [&]() -> uint32_t {
        // Tested inside the operation and not before it, so a refused call is still journaled,
        // with the argument null and the result 1005.
        if (!info) return kIllegalRequest;
        return backend_->GetDriveInfo(info, m_DriveInfo);
    });
}

uint32_t CDrive::SetDriveInfo(const DRIVE_INFO* info) {
    return Call("SetDriveInfo", Arguments(info), [&]() -> uint32_t {
        if (!info) return kIllegalRequest;
        const uint32_t r = backend_->SetDriveInfo(*info);
        // The kept description follows only a change the backend accepted; after a failure or a
        // test fault it still holds the old one.
        if (r == 0) m_DriveInfo = *info;
        return r;
    });
}

// discChanged is passed by reference but journaled by value before the operation runs, so the
// entry shows what the caller put in, not the answer.
uint32_t CDrive::GetDiscSessionTrackInfo(DISC_SESSION_TRACK_INFO* info, void* window,
                                         void* callback, int& discChanged, int refresh) {
    return Call(
        "GetDiscSessionTrackInfo", Arguments(info, window, callback, discChanged, refresh), [&] {
            return backend_->GetDiscSessionTrackInfo(info, window, callback, discChanged, refresh);
        });
}

int CDrive::IsTheSamePhysicalDrive(CDrive* other) {
    // A device is one object in the list, whether it reads, records or
    // both; two objects are one drive when their devices are one.
    return Query("IsTheSamePhysicalDrive", Arguments(other), [&] {
        // Settled before any backend is asked, so a drive whose device is unknown is still the
        // same as itself.
        if (other == this) return 1;
        if (!other) return 0;
        const auto mine = backend_->PhysicalDevice();
        const auto theirs = other->backend_->PhysicalDevice();
        // Both devices must be known and equal. Two different objects that both lack a device
        // count as different drives, not as a match of two unknowns.
        return mine && theirs && *mine == *theirs ? 1 : 0;
    });
}

int CDrive::GetWriteBlockSize(int method, int trackMode) {
    return Query("GetWriteBlockSize", Arguments(method, trackMode),
                 [&] { return backend_->GetWriteBlockSize(method, trackMode); });
}

// Journaled under the same name as the two-argument form; the entries differ by their number of
// arguments, four here.
int CDrive::GetWriteBlockSize(int method, int control, int mode, int form) {
    return Query("GetWriteBlockSize", Arguments(method, control, mode, form),
                 [&] { return backend_->GetWriteBlockSize(method, control, mode, form); });
}

uint32_t CDrive::GetDiscStatus(uint16_t* status, int* rewritable) {
    return Call("GetDiscStatus", Arguments(status, rewritable),
                [&] { return backend_->GetDiscStatus(status, rewritable); });
}

uint32_t CDrive::GetDiscID(uint32_t* id) {
    return Call("GetDiscID", Arguments(id), [&] { return backend_->GetDiscID(id); });
}

uint32_t CDrive::TestUnitReady(int wait) {
    return Call("TestUnitReady", Arguments(wait), [&] { return backend_->TestUnitReady(wait); });
}

uint32_t CDrive::SetWriteSpeed(int factor) {
    return Call("SetWriteSpeed", Arguments(factor),
                [&] { return backend_->SetWriteSpeed(factor); });
}

uint32_t CDrive::GetWriteSpeed(int* first, int* current) {
    return Call("GetWriteSpeed", Arguments(first, current),
                [&] { return backend_->GetWriteSpeed(first, current); });
}

uint32_t CDrive::GetMaxWriteSpeed(int kind, int* speed) {
    return Call("GetMaxWriteSpeed", Arguments(kind, speed),
                [&] { return backend_->GetMaxWriteSpeed(kind, speed); });
}

uint32_t CDrive::GetCLVRecSpeed(int* lowest, int* highest) {
    return Call("GetCLVRecSpeed", Arguments(lowest, highest),
                [&] { return backend_->GetCLVRecSpeed(lowest, highest); });
}

uint32_t CDrive::GetReadSpeed(int* maximum, int* current) {
    return Call("GetReadSpeed", Arguments(maximum, current),
                [&] { return backend_->GetReadSpeed(maximum, current); });
}

uint32_t CDrive::SetReadSpeed(int factor) {
    return Call("SetReadSpeed", Arguments(factor), [&] { return backend_->SetReadSpeed(factor); });
}

uint32_t CDrive::SetBlockSize(uint32_t bytes, int data) {
    return Call("SetBlockSize", Arguments(bytes, data),
                [&] { return backend_->SetBlockSize(bytes, data); });
}

uint32_t CDrive::Read(uint32_t address, void* buffer, uint32_t count, uint32_t blockSize,
                      void* reserved, int log) {
    return Call("Read", Arguments(address, buffer, count, blockSize, reserved, log),
                [&] { return backend_->Read(address, buffer, count, blockSize, reserved, log); });
}

uint32_t CDrive::ReadCDDA(uint32_t address, void* buffer, uint32_t count, uint32_t blockSize,
                          int subchannel, void* reserved, int log) {
    return Call(
        "ReadCDDA", Arguments(address, buffer, count, blockSize, subchannel, reserved, log), [&] {
            return backend_->ReadCDDA(address, buffer, count, blockSize, subchannel, reserved, log);
        });
}

uint32_t CDrive::Seek(uint32_t address, int log) {
    return Call("Seek", Arguments(address, log), [&] { return backend_->Seek(address, log); });
}

// This asks the backend to lock the unit and has nothing to do with the object's own mutex, which
// is released again on return. Other threads can use the drive between LockUnit and UnlockUnit.
uint32_t CDrive::LockUnit() {
    return Call("LockUnit", std::string(), [&] { return backend_->LockUnit(); });
}

uint32_t CDrive::UnlockUnit() {
    return Call("UnlockUnit", std::string(), [&] { return backend_->UnlockUnit(); });
}

uint32_t CDrive::ReadCacheBufferCapacity(uint32_t* total, uint32_t* free) {
    return Call("ReadCacheBufferCapacity", Arguments(total, free),
                [&] { return backend_->ReadCacheBufferCapacity(total, free); });
}

uint32_t CDrive::OpenTray(int wait) {
    return Call("OpenTray", Arguments(wait), [&] { return backend_->OpenTray(wait); });
}

uint32_t CDrive::CloseTray(int wait) {
    return Call("CloseTray", Arguments(wait), [&] { return backend_->CloseTray(wait); });
}

uint32_t CDrive::OpenCloseTrayToRefreshDiscTOC() {
    return Call("OpenCloseTrayToRefreshDiscTOC", std::string(),
                [&] { return backend_->OpenCloseTrayToRefreshDiscTOC(); });
}

uint32_t CDrive::ModeSelectTestMode(int test) {
    return Call("ModeSelectTestMode", Arguments(test),
                [&] { return backend_->ModeSelectTestMode(test); });
}

// The drive's lock is held until the backend returns, so the backend must call progress through
// OutsideLock; otherwise a progress callback that uses this drive would wait for a lock its own
// thread holds.
uint32_t CDrive::Blank(uint8_t type, uint32_t start, int speed, uint8_t minutes,
                       BlankProgressProc progress) {
    return Call("Blank", Arguments(type, start, speed, minutes, progress),
                [&] { return backend_->Blank(type, start, speed, minutes, progress); });
}

// Shares its operation name with the CloseSession of CDriveEx that takes no arguments. A test
// fault is looked up by drive and name, so one set on CloseSession can meet either; in the journal
// the empty argument text marks the other one.
uint32_t CDrive::CloseSession(int kind, int closeDisc, BlankProgressProc progress) {
    return Call("CloseSession", Arguments(kind, closeDisc, progress),
                [&] { return backend_->CloseSession(kind, closeDisc, progress); });
}

uint32_t CDrive::ReadDiscInfo(MMC_DISC_INFO* info) {
    return Call("ReadDiscInfo", Arguments(info), [&] { return backend_->ReadDiscInfo(info); });
}

uint32_t CDrive::GetDiscTocInfo(MMC_DISC_TOC_INFO* info) {
    return Call("GetDiscTocInfo", Arguments(info), [&] { return backend_->GetDiscTocInfo(info); });
}

uint32_t CDrive::ReadCDTextInfo(CD_TEXT_INFO* info) {
    return Call("ReadCDTextInfo", Arguments(info), [&] { return backend_->ReadCDTextInfo(info); });
}

uint32_t CDrive::ModeSensePage(uint8_t page, uint8_t* buffer, uint32_t length) {
    return Call("ModeSensePage", Arguments(page, buffer, length),
                [&] { return backend_->ModeSensePage(page, buffer, length); });
}

uint32_t CDrive::OpenDevice() {
    return Call("OpenDevice", std::string(), [&] { return backend_->OpenDevice(); });
}

uint32_t CDrive::CloseDevice() {
    return Call("CloseDevice", std::string(), [&] { return backend_->CloseDevice(); });
}

uint32_t CDrive::PlayAudio12(uint32_t start, uint32_t length) {
    return Call("PlayAudio12", Arguments(start, length),
                [&] { return backend_->PlayAudio12(start, length); });
}

uint32_t CDrive::PauseResume(int resume) {
    return Call("PauseResume", Arguments(resume), [&] { return backend_->PauseResume(resume); });
}

uint32_t CDrive::StopPlay() {
    return Call("StopPlay", std::string(), [&] { return backend_->StopPlay(); });
}

// Written out and not run through Call because a fault here means "busy" and is not a status to
// hand back.
bool CDrive::IsDeviceBusy() {
    uint32_t fault = 0;
    bool busy = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        owner_.store(std::this_thread::get_id());
        // A fault ends the test at once, so the backend is not asked. The code left in fault is
        // not used: any intercepted call counts as busy and is journaled as 1.
        busy = ferrow::DriveTestControl::instance().intercept(id_, "IsDeviceBusy", &fault) ||
               backend_->IsDeviceBusy();
        owner_.store(std::thread::id());
    }
    record("IsDeviceBusy", std::string(), busy ? 1 : 0);
    return busy;
}

// Three steps: read the track table, find where the last data session starts, then let
// VolumeNameOfSession fetch the blocks it needs through Read. The mutex is not recursive, so
// holding it here would block the first step. Other threads' operations may run between the steps.
// A failed table read or a disc without a data session leaves the name empty.
std::string CDrive::GetVolumeName() {
    // Each step is an operation of its own, so the lock is not held here.
    std::string name;
    auto info = std::make_unique<DISC_SESSION_TRACK_INFO>();
    // Only there because the operation needs a reference to write to; the answer is not used.
    int changed = 0;
    if (GetDiscSessionTrackInfo(info.get(), nullptr, nullptr, changed, 0) == 0) {
        if (const auto start = ferrow::LastDataSessionStart(*info)) {
            name = ferrow::VolumeNameOfSession(
                [this](uint32_t address, uint8_t* block) {
                    // One block of 2048 bytes per call, so block must have room for that many. A
                    // nonzero status becomes false, the reader's sign that the block could not be
                    // had.
                    return Read(address, block, 1, 2048, nullptr) == 0;
                },
                *start);
        }
    }
    // Comes after the entries of its own steps and tells only whether a name was found, 1 or 0,
    // not the name. Since intercept is not asked for this name, a test makes it fail by a fault on
    // one of the steps.
    record("GetVolumeName", std::string(), name.empty() ? 0 : 1);
    return name;
}

// The folder has a mutex of its own, so it can be asked for while a long operation holds the
// drive's lock. The path is returned as a copy, which a later setFolder cannot change under the
// caller.
std::filesystem::path CDrive::Folder() const {
    std::lock_guard<std::mutex> lock(folderMutex_);
    return folder_;
}

// Private, so apart from the class itself only DriveList, its friend, can call it. It is not a
// drive operation and leaves no journal entry.
void CDrive::setFolder(std::filesystem::path folder) {
    std::lock_guard<std::mutex> lock(folderMutex_);
    folder_ = std::move(folder);
}

// The record is journaled only as ptr or null; kind is the one argument whose value shows.
int CDrive::SessionAtOnceValid(const DISC_SESSION_TRACK_INFO* info, int kind) {
    return Query("SessionAtOnceValid", Arguments(info, kind),
                 [&] { return backend_->SessionAtOnceValid(info, kind); });
}

int CDrive::CDTextSupport() {
    return Query("CDTextSupport", std::string(), [&] { return backend_->CDTextSupport(); });
}

int CDrive::IsJustLinkSupported() {
    return Query("IsJustLinkSupported", std::string(),
                 [&] { return backend_->IsJustLinkSupported(); });
}

int CDrive::IsJustLinkTestModeSupported() {
    return Query("IsJustLinkTestModeSupported", std::string(),
                 [&] { return backend_->IsJustLinkTestModeSupported(); });
}

int CDrive::IsLiteOnMediaTekChipsetDrive() {
    return Query("IsLiteOnMediaTekChipsetDrive", std::string(),
                 [&] { return backend_->IsLiteOnMediaTekChipsetDrive(); });
}

int CDrive::NeedToSpinSourceCDInDAO() {
    return Query("NeedToSpinSourceCDInDAO", std::string(),
                 [&] { return backend_->NeedToSpinSourceCDInDAO(); });
}

int CDrive::NeedXAMode2TocForCDExtra() {
    return Query("NeedXAMode2TocForCDExtra", std::string(),
                 [&] { return backend_->NeedXAMode2TocForCDExtra(); });
}

int CDrive::IsCdrwDiscPresent() {
    return Query("IsCdrwDiscPresent", std::string(), [&] { return backend_->IsCdrwDiscPresent(); });
}

int CDrive::IsJustSpeedSupported() {
    return Query("IsJustSpeedSupported", std::string(),
                 [&] { return backend_->IsJustSpeedSupported(); });
}

int CDrive::GetNextLowerWriteSpeed(int factor) {
    return Query("GetNextLowerWriteSpeed", Arguments(factor),
                 [&] { return backend_->GetNextLowerWriteSpeed(factor); });
}

// ---
uint32_t CDriveEx::SetCDImageFileName(const char* path) {
    return Call("SetCDImageFileName", Arguments(path), [&]() -> uint32_t {
        RecorderBackend* r = recorder(Backend());
        return r ? r->SetCDImageFileName(path) : kIllegalRequest;
    });
}

// The cue sheet is journaled as ptr with its byte count, never its content. The lock is held while
// the backend works, so status and notify have to be called through OutsideLock if they are to use
// this drive.
uint32_t CDriveEx::CreateCD(int test, int speed, int method, int sessions, uint32_t totalBlocks,
                            int closeDisc, int underrunProtection, CDWriterStatusProc status,
                            CDWriterNotifyProc notify, void* context, const void* cueSheet,
                            uint32_t cueSheetBytes, int flag) {
    return Call("CreateCD",
                Arguments(test, speed, method, sessions, totalBlocks, closeDisc, underrunProtection,
                          status, notify, context, cueSheet, cueSheetBytes, flag),
                [&]() -> uint32_t {
                    RecorderBackend* r = recorder(Backend());
                    return r ? r->CreateCD(test, speed, method, sessions, totalBlocks, closeDisc,
                                           underrunProtection, status, notify, context, cueSheet,
                                           cueSheetBytes, flag)
                             : kIllegalRequest;
                });
}

// The three texts are written into the journal in full, so each must be null or a terminated
// string even if the backend has no use for it. The cue sheet and the CD text are given by pointer
// and length and need no terminator.
uint32_t CDriveEx::CreateSession(int format, int trackMode, uint32_t blockSize, int v1, int v2,
                                 int v3, int v4, int v5, const char* text1, const char* text2,
                                 const char* text3, uint32_t start, const void* cueSheet,
                                 uint32_t cueSheetBytes, const void* cdText, uint32_t cdTextBytes,
                                 int closeSession) {
    return Call("CreateSession",
                Arguments(format, trackMode, blockSize, v1, v2, v3, v4, v5, text1, text2, text3,
                          start, cueSheet, cueSheetBytes, cdText, cdTextBytes, closeSession),
                [&]() -> uint32_t {
                    RecorderBackend* r = recorder(Backend());
                    return r ? r->CreateSession(format, trackMode, blockSize, v1, v2, v3, v4, v5,
                                                text1, text2, text3, start, cueSheet, cueSheetBytes,
                                                cdText, cdTextBytes, closeSession)
                             : kIllegalRequest;
                });
}

// catalogue and isrc are read as text for the journal before the backend is called: pass null for
// none, not a pointer to unterminated characters.
uint32_t CDriveEx::CreateTrack(int v1, int trackMode, uint32_t blockSize, int v2, int v3, int v4,
                               int v5, uint32_t pregap, const char* catalogue, const char* isrc,
                               const void* reserved) {
    return Call(
        "CreateTrack",
        Arguments(v1, trackMode, blockSize, v2, v3, v4, v5, pregap, catalogue, isrc, reserved),
        [&]() -> uint32_t {
            RecorderBackend* r = recorder(Backend());
            return r ? r->CreateTrack(v1, trackMode, blockSize, v2, v3, v4, v5, pregap, catalogue,
                                      isrc, reserved)
                     : kIllegalRequest;
        });
}

uint32_t CDriveEx::WriteCDEmptySectors(void* buffer, uint32_t bufferBytes, uint32_t count,
                                       uint32_t blockSize) {
    return Call("WriteCDEmptySectors", Arguments(buffer, bufferBytes, count, blockSize),
                [&]() -> uint32_t {
                    RecorderBackend* r = recorder(Backend());
                    return r ? r->WriteCDEmptySectors(buffer, bufferBytes, count, blockSize)
                             : kIllegalRequest;
                });
}

uint32_t CDriveEx::AddCurWrittenBlks(uint32_t count) {
    return Call("AddCurWrittenBlks", Arguments(count), [&]() -> uint32_t {
        RecorderBackend* r = recorder(Backend());
        return r ? r->AddCurWrittenBlks(count) : kIllegalRequest;
    });
}

uint32_t CDriveEx::WriteCDPregap(const void* data, uint32_t count, uint32_t blockSize) {
    return Call("WriteCDPregap", Arguments(data, count, blockSize), [&]() -> uint32_t {
        RecorderBackend* r = recorder(Backend());
        return r ? r->WriteCDPregap(data, count, blockSize) : kIllegalRequest;
    });
}

// The data itself is not journaled, only ptr, the count and the block size. The buffer must hold
// what the backend reads for count blocks of blockSize bytes, as nothing is checked here.
uint32_t CDriveEx::WriteCD(const void* data, uint32_t count, uint32_t blockSize) {
    return Call("WriteCD", Arguments(data, count, blockSize), [&]() -> uint32_t {
        RecorderBackend* r = recorder(Backend());
        return r ? r->WriteCD(data, count, blockSize) : kIllegalRequest;
    });
}

uint32_t CDriveEx::CloseTrack() {
    return Call("CloseTrack", std::string(), [&]() -> uint32_t {
        RecorderBackend* r = recorder(Backend());
        return r ? r->CloseTrack() : kIllegalRequest;
    });
}

// Declaring this name in CDriveEx would hide the three-argument CloseSession of CDrive; the using
// declaration in the class keeps both callable.
uint32_t CDriveEx::CloseSession() {
    return Call("CloseSession", std::string(), [&]() -> uint32_t {
        RecorderBackend* r = recorder(Backend());
        return r ? r->CloseSession() : kIllegalRequest;
    });
}

uint32_t CDriveEx::CloseCD() {
    return Call("CloseCD", std::string(), [&]() -> uint32_t {
        RecorderBackend* r = recorder(Backend());
        return r ? r->CloseCD() : kIllegalRequest;
    });
}

// A stop from another thread waits for the drive's lock, so it takes effect when the running
// operation ends or releases the lock for a callback. Called from inside such a callback, it gets
// the lock without waiting for the outer operation.
uint32_t CDriveEx::StopCD(uint32_t reason) {
    return Call("StopCD", Arguments(reason), [&]() -> uint32_t {
        RecorderBackend* r = recorder(Backend());
        return r ? r->StopCD(reason) : kIllegalRequest;
    });
}

uint32_t CDriveEx::StartWriteCD() {
    return Call("StartWriteCD", std::string(), [&]() -> uint32_t {
        RecorderBackend* r = recorder(Backend());
        return r ? r->StartWriteCD() : kIllegalRequest;
    });
}

uint32_t CDriveEx::GetWritableCapacity(uint32_t* blocks) {
    return Call("GetWritableCapacity", Arguments(blocks), [&]() -> uint32_t {
        RecorderBackend* r = recorder(Backend());
        return r ? r->GetWritableCapacity(blocks) : kIllegalRequest;
    });
}

// Both outputs are journaled only as ptr or null, so the address found does not appear in the
// journal, just the status.
uint32_t CDriveEx::GetNextWritableAddress(uint8_t* discByte, uint32_t* address) {
    return Call("GetNextWritableAddress", Arguments(discByte, address), [&]() -> uint32_t {
        RecorderBackend* r = recorder(Backend());
        return r ? r->GetNextWritableAddress(discByte, address) : kIllegalRequest;
    });
}

int CDriveEx::IsCurrentSessionClosed() {
    return static_cast<int>(Query("IsCurrentSessionClosed", std::string(), [&]() -> int {
        RecorderBackend* r = recorder(Backend());
        // Without a recorder the answer is 1, closed. The result is a yes or no, so
        // kIllegalRequest has no place here.
        return r ? static_cast<int>(r->IsCurrentSessionClosed()) : 1;
    }));
}

// The value passes through Query as an int and is turned back on return, which keeps its bits:
// 0xFFFFFFFF travels as -1 and comes out unchanged. A backend that cannot record gives 0, the
// value for no write in progress.
uint32_t CDriveEx::WriteState() {
    return static_cast<uint32_t>(Query("WriteState", std::string(), [&]() -> int {
        RecorderBackend* r = recorder(Backend());
        return r ? static_cast<int>(r->WriteState()) : 0;
    }));
}
