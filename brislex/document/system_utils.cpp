/*
 * Wraps system and desktop services in free functions that mostly report failure by a plain return
 * value or a log line. The Windows version tests all read one cached record, filled on first use
 * under a mutex. Calls that need the desktop fetch CurrentPorts() anew each time: a missing opener
 * falls back to platform::shell, while a missing chooser or inhibitor ends the call early. The
 * recording state is one file-level object without a lock, so it relies on the single
 * user-interface thread. Both device-event functions build an event and hand it to
 * postDeviceEvent.
 */
#include "brislex/document/system_utils.h"

#include <sys/stat.h>
#include <sys/utsname.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "brislex/document/device_events.h"
#include "brislex/document/log.h"
#include "brislex/document/mp3_play.h"
#include "brislex/document/name_utils.h"
#include "brislex/document/string_table.h"
#include "brislex/document/ui_ports.h"
#include "disclibs/ferrow/records.h"
#include "platform/registry/registry.h"
#include "platform/shell/shell.h"

namespace brislex {
namespace {

// --- version record ---
std::mutex versionMutex;
// Guarded by versionMutex; nullopt means that the next GetVersionRecord reads the system.
std::optional<OsVersionRecord> versionRecord;

// Leaves platformId at kPlatformPosix, so on the real record every Windows test answers false.
// When uname fails, both numbers stay 0.
OsVersionRecord readSystemVersion() {
    OsVersionRecord r;
    utsname u{};
    if (uname(&u) == 0) {
        char* end = nullptr;
        // strtoul stops at the first non-digit and leaves `end` there: "6.8.0-45" gives 6, then 8
        // from the text after the first dot.
        r.majorVersion = static_cast<uint32_t>(std::strtoul(u.release, &end, 10));
        if (end && *end == '.')
            r.minorVersion = static_cast<uint32_t>(std::strtoul(end + 1, nullptr, 10));
    }
    return r;
}

bool isNt() {
    return GetVersionRecord().platformId == VER_PLATFORM_WIN32_NT;
}
// Compares the platform and the minor number only; the major number is not looked at. The callers
// pass 0, 10 and 90, from Windows 4.0, 4.10 and 4.90.
bool is9x(uint32_t minor) {
    const auto& r = GetVersionRecord();
    return r.platformId == VER_PLATFORM_WIN32_WINDOWS && r.minorVersion == minor;
}

// --- waiting ---
std::atomic<platform::ports::Sleeper*> sleeper{nullptr};

// --- recording state ---
struct RecordingState {
    bool active = false;
    // Remembers that the screen saver has to be switched on again when the recording ends.
    bool screenSaverWasActive = false;
    // The last state handed to keepAwake. It can differ from `active`, which changes even without
    // an inhibitor port.
    bool keptAwake = false;
};
RecordingState recording;

constexpr char kMediaPlayerKey[] = "SOFTWARE\\Microsoft\\Multimedia\\mplayer2";
constexpr char kMediaPlayerValue[] = "Player.Path";

bool isFolder(const char* path) {
    struct stat st {};
    return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

void postDeviceEvent(const DeviceEvent& event) {
    if (DeviceEventHub* hub = CurrentDeviceEventHub()) {
        if (!hub->post(event)) LogLine("device event after shutdown dropped");
    } else {
        LogLine("device event without subscribers");
    }
}

}  // namespace

// The reference points into the shared record and outlives the lock, so don't hold it across
// SetVersionRecordForTesting.
const OsVersionRecord& GetVersionRecord() {
    std::lock_guard lock(versionMutex);
    if (!versionRecord) versionRecord = readSystemVersion();
    return *versionRecord;
}

void SetVersionRecordForTesting(std::optional<OsVersionRecord> record) {
    std::lock_guard lock(versionMutex);
    versionRecord = record;
}

bool IsWindowsNT() {
    return isNt();
}
bool IsWindowsNT4OrLater() {
    return isNt() && GetVersionRecord().majorVersion >= 4;
}
// Looks at the major number alone, so a 5.1 record satisfies both this test and IsWindowsXP.
bool IsWindowsNT5() {
    return isNt() && GetVersionRecord().majorVersion == 5;
}
bool IsWindowsXP() {
    return isNt() && GetVersionRecord().majorVersion == 5 && GetVersionRecord().minorVersion == 1;
}
bool IsWindows95() {
    return is9x(0);
}
bool IsWindows98() {
    return is9x(10);
}
bool IsWindowsMe() {
    return is9x(90);
}

void Delay(uint32_t ms) {
    platform::ports::Sleeper* s = sleeper.load();
    if (!s) s = &platform::ports::SystemSleeper::instance();
    s->sleepFor(std::chrono::milliseconds(ms));
}

// Only the pointer is stored: the caller keeps ownership and must keep the object alive until
// another sleeper or null is set.
void SetSleeper(platform::ports::Sleeper* s) {
    sleeper.store(s);
}

bool CreateDirectoryPath(const char* path) {
    if (!path || !*path) return false;
    // EEXIST may also come from a plain file of that name, so isFolder decides the result.
    if (::mkdir(path, 0777) == 0 || errno == EEXIST) return isFolder(path);
    if (errno == ENOENT) {
        // The parent: the path up to the last separator, scanning back from
        // the last character (a trailing separator makes the path without
        // it the parent).
        std::string_view whole(path);
        size_t cut = whole.size() > 1 ? whole.rfind('/') : std::string_view::npos;
        // A cut at 0 would leave an empty parent, so the recursion ends there. For "/a/b/c" with
        // only "/a" present, the cut is 4, the call for "/a/b" creates that folder, and the second
        // mkdir then creates "c".
        if (cut != std::string_view::npos && cut > 0) {
            std::string parent(whole.substr(0, cut));
            if (CreateDirectoryPath(parent.c_str()) && ::mkdir(path, 0777) != 0 && errno != EEXIST)
                LogLine(std::string("cannot create folder ") + path + ": " + std::strerror(errno));
        }
    } else {
        LogLine(std::string("cannot create folder ") + path + ": " + std::strerror(errno));
    }
    return isFolder(path);
}

// A variable that is set but empty counts as unset. The path is returned even when the folder
// can't be created; that case is only logged.
std::string GetSystemTempDir() {
    std::string dir;
    if (const char* tmp = std::getenv("TMP"); tmp && *tmp)
        dir = tmp;
    else if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir && *tmpdir)
        dir = tmpdir;
    else
        dir = platform::shell::tempDir().string();
    if (!isFolder(dir.c_str()) && !CreateDirectoryPath(dir.c_str()))
        LogLine("the temporary folder " + dir + " cannot be created");
    return dir;
}

bool GetSystemTempDir(char* out, size_t size) {
    std::string dir = GetSystemTempDir();
    // Equality is refused too, which leaves room for the terminating zero: "/tmp" needs a size of
    // at least 5.
    if (!out || dir.size() >= size) return false;
    return CopyToBuffer(out, size, dir);
}

std::optional<std::string> BrowseForFolder() {
    FileChooser* chooser = CurrentPorts().chooser;
    if (!chooser) {
        LogLine("folder chooser without a window");
        return std::nullopt;
    }
    auto folder = chooser->chooseFolder(LoadString(IDS_SELECT_FOLDER));
    if (!folder) return std::nullopt;
    return folder->string();
}

bool BrowseForFolder(char* path, size_t size) {
    auto folder = BrowseForFolder();
    return folder && CopyToBuffer(path, size, *folder);
}

void GetMediaPlayer2Path(std::string& out, const platform::registry::Store* machine) {
    // Keeps the opened store alive while `machine` points to it.
    std::shared_ptr<platform::registry::Store> opened;
    if (!machine) {
        opened = platform::registry::localMachine();
        machine = opened.get();
    }
    if (!machine) return;
    if (auto value = machine->read(kMediaPlayerKey, kMediaPlayerValue)) {
        if (auto text = value->asString()) out = *text;
    }
}

int LaunchMediaPlayer(const char* path, uint8_t type, int option) {
    std::string file = path ? path : "";
    DesktopOpener* opener = CurrentPorts().opener;
    bool opened = opener ? opener->open(file) : platform::shell::openUrl(file);
    if (opened) return kLaunchStarted;
    if (type == kMediaTypeMp3) {
        Mp3Play(file.c_str(), option);
        return kLaunchStarted;
    }
    ShowMessageId(IDS_MEDIA_PLAYER_NOT_FOUND);
    return kLaunchNotFound;
}

int PlayMediaFile(const std::string& path, uint8_t type, int option) {
    return LaunchMediaPlayer(path.c_str(), type, option);
}

void FindFilesWithExplorer() {
    const char* home = std::getenv("HOME");
    std::string target = home && *home ? home : "/";
    DesktopOpener* opener = CurrentPorts().opener;
    bool opened = opener ? opener->open(target) : platform::shell::openUrl(target);
    if (!opened) LogLine("the file manager could not be opened on " + target);
}

uint32_t SetRecordingActive(bool active) {
    InhibitorPort* inhibitor = CurrentPorts().inhibitor;
    recording.active = active;
    if (!inhibitor) return ES_CONTINUOUS;
    if (active) {
        recording.screenSaverWasActive = inhibitor->screenSaverActive();
        if (recording.screenSaverWasActive) inhibitor->setScreenSaverActive(false);
    } else if (recording.screenSaverWasActive) {
        inhibitor->setScreenSaverActive(true);
        recording.screenSaverWasActive = false;
    }
    // Worked out before keptAwake is updated. With a port, a first call with true returns
    // ES_CONTINUOUS, and the following call with false returns 0x80000003.
    uint32_t previous = recording.keptAwake
                            ? ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED
                            : ES_CONTINUOUS;
    // The port is told only about changes, so repeated calls with the same value don't stack up
    // requests.
    if (recording.keptAwake != active) inhibitor->keepAwake(active);
    recording.keptAwake = active;
    return previous;
}

bool IsRecordingActive() {
    return recording.active;
}

bool OpenRecorderLockDevice() {
    return true;
}

bool CloseRecorderLockDevice() {
    return true;
}

void ValidateMyComputer() {
    postDeviceEvent(DeviceEvent{});
}

std::optional<std::filesystem::path> GetPidlFromPath(const char* path) {
    if (!path || !*path) return std::nullopt;
    std::error_code ec;
    // Normalizing is purely textual: ".." is removed without following symbolic links.
    std::filesystem::path absolute = std::filesystem::absolute(path, ec).lexically_normal();
    if (ec || !std::filesystem::exists(absolute, ec)) return std::nullopt;
    // The root also has an empty filename, but its parent path is itself, so "/" stays "/".
    if (absolute.has_parent_path() && absolute.filename().empty())
        absolute = absolute.parent_path();  // "dir/" names the folder
    return absolute;
}

void BroadcastMediaArrival(char driveLetter) {
    DeviceEvent event;
    event.kind = DeviceEvent::Kind::Volume;
    event.event = DBT_DEVICEARRIVAL;
    event.deviceType = DBT_DEVTYP_VOLUME;
    event.unitMask = UnitMaskOf(driveLetter);
    event.flags = DBTF_MEDIA;
    postDeviceEvent(event);
}

void DrawDashedLine(const std::function<void(int, int, int, int)>& line, int x1, int y1, int x2,
                    int y2, int dash) {
    // A step of 0 or less would keep the loop below from ever reaching its end.
    if (dash < 1) return;
    bool alongX = std::abs(x2 - x1) >= std::abs(y2 - y1);
    // From the point with the smaller coordinate of the longer axis.
    if ((alongX && x2 < x1) || (!alongX && y2 < y1)) {
        // Both coordinates are swapped so that each end point keeps its own pair.
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    const int from = alongX ? x1 : y1;
    const int to = alongX ? x2 : y2;
    const int span = to - from;
    // The other coordinate at a position of the longer axis.
    auto across = [&](int at) {
        int a = alongX ? y1 : x1, b = alongX ? y2 : x2;
        // The product is formed in 64 bits, since two int distances can overflow an int; the
        // division drops the fraction.
        return span == 0 ? a : a + static_cast<int>(int64_t{b - a} * (at - from) / span);
    };
    // Each step covers a dash and a gap. From (0,0) to (8,4) with dash 3, the starts are 0 and 6,
    // giving (0,0)-(3,1) and (6,3)-(8,4), the last one cut short. Coinciding points draw nothing.
    for (int start = from; start < to; start += 2 * dash) {
        int end = std::min(start + dash, to);
        if (alongX)
            line(start, across(start), end, across(end));
        else
            line(across(start), start, across(end), end);
    }
}

// The control bit is tested first, so mode and form count for data tracks only. With the bit set,
// mode 2 and form 1 give 3, while mode 2 and form 2 give 4.
uint8_t GetTrackModeCode(const uint8_t* entry) {
    using Info = DISC_SESSION_TRACK_INFO;
    constexpr uint8_t kDataTrack = 0x04;
    if (!entry) return 1;
    if (!(entry[Info::kTrackControl] & kDataTrack)) return 0;
    if (entry[Info::kTrackMode] == 1) return 1;
    if (entry[Info::kTrackForm] == 1) return 3;
    return 4;
}

}  // namespace brislex
