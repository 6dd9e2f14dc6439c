// Shows mounted FAT volumes as folders through FUSE and takes those folders away again. attach
// builds a session, mounts it and starts one loop thread, which turns kernel requests into calls
// on the volume; these callbacks reach their Mount through the FUSE context. A background thread
// flushes volumes whose dirty flag is set, while detach and shutdown flush first, then unmount,
// then join the loop and free the session. The mount table is guarded by mutex_, and the per-mount
// flags are atomic because the loop, the flusher and callers read them from different threads.
// Callbacks return negative errno values, whereas attach, detach and the unmount functions return
// positive ones.
#define FUSE_USE_VERSION 35
#include "velmorex/driver/volumed/fuse_presenter.h"

#include <fcntl.h>
#include <fuse3/fuse.h>
#include <linux/fs.h>
#include <openssl/rand.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "platform/shell/shell.h"

namespace velmorex::volumed {
namespace fs = std::filesystem;
namespace {

// Limit for one run of fusermount3, plain or lazy.
constexpr auto kHelperTimeout = std::chrono::seconds(10);
// How long an unmount helper may take to end once its socket is closed.
constexpr auto kHelperEndWait = std::chrono::seconds(5);
constexpr auto kHelperPoll = std::chrono::milliseconds(10);

// Mounts are made one at a time, so that the descriptors a mount adds are
// its own.
std::mutex g_mountMutex;

// Snapshot of the descriptor numbers this process holds; attach takes one before and one after
// mounting and looks at the difference. A folder that cannot be opened gives an empty set.
std::set<int> OpenDescriptors() {
    std::set<int> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
        const std::string name = entry.path().filename().string();
        // Only names made wholly of digits reach std::stoi, which would throw on anything else.
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos)
            out.insert(std::stoi(name));
    }
    return out;
}

// A socket of a pair: a local stream socket bound to no name at either end
// (what a connection accepted on the service's socket is not).
bool IsUnnamedStreamPair(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
    int type = 0;
    socklen_t length = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) return false;
    sockaddr_un own{}, peer{};
    socklen_t ownLength = sizeof own, peerLength = sizeof peer;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &ownLength) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0)
        return false;
    // For an unnamed local socket the kernel returns just the address family, so the length equals
    // sizeof(sa_family_t). A socket bound to a path returns a longer address and fails the test.
    return own.sun_family == AF_UNIX && ownLength == sizeof(sa_family_t) &&
           peerLength == sizeof(sa_family_t);
}

// The child of this process running fusermount3 for `folder`, or 0.
pid_t HelperFor(const fs::path& folder) {
    const std::string self = std::to_string(::getpid());
    std::error_code ec;
    // A process can end while /proc is being read. Its files then fail to open, the loops below
    // read nothing, and the entry is skipped.
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream status(entry.path() / "status");
        std::string line;
        bool child = false;
        while (std::getline(status, line))
            if (line.rfind("PPid:", 0) == 0) {
                // The line looks like "PPid:", a tab, then "1234". The substring is a copy, so
                // extracting the number back into line is sound, and the extraction skips the tab.
                // The comparison with self is then between plain decimal strings.
                std::istringstream(line.substr(5)) >> line;
                child = line == self;
                break;
            }
        if (!child) continue;
        std::ifstream cmdline(entry.path() / "cmdline", std::ios::binary);
        std::vector<std::string> argv;
        // Arguments in cmdline are separated by zero bytes, so a folder name with blanks stays in
        // one piece. Kernel threads have an empty cmdline, hence the check for an empty argv.
        for (std::string arg; std::getline(cmdline, arg, '\0');) argv.push_back(arg);
        if (argv.empty() || fs::path(argv[0]).filename() != "fusermount3") continue;
        // The folder has to match a whole argument exactly as attach passed it to the mount; this
        // tells the helpers of several mounts apart.
        for (const std::string& arg : argv)
            if (arg == folder.string()) return static_cast<pid_t>(std::stol(pid));
    }
    return 0;
}

}  // namespace

// Picks the FUSE mount points lying directly in the folder, not deeper ones. The paths are
// compared as written, without resolving links, so the caller passes a resolved folder.
std::vector<fs::path> FuseMountsUnder(const std::string& mountinfo, const fs::path& folder) {
    // Each line: id, parent, device, root, mount point, options, optional
    // fields up to "-", then the type. Blanks and the like in the mount
    // point are written as octal escapes.
    auto unescape = [](const std::string& field) {
        auto octal = [](char c) { return c >= '0' && c <= '7'; };
        std::string out;
        for (size_t i = 0; i < field.size(); ++i) {
            // A backslash without three octal digits after it is kept as it is.
            if (field[i] == '\\' && i + 3 < field.size() &&
                octal(field[i + 1]) && octal(field[i + 2]) && octal(field[i + 3])) {
                // For example \040 gives 0 * 64 + 4 * 8 + 0 = 32, a blank.
                out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
                i += 3;
            } else {
                out += field[i];
            }
        }
        return out;
    };
    std::vector<fs::path> out;
    std::istringstream lines(mountinfo);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string w; fields >> w;) f.push_back(w);
        // Six fixed fields and the "-" are the least a line can have, so f[4] and the search from
        // index 6 stay in range.
        if (f.size() < 7) continue;
        // There may be no optional field or several. In "36 25 0:41 / /mnt/a rw shared:1 - fuse.x
        // src rw" the search starts at shared:1, finds "-" at index 7 and takes the type from
        // index 8.
        size_t dash = 6;
        while (dash < f.size() && f[dash] != "-") ++dash;
        // The prefix test accepts both "fuse" and types with a subtype such as "fuse.velmorex",
        // which is what the subtype option in attach leads to.
        if (dash + 1 >= f.size() || f[dash + 1].rfind("fuse", 0) != 0) continue;
        const fs::path point = unescape(f[4]);
        if (point.parent_path() == folder) out.push_back(point);
    }
    return out;
}

// State of one folder. The FUSE session holds a plain pointer to it, so it has to outlive the
// session; finish destroys the session before the last reference is dropped.
struct FusePresenter::Mount {
    std::shared_ptr<MountedVolume> volume;
    fs::path folder;
    // Owner reported for every file and folder; OpChown accepts no other.
    uid_t uid = 0;
    gid_t gid = 0;
    // Owned here; null once destroyed, which keeps finish from freeing it twice.
    struct fuse* session = nullptr;
    std::thread loop;
    // Raised only by a successful open, create or opendir and lowered by the matching release;
    // busy reads it from other threads.
    std::atomic<int> open{0};          // files and folders open through the folder
    std::atomic<bool> ended{false};    // the loop has returned
    // Set before the unmount, so that the loop, on returning, can tell a wanted end from an
    // unmount made outside.
    std::atomic<bool> leaving{false};  // the presenter takes the folder away
    std::atomic<bool> dirty{false};    // changed since the last flush
    Log log;
    // The unmount helper that takes the folder away should this process
    // die, and this end of its socket: closed at the dismount, the helper
    // ends.
    int helperSocket = -1;
    pid_t helper = 0;

    fat::Volume& fat() { return *volume->volume; }
};

namespace {

using Mount = FusePresenter::Mount;

// Valid only while a FUSE callback runs on the calling thread, since the library fills the context
// per request.
Mount& Current() {
    return *static_cast<Mount*>(fuse_get_context()->private_data);
}

timespec ToTimespec(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    const auto ns = duration_cast<nanoseconds>(t.time_since_epoch()).count();
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ns / 1000000000);
    ts.tv_nsec = static_cast<long>(ns % 1000000000);
    // Division truncates towards zero, so times before 1970 leave a negative remainder. One
    // nanosecond before the epoch gives 0 s and -1 ns, which becomes -1 s and 999999999 ns, as
    // tv_nsec may not be negative.
    if (ts.tv_nsec < 0) ts.tv_nsec += 1000000000, --ts.tv_sec;
    return ts;
}

// The modes set here matter beyond display: with default_permissions the kernel checks access
// against them, and the callbacks make no permission checks of their own.
void FillStat(const Mount& m, const fat::NodeInfo& info, struct stat* st) {
    std::memset(st, 0, sizeof *st);
    st->st_uid = m.uid;
    st->st_gid = m.gid;
    if (info.directory) {
        st->st_mode = S_IFDIR | 0700;
        st->st_nlink = 2;
    } else {
        const bool readOnly = m.volume->readOnly || (info.attributes & fat::kAttrReadOnly) != 0;
        st->st_mode = S_IFREG | (readOnly ? 0400 : 0600);
        st->st_nlink = 1;
        st->st_size = info.size;
        // st_blocks counts units of 512 bytes whatever the cluster size, rounded up: 513 bytes
        // give (513 + 511) / 512 = 2.
        st->st_blocks = (static_cast<blkcnt_t>(info.size) + 511) / 512;
    }
    st->st_blksize = static_cast<blksize_t>(m.volume->volume->clusterBytes());
    st->st_mtim = ToTimespec(info.modified);
    st->st_ctim = st->st_mtim;
    st->st_atim = ToTimespec(info.accessed);
}

int OpGetattr(const char* path, struct stat* st, fuse_file_info* fi) {
    Mount& m = Current();
    fat::NodeInfo info;
    int r = -ENOENT;
    // An open file is asked through its handle, because nullpath_ok allows the library to pass a
    // null path for it.
    if (fi) {
        r = m.fat().stat(fi->fh, info);
    } else if (path) {
        r = m.fat().stat(path, info);
    }
    if (r != 0) return r;
    FillStat(m, info, st);
    return 0;
}

// Reads the whole listing at once and keeps it for this open folder, so later changes to the
// folder do not disturb a reading in progress.
int OpOpendir(const char* path, fuse_file_info* fi) {
    Mount& m = Current();
    if (m.volume->locked()) return -EBUSY;
    auto list = std::make_unique<std::vector<fat::NodeInfo>>();
    if (const int r = m.fat().list(path, *list); r != 0) return r;
    // fh now owns the list; OpReleasedir deletes it.
    fi->fh = reinterpret_cast<uint64_t>(list.release());
    m.open.fetch_add(1);
    return 0;
}

int OpReaddir(const char*, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info* fi,
              fuse_readdir_flags) {
    Mount& m = Current();
    const auto& list = *reinterpret_cast<std::vector<fat::NodeInfo>*>(fi->fh);
    const auto none = static_cast<fuse_fill_dir_flags>(0);
    fill(buffer, ".", nullptr, 0, none);
    fill(buffer, "..", nullptr, 0, none);
    for (const auto& info : list) {
        struct stat st;
        FillStat(m, info, &st);
        // Offset 0 makes the library collect the complete listing itself, so one call delivers all
        // entries. In this mode a nonzero result means the library could not store the entry, not
        // that a buffer is full.
        if (fill(buffer, info.name.c_str(), &st, 0, none) != 0) return -ENOMEM;
    }
    return 0;
}

int OpReleasedir(const char*, fuse_file_info* fi) {
    delete reinterpret_cast<std::vector<fat::NodeInfo>*>(fi->fh);
    Current().open.fetch_sub(1);
    return 0;
}

int OpOpen(const char* path, fuse_file_info* fi) {
    Mount& m = Current();
    if (m.volume->locked()) return -EBUSY;
    const bool writable = (fi->flags & O_ACCMODE) != O_RDONLY;
    fat::Handle handle = 0;
    if (const int r = m.fat().open(path, writable, handle); r != 0) return r;
    if (writable && (fi->flags & O_TRUNC)) {
        m.dirty = true;
        // A failed open gets no release call from the kernel, so the handle has to be given back
        // here. The open counter has not been raised yet either.
        if (const int r = m.fat().truncate(handle, 0); r != 0) {
            m.fat().release(handle);
            return r;
        }
    }
    fi->fh = handle;
    m.open.fetch_add(1);
    return 0;
}

int OpCreate(const char* path, mode_t mode, fuse_file_info* fi) {
    Mount& m = Current();
    if (m.volume->locked()) return -EBUSY;
    fat::Handle handle = 0;
    m.dirty = true;
    if (const int r = m.fat().create(path, handle); r != 0) return r;
    // The handle stays writable; the attribute governs later opens.
    if (!(mode & S_IWUSR)) m.fat().setReadOnly(path, true);
    fi->fh = handle;
    m.open.fetch_add(1);
    return 0;
}

int OpRead(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
    if (offset < 0) return -EINVAL;
    const ssize_t r = Current().fat().read(fi->fh, static_cast<uint64_t>(offset), buffer, size);
    return static_cast<int>(r);
}

int OpWrite(const char*, const char* data, size_t size, off_t offset, fuse_file_info* fi) {
    if (offset < 0) return -EINVAL;
    Mount& m = Current();
    m.dirty = true;
    const ssize_t r = m.fat().write(fi->fh, static_cast<uint64_t>(offset), data, size);
    // A write that stores nothing is reported as a full volume, because a bare 0 would not tell
    // the program why. Negative errors and short counts pass through unchanged.
    if (r == 0 && size > 0) return -ENOSPC;
    return static_cast<int>(r);
}

int OpTruncate(const char* path, off_t size, fuse_file_info* fi) {
    if (size < 0) return -EINVAL;
    Mount& m = Current();
    m.dirty = true;
    // With a handle the path may be null; without one the path is needed.
    if (fi) return m.fat().truncate(fi->fh, static_cast<uint64_t>(size));
    if (!path) return -ENOENT;
    return m.fat().truncate(path, static_cast<uint64_t>(size));
}

int Flush(Mount& m) {
    // Cleared before the flush, not after it: a change that sets the flag while the flush runs
    // would otherwise be wiped out. On failure the flag is set again, so the flusher tries once
    // more.
    m.dirty = false;
    const int r = m.fat().flush();
    if (r != 0) m.dirty = true;
    return r;
}

// Called at each close of a descriptor, possibly several times per open, so an unchanged volume is
// skipped. An error returned here reaches the program's close.
int OpFlush(const char*, fuse_file_info*) {
    Mount& m = Current();
    return m.dirty ? Flush(m) : 0;
}

int OpFsync(const char*, int, fuse_file_info*) {
    // Flushes whatever the dirty flag says, as the caller asked for it explicitly.
    return Flush(Current());
}

int OpRelease(const char*, fuse_file_info* fi) {
    Mount& m = Current();
    m.fat().release(fi->fh);
    m.open.fetch_sub(1);
    // The kernel ignores the result of a release, so a failure is not returned; Flush leaves the
    // volume marked dirty for the next attempt.
    if (m.dirty) Flush(m);
    return 0;
}

int OpMkdir(const char* path, mode_t) {
    Mount& m = Current();
    m.dirty = true;
    return m.fat().makeDirectory(path);
}

int OpRmdir(const char* path) {
    Mount& m = Current();
    m.dirty = true;
    return m.fat().removeDirectory(path);
}

int OpUnlink(const char* path) {
    Mount& m = Current();
    m.dirty = true;
    return m.fat().unlink(path);
}

int OpRename(const char* from, const char* to, unsigned int flags) {
    if (flags & RENAME_EXCHANGE) return -EINVAL;
    if (flags & ~RENAME_NOREPLACE) return -EINVAL;
    Mount& m = Current();
    m.dirty = true;
    // Flags 0 pass true, so an existing target may be replaced; RENAME_NOREPLACE passes false.
    return m.fat().rename(from, to, !(flags & RENAME_NOREPLACE));
}

int OpChmod(const char* path, mode_t mode, fuse_file_info*) {
    if (!path) return -ENOENT;
    Mount& m = Current();
    fat::NodeInfo info;
    if (const int r = m.fat().stat(path, info); r != 0) return r;
    // Folders have no mode to keep: always 0700.
    if (info.directory) return 0;
    m.dirty = true;
    // Only the owner's write bit is kept, as the read-only attribute. Mode 0644 clears the
    // attribute and the file shows as 0600; mode 0444 sets it and the file shows as 0400.
    return m.fat().setReadOnly(path, !(mode & S_IWUSR));
}

int OpChown(const char*, uid_t uid, gid_t gid, fuse_file_info*) {
    const Mount& m = Current();
    // An id of -1 means "leave unchanged". Naming the present owner succeeds without doing
    // anything, so tools that restore ownership do not fail needlessly.
    if (uid != static_cast<uid_t>(-1) && uid != m.uid) return -EPERM;
    if (gid != static_cast<gid_t>(-1) && gid != m.gid) return -EPERM;
    return 0;
}

int OpUtimens(const char* path, const timespec times[2], fuse_file_info*) {
    if (!path) return -ENOENT;
    using std::chrono::system_clock;
    // An empty result stands for a time to be left alone; a null array means both times become
    // now.
    auto convert = [](const timespec* t) -> std::optional<system_clock::time_point> {
        if (!t || t->tv_nsec == UTIME_NOW) return system_clock::now();
        if (t->tv_nsec == UTIME_OMIT) return std::nullopt;
        return system_clock::time_point(std::chrono::duration_cast<system_clock::duration>(
            std::chrono::seconds(t->tv_sec) + std::chrono::nanoseconds(t->tv_nsec)));
    };
    Mount& m = Current();
    m.dirty = true;
    // The order is swapped on purpose: utimens gives access time first and modification time
    // second, while setTimes takes the modification time first.
    return m.fat().setTimes(path, convert(times ? &times[1] : nullptr),
                            convert(times ? &times[0] : nullptr));
}

int OpStatfs(const char*, struct statvfs* st) {
    const fat::SpaceInfo space = Current().fat().space();
    std::memset(st, 0, sizeof *st);
    // The block counts below are in units of f_frsize, so both sizes have to be the cluster size
    // for the totals to come out in bytes.
    st->f_bsize = space.clusterBytes;
    st->f_frsize = space.clusterBytes;
    st->f_blocks = space.totalClusters;
    st->f_bfree = space.freeClusters;
    st->f_bavail = space.freeClusters;
    st->f_namemax = 255;
    return 0;
}

int OpRefused(const char*, const char*) {
    return -EPERM;
}

int OpMknod(const char*, mode_t, dev_t) {
    return -EPERM;
}

int OpSetxattr(const char*, const char*, const char*, size_t, int) {
    // ENOTSUP is the usual answer of a file system without extended attributes, which copying
    // tools generally accept.
    return -ENOTSUP;
}

int OpGetxattr(const char*, const char*, char*, size_t) {
    return -ENOTSUP;
}

int OpListxattr(const char*, char*, size_t) {
    return -ENOTSUP;
}

int OpRemovexattr(const char*, const char*) {
    return -ENOTSUP;
}

void* OpInit(fuse_conn_info*, fuse_config* config) {
    // Removals are immediate (no hidden placeholder files in the volume);
    // open files go through their handles, so they need no path.
    config->hard_remove = 1;
    config->nullpath_ok = 1;
    // The library hands out inode numbers itself; FillStat leaves st_ino at 0.
    config->use_ino = 0;
    // The library replaces private_data with this value, so returning anything else would break
    // Current.
    return fuse_get_context()->private_data;
}

fuse_operations Operations() {
    fuse_operations ops{};
    ops.init = OpInit;
    ops.getattr = OpGetattr;
    ops.opendir = OpOpendir;
    ops.readdir = OpReaddir;
    ops.releasedir = OpReleasedir;
    ops.open = OpOpen;
    ops.create = OpCreate;
    ops.read = OpRead;
    ops.write = OpWrite;
    ops.truncate = OpTruncate;
    ops.flush = OpFlush;
    ops.fsync = OpFsync;
    ops.fsyncdir = [](const char*, int, fuse_file_info*) { return Flush(Current()); };
    ops.release = OpRelease;
    ops.mkdir = OpMkdir;
    ops.rmdir = OpRmdir;
    ops.unlink = OpUnlink;
    ops.rename = OpRename;
    ops.chmod = OpChmod;
    ops.chown = OpChown;
    ops.utimens = OpUtimens;
    ops.statfs = OpStatfs;
    ops.link = OpRefused;
    ops.symlink = OpRefused;
    ops.mknod = OpMknod;
    ops.setxattr = OpSetxattr;
    ops.getxattr = OpGetxattr;
    ops.listxattr = OpListxattr;
    ops.removexattr = OpRemovexattr;
    return ops;
}

}  // namespace

FusePresenter::FusePresenter(Log log, std::chrono::milliseconds flushInterval)
    : log_(std::move(log)), flushInterval_(flushInterval) {
    // Started in the body, when all members the loop uses have been built.
    flusher_ = std::thread([this] { flushLoop(); });
}

FusePresenter::~FusePresenter() {
    shutdown();
}

// Returns 0 or a positive errno value. The folder enters the table only once the mount and its
// loop thread both work; each earlier failure undoes what was done so far.
int FusePresenter::attach(const std::shared_ptr<MountedVolume>& volume, const fs::path& folder) {
    auto mount = std::make_shared<Mount>();
    mount->volume = volume;
    mount->folder = folder;
    mount->uid = ::getuid();
    mount->gid = ::getgid();
    mount->log = log_;

    std::string options = "auto_unmount,default_permissions,fsname=velmorex,subtype=velmorex";
    // With "ro" the kernel turns writes away, so the callbacks need not check for a read-only
    // volume.
    if (volume->readOnly) options += ",ro";
    fuse_args args = FUSE_ARGS_INIT(0, nullptr);
    // The library takes the first argument as the program name, so the options have to start at
    // the second.
    if (fuse_opt_add_arg(&args, "vx_nt4") != 0 || fuse_opt_add_arg(&args, "-o") != 0 ||
        fuse_opt_add_arg(&args, options.c_str()) != 0) {
        fuse_opt_free_args(&args);
        return ENOMEM;
    }
    static const fuse_operations ops = Operations();
    mount->session = fuse_new(&args, &ops, sizeof ops, mount.get());
    fuse_opt_free_args(&args);
    if (!mount->session) {
        if (log_) log_("cannot start FUSE for " + folder.string());
        return EIO;
    }
    {
        std::lock_guard serial(g_mountMutex);
        const std::set<int> before = OpenDescriptors();
        if (fuse_mount(mount->session, folder.c_str()) != 0) {
            fuse_destroy(mount->session);
            if (log_) log_("cannot mount at " + folder.string() + " (is /dev/fuse open to this user?)");
            return EIO;
        }
        // The library keeps no note of the helper's socket: find it among
        // the descriptors the mount added.
        for (int fd : OpenDescriptors())
            if (!before.count(fd) && IsUnnamedStreamPair(fd)) {
                // Close-on-exec keeps the socket out of programs started later. A copy held by one
                // of them would keep the connection open after endHelper closes it, and the helper
                // would not end.
                mount->helperSocket = fd;
                ::fcntl(fd, F_SETFD, FD_CLOEXEC);
                break;
            }
        // Searched after the mount, when the helper is running. If none is found the value is 0
        // and endHelper does not wait.
        mount->helper = HelperFor(folder);
    }
    // The thread can use a plain pointer because finish joins it before the Mount is released.
    Mount* raw = mount.get();
    try {
        mount->loop = std::thread([raw] {
            fuse_loop(raw->session);
            raw->ended = true;
            if (!raw->leaving) {
                const int r = raw->fat().flush();
                if (raw->log)
                    raw->log(raw->folder.string() + " was unmounted from outside; the volume " +
                             (r == 0 ? "is flushed and" : "could not be flushed and") +
                             " stays mounted without a folder");
            }
        });
    } catch (const std::system_error&) {
        // No thread answers requests for this mount, so it is detached lazily first; then the
        // session is freed and the helper released.
        unmountLazily(folder);
        fuse_unmount(mount->session);
        fuse_destroy(mount->session);
        mount->session = nullptr;
        endHelper(*mount);
        return EAGAIN;
    }
    std::lock_guard lock(mutex_);
    mounts_[folder] = std::move(mount);
    return 0;
}

// Takes one folder away without force: if it is in use, the mount stays and goes on working. An
// unknown folder counts as done.
int FusePresenter::detach(const fs::path& folder) {
    std::shared_ptr<Mount> mount;
    {
        std::lock_guard lock(mutex_);
        auto it = mounts_.find(folder);
        if (it == mounts_.end()) return 0;
        mount = it->second;
    }
    // A failed flush is logged but does not stop the unmount.
    if (const int r = Flush(*mount); r != 0 && log_)
        log_("flushing " + folder.string() + " failed: " + std::strerror(-r));
    if (!mount->ended) {
        mount->leaving = true;
        // The table lock is not held here, so busy and the flusher are not blocked by a slow
        // unmount.
        const int r = unmountPlainly(folder);
        // EINVAL: no longer a mount point (unmounted from outside a moment
        // ago); its loop ends at once.
        for (int i = 0; r == EINVAL && !mount->ended && i < 500; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // If the loop has ended the folder is gone, whatever the unmount returned. The wait above
        // lasts at most 500 * 10 ms = 5 s and happens only as root, since the helper path of
        // unmountPlainly never returns EINVAL.
        if (r != 0 && !mount->ended) {
            // Reset, so that a later unmount from outside is again flushed and logged by the loop.
            mount->leaving = false;
            return r == EINVAL ? EBUSY : r;
        }
    }
    finish(*mount);
    std::lock_guard lock(mutex_);
    mounts_.erase(folder);
    return 0;
}

// Volumes are compared by address. A mount whose loop has ended no longer counts, even if its
// counter was left above zero.
bool FusePresenter::busy(const MountedVolume& volume) {
    std::lock_guard lock(mutex_);
    for (const auto& [folder, mount] : mounts_)
        if (mount->volume.get() == &volume && !mount->ended && mount->open.load() > 0) return true;
    return false;
}

void FusePresenter::clearStale(const fs::path& folder) {
    // A file system's statistics are never answered from a cache.
    struct statvfs st {};
    // ENOTCONN is the answer of a FUSE mount whose serving process is gone. A live mount, a plain
    // folder or another error is left alone.
    if (::statvfs(folder.c_str(), &st) == 0 || errno != ENOTCONN) return;
    int r = unmountPlainly(folder);
    if (r != 0) r = unmountLazily(folder);
    if (log_)
        log_("stale mount at " + folder.string() +
             (r == 0 ? " cleared" : std::string(" not cleared: ") + std::strerror(r)));
}

void FusePresenter::clearStaleUnder(const fs::path& drivesFolder) {
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream text;
    // The table is read completely before the first unmount, as each unmount changes it.
    text << in.rdbuf();
    std::error_code ec;
    // mountinfo lists resolved paths, so a folder reached through a symbolic link would match
    // nothing unless resolved too.
    const fs::path real = fs::weakly_canonical(drivesFolder, ec);
    for (const fs::path& folder : FuseMountsUnder(text.str(), ec ? drivesFolder : real))
        clearStale(folder);
}

void FusePresenter::shutdown() {
    {
        std::lock_guard lock(flushMutex_);
        // Set under the mutex, so the flusher cannot check the flag, miss the notification and
        // then sleep a whole interval.
        stopping_ = true;
    }
    flushWake_.notify_all();
    // A second call, such as the one from the destructor, finds no thread to join and an empty
    // table, and does nothing.
    if (flusher_.joinable()) flusher_.join();

    std::map<fs::path, std::shared_ptr<Mount>> mounts;
    {
        std::lock_guard lock(mutex_);
        mounts.swap(mounts_);
    }
    for (auto& [folder, mount] : mounts) {
        if (const int r = Flush(*mount); r != 0 && log_)
            log_("flushing " + folder.string() + " failed: " + std::strerror(-r));
        if (!mount->ended) {
            mount->leaving = true;
            if (unmountPlainly(folder) != 0 && !mount->ended) {
                // Busy: taken away lazily, now that it is flushed. The loop
                // may sit in a read of the device: a look-up through a handle
                // taken before wakes it. The look-up runs on a thread of its
                // own, since the loop may end before it answers; closing the
                // device then ends the look-up.
                const int root = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
                const int r = unmountLazily(folder);
                if (log_)
                    log_(folder.string() + " is busy: " +
                         (r == 0 ? "detached lazily"
                                 : std::string("not detached: ") + std::strerror(r)));
                // The exit flag has to be set before the look-up arrives: the loop checks it after
                // handling a request, and would otherwise go back to waiting.
                fuse_exit(mount->session);
                std::thread waker;
                if (root >= 0) {
                    uint8_t random[8] = {};
                    // A fresh random name is not in the kernel's name cache, so the look-up has to
                    // go to the loop.
                    RAND_bytes(random, sizeof random);
                    char name[32];
                    std::snprintf(name, sizeof name, ".wake-%02x%02x%02x%02x%02x%02x%02x%02x",
                                  random[0], random[1], random[2], random[3], random[4], random[5],
                                  random[6], random[7]);
                    waker = std::thread([root, wake = std::string(name)] {
                        struct stat st {};
                        ::fstatat(root, wake.c_str(), &st, AT_SYMLINK_NOFOLLOW);
                        ::close(root);
                    });
                }
                // Before the join below: the look-up may get its answer only when finish closes
                // the device, so joining the waker first could wait forever.
                finish(*mount);
                if (waker.joinable()) waker.join();
                continue;
            }
        }
        finish(*mount);
    }
}

// Order matters: the loop uses the session until it returns, so it is joined before the session is
// freed. The caller has to make sure the loop will end, or the join blocks.
void FusePresenter::finish(Mount& mount) {
    if (mount.loop.joinable()) mount.loop.join();
    if (mount.session) {
        fuse_unmount(mount.session);
        fuse_destroy(mount.session);
        mount.session = nullptr;
    }
    endHelper(mount);
}

void FusePresenter::endHelper(Mount& mount) {
    // The folder is gone: the helper finds nothing to take away and ends.
    if (mount.helperSocket >= 0) ::close(mount.helperSocket);
    mount.helperSocket = -1;
    if (mount.helper <= 0) return;
    const auto deadline = std::chrono::steady_clock::now() + kHelperEndWait;
    for (;;) {
        // 0 means the helper still runs; its pid means it ended and is reaped; -1 means there is
        // nothing to wait for, for instance because it was reaped already. Without this call it
        // would remain as a zombie.
        const pid_t r = ::waitpid(mount.helper, nullptr, WNOHANG);
        if (r != 0 || std::chrono::steady_clock::now() >= deadline) {
            if (r == 0 && log_)
                log_("the unmount helper of " + mount.folder.string() + " did not end");
            break;
        }
        std::this_thread::sleep_for(kHelperPoll);
    }
    mount.helper = 0;
}

int FusePresenter::unmountPlainly(const fs::path& folder) {
    // UMOUNT_NOFOLLOW refuses a symbolic link in place of the folder, so no other mount is taken
    // away.
    if (::geteuid() == 0) return ::umount2(folder.c_str(), UMOUNT_NOFOLLOW) == 0 ? 0 : errno;
    const auto code =
        platform::shell::runAndWait("fusermount3", {"-u", "-q", folder.string()}, kHelperTimeout);
    // The exit status carries no errno, so every failure of the helper, including no status at
    // all, is reported as EBUSY.
    return code && *code == 0 ? 0 : EBUSY;
}

// The folder leaves the tree at once even while in use; the kernel drops the mount itself when its
// last user is gone.
int FusePresenter::unmountLazily(const fs::path& folder) {
    if (::geteuid() == 0)
        return ::umount2(folder.c_str(), MNT_DETACH | UMOUNT_NOFOLLOW) == 0 ? 0 : errno;
    const auto code = platform::shell::runAndWait(
        "fusermount3", {"-u", "-q", "-z", folder.string()}, kHelperTimeout);
    return code && *code == 0 ? 0 : EIO;
}

void FusePresenter::flushLoop() {
    std::unique_lock lock(flushMutex_);
    while (!stopping_) {
        // The predicate guards against spurious wake-ups. When the interval runs out the call
        // returns with stopping_ still false and a round of flushing follows.
        flushWake_.wait_for(lock, flushInterval_, [this] { return stopping_; });
        if (stopping_) break;
        std::vector<std::shared_ptr<Mount>> mounts;
        {
            std::lock_guard table(mutex_);
            // The copied references keep each Mount alive if detach erases it from the table
            // during the round.
            for (const auto& entry : mounts_) mounts.push_back(entry.second);
        }
        // Released while flushing, which may be slow, so that shutdown can set stopping_
        // meanwhile; a round already begun is finished first.
        lock.unlock();
        for (const auto& mount : mounts)
            if (mount->dirty.exchange(false) && mount->fat().flush() != 0) {
                mount->dirty = true;
                if (log_) log_("flushing " + mount->folder.string() + " failed");
            }
        lock.lock();
    }
}

}  // namespace velmorex::volumed
