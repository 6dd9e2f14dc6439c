/*
 * Exercises the volume service on real container files, first by direct calls and then through its
 * Unix socket. A fake presenter takes the place of real mounts, so the tests decide when a folder
 * is busy or an attach fails, and no mount privileges are needed. The fixture joins the temporary
 * folder, presenter, log lines and service; the direct tests send requests through its handles,
 * while the wire tests put a server in front of the service and talk to it with a small blocking
 * client. Log lines are collected under a mutex, and some wire tests wait for a certain line to
 * learn what the server has reached.
 */
#include "velmorex/driver/volumed/volume_service.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/bytes/byte_order.h"
#include "platform/testing/testing.h"
#include "velmorex/driver/volumed/fuse_presenter.h"
#include "velmorex/driver/volumed/wire_server.h"
#include "velmorex/engine/container_creation.h"
#include "velmorex/engine/driver_requests.h"

namespace velmorex::volumed {
namespace {

namespace fs = std::filesystem;
using platform::testing::TempDir;

// Shows nothing; tells what it was asked and answers as the test says.
class FakePresenter : public Presenter {
  public:
    // An error set by the test is returned before the map is touched, so the map holds just the
    // folders whose attach succeeded and whose detach has not.
    int attach(const std::shared_ptr<MountedVolume>& volume, const fs::path& folder) override {
        std::lock_guard lock(mutex_);
        if (attachResult != 0) return attachResult;
        attached[folder] = volume->drive;
        return 0;
    }
    int detach(const fs::path& folder) override {
        std::lock_guard lock(mutex_);
        if (detachResult != 0) return detachResult;
        attached.erase(folder);
        return 0;
    }
    bool busy(const MountedVolume&) override { return busyFlag; }

    int attachResult = 0;
    int detachResult = 0;
    // Atomic because busy() reads it without taking the mutex.
    std::atomic<bool> busyFlag{false};
    std::map<fs::path, uint32_t> attached;

  private:
    std::mutex mutex_;
};

// Returns the path it was given, so a call can stand directly inside a mount. A failed creation is
// reported here and does not stop the test, so a mount error that follows may be its consequence.
fs::path MakeContainer(const fs::path& path, const std::string& password) {
    FormatRecord record;
    record.volumeName = "Test";
    EXPECT_EQ(CreateVolumeFile(path, 0, 20480, kVolumeTypeContainer, password, kCipherBlowfish, 0,
                               record, {}),
              kCreateOk);
    return path;
}

std::vector<uint8_t> Bytes(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

struct Fixture {
    // The order of the members matters. They are destroyed from last to first, so the service goes
    // first, and its destructor can still detach through the presenter, write log lines and use
    // files in the folder.
    TempDir dir{"volumed"};
    FakePresenter presenter;
    std::vector<std::string> lines;
    std::mutex linesMutex;
    VolumeService service{presenter, dir / "drives", [this](const std::string& line) {
                              std::lock_guard lock(linesMutex);
                              lines.push_back(line);
                          }};

    // Opens a device the way a client does: a fresh handle, then an open request whose payload is
    // the plain name without a terminator.
    DeviceHandle open(const std::string& name) {
        DeviceHandle handle = service.newHandle();
        auto payload = Bytes(name);
        EXPECT_EQ(service.request(handle, kWireOpenDevice, payload).result, 0u) << name;
        return handle;
    }
    uint32_t call(DeviceHandle& handle, uint32_t code, const std::string& payload = "") {
        auto bytes = Bytes(payload);
        return service.request(handle, code, bytes).result;
    }
    // The password is taken by value because the service wants a modifiable string. The number
    // returned is a mount status, not an errno value like the one from call().
    uint32_t mount(const fs::path& path, uint32_t drive, std::string password = "pw") {
        return service.mount(path.string(), password, drive);
    }
};

// The rules around locking and dismounting, step by step on one service.
TEST(FuseMounts, OnlyFuseMountsDirectlyInTheDrivesFolderAreFound) {
    // The fifth field is the mount point and the file system type follows the lone dash; the
    // optional "shared:5" shows why the type cannot be found by counting fields. Of the six
    // well-formed lines two qualify: the others are tmpfs, one level too deep, ext4 or in another
    // folder. The "\040" is an escaped space and must come back as a real one.
    const std::string mountinfo =
        "22 1 0:20 / /run rw,nosuid - tmpfs tmpfs rw\n"
        "40 22 0:41 / /home/u/Velmora/E rw,nosuid,nodev shared:5 - fuse.velmorex velmorex rw\n"
        "41 22 0:42 / /home/u/Velmora/my\\040drive rw - fuse.velmorex velmorex rw\n"
        "42 22 0:43 / /home/u/Velmora/F/inner rw - fuse.velmorex velmorex rw\n"
        "43 22 0:44 / /home/u/Velmora/G rw - ext4 /dev/sda1 rw\n"
        "44 22 0:45 / /home/u/Other/H rw - fuse.velmorex velmorex rw\n"
        "broken line\n";
    EXPECT_EQ(FuseMountsUnder(mountinfo, "/home/u/Velmora"),
              (std::vector<fs::path>{"/home/u/Velmora/E", "/home/u/Velmora/my drive"}));
}

TEST(VolumeService, LockDismountAndLetterRulesFollowThePresenter) {
    Fixture f;
    const fs::path a = MakeContainer(f.dir / "a.vx", "pw");
    const fs::path b = MakeContainer(f.dir / "b.vx", "pw");
    ASSERT_EQ(f.mount(a, 5), 0u);
    DeviceHandle root = f.open(kRootDeviceName);
    // Drive numbers count from A as 0, so drive 5 is F:. Two handles on the same drive have
    // different ids, which lets the steps tell the holder of the lock from a bystander.
    DeviceHandle drive = f.open("\\\\.\\F:");
    DeviceHandle other = f.open("\\\\.\\F:");
    const fs::path folderF = f.dir / "drives" / "F";

    // The expected number has a different meaning from step to step: an errno value for requests,
    // a mount status for mount and dismount, a count or a truth value for the checks in between.
    struct Step {
        const char* what;
        std::function<uint32_t()> run;
        uint32_t expected;
    };
    // The steps build on each other and share the service, the handles and the presenter's
    // settings, so a step cannot be moved or dropped alone. For instance, a busy flag stays set
    // until a later step clears it.
    const Step steps[] = {
        {"define F:", [&] { return f.call(root, kWireDefineLetter, "F:\\Device\\vxF"); }, 0},
        {"define F: twice", [&] { return f.call(root, kWireDefineLetter, "F:\\Device\\vxF"); },
         EEXIST},
        {"a container inside F:'s folder is not mounted",
         [&] {
             // The fake presenter mounts nothing, so this is an ordinary copy into the letter's
             // folder. The mount is then refused with 35 because the path lies below an attached
             // letter.
             fs::copy_file(b, folderF / "inner.vx");
             const uint32_t status = f.mount(folderF / "inner.vx", 6);
             // The copy has to go again, since removing F: later deletes the folder only when it
             // is empty.
             fs::remove(folderF / "inner.vx");
             return status;
         },
         35},
        {"dismount while attached", [&] { return f.service.dismount(5); }, 7},
        {"dismount volume without the lock", [&] { return f.call(drive, FSCTL_DISMOUNT_VOLUME); },
         EACCES},
        {"lock while a file is open",
         [&] {
             f.presenter.busyFlag = true;
             return f.call(drive, FSCTL_LOCK_VOLUME);
         },
         EACCES},
        {"lock when idle",
         [&] {
             f.presenter.busyFlag = false;
             return f.call(drive, FSCTL_LOCK_VOLUME);
         },
         0},
        {"lock through another handle", [&] { return f.call(other, FSCTL_LOCK_VOLUME); }, EACCES},
        {"dismount volume while the folder is busy",
         [&] {
             // A failed detach puts the letter back to attached, which the next step confirms by
             // finding the folder in the map.
             f.presenter.detachResult = EBUSY;
             return f.call(drive, FSCTL_DISMOUNT_VOLUME);
         },
         EBUSY},
        {"still attached", [&] { return uint32_t(f.presenter.attached.count(folderF)); }, 1},
        {"dismount volume when free",
         [&] {
             // After this the letter is detached but still in the table, and the handle still
             // holds its lock. Hence a dismount gives 7 until the release, and a new mount on
             // drive 5 gives 5 until the letter is removed.
             f.presenter.detachResult = 0;
             return f.call(drive, FSCTL_DISMOUNT_VOLUME);
         },
         0},
        {"detached", [&] { return uint32_t(f.presenter.attached.count(folderF)); }, 0},
        {"dismount while another handle holds the lock", [&] { return f.service.dismount(5); }, 7},
        // The release gives the lock up, so the dismount that follows the
        // client's close never races the close.
        {"release", [&] { return f.call(drive, DRV_IOCTL_RELEASE_VOLUME); }, 0},
        {"dismount after the release, the handle still open",
         [&] { return f.service.dismount(5); },
         0},
        {"the handle closes", [&] { f.service.closeHandle(drive); return 0u; }, 0},
        {"the drive is taken until its letter goes", [&] { return f.mount(b, 5); }, 5},
        {"remove F:", [&] { return f.call(root, kWireRemoveLetter, "F:"); }, 0},
        {"its folder is gone", [&] { return uint32_t(fs::exists(folderF)); }, 0},
        {"a handle of the old volume", [&] { return f.call(other, kWireGetLabel); }, ENODEV},
        {"no volume on F:", [&] { return f.service.dismount(5); }, 6},
        // A volume whose letter could not be defined stays dismountable.
        {"mount on G:", [&] { return f.mount(b, 6); }, 0},
        {"define G: fails",
         [&] {
             // The folder is created before the attach is tried, so the failure must remove it
             // again and take back the letter. The volume itself stays mounted, and G: can still
             // be opened, queried and dismounted.
             f.presenter.attachResult = EIO;
             return f.call(root, kWireDefineLetter, "G:\\Device\\vxG");
         },
         EIO},
        {"no folder left", [&] { return uint32_t(fs::exists(f.dir / "drives" / "G")); }, 0},
        {"G: opens without a letter",
         [&] {
             DeviceHandle g = f.open("\\\\.\\G:");
             return f.call(g, kWireQueryVolume);
         },
         0},
        {"remove the undefined G:", [&] { return f.call(root, kWireRemoveLetter, "G:"); }, 0},
        {"dismount G:", [&] { return f.service.dismount(6); }, 0},
    };
    // A failed expectation does not end the loop, so the first step reported is the one to look
    // at; later ones may fail because of it.
    for (const auto& step : steps) EXPECT_EQ(step.run(), step.expected) << step.what;
}

TEST(VolumeService, LettersNeverMountOverSomethingAndRemoveOnlyWhenIdle) {
    Fixture f;
    // A password no temporary folder name can hold by chance.
    const std::string password = "Tulip-3318-secret";
    // Drive 7 is H:, the letter used throughout this test.
    ASSERT_EQ(f.mount(MakeContainer(f.dir / "a.vx", password), 7, password), 0u);
    DeviceHandle root = f.open(kRootDeviceName);
    const fs::path folder = f.dir / "drives" / "H";
    fs::create_directories(folder);
    platform::testing::WriteFile(folder / "keep.txt", "mine");
    EXPECT_EQ(f.call(root, kWireDefineLetter, "H:\\Device\\vxH"), uint32_t(ENOTEMPTY));
    EXPECT_EQ(platform::testing::ReadFile(folder / "keep.txt"), "mine");
    fs::remove_all(folder);
    platform::testing::WriteFile(folder, "a file");
    EXPECT_EQ(f.call(root, kWireDefineLetter, "H:\\Device\\vxH"), uint32_t(ENOTDIR));
    fs::remove(folder);
    // The link points to a real folder, yet the answer is ENOTDIR: the service looks at the entry
    // itself and does not follow it.
    fs::create_symlink(f.dir.path(), folder);
    EXPECT_EQ(f.call(root, kWireDefineLetter, "H:\\Device\\vxH"), uint32_t(ENOTDIR));
    fs::remove(folder);
    // The three refusals must come before the presenter is asked to attach.
    EXPECT_TRUE(f.presenter.attached.empty());

    // An empty folder that is there already is used, and the new one is
    // private.
    EXPECT_EQ(f.call(root, kWireDefineLetter, "H:\\Device\\vxH"), 0u);
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    auto listed = Bytes("");
    const Answer letters = f.service.request(root, kWireListLetters, listed);
    ASSERT_GE(letters.data.size(), 3u);
    EXPECT_EQ(letters.data[0], 'H');
    // An entry is one letter byte, a two-byte length and then the folder, so the path starts at
    // offset 3. With a single letter defined it runs to the end of the data.
    EXPECT_EQ(std::string(letters.data.begin() + 3, letters.data.end()), folder.string());

    // The busy check comes before the detach, so the refused removal leaves the folder attached.
    f.presenter.busyFlag = true;
    EXPECT_EQ(f.call(root, kWireRemoveLetter, "H:"), uint32_t(EBUSY));
    EXPECT_EQ(f.presenter.attached.count(folder), 1u);
    f.presenter.busyFlag = false;
    EXPECT_EQ(f.call(root, kWireRemoveLetter, "H:"), 0u);
    EXPECT_TRUE(f.presenter.attached.empty());
    EXPECT_FALSE(fs::exists(folder));

    // Closing everything detaches what is still attached.
    EXPECT_EQ(f.call(root, kWireDefineLetter, "H:\\Device\\vxH"), 0u);
    // The fixture's destructor closes everything a second time, so this call also shows that
    // closing an empty service does no harm.
    f.service.closeAll();
    EXPECT_TRUE(f.presenter.attached.empty());
    EXPECT_EQ(f.service.dismount(7), 6u);
    // Looks at the log as a whole, including the lines for mounting, refused letters and closing.
    for (const auto& line : f.lines) EXPECT_EQ(line.find(password), std::string::npos) << line;
}

// A tiny client of the socket.
class Client {
  public:
    // A failed connection is just remembered, for connected() to tell. The address starts zeroed
    // and at most its size less one is copied, so the path stays terminated.
    explicit Client(const fs::path& socketPath) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~Client() { ::close(fd_); }
    bool connected() const { return connected_; }
    // True when answer bytes wait to be read.
    bool hasAnswer() {
        // The peek leaves the byte in place for a later read, and the call does not wait. A closed
        // connection gives 0 and counts as no answer.
        uint8_t byte = 0;
        return ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
    }
    // Sends the bytes as they are, so a test can also send half a message. MSG_NOSIGNAL turns a
    // closed connection into an error instead of a SIGPIPE that would end the test program.
    bool sendRaw(const std::vector<uint8_t>& bytes) {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }
    // The answer, or nullopt when the connection ended.
    std::optional<Answer> call(uint32_t code, const std::vector<uint8_t>& payload) {
        if (!sendRaw(EncodeWireMessage(code, payload.data(), payload.size()))) return std::nullopt;
        uint8_t header[kWireHeaderSize];
        if (!readAll(header, sizeof header)) return std::nullopt;
        const WireHeader h = DecodeWireHeader(header);
        Answer answer{h.code, std::vector<uint8_t>(h.length)};
        if (!readAll(answer.data.data(), answer.data.size())) return std::nullopt;
        return answer;
    }

  private:
    // A stream may deliver an answer in pieces, so reading goes on until n bytes have come. Zero
    // or an error means the connection ended early. For an empty answer n is 0 and nothing is
    // read.
    bool readAll(uint8_t* p, size_t n) {
        while (n > 0) {
            const ssize_t r = ::recv(fd_, p, n, 0);
            if (r <= 0) return false;
            p += r;
            n -= static_cast<size_t>(r);
        }
        return true;
    }
    int fd_ = -1;
    bool connected_ = false;
};

// The encoded record is used without a check, so the path and password must be ones the encoder
// accepts.
std::vector<uint8_t> MountRecord(const fs::path& path, const std::string& password,
                                 uint32_t drive) {
    MountRequest request;
    request.path = path.string();
    request.password = password;
    request.passwordLength = static_cast<uint32_t>(password.size());
    request.driveNumber = drive;
    return *EncodeMountRequest(request);
}

// An answer has two levels: its result says whether the request was handled, and the first four
// bytes of the data hold the mount status. A lost connection, a failed request or a short answer
// becomes 0xFFFFFFFF, which differs from the statuses compared here.
uint32_t Status(const std::optional<Answer>& answer) {
    return answer && answer->result == 0 && answer->data.size() >= 4
               ? platform::bytes::GetLe32(answer->data.data())
               : 0xFFFFFFFF;
}

// The two stalled clients stay connected through all the work that follows. If one of them could
// block the server, the workers would not finish and the joins below would hang.
TEST(VolumeServiceWire, StalledClientsHoldUpNoOneAndParallelMountsStayApart) {
    Fixture f;
    WireServer server(f.service, nullptr);
    const fs::path socketPath = f.dir / "vxRoot";
    ASSERT_TRUE(server.listen(socketPath));

    // One client stops in the middle of a header, another in the middle of
    // a mount record.
    Client stalledHeader(socketPath);
    // Two bytes are less than a header, so the server is left waiting for the rest.
    ASSERT_TRUE(stalledHeader.sendRaw({0x00, 0x20}));
    Client stalledRecord(socketPath);
    ASSERT_TRUE(stalledRecord.call(kWireOpenDevice, Bytes(kRootDeviceName)));
    auto partial = EncodeWireMessage(DRV_IOCTL_MOUNT, nullptr, 0);
    // The length field sits at offset 4 of the header. It is patched to announce a full mount
    // record, but just 100 bytes of it are then sent, so the server waits inside the payload.
    platform::bytes::PutLe32(partial.data() + 4, kMountRequestSize);
    partial.resize(partial.size() + 100, 0);
    ASSERT_TRUE(stalledRecord.sendRaw(partial));

    constexpr int kWorkers = 4;
    constexpr int kRounds = 3;
    std::vector<fs::path> containers;
    for (int i = 0; i < kWorkers; ++i)
        containers.push_back(MakeContainer(f.dir / ("c" + std::to_string(i) + ".vx"), "pw"));
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < kWorkers; ++i) {
        workers.emplace_back([&, i] {
            Client c(socketPath);
            if (!c.call(kWireOpenDevice, Bytes(kRootDeviceName))) ++failures;
            // Workers get drives 3 to 6, one each, clear of drives 20 and 21 used by the racers. A
            // failure therefore means that connections got mixed up, not that two wanted the same
            // drive.
            const uint32_t drive = 3 + static_cast<uint32_t>(i);
            for (int round = 0; round < kRounds; ++round) {
                if (Status(c.call(DRV_IOCTL_MOUNT, MountRecord(containers[i], "pw", drive))) != 0)
                    ++failures;
                const auto list =
                    c.call(DRV_IOCTL_MOUNT_LIST, std::vector<uint8_t>(kMountedVolumeListSize));
                // Other workers may have volumes mounted at this moment, so just the own bit is
                // tested: for drive 3 that is 1 << 3, or 8.
                if (!list || !(platform::bytes::GetLe32(list->data.data()) & (1u << drive)))
                    ++failures;
                // Each round has to end with the drive and the container free, as the next one
                // mounts the same pair again.
                const auto dismount = c.call(DRV_IOCTL_DISMOUNT, EncodeDismountRequest({0, drive}));
                if (Status(dismount) != 0) ++failures;
            }
        });
    }
    // Both at once: one file, two drives: exactly one mount wins.
    std::atomic<int> won{0}, refused{0};
    const fs::path shared = MakeContainer(f.dir / "shared.vx", "pw");
    std::vector<std::thread> racers;
    for (uint32_t drive : {20u, 21u}) {
        racers.emplace_back([&, drive] {
            Client c(socketPath);
            c.call(kWireOpenDevice, Bytes(kRootDeviceName));
            // Status 0 counts as won and 32, already mounted, as refused. A different status adds
            // nothing to either counter, so it shows as a missing refusal below.
            const uint32_t status =
                Status(c.call(DRV_IOCTL_MOUNT, MountRecord(shared, "pw", drive)));
            (status == 0 ? won : refused) += status == 0 || status == 32 ? 1 : 0;
        });
    }
    for (auto& t : workers) t.join();
    for (auto& t : racers) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(won.load(), 1);
    EXPECT_EQ(refused.load(), 1);

    // A message over the limit ends its connection; one of the wrong size
    // fails with EINVAL and the connection goes on.
    Client c(socketPath);
    ASSERT_TRUE(c.call(kWireOpenDevice, Bytes(kRootDeviceName)));
    // Three bytes are not the size the version request demands. The four-byte request after it, on
    // the same connection, shows that the stream is still in step.
    EXPECT_EQ(c.call(DRV_IOCTL_VERSION, {1, 2, 3})->result, uint32_t(EINVAL));
    const auto version = c.call(DRV_IOCTL_VERSION, {0, 0, 0, 0});
    ASSERT_TRUE(version);
    EXPECT_EQ(platform::bytes::GetLe32(version->data.data()), kDriverVersion);
    // An empty optional here means that the server ended the connection instead of answering.
    EXPECT_FALSE(c.call(DRV_IOCTL_MOUNT, std::vector<uint8_t>(kMaxWireMessage + 1)));

    // Stopping ends the stalled connections too.
    server.stop();
    EXPECT_FALSE(fs::exists(socketPath));
}

// Counts the whole process, and since the server runs inside it, both ends of a connection are
// included. It opens a descriptor itself, so it needs one to be free.
size_t OpenDescriptors() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
    return n - 1;  // the iterator's own
}

// Waits for `condition`, a guard against hanging rather than a time limit.
bool Eventually(const std::function<bool()>& condition) {
    // The condition is tried before the time is looked at, so one that already holds succeeds at
    // once. It is then tried about every 10 ms for 30 seconds.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Counts lines, not occurrences within a line. It takes the lines' mutex itself, so the caller
// must not hold it.
size_t LinesWith(Fixture& f, const std::string& text) {
    std::lock_guard lock(f.linesMutex);
    size_t n = 0;
    for (const auto& line : f.lines) n += line.find(text) != std::string::npos;
    return n;
}

TEST(VolumeServiceWire, AConnectionFloodUnderALowDescriptorLimitLeavesTheSocketServing) {
#if defined(__SANITIZE_ADDRESS__)
    // The undefined-behaviour checks that come with this build test memory
    // through a pipe of their own; with no descriptor left they report
    // valid objects as broken. The plain and thread-checked builds run it.
    GTEST_SKIP() << "descriptor exhaustion starves the sanitizers' own checks";
#endif
    Fixture f;
    WireServer server(f.service, [&](const std::string& line) {
        std::lock_guard lock(f.linesMutex);
        f.lines.push_back(line);
    });
    const fs::path socketPath = f.dir / "vxRoot";
    ASSERT_TRUE(server.listen(socketPath));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);

    // Room for 40 more descriptors, shared by the clients and the server.
    const size_t baseline = OpenDescriptors();
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    // Just the soft limit is lowered; the hard one stays, which is what allows the old value to be
    // set again without privileges. With a baseline of 10 the new limit is 50.
    low.rlim_cur = baseline + 40;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    // Connect until the server meets the limit: when this side has none
    // left, an older client makes room for a new one, whose connection the
    // server then cannot take.
    std::vector<int> flood;
    for (int tries = 0; tries < 4000 && LinesWith(f, "cannot take a connection") == 0; ++tries) {
        // Non-blocking, so that a full listen queue makes connect() fail at once instead of
        // holding up the loop.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            // With no client of its own left to close, the loop cannot free a descriptor and gives
            // up.
            if (flood.empty()) break;
            ::close(flood.front());
            flood.erase(flood.begin());
            continue;
        }
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd);  // the queue is full
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        flood.push_back(fd);
    }
    EXPECT_EQ(LinesWith(f, "cannot take a connection"), 1u);
    for (int fd : flood) ::close(fd);
    // The limit goes back up before descriptors are counted, because the count has to open a
    // folder.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);

    // Every connection's descriptor goes with it, and callers are served.
    EXPECT_TRUE(Eventually([&] { return OpenDescriptors() <= baseline; }))
        << OpenDescriptors() << " descriptors open, " << baseline << " before";
    {
        // The inner block closes this client before the last count; otherwise its descriptor would
        // keep the number above the baseline.
        Client c(socketPath);
        ASSERT_TRUE(c.call(kWireOpenDevice, Bytes(kRootDeviceName)));
        const auto version = c.call(DRV_IOCTL_VERSION, {0, 0, 0, 0});
        ASSERT_TRUE(version && version->data.size() == 4);
        EXPECT_EQ(platform::bytes::GetLe32(version->data.data()), kDriverVersion);
    }
    EXPECT_TRUE(Eventually([&] { return OpenDescriptors() <= baseline; }));
    server.stop();
}

TEST(VolumeServiceWire, ACallerBeyondTheBoundWaitsUntilAConnectionEnds) {
    Fixture f;
    WireServer server(f.service, [&](const std::string& line) {
        std::lock_guard lock(f.linesMutex);
        f.lines.push_back(line);
    });
    const fs::path socketPath = f.dir / "vxRoot";
    ASSERT_TRUE(server.listen(socketPath));
    std::vector<std::unique_ptr<Client>> served;
    // Each client waits for an answer, which proves that the server has taken its connection and
    // that it is not merely in the listen queue.
    for (size_t i = 0; i < WireServer::kMaxConnections; ++i) {
        served.push_back(std::make_unique<Client>(socketPath));
        ASSERT_TRUE(served.back()->call(DRV_IOCTL_VERSION, {0, 0, 0, 0})) << i;
    }
    ASSERT_TRUE(Eventually([&] { return LinesWith(f, "further callers wait") == 1; }));
    // The kernel completes the connection as soon as there is room in the queue, so connected() is
    // true although the server has not taken it.
    Client waiting(socketPath);
    ASSERT_TRUE(waiting.connected());
    const std::vector<uint8_t> version{0, 0, 0, 0};
    // The request waits in the socket's buffer and is answered once the connection is taken,
    // without being sent again.
    ASSERT_TRUE(waiting.sendRaw(EncodeWireMessage(DRV_IOCTL_VERSION, version.data(), 4)));
    // Not taken while the bound holds: the listener is not watched.
    EXPECT_FALSE(waiting.hasAnswer());
    // Destroying the first client closes its socket and so frees one place.
    served.erase(served.begin());
    EXPECT_TRUE(Eventually([&] { return waiting.hasAnswer(); }));
    // Taking the waiting caller fills the bound again, and still no second line is expected.
    EXPECT_EQ(LinesWith(f, "further callers wait"), 1u);
    server.stop();
}

}  // namespace
}  // namespace velmorex::volumed
