/*
 * DriverClient is driven against a scripted device that logs opens, closes and requests, so the
 * tests can check both results and the order of calls. Most tests open the root device first, then
 * swap in their own answer function and run one client operation: listing mounts, locking,
 * dismounting or mounting. Outcomes come back as a status number plus, for status 1, a system
 * error number, and the message tests check how these turn into box texts. Waits are recorded
 * instead of slept.
 */
#include "velmorex/engine/driver_client.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/bytes/byte_order.h"
#include "velmorex/engine/driver_requests.h"

namespace velmorex {
namespace {

using platform::ports::MsgIcon;
using platform::ports::MsgOwner;

// A device whose answers a test scripts; it records every call.
struct ScriptedDevice : DriverDevicePort {
    // `in` is the buffer as the client sent it, copied before the answer can overwrite it.
    struct Call {
        std::string device;
        uint32_t code = 0;
        std::vector<uint8_t> in;
    };
    std::map<std::string, int> openResults;  // by device name; default 0
    // The answer to a request: result, and `data` replaced with the output.
    std::function<int(const std::string&, uint32_t, std::vector<uint8_t>&)> answer =
        [](const std::string&, uint32_t, std::vector<uint8_t>&) { return 0; };
    std::vector<Call> calls;
    std::vector<std::string> log;  // "open X", "close X", and request codes
    std::map<Handle, std::string> handles;
    // Numbers go up and are not reused, so a handle kept after its close cannot match a later
    // open.
    Handle next = 10;

    int open(const std::string& name, Handle& out) override {
        log.push_back("open " + name);
        // A scripted failure is logged but leaves `out` untouched and adds no handle.
        if (auto it = openResults.find(name); it != openResults.end() && it->second != 0)
            return it->second;
        out = next++;
        handles[out] = name;
        return 0;
    }
    int request(Handle handle, uint32_t code, std::vector<uint8_t>& data) override {
        // A handle that is not open is recorded as "?", which lets a test detect requests sent
        // without a valid device.
        const std::string name = handles.count(handle) ? handles[handle] : "?";
        calls.push_back({name, code, data});
        log.push_back(std::to_string(code));
        return answer(name, code, data);
    }
    void close(Handle handle) override {
        // The name has to be read before the erase. For an unknown handle the lookup inserts an
        // empty name, which the erase then removes.
        log.push_back("close " + handles[handle]);
        handles.erase(handle);
    }
    size_t count(uint32_t code) const {
        size_t n = 0;
        for (const auto& c : calls) n += c.code == code;
        return n;
    }
};

// Members are built in declaration order, so `client` must stay after the device, the boxes and
// the waits it is wired to. The callback captures `this`, so a Bed must not be copied or moved.
struct Bed {
    ScriptedDevice device;
    platform::ports::RecordingMessageBoxes boxes;
    std::vector<std::chrono::milliseconds> waits;
    DriverClient client{device, boxes, [this](std::chrono::milliseconds d) { waits.push_back(d); }};

    // Leaves its own answer function installed; a test replaces it afterwards. A failed ASSERT
    // returns from this helper alone, so the calling test would carry on.
    void openRoot() {
        device.answer = [](const std::string&, uint32_t code, std::vector<uint8_t>& data) {
            if (code == DRV_IOCTL_VERSION) platform::bytes::PutLe32(data.data(), kDriverVersion);
            return 0;
        };
        int error = 0;
        ASSERT_EQ(client.OpenDriver(error), 0u);
    }
};

TEST(DriverClient, OpenDriverChecksTheVersionAndKeepsTheRoot) {
    struct Case {
        const char* what;
        int openResult;
        int versionResult;
        uint32_t version;
        uint32_t expected;
        int lastError;
        bool rootOpen;
    };
    // Expected status 0 is success, 16 a version mismatch and 1 a system error whose number is in
    // lastError (ENOENT is 2). Once the open succeeds the root stays open, even if the version is
    // wrong or cannot be read.
    const Case cases[] = {
        {"the right version", 0, 0, 0x201, 0, 0, true},
        {"an older driver", 0, 0, 0x200, 16, 0, true},
        {"no driver", ENOENT, 0, 0, 1, 2, false},
        {"the version request fails", 0, ETIMEDOUT, 0, 1, ETIMEDOUT, true},
    };
    for (const auto& c : cases) {
        Bed bed;
        bed.device.openResults[kRootDeviceName] = c.openResult;
        bed.device.answer = [&](const std::string&, uint32_t code, std::vector<uint8_t>& data) {
            EXPECT_EQ(code, DRV_IOCTL_VERSION);
            // The version request goes out as four zero bytes, and the answer overwrites them in
            // place.
            EXPECT_EQ(data, std::vector<uint8_t>(4, 0));
            platform::bytes::PutLe32(data.data(), c.version);
            return c.versionResult;
        };
        int error = 0;
        EXPECT_EQ(bed.client.OpenDriver(error), c.expected) << c.what;
        EXPECT_EQ(error, c.lastError) << c.what;
        EXPECT_EQ(bed.client.rootOpen(), c.rootOpen) << c.what;
        // The mounted list is asked for only on an open root.
        bed.device.calls.clear();
        // Failing the list request keeps the lists empty in all cases, so the request count is
        // what tells an open root from a closed one.
        bed.device.answer = [](const std::string&, uint32_t, std::vector<uint8_t>&) { return EIO; };
        bed.client.UpdateMountedList();
        EXPECT_EQ(bed.device.count(DRV_IOCTL_MOUNT_LIST), c.rootOpen ? 1u : 0u) << c.what;
        for (const auto& call : bed.device.calls) EXPECT_NE(call.device, "?") << c.what;
        EXPECT_TRUE(bed.client.mountedDrives().empty()) << c.what;
    }
    EXPECT_EQ(DriverErrorText(16, 0),
              "This program requires version V2.0.1 of the driver. Please reinstall the "
              "software.");
}

TEST(DriverClient, EveryStatusHasItsTextAndCaption) {
    // The comparison is exact, including the trailing spaces of 32 and 33 and the lower-case start
    // of 10. Codes 11 and 4000000000 take the fallback text; the second exceeds the signed 32-bit
    // range and would print as -294967296 if treated as signed.
    const std::map<uint32_t, std::string> texts = {
        {2, "Out of memory"},
        {3, "Wrong password"},
        {4, "Container corrupted or not container file"},
        {5, "Bad drive letter"},
        {6, "The DOS drive letter you specified has not been found."},
        {7,
         "The Driver cannot unmount the volume at this time. The system still has outstanding "
         "references to this device."},
        {8,
         "The size of this volume is too large or too small to be a recognized volume "
         "format."},
        {9,
         "The volume has been compressed on an NTFS partition. This is not supported, please "
         "remove the compression attribute."},
        {10,
         "cannot change the volume password on foreign volumes. Please use the program that "
         "created the volume to change the password."},
        {11, "The Device Driver returned an unrecognized error, code = 11"},
        {12, "Error seeking to correct location in volume."},
        {13, "Error writing data to the volume."},
        {14,
         "Unable to lock the volume. There are still open files on this volume, the volume "
         "cannot be unmounted at this time."},
        {15, "Error reading data from the volume."},
        {32, "The volume you are trying to mount has already been mounted. "},
        {33, "The device driver for this operating system only supports 8 mounted volumes. "},
        {34, "There are no free drive letters available."},
        {35, "The file could not be opened."},
        {36, "The volume mount failed: the password fits, but the volume inside the container is "
             "damaged (its boot sector is unreadable)."},
        {37,
         "Invalid drive or partition specified, eg: use the syntax "
         "\\Device\\Harddisk0\\Partition4 to mount raw devices."},
        {38,
         "The partition you are trying to access is either 0 sectors long. Or its the boot "
         "device, and access has been denied."},
        {4000000000u, "The Device Driver returned an unrecognized error, code = 4000000000"},
    };
    for (const auto& [code, text] : texts) {
        platform::ports::RecordingMessageBoxes boxes;
        ShowDriverError(boxes, MsgOwner::MainWindow, code, 0);
        // ASSERT rather than EXPECT, because the next line indexes the first box.
        ASSERT_EQ(boxes.shown().size(), 1u);
        const auto box = boxes.shown()[0];
        EXPECT_EQ(box.text, text) << code;
        EXPECT_EQ(box.caption, "Error") << code;
        EXPECT_EQ(box.icon, MsgIcon::Error) << code;
        EXPECT_EQ(box.owner, MsgOwner::MainWindow) << code;
    }
    // 1 is the last error's own text, under the program's caption.
    platform::ports::RecordingMessageBoxes boxes;
    // Status 1 has no fixed text: the message is looked up from the error number passed last, here
    // EACCES.
    ShowDriverError(boxes, MsgOwner::None, 1, EACCES);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "Permission denied");
    EXPECT_EQ(boxes.shown()[0].caption, "Velmora");
    EXPECT_EQ(boxes.shown()[0].owner, MsgOwner::None);
    EXPECT_EQ(LastErrorText(kErrorServiceAlreadyRunning), "The service is already running.");
}

TEST(DriverClient, MountedListTakesMaskedDrivesAndCompletesCutNames) {
    Bed bed;
    bed.openRoot();
    // 14 + 70 + 7 = 91 characters. With the four-character prefix that is 95 units, so the list
    // entry can hold just the first 59 characters of the path.
    const std::string longPath = "/home/someone/" + std::string(70, 'c') + "/box.vx";
    bed.device.answer = [&](const std::string& device, uint32_t code, std::vector<uint8_t>& data) {
        if (code == DRV_IOCTL_MOUNT_LIST) {
            EXPECT_EQ(data.size(), kMountedVolumeListSize);
            MountedVolumeList list;
            // Bit n stands for the letter 'A' + n: 5 is F and 7 is H. Z is bit 25, so bit 30 has
            // no letter.
            list.driveMask = (1u << 5) | (1u << 7) | (1u << 30);  // high bits are ignored
            list.names[5] = "\\??\\/tmp/short.vx";
            list.names[7] = "\\??\\" + longPath;  // cut at 63 units
            data = EncodeMountedVolumeList(list);
            return 0;
        }
        if (code == kWireQueryVolume) {
            // The query goes to the volume's own device, so the device name selects which path to
            // return, without the prefix used in the list.
            const std::string full = device == "\\\\.\\H:" ? longPath : "/tmp/short.vx";
            // The answer is 20 zero bytes, a 16-bit name length at offset 20, the name, and a
            // closing 16-bit zero. For the 91-character path that makes 115 bytes.
            data.assign(20, 0);
            platform::bytes::AppendLe16(data, static_cast<uint16_t>(full.size()));
            data.insert(data.end(), full.begin(), full.end());
            platform::bytes::AppendLe16(data, 0);
            return 0;
        }
        return EINVAL;
    };
    bed.client.UpdateMountedList();
    EXPECT_EQ(bed.client.mountedDrives(), (std::vector<std::string>{"F:", "H:"}));
    // Paths stand in the same order as the drives, so equal indexes belong together. The prefix is
    // gone from both.
    EXPECT_EQ(bed.client.mountedPaths(), (std::vector<std::string>{"/tmp/short.vx", longPath}));

    // A failed list request leaves both lists empty.
    bed.device.answer = [](const std::string&, uint32_t, std::vector<uint8_t>&) { return EIO; };
    bed.client.UpdateMountedList();
    EXPECT_TRUE(bed.client.mountedDrives().empty());
    EXPECT_TRUE(bed.client.mountedPaths().empty());
}

TEST(DriverClient, LockLoopRetriesAccessDeniedInTwoPasses) {
    struct Case {
        const char* what;
        int succeedAt;  // lock attempt (1-based over both passes) that succeeds; 0 never
        int otherErrorAt;
        bool ok;
        uint32_t status;
        int lastError;
        size_t attempts;
        size_t waits;
    };
    // A pass is 16 attempts, with a single wait between the two passes. Success at attempt 19 is
    // therefore the third try of the second pass, after one wait. Running out of attempts gives
    // status 14 with error 0, while an error other than EACCES ends the loop at once with status 1
    // and that error.
    const Case cases[] = {
        {"refused 32 times", 0, 0, false, 14, 0, 32, 1},
        {"first attempt", 1, 0, true, 0, 0, 1, 0},
        {"last attempt of the first pass", 16, 0, true, 0, 0, 16, 0},
        {"third attempt of the second pass", 19, 0, true, 0, 0, 19, 1},
        {"another error", 0, 3, false, 1, EIO, 3, 0},
    };
    for (const auto& c : cases) {
        Bed bed;
        bed.openRoot();
        int attempt = 0;
        bed.device.answer = [&](const std::string&, uint32_t code, std::vector<uint8_t>&) {
            if (code != FSCTL_LOCK_VOLUME) return 0;
            // Counts lock requests alone and starts at 1, so a 0 in succeedAt or otherErrorAt
            // matches no attempt.
            ++attempt;
            if (attempt == c.succeedAt) return 0;
            if (attempt == c.otherErrorAt) return EIO;
            return EACCES;
        };
        // Drops the entries from opening the root. A first-attempt success then leaves exactly the
        // five entries the tail below takes.
        bed.device.log.clear();
        int error = 0;
        uint32_t status = 0;
        EXPECT_EQ(bed.client.LockAndDismountVolume("\\\\.\\F:", error, status), c.ok) << c.what;
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(error, c.lastError) << c.what;
        EXPECT_EQ(bed.device.count(FSCTL_LOCK_VOLUME), c.attempts) << c.what;
        EXPECT_EQ(bed.waits.size(), c.waits) << c.what;
        if (c.waits) {
            EXPECT_EQ(bed.waits[0], std::chrono::seconds(1));
        }
        // The device forgets a handle when it is closed, so one remaining entry means the volume
        // was closed on failure as well as on success.
        EXPECT_TRUE(bed.device.handles.size() == 1) << c.what << ": only the root stays open";
        if (c.ok) {
            // The order matters: lock, dismount, release, then close. In the cases with 16 and 19
            // attempts the entry before the last lock is still an open, so the client reopens the
            // volume for a retry instead of reusing the refused handle.
            const std::vector<std::string> tail(bed.device.log.end() - 5, bed.device.log.end());
            EXPECT_EQ(tail, (std::vector<std::string>{
                                "open \\\\.\\F:", std::to_string(FSCTL_LOCK_VOLUME),
                                std::to_string(FSCTL_DISMOUNT_VOLUME),
                                std::to_string(DRV_IOCTL_RELEASE_VOLUME), "close \\\\.\\F:"}))
                << c.what;
        }
    }
}

TEST(DriverClient, DismountKeepsTheLetterUnlessTheDriverDismounted) {
    struct Case {
        const char* what;
        uint32_t driverStatus;
        int removeResult;
        bool ok;
        uint32_t status;
        size_t removes;
    };
    // A refusal by the driver still returns true; the caller has to read status (7 here) to see
    // it, and no remove request is sent. If the driver dismounts but the letter cannot be removed,
    // the call returns false with status 1 and the system error.
    const Case cases[] = {
        {"dismounted", 0, 0, true, 0, 1},
        {"refused by the driver", 7, 0, true, 7, 0},
        {"the letter cannot be removed", 0, EBUSY, false, 1, 1},
    };
    for (const auto& c : cases) {
        Bed bed;
        bed.openRoot();
        bed.device.answer = [&](const std::string&, uint32_t code, std::vector<uint8_t>& data) {
            if (code == DRV_IOCTL_DISMOUNT) {
                auto request = DecodeDismountRequest(data.data(), data.size());
                EXPECT_TRUE(request && request->driveNumber == 5);
                // The driver answers in the request's own layout, with its status in front of the
                // drive number. Number 5 is F:, the letter expected in the remove request.
                data = EncodeDismountRequest({c.driverStatus, 5});
            }
            if (code == kWireRemoveLetter) {
                EXPECT_EQ(std::string(data.begin(), data.end()), "F:");
                return c.removeResult;
            }
            return 0;
        };
        int error = 0;
        // No case expects 99, so a call that left status unwritten would fail the comparison.
        uint32_t status = 99;
        EXPECT_EQ(bed.client.DismountVolumeNt(5, error, status), c.ok) << c.what;
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(bed.device.count(kWireRemoveLetter), c.removes) << c.what;
        if (!c.ok) {
            EXPECT_EQ(error, c.removeResult);
        }
    }
}

TEST(DriverClient, MountStepsShowRefusalsAndDefineTheLetterOnlyAfterAMount) {
    struct Case {
        const char* what;
        std::string path;
        std::string password;
        uint32_t status;
        int defineResult;
        bool ok;
        std::string message;
        std::string caption;
        size_t requests;  // after OpenDriver
    };
    // One slash plus 258 characters is 259, the longest path accepted; the "path too long" case
    // adds one more.
    const std::string longest = "/" + std::string(258, 'p');
    // Two requests mean a mount followed by a define, and one means the mount was refused, so no
    // letter was defined. Zero means a length check stopped the call before anything was sent. The
    // captions differ by source, including the lower-case "error" when the letter cannot be
    // defined.
    const Case cases[] = {
        {"mounted", "/c.vx", "pw", 0, 0, true, "", "", 2},
        {"a path of 259 units", longest, "pw", 0, 0, true, "", "", 2},
        {"refused", "/c.vx", "pw", 3, 0, false, "Wrong password", "Error", 1},
        {"no letter", "/c.vx", "pw", 0, EEXIST, false,
         "Could not associate a DOS drive letter with the device.", "error", 2},
        {"path too long", longest + "x", "pw", 0, 0, false,
         "The container path is too long (at most 259 characters).", "Velmora", 0},
        {"password too long", "/c.vx", std::string(101, 'x'), 0, 0, false,
         "The password is too long (at most 100 bytes).", "Velmora", 0},
    };
    for (const auto& c : cases) {
        Bed bed;
        bed.openRoot();
        bed.device.calls.clear();
        bed.device.answer = [&](const std::string&, uint32_t code, std::vector<uint8_t>& data) {
            if (code == DRV_IOCTL_MOUNT) {
                auto request = DecodeMountRequest(data.data(), data.size());
                EXPECT_TRUE(request);
                if (request) {
                    EXPECT_EQ(request->path, c.path);
                    EXPECT_EQ(request->password, c.password);
                    EXPECT_EQ(request->driveNumber, 6u);
                    EXPECT_EQ(request->flag, 0u);
                }
                // The status replaces the first four bytes of the request buffer. The request
                // itself returns 0 even for a refusal, so the client has to look at both.
                platform::bytes::PutLe32(data.data(), c.status);
                return 0;
            }
            if (code == kWireDefineLetter) {
                // Drive number 6 becomes G, which appears twice: as the letter to define and at
                // the end of the device name it points to.
                EXPECT_EQ(std::string(data.begin(), data.end()), "G:\\Device\\vxG");
                return c.defineResult;
            }
            return EINVAL;
        };
        // The call works on a copy, so c.password remains the fixed value the answer function
        // compares against.
        std::string password = c.password;
        EXPECT_EQ(bed.client.SendMountRequest(c.path, password, 6), c.ok) << c.what;
        EXPECT_EQ(bed.device.calls.size(), c.requests) << c.what;
        const auto shown = bed.boxes.shown();
        if (c.message.empty()) {
            EXPECT_TRUE(shown.empty()) << c.what;
        } else {
            // A failure must show exactly one box; the assert also guards the indexing below.
            ASSERT_EQ(shown.size(), 1u) << c.what;
            EXPECT_EQ(shown[0].text, c.message) << c.what;
            EXPECT_EQ(shown[0].caption, c.caption) << c.what;
            EXPECT_EQ(shown[0].icon, MsgIcon::Error) << c.what;
            EXPECT_EQ(shown[0].owner, MsgOwner::MainWindow) << c.what;
        }
    }
}

TEST(DriverClient, NarrowAndWideConversionsInPlace) {
    // The text is 'a', a two-byte UTF-8 character and a terminator. Widened, that is three 16-bit
    // units, or six bytes, so the two bytes after the terminator are needed as room and are
    // overwritten.
    std::vector<uint8_t> buffer = {'a', 0xC3, 0xA9, 0, 'z', 'z'};
    AnsiToWideInPlace(buffer);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 6),
              (std::vector<uint8_t>{'a', 0, 0xE9, 0, 0, 0}));
    // Narrowing the same buffer must restore the original bytes and a terminator, since the check
    // below reads up to the first zero.
    WideToAnsiInPlace(buffer);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data())), "a\xC3\xA9");
    // 0xFF cannot start a UTF-8 sequence. The result must be an empty wide string, so both bytes
    // of the first unit are zero.
    std::vector<uint8_t> invalid = {0xFF, 0xFE, 0};
    AnsiToWideInPlace(invalid);
    EXPECT_EQ(invalid[0] | invalid[1], 0);
}

}  // namespace
}  // namespace velmorex
