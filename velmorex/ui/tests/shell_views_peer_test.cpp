// The views over a container mounted by the real volume service (FUSE).
#include <QListWidget>
#include <chrono>
#include <thread>

#include "platform/ports/ports.h"
#include "platform/registry/registry.h"
#include "platform/testing/testing.h"
#include "velmorex/driver/volumed/testing/volume_service_peer.h"
#include "velmorex/engine/container_file.h"
#include "velmorex/engine/drive_table.h"
#include "velmorex/engine/driver_client.h"
#include "velmorex/ui/shell_views.h"
#include "velmorex/ui/tests/ui_test.h"

using namespace velmorex;
using namespace velmorex::ui;
namespace fs = std::filesystem;

namespace {

class ShellViewsPeer : public velmorex::ui::testing::VelmorexUiTest {};

TEST_F(ShellViewsPeer, AMountedContainerIsADriveUnderComputerWithItsFiles) {
    // The test needs a real FUSE mount, so on a machine that can't provide one it is skipped with
    // the reason instead of failing.
    if (auto why = velmorex::testing::VolumeServicePeer::FuseUnavailable()) GTEST_SKIP() << *why;
    platform::testing::TempDir dir("views-peer");
    // Declared after the temporary folder, so the service is gone before the folder it works in is
    // removed.
    velmorex::testing::VolumeServicePeer peer(dir.path());
    const fs::path container = dir / "box.vx";
    FormatRecord record;
    record.volumeName = "PeerBox";
    ASSERT_EQ(CreateVolumeFile(container, 0, 1 << 20, kVolumeTypeContainer, "views pw", kCipherBlowfish, 0,
                               record, {}),
              kCreateOk);
    std::string why;
    ASSERT_TRUE(peer.start(&why)) << why;

    SocketDriverDevice device(peer.socket(), std::chrono::seconds(20));
    platform::ports::RecordingMessageBoxes boxes;
    // The client gets a sleep that really waits, since a live service process answers on the other
    // end of the socket.
    DriverClient client(device, boxes, [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); });
    int error = 0;
    ASSERT_EQ(client.OpenDriver(error), 0u) << error;
    std::string password = "views pw";
    // The drive number counts letters from A as 0, so 5 is F, the folder name used below and the
    // "F:" in the views.
    ASSERT_TRUE(client.SendMountRequest(container.string(), password, 5)) << peer.log();
    const fs::path folder = peer.drives() / "F";
    // A separate cp process does the writing, so the file goes through the mounted file system and
    // not through any code of the views.
    ASSERT_EQ(platform::testing::RunProgram({"cp", "/etc/hostname", (folder / "copied.txt").string()}), 0);

    auto store = platform::registry::Store::open(dir / "user.sqlite", platform::registry::Store::Mode::ReadWrite);
    ASSERT_TRUE(store);
    {
        // The table, namespace and pane live only in this block, so they are gone before the
        // volume is dismounted.
        DriveTable table(*store, client);
        DriveTableSource drives(table);
        fs::create_directories(dir / "home" / "Desktop");
        ShellNamespace ns(drives, dir / "home", dir / "home" / "Desktop");
        CShellViewsPane pane(ns);
        QTreeWidgetItem* computer = pane.tree().FindChildByText(pane.tree().topLevelItem(0), "Computer");
        ASSERT_TRUE(computer);
        // Selecting a tree item is what fills the list, here with the drives and further down with
        // the files of the mounted one.
        pane.tree().setCurrentItem(computer);
        QStringList drivesShown;
        for (int i = 0; i < pane.list().count(); ++i) drivesShown << pane.list().item(i)->text();
        EXPECT_TRUE(drivesShown.contains("PeerBox (F:)")) << drivesShown.join(", ").toStdString();

        QTreeWidgetItem* drive = pane.tree().FindChildByText(computer, "PeerBox (F:)");
        ASSERT_TRUE(drive);
        pane.tree().setCurrentItem(drive);
        EXPECT_EQ(pane.tree().currentPath(), folder);
        EXPECT_EQ(pane.pathLabel().text(), QString::fromStdString(folder.string()));
        ASSERT_EQ(pane.list().count(), 1);
        EXPECT_EQ(pane.list().item(0)->text(), "copied.txt");
        EXPECT_TRUE(ns.IsDriveRoot(folder));
    }
    uint32_t status = 0;
    // Takes the same drive number as the mount request and must come before CloseDriver, as it
    // still needs the open client.
    EXPECT_TRUE(client.DismountVolumeNt(5, error, status));
    client.CloseDriver();
}

}  // namespace
