/*
 * Carries requests to the volume service over a Unix socket and turns the answers into results,
 * texts and message boxes. DriverClient speaks through the DriverDevicePort it was given;
 * SocketDriverDevice provides such a port with one connection per handle, and Exchange() sends one
 * message and reads one answer. OpenDriver() has to come first for mounting, dismounting and the
 * letter requests, which go through root_, while label, query and lock requests open a short-lived
 * handle on the drive itself. A request's buffer is also its answer's buffer: what was sent is
 * replaced by what came back.
 */
#include "velmorex/engine/driver_client.h"

#include <openssl/crypto.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/bytes/byte_order.h"
#include "platform/shell/shell.h"
#include "platform/text/utf16.h"
#include "velmorex/engine/driver_requests.h"

namespace velmorex {
namespace fs = std::filesystem;
using platform::ports::MessageBoxRequest;
using platform::ports::MsgButtons;
using platform::ports::MsgIcon;
using platform::ports::MsgOwner;

namespace {

// Per pass of LockAndDismountVolume(), which makes two: at most 2 x 16 = 32 attempts.
constexpr int kLockAttempts = 16;
// 1,048,576 bytes. Exchange() checks the announced length against it before allocating, so a
// garbled header cannot cause a huge allocation.
constexpr size_t kMaxAnswer = 1 << 20;

// Replaces the first occurrence only; a text without `what` comes back unchanged.
std::string Replace(std::string text, const std::string& what, const std::string& with) {
    const auto at = text.find(what);
    if (at != std::string::npos) text.replace(at, what.size(), with);
    return text;
}

// send() may accept just a part, so the loop advances by what was taken. MSG_NOSIGNAL makes a
// closed peer an EPIPE error instead of a SIGPIPE, which by default would end the process.
bool SendAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// True means exactly `size` bytes arrived; after a failure part of `data` may already be
// overwritten.
bool ReadAll(int fd, uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::recv(fd, data, size, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // recv() reports an orderly close as 0 and leaves errno alone. Without a value set
            // here WireError() could return an old errno, or 0, which callers take for success.
            if (n == 0) errno = ECONNRESET;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Reads errno, so nothing that may change it belongs between the failed transfer and this call.
// The timeouts set in open() surface as EAGAIN, which is reported as ETIMEDOUT.
int WireError() {
    return errno == EAGAIN || errno == EWOULDBLOCK ? ETIMEDOUT : errno;
}

// One message and its answer on a connection: the call's result, or an
// errno value of the connection itself.
int Exchange(int fd, uint32_t code, std::vector<uint8_t>& data) {
    std::vector<uint8_t> message = EncodeWireMessage(code, data.data(), data.size());
    const bool sent = SendAll(fd, message.data(), message.size());
    // The encoded message is a second copy of the request, which may hold a password, so it is
    // wiped whether or not the send worked.
    OPENSSL_cleanse(message.data(), message.size());
    if (!sent) return WireError();
    uint8_t header[kWireHeaderSize];
    if (!ReadAll(fd, header, sizeof header)) return WireError();
    const WireHeader answer = DecodeWireHeader(header);
    if (answer.length > kMaxAnswer) return EPROTO;
    std::vector<uint8_t> out(answer.length);
    if (!ReadAll(fd, out.data(), out.size())) return WireError();
    // Wiped before the move gives up the old buffer. The earlier returns leave the request in
    // `data`, so a caller with a secret in it has to wipe it itself, as SendMountRequest() does.
    // An answer with a non-zero code replaces `data` too.
    OPENSSL_cleanse(data.data(), data.size());
    data = std::move(out);
    return static_cast<int>(answer.code);
}

std::string DrivePath(const std::string& drive) {
    return std::string(kDrivePrefix) + drive;
}

}  // namespace

// Three service codes have texts of their own; any other number is looked up as an errno value.
std::string LastErrorText(int error) {
    switch (error) {
        case kErrorServiceAlreadyRunning:
            return "The service is already running.";
        case kErrorServiceDoesNotExist:
            return "The service does not exist.";
        case kErrorServiceExists:
            return "The service already exists.";
        default: {
            char buffer[256];
            // GNU strerror_r: returns the text, which may or may not be in
            // `buffer`.
            return strerror_r(error, buffer, sizeof buffer);
        }
    }
}

void ShowLastError(platform::ports::MessageBoxPort& boxes, MsgOwner owner, int error) {
    MessageBoxRequest box{LastErrorText(error), "Velmora", MsgButtons::Ok, MsgIcon::Error};
    box.owner = owner;
    boxes.show(box);
}

// `lastError` matters for code 1 alone. Codes 3, 4, 15, 35 and 36 share their numbers with
// ContainerVolume::OpenResult, so the two must change together. A number without a case, such as
// 11, ends in the default text as "code = 11".
std::string DriverErrorText(uint32_t code, int lastError) {
    switch (code) {
        case 1:
            return LastErrorText(lastError);
        case 2:
            return "Out of memory";
        case 3:
            return "Wrong password";
        case 4:
            return "Container corrupted or not container file";
        case 5:
            return "Bad drive letter";
        case 6:
            return "The DOS drive letter you specified has not been found.";
        case 7:
            return "The Driver cannot unmount the volume at this time. The system still has "
                   "outstanding references to this device.";
        case 8:
            return "The size of this volume is too large or too small to be a recognized volume "
                   "format.";
        case 9:
            return "The volume has been compressed on an NTFS partition. This is not supported, "
                   "please remove the compression attribute.";
        case 10:
            return "cannot change the volume password on foreign volumes. Please use the program "
                   "that created the volume to change the password.";
        case 12:
            return "Error seeking to correct location in volume.";
        case 13:
            return "Error writing data to the volume.";
        case 14:
            return "Unable to lock the volume. There are still open files on this volume, the "
                   "volume cannot be unmounted at this time.";
        case 15:
            return "Error reading data from the volume.";
        case 16:
            // The version here is display text only; OpenDriver() compares with kDriverVersion, so
            // a new driver version touches both places.
            return Replace(
                "This program requires version %s of the driver. Please reinstall the software.",
                "%s", "V2.0.1");
        case 32:
            return "The volume you are trying to mount has already been mounted. ";
        case 33:
            return "The device driver for this operating system only supports 8 mounted "
                   "volumes. ";
        case 34:
            return "There are no free drive letters available.";
        case 35:
            return "The file could not be opened.";
        case 36:
            return "The volume mount failed: the password fits, but the volume inside the container is "
                   "damaged (its boot sector is unreadable).";
        case 37:
            return "Invalid drive or partition specified, eg: use the syntax "
                   "\\Device\\Harddisk0\\Partition4 to mount raw devices.";
        case 38:
            return "The partition you are trying to access is either 0 sectors long. Or its the "
                   "boot device, and access has been denied.";
        default:
            return Replace("The Device Driver returned an unrecognized error, code = %d", "%d",
                           std::to_string(code));
    }
}

void ShowDriverError(platform::ports::MessageBoxPort& boxes, MsgOwner owner, uint32_t code,
                     int lastError) {
    if (code == 1) {
        ShowLastError(boxes, owner, lastError);
        return;
    }
    MessageBoxRequest box{DriverErrorText(code, lastError), "Error", MsgButtons::Ok,
                          MsgIcon::Error};
    box.owner = owner;
    boxes.show(box);
}

// Rewrites the text up to the first zero byte as little-endian UTF-16 with a two-byte terminator.
// "C:" (43 3A 00) becomes 43 00 3A 00 00 00. Text that is not valid UTF-8 becomes an empty string.
void AnsiToWideInPlace(std::vector<uint8_t>& buffer) {
    const auto end = std::find(buffer.begin(), buffer.end(), uint8_t{0});
    std::string text(buffer.begin(), end);
    std::u16string wide;
    if (!platform::text::Utf8ToUtf16(text, wide)) wide.clear();
    OPENSSL_cleanse(text.data(), text.size());
    const size_t need = (wide.size() + 1) * 2;
    // The buffer grows when needed but never shrinks, so bytes behind the terminator may be left
    // from before; readers have to stop at the terminator.
    if (buffer.size() < need) buffer.resize(need);
    for (size_t i = 0; i < wide.size(); ++i) platform::bytes::PutLe16(&buffer[2 * i], wide[i]);
    buffer[2 * wide.size()] = 0;
    buffer[2 * wide.size() + 1] = 0;
}

// The reverse of AnsiToWideInPlace(). Reading stops at a zero unit or at the last whole pair, so
// an odd final byte is ignored. Invalid UTF-16, such as a lone surrogate, gives an empty string.
void WideToAnsiInPlace(std::vector<uint8_t>& buffer) {
    std::u16string wide;
    for (size_t i = 0; i + 1 < buffer.size(); i += 2) {
        const char16_t unit = platform::bytes::GetLe16(&buffer[i]);
        if (unit == 0) break;
        wide.push_back(unit);
    }
    std::string text =
        platform::text::ValidUtf16(wide) ? platform::text::Utf16ToUtf8(wide) : std::string();
    if (buffer.size() < text.size() + 1) buffer.resize(text.size() + 1);
    std::copy(text.begin(), text.end(), buffer.begin());
    buffer[text.size()] = 0;
}

// --- The socket device ----------------------------------------------------------

fs::path DriverSocketPath() {
    return platform::shell::runtimeDir() / "velmorex" / "vxRoot";
}

SocketDriverDevice::SocketDriverDevice(fs::path socketPath, std::chrono::milliseconds timeout)
    : socketPath_(std::move(socketPath)), timeout_(timeout) {}

SocketDriverDevice::~SocketDriverDevice() = default;

// Connects, then names the wanted device in a first message; the handle is the connected socket.
// `out` stays kInvalid on every failure. The result is 0, an errno value or the code the service
// answered with.
int SocketDriverDevice::open(const std::string& name, Handle& out) {
    out = kInvalid;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socketPath_.string();
    // >= rather than >, because the terminating zero has to fit as well.
    if (path.size() >= sizeof address.sun_path) return ENAMETOOLONG;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    // Splits milliseconds into seconds and microseconds: 2,500 ms becomes 2 s and 500,000 us. A
    // timeout of zero means waiting without limit to the socket.
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout_.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout_.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        int error = errno;
        ::close(fd);
        // No driver to open: the socket is missing or nobody listens on it.
        if (error == ECONNREFUSED || error == ENOTDIR) error = ENOENT;
        // The send timeout also covers connect(), which reports its expiry as EAGAIN.
        if (error == EAGAIN || error == EWOULDBLOCK) error = ETIMEDOUT;
        return error;
    }
    std::vector<uint8_t> data(name.begin(), name.end());
    const int r = Exchange(fd, kWireOpenDevice, data);
    if (r != 0) {
        ::close(fd);
        return r;
    }
    out = fd;
    return 0;
}

// A non-zero result may come from the connection or from the service; the number alone does not
// tell which.
int SocketDriverDevice::request(Handle handle, uint32_t code, std::vector<uint8_t>& data) {
    if (handle < 0) return EBADF;
    return Exchange(handle, code, data);
}

void SocketDriverDevice::close(Handle handle) {
    if (handle >= 0) ::close(handle);
}

// --- The client -------------------------------------------------------------------

DriverClient::DriverClient(DriverDevicePort& device, platform::ports::MessageBoxPort& boxes,
                           std::function<void(std::chrono::milliseconds)> wait)
    : device_(device), boxes_(boxes), wait_(std::move(wait)) {}

DriverClient::~DriverClient() {
    CloseDriver();
}

// Returns a status for DriverErrorText(): 0, 1 with `lastError` set, or 16 for another driver
// version, where `lastError` is left alone. An earlier root handle is closed first, so the call
// can be repeated.
uint32_t DriverClient::OpenDriver(int& lastError) {
    CloseDriver();
    if (const int r = device_.open(kRootDeviceName, root_); r != 0) {
        root_ = DriverDevicePort::kInvalid;
        lastError = r;
        return 1;
    }
    std::vector<uint8_t> version(kVersionSize, 0);
    if (const int r = device_.request(root_, DRV_IOCTL_VERSION, version); r != 0) {
        lastError = r;
        return 1;
    }
    // The size is tested first, so GetLe32() does not read from an answer that is too short.
    if (version.size() != kVersionSize ||
        platform::bytes::GetLe32(version.data()) != kDriverVersion)
        return 16;
    return 0;
}

// Resetting root_ makes a second call harmless, which OpenDriver() and the destructor count on.
void DriverClient::CloseDriver() {
    if (root_ != DriverDevicePort::kInvalid) device_.close(root_);
    root_ = DriverDevicePort::kInvalid;
}

// Rebuilds three parallel lists: index i in drives_, names_ and paths_ is the same volume. They
// are cleared first, so a failed request leaves them empty, not outdated.
void DriverClient::UpdateMountedList() {
    drives_.clear();
    paths_.clear();
    names_.clear();
    // Without the driver nothing is mounted, and there is nothing to ask.
    if (root_ == DriverDevicePort::kInvalid) return;
    std::vector<uint8_t> data(kMountedVolumeListSize, 0);
    if (device_.request(root_, DRV_IOCTL_MOUNT_LIST, data) != 0) return;
    const auto list = DecodeMountedVolumeList(data.data(), data.size());
    if (!list) return;
    for (uint32_t n = 0; n < kDriveCount; ++n) {
        // Bit n stands for drive number n: a mask of 0x14 lists drives 2 and 4.
        if (!(list->driveMask & (1u << n))) continue;
        const std::string drive = LetterOfDrive(n);
        std::u16string wide;
        platform::text::Utf8ToUtf16(list->names[n], wide);
        // The first four UTF-16 units are split off as a prefix: "abcd/x" gives "abcd" and "/x".
        // Only the rest is compared with the service's path; names_ gets the prefix back in front.
        const std::string prefix =
            platform::text::Utf16ToUtf8(wide.substr(0, std::min<size_t>(wide.size(), 4)));
        std::string path =
            platform::text::Utf16ToUtf8(wide.size() > 4 ? wide.substr(4) : std::u16string());
        // The record cuts names: the service gives the whole path.
        DriverDevicePort::Handle handle = DriverDevicePort::kInvalid;
        if (device_.open(DrivePath(drive), handle) == 0) {
            std::vector<uint8_t> query;
            // The answer has the path's length in bytes 20 and 21 and the path from byte 22 on, so
            // a 30-byte path needs an answer of at least 52 bytes.
            if (device_.request(handle, kWireQueryVolume, query) == 0 && query.size() >= 22) {
                const size_t length = platform::bytes::GetLe16(&query[20]);
                if (query.size() >= 22 + length) {
                    const std::string full(
                        query.begin() + 22,
                        query.begin() + 22 + static_cast<std::ptrdiff_t>(length));
                    // The longer path is taken only if it starts with the cut one; otherwise the
                    // record's own path stands.
                    if (full.compare(0, path.size(), path) == 0) path = full;
                }
            }
            device_.close(handle);
        }
        // Reached even when the query failed, so a mounted drive is still listed, if with a cut
        // path.
        drives_.push_back(drive);
        names_.push_back(prefix + path);
        paths_.push_back(path);
    }
}

// Checks the lengths, sends the mount record, then defines the drive letter. Each failure has
// shown its message box by the time false is returned, so callers need not report it again. The
// caller's `password` is not wiped here.
bool DriverClient::SendMountRequest(const std::string& path, std::string& password,
                                    uint32_t driveNumber) {
    auto refuse = [&](const char* text) {
        MessageBoxRequest box{text, "Velmora", MsgButtons::Ok, MsgIcon::Error};
        box.owner = MsgOwner::MainWindow;
        boxes_.show(box);
        return false;
    };
    std::u16string wide;
    // Counted in UTF-16 units, so a character outside the Basic Multilingual Plane uses two. A
    // path that does not convert gets the same message.
    if (!platform::text::Utf8ToUtf16(path, wide) || wide.size() > kMaxPathUnits)
        return refuse("The container path is too long (at most 259 characters).");
    if (password.size() > kMaxRecordPassword)
        return refuse("The password is too long (at most 100 bytes).");

    MountRequest request;
    request.path = path;
    request.password = password;
    request.passwordLength = static_cast<uint32_t>(password.size());
    request.driveNumber = driveNumber;
    request.time = static_cast<uint32_t>(std::time(nullptr));
    auto record = EncodeMountRequest(request);
    // Done before the encoding result is looked at, so the refusal below leaves no password in the
    // request either.
    OPENSSL_cleanse(request.password.data(), request.password.size());
    if (!record) return refuse("The container path is too long (at most 259 characters).");
    const int r = device_.request(root_, DRV_IOCTL_MOUNT, *record);
    // The answer starts with a little-endian status; fewer than four bytes count as status 1. It
    // must be read before the wipe below clears the record.
    const uint32_t status =
        record->size() >= 4 ? platform::bytes::GetLe32(record->data()) : uint32_t{1};
    OPENSSL_cleanse(record->data(), record->size());
    // A failed request comes first, because the status means something only when the request
    // itself went through.
    if (r != 0) {
        ShowLastError(boxes_, MsgOwner::MainWindow, r);
        return false;
    }
    if (status != 0) {
        ShowDriverError(boxes_, MsgOwner::MainWindow, status, 0);
        return false;
    }
    if (DefineDriveLetter(LetterOfDrive(driveNumber)) != 0) {
        MessageBoxRequest box{"Could not associate a DOS drive letter with the device.", "error",
                              MsgButtons::Ok, MsgIcon::Error};
        box.owner = MsgOwner::MainWindow;
        boxes_.show(box);
        return false;
    }
    return true;
}

// An empty string stands for an empty label as well as for a failed open or request.
std::string DriverClient::GetVolumeLabel(const std::string& drive) {
    DriverDevicePort::Handle handle = DriverDevicePort::kInvalid;
    if (device_.open(DrivePath(drive), handle) != 0) return {};
    std::vector<uint8_t> data;
    const int r = device_.request(handle, kWireGetLabel, data);
    device_.close(handle);
    if (r != 0) return {};
    return std::string(data.begin(), data.end());
}

int DriverClient::SetVolumeLabel(const std::string& drive, const std::string& label) {
    DriverDevicePort::Handle handle = DriverDevicePort::kInvalid;
    if (const int r = device_.open(DrivePath(drive), handle); r != 0) return r;
    std::vector<uint8_t> data(label.begin(), label.end());
    const int r = device_.request(handle, kWireSetLabel, data);
    device_.close(handle);
    return r;
}

// The answer is a run of records: one letter, a two-byte little-endian length, then the path. 'E',
// 04 00, "/mnt" takes 7 bytes and yields "E:" with "/mnt". On EPROTO `out` keeps the records read
// so far, so use it only when 0 is returned.
int DriverClient::ListDriveLetters(std::vector<std::pair<std::string, fs::path>>& out) {
    out.clear();
    std::vector<uint8_t> data;
    if (const int r = device_.request(root_, kWireListLetters, data); r != 0) return r;
    size_t at = 0;
    while (at < data.size()) {
        if (data.size() - at < 3) return EPROTO;
        const char letter = static_cast<char>(data[at]);
        const size_t length = platform::bytes::GetLe16(&data[at + 1]);
        at += 3;
        // Compares with the bytes left rather than adding `length` to `at`, so the path cannot run
        // past the end of the data.
        if (letter < 'A' || letter > 'Z' || data.size() - at < length) return EPROTO;
        out.emplace_back(std::string(1, letter) + ":",
                         std::string(data.begin() + static_cast<std::ptrdiff_t>(at),
                                     data.begin() + static_cast<std::ptrdiff_t>(at + length)));
        at += length;
    }
    return 0;
}

int DriverClient::DefineDriveLetter(const std::string& drive) {
    // Sends the letter and its target as one string without a separator: "E:", the device prefix,
    // then "E".
    const std::string target = drive + kVolumeDevicePrefix + drive.substr(0, 1);
    std::vector<uint8_t> data(target.begin(), target.end());
    return device_.request(root_, kWireDefineLetter, data);
}

int DriverClient::RemoveDriveLetter(const std::string& drive) {
    std::vector<uint8_t> data(drive.begin(), drive.end());
    return device_.request(root_, kWireRemoveLetter, data);
}

// On true neither `lastError` nor `status` has been written. On false `status` is 1 with
// `lastError` set, or 14 when the volume stayed in use through both passes.
bool DriverClient::LockAndDismountVolume(const std::string& drivePath, int& lastError,
                                         uint32_t& status) {
    for (int pass = 0; pass < 2; ++pass) {
        for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
            DriverDevicePort::Handle handle = DriverDevicePort::kInvalid;
            if (const int r = device_.open(drivePath, handle); r != 0) {
                lastError = r;
                status = 1;
                return false;
            }
            std::vector<uint8_t> none;
            const int r = device_.request(handle, FSCTL_LOCK_VOLUME, none);
            if (r == 0) {
                // The results of these two are not looked at.
                device_.request(handle, FSCTL_DISMOUNT_VOLUME, none);
                // Sent on the handle that holds the lock, before it is closed.
                device_.request(handle, DRV_IOCTL_RELEASE_VOLUME, none);
                device_.close(handle);
                return true;
            }
            device_.close(handle);
            // EACCES is taken as "still in use" and tried again on a fresh handle; any other error
            // ends the attempts at once.
            if (r != EACCES) {
                lastError = r;
                status = 1;
                return false;
            }
        }
        // Waits one second after the first 16 attempts only; after the second 16 there is nothing
        // left to wait for.
        if (pass == 0 && wait_) wait_(std::chrono::seconds(1));
    }
    status = 14;
    return false;
}

// Locks and dismounts through the drive's own handle, then has the root device drop the volume,
// then removes the letter. True only means that the driver answered: callers must still look at
// `status`, which may carry its refusal.
bool DriverClient::DismountVolumeNt(uint32_t driveNumber, int& lastError, uint32_t& status) {
    const std::string drive = LetterOfDrive(driveNumber);
    if (!LockAndDismountVolume(DrivePath(drive), lastError, status)) return false;
    std::vector<uint8_t> data = EncodeDismountRequest(DismountRequest{0, driveNumber});
    if (const int r = device_.request(root_, DRV_IOCTL_DISMOUNT, data); r != 0) {
        lastError = r;
        status = 1;
        return false;
    }
    const auto answer = DecodeDismountRequest(data.data(), data.size());
    if (!answer) {
        lastError = EPROTO;
        status = 1;
        return false;
    }
    status = answer->status;
    // The letter goes only after a successful dismount, so a volume the driver kept stays
    // reachable under it.
    if (status == 0) {
        if (const int r = RemoveDriveLetter(drive); r != 0) {
            lastError = r;
            status = 1;
            return false;
        }
    }
    return true;
}

}  // namespace velmorex
