// The program's driver client against the real volume service: its socket,
// its folders through FUSE, and a container made by the engine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/testing/testing.h"
#include "velmorex/driver/volumed/testing/volume_service_peer.h"
#include "velmorex/engine/container_file.h"
#include "velmorex/engine/driver_client.h"

namespace velmorex {
namespace {
namespace fs = std::filesystem;

// A mounted folder has another device number than its parent, a plain one the same. A folder that
// does not exist fails stat() and counts as not mounted.
bool IsMountPoint(const fs::path& folder) {
    struct stat self {
    }, parent{};
    return ::stat(folder.c_str(), &self) == 0 &&
           ::stat(folder.parent_path().c_str(), &parent) == 0 && self.st_dev != parent.st_dev;
}

// Takes one container through mount, list, label, refused dismount, dismount and a double mount;
// each step builds on the state the one before it left.
TEST(DriverClientPeer, MountListLabelBusyAndDismountAgainstTheService) {
    if (auto why = testing::VolumeServicePeer::FuseUnavailable()) GTEST_SKIP() << *why;
    platform::testing::TempDir dir("driver-client-peer");
    testing::VolumeServicePeer peer(dir.path());
    // A path longer than the list record's names.
    const fs::path deep = dir / std::string(40, 'd') / std::string(30, 'e');
    fs::create_directories(deep);
    const fs::path container = deep / "peer.vx";
    FormatRecord record;
    record.volumeName = "PeerBox";
    ASSERT_EQ(CreateVolumeFile(container, 0, 1 << 20, kVolumeTypeContainer, "peer pw",
                               kCipherBlowfish, 0, record, {}),
              kCreateOk);

    std::string why;
    ASSERT_TRUE(peer.start(&why)) << why;
    const fs::path socket = peer.socket();
    // The peer has already changed XDG_RUNTIME_DIR in this process, so the client's default path
    // must lead to the socket the service made.
    EXPECT_EQ(DriverSocketPath(), socket);

    SocketDriverDevice device(socket, std::chrono::seconds(20));
    platform::ports::RecordingMessageBoxes boxes;
    DriverClient client(device, boxes,
                        [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); });
    int error = 0;
    ASSERT_EQ(client.OpenDriver(error), 0u) << error;

    std::string password = "peer pw";
    ASSERT_TRUE(client.SendMountRequest(container.string(), password, 5)) << peer.log();
    // Drives count from 0 for A:, so 5 is F:, and 6 and 7 further down are G: and H:.
    const fs::path folder = peer.drives() / "F";
    EXPECT_TRUE(IsMountPoint(folder));
    client.UpdateMountedList();
    EXPECT_EQ(client.mountedDrives(), std::vector<std::string>{"F:"});
    // The folders and the file name alone add 40 + 1 + 30 + 1 + 7 = 79 characters, and the path
    // must still come back whole.
    EXPECT_EQ(client.mountedPaths(), std::vector<std::string>{container.string()});
    EXPECT_EQ(client.GetVolumeLabel("F:"), "PeerBox");
    EXPECT_EQ(client.SetVolumeLabel("F:", "Other"), 0);
    // The label from the creation kept its mixed case above; one set through the service is read
    // back in upper case.
    EXPECT_EQ(client.GetVolumeLabel("F:"), "OTHER");

    // A file open in the folder: both passes are refused.
    const int held = ::open((folder / "held.txt").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(held, 0);
    uint32_t status = 0;
    EXPECT_FALSE(client.DismountVolumeNt(5, error, status));
    EXPECT_EQ(status, 14u);
    EXPECT_TRUE(IsMountPoint(folder));
    ::close(held);

    EXPECT_TRUE(client.DismountVolumeNt(5, error, status));
    EXPECT_EQ(status, 0u);
    // The dismount takes away the folder itself, not just the mount on it.
    EXPECT_FALSE(fs::exists(folder));
    client.UpdateMountedList();
    EXPECT_TRUE(client.mountedDrives().empty());
    // This covers the refused dismount as well: it was reported through the return value and
    // `status`, without a message box.
    EXPECT_TRUE(boxes.shown().empty());

    // Mounting an open container twice: the driver's refusal is shown.
    password = "peer pw";
    ASSERT_TRUE(client.SendMountRequest(container.string(), password, 6));
    // Set anew, so that the refusal comes from the container being open already, whatever the
    // first request did to the string.
    password = "peer pw";
    EXPECT_FALSE(client.SendMountRequest(container.string(), password, 7));
    // Just one box for two requests: the mount as drive 6 showed none, and it stays in place until
    // the dismount below.
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text,
              "The volume you are trying to mount has already been mounted. ");
    EXPECT_TRUE(client.DismountVolumeNt(6, error, status));
    client.CloseDriver();
    peer.stop();
    // Searched after stop(), so that lines written while the service ends are covered too.
    EXPECT_EQ(peer.log().find("peer pw"), std::string::npos);
}

// Takes one path through three states: missing, bound without a listener, and listening without an
// answer. The first two must look the same to the caller, error 2, and the third must end with
// ETIMEDOUT once the device's 300 ms are over.
TEST(DriverClientPeer, NoServiceIsFileNotFoundAndASilentOneTimesOut) {
    platform::testing::TempDir dir("driver-client-none");
    const fs::path path = dir / "vxRoot";
    platform::ports::RecordingMessageBoxes boxes;
    SocketDriverDevice device(path, std::chrono::milliseconds(300));
    DriverClient client(device, boxes, nullptr);
    int error = 0;
    EXPECT_EQ(client.OpenDriver(error), 1u);  // no socket
    EXPECT_EQ(error, 2);
    EXPECT_FALSE(client.rootOpen());

    // A socket nobody listens on (a service that was killed), then one
    // that takes connections and never answers.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The structure starts zeroed and its last byte is never written, so the path ends in a zero.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    error = 0;
    // bind() alone creates the socket's file, but connections to it are refused until listen() is
    // called.
    EXPECT_EQ(client.OpenDriver(error), 1u);
    EXPECT_EQ(error, 2);
    ASSERT_EQ(::listen(fd, 4), 0);
    // Reset before each call, so that the value checked comes from that call and not from the one
    // before.
    error = 0;
    // After listen() the kernel completes connections into the backlog without any accept(), so
    // the client connects and then waits for an answer in vain.
    EXPECT_EQ(client.OpenDriver(error), 1u);
    EXPECT_EQ(error, ETIMEDOUT);
    EXPECT_FALSE(client.rootOpen());
    ::close(fd);
    EXPECT_TRUE(boxes.shown().empty());
}

}  // namespace
}  // namespace velmorex
