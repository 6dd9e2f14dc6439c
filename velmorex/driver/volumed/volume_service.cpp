/*
 * Keeps the mounted volumes and their drive letters and answers the requests that clients send
 * through device handles. A root handle mounts, lists and dismounts volumes and defines letters,
 * while a drive handle works on one volume. Volumes and letters live in two tables indexed by
 * drive number and guarded by one table mutex; each volume's file system has a mutex of its own,
 * and a further one lets mounts run one at a time. A letter needs a mounted volume, and a volume
 * can be dismounted once its letter is detached and no handle has it locked. Slow work such as
 * unlocking, flushing and attaching is done without the table mutex, so the tables are looked at
 * again afterwards or marked beforehand.
 */
#include "velmorex/driver/volumed/volume_service.h"

#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/bytes/byte_order.h"
#include "velmorex/engine/driver_requests.h"

namespace velmorex::volumed {
namespace fs = std::filesystem;
namespace {

// Mount status codes the service answers with.
constexpr uint32_t kStatusOk = 0;
// These numbers are returned by mount() and dismount() and travel inside the records. They are
// separate from the errno values in an answer's result: a refused mount is a handled request with
// result 0.
constexpr uint32_t kStatusOutOfMemory = 2;
constexpr uint32_t kStatusBadDrive = 5;
constexpr uint32_t kStatusNoVolume = 6;
constexpr uint32_t kStatusReferenced = 7;
constexpr uint32_t kStatusVolumeFormat = 8;
constexpr uint32_t kStatusWriteError = 13;
constexpr uint32_t kStatusReadError = 15;
constexpr uint32_t kStatusAlreadyMounted = 32;
constexpr uint32_t kStatusTooMany = 33;
constexpr uint32_t kStatusNotOpened = 35;
constexpr uint32_t kStatusMountFailed = 36;
constexpr uint32_t kStatusRawDevice = 37;

Answer Fail(int error) {
    return Answer{static_cast<uint32_t>(error), {}};
}

// Writes a two-byte little-endian length and then the bytes, so "/a" becomes 02 00 2F 61. Text
// beyond 65535 bytes is cut, which keeps the length true to what follows.
void AppendField(std::vector<uint8_t>& out, const std::string& bytes) {
    const size_t size = bytes.size() > 0xFFFF ? 0xFFFF : bytes.size();
    platform::bytes::AppendLe16(out, static_cast<uint16_t>(size));
    out.insert(out.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
}

std::string Text(const std::vector<uint8_t>& payload) {
    return std::string(payload.begin(), payload.end());
}

// A folder on another device than its parent has something mounted on it. The entry itself is
// examined, not a link's target, and a folder that cannot be examined counts as no mount point.
bool IsMountPoint(const fs::path& folder) {
    struct stat self {
    }, parent{};
    if (::lstat(folder.c_str(), &self) != 0 || ::lstat(folder.parent_path().c_str(), &parent) != 0)
        return false;
    return self.st_dev != parent.st_dev;
}

}  // namespace

// With this presenter no letter can be defined, but volumes can still be mounted and used through
// drive handles.
int RefusingPresenter::attach(const std::shared_ptr<MountedVolume>&, const fs::path&) {
    return ENOSYS;
}

VolumeService::VolumeService(Presenter& presenter, fs::path drivesFolder, Log log)
    : presenter_(presenter), drivesFolder_(std::move(drivesFolder)), log_(std::move(log)) {}

// Closing detaches through the presenter, so the presenter must outlive the service.
VolumeService::~VolumeService() {
    closeAll();
}

void VolumeService::log(const std::string& line) const {
    if (log_) log_(line);
}

// The id names the holder of a volume's lock, where 0 stands for unlocked, so the counter must not
// hand out 0.
DeviceHandle VolumeService::newHandle() {
    std::lock_guard lock(tableMutex_);
    DeviceHandle handle;
    handle.id = nextHandle_++;
    return handle;
}

void VolumeService::closeHandle(DeviceHandle& handle) {
    if (handle.volume) {
        uint64_t owner = handle.id;
        // Gives up the lock just when this handle holds it: if the owner is 9, closing handle 7
        // changes nothing. The exchange overwrites its first argument on failure, hence the local
        // copy.
        handle.volume->lockOwner.compare_exchange_strong(owner, 0);
    }
    handle.volume.reset();
    handle.kind = DeviceHandle::Kind::None;
}

// The payload is modifiable because a mount request wipes its password in place and reuses the
// buffer for the answer. Running out of memory becomes an ENOMEM answer, so the connection can go
// on.
Answer VolumeService::request(DeviceHandle& handle, uint32_t code, std::vector<uint8_t>& payload) {
    try {
        if (code == kWireOpenDevice) return openDevice(handle, payload);
        switch (handle.kind) {
            case DeviceHandle::Kind::None:
                return Fail(EBADF);
            case DeviceHandle::Kind::Root:
                return rootRequest(code, payload);
            case DeviceHandle::Kind::Drive:
                return driveRequest(handle, code, payload);
        }
    } catch (const std::bad_alloc&) {
        return Fail(ENOMEM);
    }
    return Fail(EINVAL);
}

Answer VolumeService::openDevice(DeviceHandle& handle, const std::vector<uint8_t>& payload) {
    // A handle is opened once; it must be closed before it can name another device.
    if (handle.kind != DeviceHandle::Kind::None) return Fail(EBUSY);
    const std::string name = Text(payload);
    if (name == kRootDeviceName) {
        handle.kind = DeviceHandle::Kind::Root;
        return {};
    }
    const std::string prefix = kDrivePrefix;
    if (name.compare(0, prefix.size(), prefix) != 0) return Fail(ENOENT);
    const auto drive = DriveOfLetter(std::string_view(name).substr(prefix.size()));
    if (!drive) return Fail(ENOENT);
    std::lock_guard lock(tableMutex_);
    if (!volumes_[*drive]) return Fail(ENOENT);
    handle.kind = DeviceHandle::Kind::Drive;
    // The handle shares ownership, so the volume object outlives its dismount. Whether it is still
    // the mounted one is checked at each drive request.
    handle.volume = volumes_[*drive];
    return {};
}

Answer VolumeService::rootRequest(uint32_t code, std::vector<uint8_t>& payload) {
    switch (code) {
        case DRV_IOCTL_VERSION: {
            if (payload.size() != kVersionSize) return Fail(EINVAL);
            Answer answer;
            answer.data.resize(kVersionSize);
            platform::bytes::PutLe32(answer.data.data(), kDriverVersion);
            return answer;
        }
        case DRV_IOCTL_MOUNT:
            return mountRecord(payload);
        case DRV_IOCTL_MOUNT_LIST:
            if (payload.size() != kMountedVolumeListSize) return Fail(EINVAL);
            return listRecord();
        case DRV_IOCTL_DISMOUNT:
            return dismountRecord(payload);
        case kWireDefineLetter:
            return defineLetter(payload);
        case kWireRemoveLetter:
            return removeLetter(payload);
        case kWireListLetters:
            if (!payload.empty()) return Fail(EINVAL);
            return listLetters();
        default:
            return Fail(ENOTTY);
    }
}

Answer VolumeService::driveRequest(DeviceHandle& handle, uint32_t code,
                                   std::vector<uint8_t>& payload) {
    // The reference stays valid because the handle shares ownership of the volume.
    MountedVolume& volume = *handle.volume;
    {
        // Compares the objects and not the drive number, so a handle from before a dismount does
        // not reach a new volume mounted on the same letter.
        std::lock_guard lock(tableMutex_);
        // The volume this handle opened has gone.
        if (volumes_[volume.drive] != handle.volume) return Fail(ENODEV);
    }
    switch (code) {
        case DRV_IOCTL_RELEASE_VOLUME: {
            if (!payload.empty()) return Fail(EINVAL);
            // Releasing the volume gives up this handle's lock, so that the
            // dismount request that follows the close never races it.
            uint64_t owner = handle.id;
            // A handle without the lock gets success as well, and another handle's lock stays as
            // it is.
            volume.lockOwner.compare_exchange_strong(owner, 0);
            return {};
        }
        case FSCTL_LOCK_VOLUME:
            return payload.empty() ? lockVolume(handle) : Fail(EINVAL);
        case FSCTL_DISMOUNT_VOLUME:
            return payload.empty() ? dismountVolume(handle) : Fail(EINVAL);
        case kWireQueryVolume:
            return payload.empty() ? queryVolume(volume) : Fail(EINVAL);
        case kWireGetLabel: {
            if (!payload.empty()) return Fail(EINVAL);
            std::lock_guard lock(volume.mutex);
            const std::string label = volume.volume->label();
            return Answer{0, std::vector<uint8_t>(label.begin(), label.end())};
        }
        case kWireSetLabel: {
            std::lock_guard lock(volume.mutex);
            // The volume reports errors as negative errno values, so the sign is turned for the
            // answer. The flush comes before success is reported, so that a write error still
            // reaches the caller.
            int r = volume.volume->setLabel(Text(payload));
            if (r == 0) r = volume.volume->flush();
            if (r != 0) return Fail(-r);
            log("label of " + LetterOfDrive(volume.drive) + " set");
            return {};
        }
        default:
            return Fail(ENOTTY);
    }
}

Answer VolumeService::mountRecord(std::vector<uint8_t>& payload) {
    // Decoding takes the password out of the buffer, so it has to come before the wipe.
    auto request = DecodeMountRequest(payload.data(), payload.size());
    // The password leaves the buffer at once; the answer carries none.
    if (payload.size() > kMountPasswordOffset)
        OPENSSL_cleanse(
            payload.data() + kMountPasswordOffset,
            std::min(payload.size(), kMountPasswordLengthOffset) - kMountPasswordOffset);
    // Tested after the wipe, so that a malformed record loses its password bytes too.
    if (!request) return Fail(EINVAL);
    const uint32_t status = mount(request->path, request->password, request->driveNumber);
    // The decoded copy is needed until the mount is done. OPENSSL_cleanse is used because a plain
    // memset on memory about to be freed may be optimised away.
    OPENSSL_cleanse(request->password.data(), request->password.size());
    Answer answer;
    // The answer is the request's own record with the status written over its first four bytes.
    answer.data = std::move(payload);
    platform::bytes::PutLe32(answer.data.data(), status);
    return answer;
}

uint32_t VolumeService::mount(const std::string& path, std::string& password,
                              uint32_t driveNumber) {
    // Held to the end, so two mounts cannot both find the same drive free or the same file unused.
    // The table mutex is taken inside it for short moments, so listing and dismounting go on while
    // a password is being tried. Keep this order of the two locks.
    std::lock_guard mountLock(mountMutex_);
    const std::string letter = driveNumber < kDriveCount ? LetterOfDrive(driveNumber) : "?";
    auto refuse = [&](uint32_t status) {
        log("mount of " + path + " on " + letter + " refused: " + std::to_string(status));
        return status;
    };
    {
        std::lock_guard lock(tableMutex_);
        // The range is tested first because the number is then used as an index. A letter left
        // behind by a dismounted volume also keeps the drive taken.
        if (driveNumber >= kDriveCount || volumes_[driveNumber] || letters_[driveNumber])
            return refuse(kStatusBadDrive);
        size_t count = 0;
        for (const auto& v : volumes_) count += v ? 1 : 0;
        if (count >= kMaxVolumes) return refuse(kStatusTooMany);
    }
    if (path.compare(0, std::strlen(kRawDevicePrefix), kRawDevicePrefix) == 0)
        return refuse(kStatusRawDevice);
    const fs::path file(path);
    // A relative path would depend on the service's working folder, and a container inside one of
    // its own letters would make one volume rest on another. onOwnMount() takes the table mutex
    // itself, so it is called outside the block above.
    if (!file.is_absolute() || onOwnMount(file)) return refuse(kStatusNotOpened);

    try {
        auto volume = std::make_shared<MountedVolume>();
        volume->drive = driveNumber;
        if (volume->container.openFile(file, ContainerVolume::Access::WriteIfAllowed) !=
            ContainerVolume::OpenResult::Ok)
            return refuse(kStatusNotOpened);
        {
            std::lock_guard lock(tableMutex_);
            // Compares file ids instead of paths. This finds containers mounted by this service;
            // the exclusive lock below covers a file that is held elsewhere.
            for (const auto& other : volumes_)
                if (other && other->container.fileId() == volume->container.fileId())
                    return refuse(kStatusAlreadyMounted);
        }
        if (!volume->container.lockExclusive()) return refuse(kStatusAlreadyMounted);
        // Write access was asked for just if allowed, so what was really obtained is read back
        // here and later decides whether the file system is writable.
        volume->readOnly = volume->container.readOnly();
        std::error_code ec;
        volume->path = fs::weakly_canonical(file, ec);
        if (ec) volume->path = file.lexically_normal();

        if (const uint32_t status = openContainer(*volume, password); status != kStatusOk)
            return refuse(status);
        {
            // The volume enters the table when it is unlocked and its file system is open, so
            // other requests do not meet a half-opened one. Up to this point a refusal needs no
            // cleanup of the tables. The drive is still free, as mounts are serialised and a
            // letter needs a volume.
            std::lock_guard lock(tableMutex_);
            volumes_[driveNumber] = volume;
        }
        log("mounted " + volume->path.string() + " on " + letter +
            (volume->readOnly ? " (read-only)" : ""));
        return kStatusOk;
    } catch (const std::bad_alloc&) {
        return refuse(kStatusOutOfMemory);
    }
}

// Works in two stages: the password opens the container, then a FAT file system is opened on the
// decrypted device. A failure in either becomes a mount status, and 3 stands for a wrong password
// and 4 for a file that is no container.
uint32_t VolumeService::openContainer(MountedVolume& volume, const std::string& password) {
    using R = ContainerVolume::OpenResult;
    switch (volume.container.unlock(password)) {
        case R::Ok:
            break;
        case R::WrongPassword:
            return 3;
        case R::NotContainer:
            return 4;
        case R::ReadError:
            return kStatusReadError;
        case R::FileNotOpened:
            return kStatusNotOpened;
        case R::NotFatVolume:
            return kStatusMountFailed;
    }
    volume.device = std::make_unique<fat::ContainerDevice>(volume.container);
    fat::VolumeOptions options;
    options.writable = !volume.readOnly;
    const std::string letter = LetterOfDrive(volume.drive);
    // The letter is captured by value because the file system keeps using this callback after the
    // function has returned.
    options.log = [this, letter](const std::string& notice) { log(letter + " " + notice); };
    fat::OpenFailure failure = fat::OpenFailure::None;
    volume.volume = fat::Volume::Open(*volume.device, options, &failure);
    if (volume.volume) return kStatusOk;
    // The device was built on the container, so it goes first.
    volume.device.reset();
    volume.container.close();
    switch (failure) {
        case fat::OpenFailure::NotFat:
            return kStatusMountFailed;
        case fat::OpenFailure::DeviceError:
            return kStatusReadError;
        default:
            return kStatusVolumeFormat;
    }
}

// Tells whether a path lies in a letter's folder. With the folder /d/F, the target /d/F/x.vx is
// "x.vx" relative to it and counts as inside, while /d/a.vx is "../a.vx" and does not. Letters
// being attached or detached count too.
bool VolumeService::onOwnMount(const fs::path& path) {
    std::error_code ec;
    // Links are resolved first, so a link elsewhere that leads into a letter's folder is found as
    // well.
    const fs::path target = fs::weakly_canonical(path, ec);
    if (ec) return false;
    std::lock_guard lock(tableMutex_);
    for (const auto& letter : letters_) {
        if (!letter || letter->state == Letter::State::Detached) continue;
        const auto rel = target.lexically_relative(letter->folder);
        if (!rel.empty() && *rel.begin() != "..") return true;
    }
    return false;
}

Answer VolumeService::listRecord() {
    MountedVolumeList list;
    {
        std::lock_guard lock(tableMutex_);
        for (uint32_t n = 0; n < kDriveCount; ++n) {
            if (!volumes_[n]) continue;
            // Drive n sets bit n, so volumes on D: and F: give 8 + 32 = 40.
            list.driveMask |= 1u << n;
            list.names[n] = kListedNamePrefix + volumes_[n]->path.string();
        }
    }
    return Answer{0, EncodeMountedVolumeList(list)};
}

Answer VolumeService::dismountRecord(const std::vector<uint8_t>& payload) {
    auto request = DecodeDismountRequest(payload.data(), payload.size());
    if (!request) return Fail(EINVAL);
    // A refused dismount still answers with result 0; the reason is in the record's status.
    request->status = dismount(request->driveNumber);
    return Answer{0, EncodeDismountRequest(*request)};
}

// Checks, flushes and checks again. The flush may take long and runs without the table mutex, so
// in the meantime the volume may have gone, been given a letter or been locked.
uint32_t VolumeService::dismount(uint32_t driveNumber) {
    std::shared_ptr<MountedVolume> volume;
    // Call it with the table mutex held, after the drive number is checked and the volume is set.
    auto held = [&]() {
        const auto& letter = letters_[driveNumber];
        return (letter && letter->state != Letter::State::Detached) || volume->locked();
    };
    {
        std::lock_guard lock(tableMutex_);
        if (driveNumber >= kDriveCount || !volumes_[driveNumber]) return kStatusNoVolume;
        volume = volumes_[driveNumber];
        if (held()) return kStatusReferenced;
    }
    const std::string what = LetterOfDrive(driveNumber) + " (" + volume->path.string() + ")";
    {
        std::lock_guard lock(volume->mutex);
        // On a failed flush the volume stays mounted, so the caller can try again and its changes
        // are not dropped.
        if (volume->volume->flush() != 0) {
            log("dismount of " + what + " failed: the volume could not be written");
            return kStatusWriteError;
        }
    }
    {
        std::lock_guard lock(tableMutex_);
        if (volumes_[driveNumber] != volume) return kStatusNoVolume;
        if (held()) return kStatusReferenced;
        // Taken out of the table before it is closed, so no new handle can open it. The local
        // pointer keeps it alive for the closing.
        volumes_[driveNumber].reset();
    }
    std::lock_guard lock(volume->mutex);
    // The file system is closed before the container, since closing may still write. An error here
    // also gives the write status, but unlike after a failed flush the volume is already gone.
    const int closed = volume->volume->close();
    volume->container.close();
    if (closed != 0) {
        log("dismounted " + what + ", but its last changes could not be written");
        return kStatusWriteError;
    }
    log("dismounted " + what);
    return kStatusOk;
}

Answer VolumeService::lockVolume(DeviceHandle& handle) {
    MountedVolume& volume = *handle.volume;
    // Locking twice through the same handle succeeds and changes nothing.
    if (volume.lockOwner.load() == handle.id) return {};
    if (presenter_.busy(volume)) return Fail(EACCES);
    uint64_t none = 0;
    // The exchange works just while the owner is 0, so of two handles trying at once one gets the
    // lock and the other EACCES.
    if (!volume.lockOwner.compare_exchange_strong(none, handle.id)) return Fail(EACCES);
    return {};
}

// Detaches the letter but leaves the volume in the table; dismount() removes it later. The lock
// must be held, and it stays held afterwards.
Answer VolumeService::dismountVolume(DeviceHandle& handle) {
    MountedVolume& volume = *handle.volume;
    if (volume.lockOwner.load() != handle.id) return Fail(EACCES);
    {
        std::lock_guard lock(volume.mutex);
        if (volume.volume->flush() != 0) return Fail(EIO);
    }
    const int r = detachLetter(volume.drive);
    return r == 0 ? Answer{} : Fail(r);
}

// Detaches the letter of `drive` when it is attached: 0 when nothing is
// attached afterwards, else an errno value (the letter stays attached).
int VolumeService::detachLetter(uint32_t drive) {
    fs::path folder;
    {
        std::lock_guard lock(tableMutex_);
        auto& letter = letters_[drive];
        if (!letter || letter->state == Letter::State::Detached) return 0;
        // A letter that is being attached or detached belongs to the request doing it.
        if (letter->state != Letter::State::Attached) return EBUSY;
        // The mark keeps others off while the presenter works without the table mutex: a second
        // detach gets EBUSY, and dismount() treats the volume as in use.
        letter->state = Letter::State::Detaching;
        folder = letter->folder;
    }
    const int r = presenter_.detach(folder);
    std::lock_guard lock(tableMutex_);
    letters_[drive]->state = r == 0 ? Letter::State::Detached : Letter::State::Attached;
    if (r == 0) log("detached " + LetterOfDrive(drive) + " from " + folder.string());
    return r;
}

Answer VolumeService::defineLetter(const std::vector<uint8_t>& payload) {
    const std::string text = Text(payload);
    const auto drive = DriveOfLetter(std::string_view(text).substr(0, 2));
    // The text names the letter twice and both must agree: "F:\Device\vxF" passes, "F:\Device\vxG"
    // gives EINVAL.
    if (!drive || text.substr(2) != kVolumeDevicePrefix + text.substr(0, 1)) return Fail(EINVAL);
    const fs::path folder = drivesFolder_ / text.substr(0, 1);
    std::shared_ptr<MountedVolume> volume;
    {
        std::lock_guard lock(tableMutex_);
        if (!volumes_[*drive]) return Fail(ENOENT);
        if (letters_[*drive]) return Fail(EEXIST);
        volume = volumes_[*drive];
        // The letter is reserved under the same lock as the checks. A second definition then gets
        // EEXIST, and the volume cannot be dismounted while its folder is being prepared.
        letters_[*drive] = Letter{Letter::State::Attaching, folder};
    }
    // Failures from here on must go through this, or the letter would stay marked as attaching and
    // block the drive.
    auto forget = [&](int error) {
        std::lock_guard lock(tableMutex_);
        letters_[*drive].reset();
        log("letter " + text.substr(0, 2) + " not defined: " + std::strerror(error));
        return Fail(error);
    };
    std::error_code ec;
    // An error here is not looked at, because the mkdir below fails as well when the parent is
    // missing and reports the reason.
    fs::create_directories(drivesFolder_, ec);
    presenter_.clearStale(folder);
    bool made = false;
    // Creating the folder is itself the test for its existence, which leaves no gap between
    // looking and making. What was made here is remembered, so that a failed attach does not
    // delete a folder that was there before.
    if (::mkdir(folder.c_str(), 0700) == 0) {
        made = true;
    } else if (errno != EEXIST) {
        return forget(errno);
    } else {
        // A folder that is there already is used only when it is an empty
        // folder: never mount over anything.
        struct stat st {};
        // Does not follow links, so a link to an empty folder is refused with ENOTDIR.
        if (::lstat(folder.c_str(), &st) != 0) return forget(errno);
        if (!S_ISDIR(st.st_mode)) return forget(ENOTDIR);
        if (!fs::is_empty(folder, ec) || ec) return forget(ec ? ec.value() : ENOTEMPTY);
    }
    const int r = presenter_.attach(volume, folder);
    if (r != 0) {
        if (made) ::rmdir(folder.c_str());
        return forget(r);
    }
    {
        std::lock_guard lock(tableMutex_);
        letters_[*drive]->state = Letter::State::Attached;
    }
    log("letter " + text.substr(0, 2) + " at " + folder.string());
    return {};
}

Answer VolumeService::removeLetter(const std::vector<uint8_t>& payload) {
    const auto drive = DriveOfLetter(Text(payload));
    if (!drive) return Fail(EINVAL);
    std::shared_ptr<MountedVolume> volume;
    {
        std::lock_guard lock(tableMutex_);
        // A letter that is not defined counts as removed, so the request can be repeated.
        if (!letters_[*drive]) return {};
        // Empty when the volume was dismounted before its letter was removed, the usual order
        // after a lock; then there is nothing to ask about being busy.
        volume = volumes_[*drive];
    }
    if (volume && presenter_.busy(*volume)) return Fail(EBUSY);
    if (const int r = detachLetter(*drive); r != 0) return Fail(r);
    fs::path folder;
    {
        std::lock_guard lock(tableMutex_);
        // The table was unlocked for the detach, so another request may have removed or newly
        // defined the letter meanwhile.
        if (!letters_[*drive] || letters_[*drive]->state != Letter::State::Detached)
            return Fail(EBUSY);
        folder = letters_[*drive]->folder;
        letters_[*drive].reset();
    }
    std::error_code ec;
    // The folder goes just when nothing is mounted on it, it is a real folder and it is empty.
    // Otherwise it stays, and the letter is removed all the same.
    if (!IsMountPoint(folder) && fs::is_directory(fs::symlink_status(folder, ec)) &&
        fs::is_empty(folder, ec))
        ::rmdir(folder.c_str());
    log("letter " + LetterOfDrive(*drive) + " removed");
    return {};
}

Answer VolumeService::listLetters() {
    Answer answer;
    std::lock_guard lock(tableMutex_);
    for (uint32_t n = 0; n < kDriveCount; ++n) {
        if (!letters_[n]) continue;
        // Each entry is the letter byte followed by the folder as a length-prefixed field, in the
        // order of the drives. Letters that are detached but not yet removed are listed too.
        answer.data.push_back(static_cast<uint8_t>('A' + n));
        AppendField(answer.data, letters_[n]->folder.string());
    }
    return answer;
}

// The answer has a fixed part of 20 bytes, with size at 0, free space at 8 and flags at 16, then
// the container's path and the folder as two fields. The two mutexes are taken one after the
// other, not nested.
Answer VolumeService::queryVolume(MountedVolume& volume) {
    fat::SpaceInfo space;
    {
        std::lock_guard lock(volume.mutex);
        space = volume.volume->space();
    }
    std::string folder;
    {
        std::lock_guard lock(tableMutex_);
        const auto& letter = letters_[volume.drive];
        // The folder field stays empty unless the letter is fully attached.
        if (letter && letter->state == Letter::State::Attached) folder = letter->folder.string();
    }
    Answer answer;
    // Widened before multiplying: 200000 clusters of 32768 bytes are 6553600000, more than 32 bits
    // hold.
    const uint64_t size = uint64_t{space.totalClusters} * space.clusterBytes;
    const uint64_t free = uint64_t{space.freeClusters} * space.clusterBytes;
    uint8_t fixed[20];
    platform::bytes::PutLe64(fixed, size);
    platform::bytes::PutLe64(fixed + 8, free);
    platform::bytes::PutLe32(fixed + 16, volume.readOnly ? kVolumeReadOnly : 0);
    answer.data.assign(fixed, fixed + sizeof fixed);
    AppendField(answer.data, volume.path.string());
    AppendField(answer.data, folder);
    return answer;
}

// Goes on past failures and does not ask who holds a lock, because it is meant to leave nothing
// behind. Each volume is moved out of the table before it is closed, so a second call finds empty
// entries and does nothing.
void VolumeService::closeAll() {
    for (uint32_t n = 0; n < kDriveCount; ++n) {
        detachLetter(n);
        std::shared_ptr<MountedVolume> volume;
        {
            std::lock_guard lock(tableMutex_);
            volume = std::move(volumes_[n]);
            letters_[n].reset();
        }
        if (!volume) continue;
        std::lock_guard lock(volume->mutex);
        if (volume->volume->close() != 0)
            log("closing " + LetterOfDrive(n) + ": its last changes could not be written");
        // Comes after the file system's close, which may still write through the container.
        volume->container.close();
        log("closed " + LetterOfDrive(n) + " (" + volume->path.string() + ")");
    }
}

}  // namespace velmorex::volumed
