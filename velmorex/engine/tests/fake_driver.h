/*
 * Keeps a driver's volumes, letters and labels in memory and lets tests read or change them
 * directly. Callers open a device by name, get a handle and send requests with it; the request
 * code picks the branch, and the same byte vector carries the question in and the answer out.
 * Refusals take two forms: mount and dismount return 0 and put a status into the record, while a
 * refused lock is the return value itself. MountBed places this fake behind a client, together
 * with stores in a temporary folder.
 */
#pragma once
// A scripted driver device for tests of the mount road: volumes by drive,
// letters, labels, busy volumes and refusals, answering the request records
// as the service does.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/bytes/byte_order.h"
#include "platform/testing/testing.h"
#include "velmorex/engine/drive_table.h"
#include "velmorex/engine/driver_client.h"
#include "velmorex/engine/driver_requests.h"
#include "velmorex/engine/mount_settings.h"

namespace velmorex::test {

// The driver and its service as the commands see them: volumes by drive,
// letters, labels, busy volumes and refusals.
struct FakeDriver : DriverDevicePort {
    struct Volume {
        std::string path;
        std::string label;
    };
    // A container without an entry has the empty password, because the lookup creates an empty
    // one.
    std::map<std::string, std::string> passwords;  // by container path
    std::map<uint32_t, Volume> volumes;            // by drive number
    std::map<uint32_t, std::string> rawNames;      // listed in place of "\??\" and the path
    // Kept apart from volumes: mount and dismount requests don't touch the letters, which change
    // through mountDirect and the two letter requests.
    std::set<std::string> letters;                 // defined "X:"
    std::set<std::string> busy;                    // drives whose lock is refused
    // Any value but 0 is sent back as the status of a dismount, and the volume then stays mounted.
    uint32_t dismountRefusal = 0;
    std::string labelOnMount;  // the label a new volume's root folder carries
    // Records each decoded mount request, including those answered with a refusal.
    std::vector<MountRequest> mounts;
    std::vector<uint32_t> dismounts;
    std::vector<std::pair<std::string, std::string>> labelsSet;
    std::map<Handle, std::string> handles;
    // Counts up and never reuses a number, so a handle kept after its close can't point to a newer
    // device.
    Handle next = 1;

    // Puts a volume and its letter in place without a request, so there is no password check and
    // no entry in mounts.
    void mountDirect(uint32_t drive, const std::string& path, const std::string& label = "") {
        volumes[drive] = {path, label};
        letters.insert(LetterOfDrive(drive));
    }

    // The root device opens at any time, a drive only while it has a volume. Any other name must
    // begin with kDrivePrefix, since just its length is cut off. On ENOENT the handle is left
    // unset.
    int open(const std::string& name, Handle& out) override {
        if (name != kRootDeviceName) {
            const auto drive = DriveOfLetter(name.substr(std::strlen(kDrivePrefix)));
            if (!drive || !volumes.count(*drive)) return ENOENT;
        }
        out = next++;
        handles[out] = name;
        return 0;
    }
    void close(Handle handle) override { handles.erase(handle); }

    // A handle that is closed or was never given out makes at() throw, so misuse ends the test
    // instead of getting an answer.
    int request(Handle handle, uint32_t code, std::vector<uint8_t>& data) override {
        const std::string device = handles.at(handle);
        const std::string drive =
            device == kRootDeviceName ? "" : device.substr(std::strlen(kDrivePrefix));
        // The root gets 0, which is also the number of A:, so the label and volume requests only
        // make sense on a drive's handle. The letter parses here because open accepted it before.
        const uint32_t number = drive.empty() ? 0 : *DriveOfLetter(drive);
        switch (code) {
            case DRV_IOCTL_VERSION:
                // Writes in place, so the caller has to bring at least four bytes; the list
                // request replaces the vector instead.
                platform::bytes::PutLe32(data.data(), kDriverVersion);
                return 0;
            case DRV_IOCTL_MOUNT_LIST: {
                MountedVolumeList list;
                for (const auto& [n, volume] : volumes) {
                    list.driveMask |= 1u << n;
                    list.names[n] = rawNames.count(n)
                                        ? rawNames.at(n)
                                        : std::string(kListedNamePrefix) + volume.path;
                }
                data = EncodeMountedVolumeList(list);
                return 0;
            }
            case DRV_IOCTL_MOUNT: {
                auto request = DecodeMountRequest(data.data(), data.size());
                EXPECT_TRUE(request);
                mounts.push_back(*request);
                uint32_t status = 0;
                // The password is checked before the drive, so a wrong password for an occupied
                // drive gives 3 and not 32.
                if (passwords[request->path] != request->password)
                    status = 3;
                else if (volumes.count(request->driveNumber))
                    status = 32;
                else
                    volumes[request->driveNumber] = {request->path, labelOnMount};
                // Overwrites only the status at the start; the rest of the record goes back as it
                // came.
                platform::bytes::PutLe32(data.data(), status);
                return 0;
            }
            case kWireDefineLetter:
                // Uses the first two bytes, so more data may follow the letter. The removal below
                // takes the whole payload as the name, which must then be exactly like "F:".
                letters.insert(std::string(data.begin(), data.begin() + 2));
                return 0;
            case kWireRemoveLetter:
                letters.erase(std::string(data.begin(), data.end()));
                return 0;
            // Each entry is the letter, a 16-bit folder length and the folder. F: gives 'F', 09 00
            // and "/drives/F", and the set yields the entries in letter order.
            case kWireListLetters: {
                std::vector<uint8_t> out;
                for (const auto& letter : letters) {
                    const std::string folder = "/drives/" + letter.substr(0, 1);
                    out.push_back(static_cast<uint8_t>(letter[0]));
                    platform::bytes::AppendLe16(out, static_cast<uint16_t>(folder.size()));
                    out.insert(out.end(), folder.begin(), folder.end());
                }
                data = out;
                return 0;
            }
            case kWireGetLabel:
                data.assign(volumes[number].label.begin(), volumes[number].label.end());
                return 0;
            case kWireSetLabel:
                volumes[number].label.assign(data.begin(), data.end());
                labelsSet.emplace_back(drive, volumes[number].label);
                return 0;
            case FSCTL_LOCK_VOLUME:
                return busy.count(drive) ? EACCES : 0;
            // Accepted without any effect; the volume goes away only with DRV_IOCTL_DISMOUNT.
            case FSCTL_DISMOUNT_VOLUME:
            case DRV_IOCTL_RELEASE_VOLUME:
                return 0;
            case DRV_IOCTL_DISMOUNT: {
                const auto request = DecodeDismountRequest(data.data(), data.size());
                // Logged before the refusal is applied, so attempts that fail are listed too. The
                // drive comes from the record, not from the handle.
                dismounts.push_back(request->driveNumber);
                const uint32_t status = dismountRefusal;
                if (status == 0) volumes.erase(request->driveNumber);
                data = EncodeDismountRequest({status, request->driveNumber});
                return 0;
            }
            // The path follows 20 zero bytes and its 16-bit length, and a 16-bit zero ends the
            // record. A path of 5 bytes makes 20 + 2 + 5 + 2 = 29.
            case kWireQueryVolume: {  // the volume's whole path (the list cuts names)
                const std::string& full = volumes.at(number).path;
                data.assign(20, 0);
                platform::bytes::AppendLe16(data, static_cast<uint16_t>(full.size()));
                data.insert(data.end(), full.begin(), full.end());
                platform::bytes::AppendLe16(data, 0);
                return 0;
            }
            default:
                return ENOTSUP;
        }
    }
};

// The mount road's stores and driver for dialog tests: a profile in a
// temporary folder, a key-file secret store, the fake driver behind an open
// client, and the system drives A:, C: and E:.
struct MountBed {
    // Members are built in this order and destroyed in reverse, and later ones use earlier ones:
    // the folder must be there before the store and the key file, and the driver and boxes before
    // the client.
    platform::testing::TempDir dir{"mount-bed"};
    std::shared_ptr<platform::registry::Store> store{platform::registry::Store::open(
        dir / "user.sqlite", platform::registry::Store::Mode::ReadWrite)};
    platform::profile::Profile profile{store, kProfileKey};
    std::vector<std::string> secretLog;
    // The options are adjusted in a lambda that is called on the spot, so the store gets them
    // complete. The log function keeps this, so the bed has to stay where it was built.
    platform::secrets::SecretStore secrets{[this] {
        auto options = PasswordSecretOptions();
        options.keyFile = dir / "passwords.key";
        options.useService = false;
        options.log = [this](const std::string& line) { secretLog.push_back(line); };
        return options;
    }()};
    ContainerMountSettings settings{profile, secrets};
    FakeDriver driver;
    platform::ports::RecordingMessageBoxes boxes;
    DriverClient client{driver, boxes, nullptr};
    DriveTable drives{*store, client};

    MountBed() {
        // Gives each system drive a folder named after its letter, so "C:" is stored as "/C".
        for (const char* letter : {"A:", "C:", "E:"})
            store->write(kSystemDrivesKey, letter,
                         platform::registry::Value::string("/" + std::string(1, letter[0])));
        int error = 0;
        EXPECT_EQ(client.OpenDriver(error), 0u);
    }
};

}  // namespace velmorex::test
