// The Mount and Dismount commands against the real volume service: its
// socket, its folders through FUSE, and containers made by the engine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/testing/testing.h"
#include "velmorex/driver/volumed/testing/volume_service_peer.h"
#include "velmorex/driver/fat/sector_device.h"
#include "velmorex/driver/fat/volume.h"
#include "velmorex/engine/container_file.h"
#include "velmorex/engine/mount_commands.h"

namespace velmorex {
namespace {
namespace fs = std::filesystem;

constexpr char kPassword[] = "peer box pw";

struct DialogUi : MountCommandsUi {
    std::optional<std::string> answer = kPassword;
    std::function<void()> properties;
    int passwordDialogs = 0;
    std::optional<std::string> OpenFileDialog(const FileDialogRequest&) override {
        ADD_FAILURE() << "no file dialog expected";
        return std::nullopt;
    }
    std::optional<std::string> PasswordDialog(const std::string&, const std::string&) override {
        ++passwordDialogs;
        if (properties) properties();
        return answer;
    }
    std::optional<std::string> DismountDialog() override { return std::nullopt; }
    void Refresh() override {}
    void OpenFolder(const fs::path&) override {}
};

bool IsMountedFolder(const fs::path& folder) {
    struct stat self {
    }, parent{};
    return ::stat(folder.c_str(), &self) == 0 &&
           ::stat(folder.parent_path().c_str(), &parent) == 0 && self.st_dev != parent.st_dev;
}

// Removes the label entry from a container's root folder, as containers of
// older programs come.
void ClearRootLabel(const fs::path& container) {
    ContainerVolume volume;
    ASSERT_EQ(volume.open(container, kPassword, true), ContainerVolume::OpenResult::Ok);
    fat::ContainerDevice device(volume);
    auto fatVolume = fat::Volume::Open(device, fat::VolumeOptions{});
    ASSERT_TRUE(fatVolume);
    ASSERT_EQ(fatVolume->setLabel(""), 0);
    ASSERT_EQ(fatVolume->label(), "");
    ASSERT_EQ(fatVolume->close(), 0);
}

TEST(MountCommandsPeer, MountRememberUseAndDismountThroughTheService) {
    if (auto why = testing::VolumeServicePeer::FuseUnavailable()) GTEST_SKIP() << *why;
    platform::testing::TempDir dir("mount-commands-peer");
    testing::VolumeServicePeer peer(dir.path());
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    const fs::path named = dir / "Named Box.vx";
    const fs::path bare = dir / "Bare.vx";
    for (const auto& [path, name] : {std::pair{named, "PeerBox"}, std::pair{bare, "old box"}}) {
        FormatRecord record;
        record.volumeName = name;
        ASSERT_EQ(CreateVolumeFile(path, 0, 1 << 20, kVolumeTypeContainer, kPassword,
                                   kCipherBlowfish, 0, record, {}),
                  kCreateOk);
    }
    ClearRootLabel(bare);

    std::string why;
    ASSERT_TRUE(peer.start(&why)) << why;
    ASSERT_EQ(DriverSocketPath(), peer.socket());

    auto store = platform::registry::Store::open(dir / "user.sqlite",
                                                 platform::registry::Store::Mode::ReadWrite);
    ASSERT_TRUE(store);
    std::shared_ptr<platform::registry::Store> shared = std::move(store);
    platform::profile::Profile profile(shared, kProfileKey);
    auto secretOptions = PasswordSecretOptions();
    secretOptions.useService = false;  // the key-file form; the service has tests of its own
    platform::secrets::SecretStore secrets(secretOptions);
    ContainerMountSettings settings(profile, secrets);
    SocketDriverDevice device(DriverSocketPath(), std::chrono::seconds(20));
    platform::ports::RecordingMessageBoxes boxes;
    DriverClient client(device, boxes,
                        [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); });
    int error = 0;
    ASSERT_EQ(client.OpenDriver(error), 0u) << error;
    DriveTable drives(*shared, client);
    DialogUi ui;
    ManagerState state;
    MountCommands commands(state, settings, client, drives, boxes, ui);

    // 1. Mounted with the dialog's password, "remember" set in Properties.
    ui.properties = [&] { settings.setRememberPassword(ContainerKey(named.string()), 1); };
    state.g_strMountPath = named.string();
    commands.OnMount();
    ASSERT_TRUE(boxes.shown().empty()) << boxes.shown()[0].text << peer.log();
    EXPECT_EQ(ui.passwordDialogs, 1);
    const fs::path folder = peer.drives() / "D";
    ASSERT_TRUE(IsMountedFolder(folder));
    const std::string stored =
        profile.GetProfileString(kSectionPassword, ContainerKey(named.string()));
    EXPECT_EQ(stored.rfind("vxk1:", 0), 0u);
    EXPECT_EQ(platform::testing::ReadFile(dir / "user.sqlite").find(kPassword), std::string::npos);

    // 2. The name the creation wrote stays; the container without a root
    // label gets the header's, upper-cased as FAT keeps labels.
    EXPECT_EQ(client.GetVolumeLabel("D:"), "PeerBox");
    ui.properties = nullptr;
    state.g_strMountPath = bare.string();
    commands.OnMount();
    ASSERT_TRUE(boxes.shown().empty()) << boxes.shown()[0].text;
    EXPECT_EQ(client.GetVolumeLabel("E:"), "OLD");
    EXPECT_EQ(state.g_recentContainers, (std::vector<std::string>{named.string(), bare.string()}));

    // 3. A file copied in and held open: the volume cannot be locked.
    const fs::path source = dir / "note.txt";
    platform::testing::WriteFile(source, "kept in the box\n");
    ASSERT_EQ(
        platform::testing::RunProgram({"cp", source.string(), (folder / "NOTE.TXT").string()}), 0);
    const int held = ::open((folder / "NOTE.TXT").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    state.g_strDismountDrive = "D:";
    commands.OnDismount();
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text,
              "Unable to lock the volume. There are still open files on this volume, the volume "
              "cannot be unmounted at this time.");
    EXPECT_TRUE(IsMountedFolder(folder));
    ::close(held);
    boxes.clear();

    // 4. Closed: the dismount goes through and the folder is gone.
    state.g_strDismountDrive = "D:";
    commands.OnDismount();
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_FALSE(fs::exists(folder));

    // 5. Mounted again, nothing is asked; the file is still there.
    state.g_strMountPath = named.string();
    commands.OnMount();
    EXPECT_EQ(ui.passwordDialogs, 2);  // the one of the bare container only
    ASSERT_TRUE(boxes.shown().empty()) << boxes.shown()[0].text;
    EXPECT_EQ(platform::testing::ReadFile(folder / "NOTE.TXT"), "kept in the box\n");

    // 6. A new container over the mounted one is refused (the service holds
    // its lock), and the mounted volume and its file are untouched.
    {
        const std::string before = platform::testing::ReadFile(named);
        FormatRecord record;
        errno = 0;
        EXPECT_EQ(CreateVolumeFile(named, 0, 1 << 20, kVolumeTypeContainer, "other pw",
                                   kCipherBlowfish, 0, record, {}),
                  kCreateFileError);
        EXPECT_EQ(errno, EBUSY);
        EXPECT_EQ(platform::testing::ReadFile(named), before);
        EXPECT_EQ(platform::testing::ReadFile(folder / "NOTE.TXT"), "kept in the box\n");
    }

    commands.DismountAll();
    EXPECT_TRUE(boxes.shown().empty());
    client.UpdateMountedList();
    EXPECT_TRUE(client.mountedDrives().empty());
    client.CloseDriver();
    peer.stop();
    EXPECT_EQ(peer.log().find(kPassword), std::string::npos);
}

}  // namespace
}  // namespace velmorex
