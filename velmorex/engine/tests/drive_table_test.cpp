/*
 * DriveTable is checked against a scripted device and a settings store in a temporary directory.
 * The drive list merges two sources, the drives configured under kSystemDrivesKey and the letters
 * the device reports, and the test changes both between calls, so a table that kept an old list
 * would fail. Defining or removing a letter goes the other way, through DriverClient into the
 * device's record of requests.
 */
#include "velmorex/engine/drive_table.h"

#include <gtest/gtest.h>

#include "platform/bytes/byte_order.h"
#include "platform/testing/testing.h"
#include "velmorex/engine/driver_requests.h"

namespace velmorex {
namespace {
namespace fs = std::filesystem;

// The root answers the version and the list of letters from a script.
struct LetterDevice : DriverDevicePort {
    std::vector<uint8_t> letters;
    int listResult = 0;
    std::vector<std::string> requests;
    int open(const std::string&, Handle& out) override {
        out = 1;
        return 0;
    }
    int request(Handle, uint32_t code, std::vector<uint8_t>& data) override {
        if (code == DRV_IOCTL_VERSION) {
            // Writes four bytes in place, so the caller has to pass a buffer at least that long.
            platform::bytes::PutLe32(data.data(), kDriverVersion);
            return 0;
        }
        if (code == kWireListLetters) {
            data = letters;
            return listResult;
        }
        // The code is dropped, so a define and a remove differ here only in their payload.
        requests.push_back(std::string(data.begin(), data.end()));
        return 0;
    }
    void close(Handle) override {}
};

// Appends one record: the letter, the folder's length as 16 bits little-endian, then its bytes
// without a terminator. 'D' with "/elsewhere/D" gives 'D', 12, 0 and 12 bytes of text.
void AddLetter(std::vector<uint8_t>& out, char letter, const std::string& folder) {
    out.push_back(static_cast<uint8_t>(letter));
    platform::bytes::AppendLe16(out, static_cast<uint16_t>(folder.size()));
    out.insert(out.end(), folder.begin(), folder.end());
}

TEST(DriveTable, SystemDrivesFromTheSettingsAndTheServicesLetters) {
    platform::testing::TempDir dir("drive-table");
    auto settings = platform::registry::Store::open(dir / "hive.db",
                                                    platform::registry::Store::Mode::ReadWrite);
    ASSERT_TRUE(settings);
    LetterDevice device;
    platform::ports::RecordingMessageBoxes boxes;
    DriverClient client(device, boxes, nullptr);
    int error = 0;
    ASSERT_EQ(client.OpenDriver(error), 0u);
    // G goes in before D, so the C, D, G order expected below shows sorting by letter, not the
    // device's order.
    AddLetter(device.letters, 'G', (dir / "drives" / "G").string());
    AddLetter(device.letters, 'D', "/elsewhere/D");
    DriveTable table(*settings, client);

    // No system drives configured: C: is the root.
    auto drives = table.logicalDrives();
    ASSERT_EQ(drives.size(), 3u);
    EXPECT_EQ(drives[0].drive, "C:");
    EXPECT_EQ(drives[0].folder, "/");
    EXPECT_TRUE(drives[0].system);
    EXPECT_EQ(drives[1].drive, "D:");
    EXPECT_FALSE(drives[1].system);
    EXPECT_EQ(drives[2].folder, dir / "drives" / "G");

    // Configured drives replace the default; a damaged name is skipped and a
    // service letter never hides a system drive.
    using platform::registry::Value;
    // The lower-case name must come back as "E:". Its folder exists, which the space query below
    // depends on.
    ASSERT_TRUE(settings->write(kSystemDrivesKey, "e:", Value::string(dir.path().string())));
    ASSERT_TRUE(settings->write(kSystemDrivesKey, "D:", Value::string("/data")));
    ASSERT_TRUE(settings->write(kSystemDrivesKey, "Home", Value::string("/home")));
    drives = table.logicalDrives();
    std::vector<std::string> names;
    for (const auto& d : drives) names.push_back(d.drive + (d.system ? "s" : ""));
    EXPECT_EQ(names, (std::vector<std::string>{"D:s", "E:s", "G:"}));
    EXPECT_EQ(table.folderOf("d:"), fs::path("/data"));
    EXPECT_FALSE(table.folderOf("Z:"));

    const auto space = table.space("E:");
    ASSERT_TRUE(space);
    EXPECT_GT(space->totalBytes, 0u);
    EXPECT_LE(space->freeBytes, space->totalBytes);
    EXPECT_FALSE(table.space("G:"));  // its folder is not there

    EXPECT_EQ(table.define("H:"), 0);
    EXPECT_EQ(table.remove("H:"), 0);
    EXPECT_EQ(device.requests, (std::vector<std::string>{"H:\\Device\\vxH", "H:"}));

    // A damaged answer, or none, leaves only the system drives.
    device.letters = {'G', 9, 0};
    EXPECT_EQ(table.logicalDrives().size(), 2u);
    device.listResult = EIO;
    EXPECT_EQ(table.logicalDrives().size(), 2u);
}

}  // namespace
}  // namespace velmorex
