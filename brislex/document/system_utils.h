#pragma once
// The program's wrappers of the system and the desktop: the Windows version
// tests, waiting, folders, the temporary folder, the media player, Find
// Files, marking a recording as active, the recorder lock device, shell
// items and the media-arrival broadcast, the dashes of drag marks, and the
// mode code of a disc track. All run on the user-interface thread.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/ports/ports.h"

namespace platform::registry {
class Store;
}

namespace brislex {

// --- Version tests -----------------------------------------------------------
inline constexpr uint32_t VER_PLATFORM_WIN32_WINDOWS = 1;
inline constexpr uint32_t VER_PLATFORM_WIN32_NT = 2;
// The platform value of this system, which is none of Windows'.
inline constexpr uint32_t kPlatformPosix = 0x100;

// The fields of the version record the tests read.
struct OsVersionRecord {
    uint32_t platformId = kPlatformPosix;
    uint32_t majorVersion = 0;
    uint32_t minorVersion = 0;
};
// The record, read once (the kernel's release numbers on this system).
const OsVersionRecord& GetVersionRecord();
// Tests replace the record; nullopt reads the system's again.
void SetVersionRecordForTesting(std::optional<OsVersionRecord> record);

bool IsWindowsNT();
bool IsWindowsNT4OrLater();
bool IsWindowsNT5();
bool IsWindowsXP();
bool IsWindows95();
bool IsWindows98();
bool IsWindowsMe();

// --- Waiting -----------------------------------------------------------------
// Waits on the program's sleeper (the system's unless a test set one).
void Delay(uint32_t ms);
// Null puts the system's sleeper back.
void SetSleeper(platform::ports::Sleeper* sleeper);

// --- Folders -----------------------------------------------------------------
// Creates the folder and its missing parents, on paths of this system.
// True when the folder exists afterwards.
[[nodiscard]] bool CreateDirectoryPath(const char* path);

// The temporary folder: $TMP, else $TMPDIR, else the desktop's temporary
// folder; created when missing. The buffer form is false (and leaves `out`
// untouched) when the path's length is not below `size`.
[[nodiscard]] bool GetSystemTempDir(char* out, size_t size);
std::string GetSystemTempDir();

// The folder chooser titled "Select a folder" (string 140): the chosen
// folder, or false / nullopt on cancel or without a chooser. The buffer
// form writes at most `size` bytes and is false when the path does not fit.
[[nodiscard]] bool BrowseForFolder(char* path, size_t size);
std::optional<std::string> BrowseForFolder();

// --- Media player ------------------------------------------------------------
// Reads the value "Player.Path" of the machine key
// "SOFTWARE\Microsoft\Multimedia\mplayer2" into `out`; nothing happens
// when the store or the key is missing.
// `machine` null: the machine-wide store.
void GetMediaPlayer2Path(std::string& out, const platform::registry::Store* machine = nullptr);

// The media type of an MP3 file (the audio node types).
inline constexpr uint8_t kMediaTypeMp3 = 5;
// Started: 32 or more.
inline constexpr int kLaunchStarted = 32;
// The answer when no player could be started (the old "file not found").
inline constexpr int kLaunchNotFound = 2;

// Opens the file with the desktop's application for it; when that fails
// an MP3 file is played by Mp3Play; otherwise message 319 is shown.
// Returns 32 when something plays, kLaunchNotFound otherwise.
int LaunchMediaPlayer(const char* path, uint8_t type, int option);
int PlayMediaFile(const std::string& path, uint8_t type, int option);

// Opens the desktop's file manager on the user's home folder; a failure is
// logged only.
void FindFilesWithExplorer();

// --- Recording state ---------------------------------------------------------
inline constexpr uint32_t ES_SYSTEM_REQUIRED = 0x00000001;
inline constexpr uint32_t ES_DISPLAY_REQUIRED = 0x00000002;
inline constexpr uint32_t ES_CONTINUOUS = 0x80000000;

// Marks a recording active (the main frame refuses suspend meanwhile),
// switches an active screen saver off for its time and keeps the system
// awake, through the installed inhibitor port. Returns the previous
// execution state (ES_CONTINUOUS, with the system and display flags while
// an earlier TRUE was in force); ES_CONTINUOUS without a port.
uint32_t SetRecordingActive(bool active);
// The application's recording-active flag.
bool IsRecordingActive();

// The recorder lock device exists only on the Windows 95 family; here
// there is nothing to open: TRUE.
bool OpenRecorderLockDevice();
bool CloseRecorderLockDevice();

// --- Shell items and device events --------------------------------------------
// Tells the program's device-event subscribers that the drives changed.
void ValidateMyComputer();
// The absolute path of an existing file or folder, or nullopt.
std::optional<std::filesystem::path> GetPidlFromPath(const char* path);
// A volume-arrival event with the media flag for the drive.
void BroadcastMediaArrival(char driveLetter);

// --- Drawing and tracks ------------------------------------------------------
// Dashes of `dash` units separated by gaps of `dash` along the longer axis
// of the two points, from the smaller coordinate up, the last dash cut at
// the end point; each dash goes to `line`. A dash below 1 draws nothing.
void DrawDashedLine(const std::function<void(int x1, int y1, int x2, int y2)>& line, int x1, int y1,
                    int x2, int y2, int dash);

// The mode code of a track entry of the disc's track table (null: no
// entry): 1 without an entry, 0 for audio (control bit 0x04 clear), 1 for
// data mode 1, 3 for form 1, otherwise 4.
uint8_t GetTrackModeCode(const uint8_t* trackEntry);

}  // namespace brislex
