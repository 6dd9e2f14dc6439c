#pragma once
// What each tray program compiles into its build of the shared modules (its
// product name and version) and the helpers around the program itself: its
// folders, version texts, the system's version, temporary files, opening
// documents and web pages, the help pages, the logo choice and a counter.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/ports/ports.h"

namespace traytools {

struct AppVersion {
    uint16_t major = 0;
    uint16_t minor = 0;
    uint16_t revision = 0;
};

// Set once by each program before anything else runs ("Ambrel",
// "Oskadel" or "Tarnwick").
void SetAppIdentity(std::string productName, AppVersion version);
const std::string& AppProductName();
AppVersion AppVersionNumbers();

// The maker's and the partner magazine's web sites, the maker's name for
// notices and its support mail address.
extern const char* const MakerWebSite;
extern const char* const PartnerWebSite;
extern const char* const MakerName;
extern const char* const MakerSupportAddress;

// Message boxes of the shared modules go through this port (the program
// installs its window's; until then every box is answered with OK). Every
// box text reaches the port cut by BoundedBoxText: server replies and file
// names end up in them, and a box must fit the screen.
void SetMessageBoxPort(platform::ports::MessageBoxPort* port);
platform::ports::MessageBoxPort& MessageBoxes();
// At most MaxBoxTextCharacters characters in at most MaxBoxTextLines lines;
// a longer text is cut there and ends with "…". (Whoever keeps the whole
// text, say a protocol file, writes it before.)
inline constexpr size_t MaxBoxTextCharacters = 1500;
inline constexpr size_t MaxBoxTextLines = 30;
std::string BoundedBoxText(std::string_view text);
// Shows an information box captioned with the product name.
void ShowInformation(const std::string& text);
// Texts that go into the Windows-1252 files and scrambled values: true
// when `text` fits; otherwise an information box names the characters that
// cannot be stored ("Diese Zeichen können nicht gespeichert werden: ą ł")
// and the result is false.
bool AcceptAnsiText(const std::string& text);
// A problem the program goes on after, for whoever reads its output: one
// line "<product>: <text>" on standard error.
void LogProblem(const std::string& text);

// Opening documents, folders, web pages and mail links; the desktop's
// handler unless a test installs its own.
using UrlOpener = std::function<bool(const std::string& target)>;
void SetUrlOpener(UrlOpener opener);

// The folder of the program file, with a trailing separator. Installed
// programs cannot write there.
std::filesystem::path AppFolder();
// The program file itself.
std::filesystem::path AppExePath();
// The program's own writable data folder (created, private), with a
// trailing separator: where files that sat beside the program now go.
std::filesystem::path AppDataFolder();

// The path with the separator ("/", which stands in for the backslash)
// appended unless it already ends with one; "" gives "/".
std::string WithBackslash(std::string path);

// flags & 255: 0 " (V1.2.3)", 1 "1.2.3", other values "". Flag 256 writes
// major.minor and, for a revision above 99, one letter: the character
// revision / 100 + 96 rounded with halves to even (100..149 give "a").
std::string AppVersionText(int32_t flags);

// The system's version: major << 24 | minor << 16 | build, and its text
// "major.minor.build" (taken from the running kernel's release).
uint32_t GetWindowsVersion();
std::string GetWindowsVersionText();

// The temporary folder, with a trailing separator.
std::filesystem::path GetTempDir();
// unique 0: creates a new empty file (mode 0600, never an existing name)
// in `folder` (the temporary folder when empty) named by the first three
// characters of `prefix` ("Vorn" when empty), random characters and
// ".tmp", and returns its path. Another unique number only forms the name
// prefix + hex(unique) + ".tmp" without creating it. Empty on failure (for
// example a folder that does not exist).
std::filesystem::path MakeTempFileName(const std::string& folder, const std::string& prefix,
                                       uint32_t unique);

// Opens a file, folder, web page or "mailto:" link. The show command (0 =
// 1 normal, 3 maximised) is a wish that the desktop may ignore.
void ShellOpen(const std::string& target, int showCommand = 0);
void OpenAuthorSite();
void OpenPartnerSite();

// The first existing help page in the program folder: index.htm,
// index.html, hilfe.htm, hilfe.html, then the same in "hilfe/"; or "".
std::string FindHelpFile();
// Opens the help page (or the one FindHelpFile finds) in the browser.
void ShowHtmlHelp(const std::string& helpFile, bool confirm);

// Which logo a main window shows: the maker's once the program file is
// more than 60 days old, else the partner's in its place.
enum class LogoChoice { Maker, Partner };
LogoChoice LogoForAge(int64_t ageDays);
// Whole calendar days (local time) from the program file's date to now.
int64_t ProgramFileAgeDays(const platform::ports::Clock& clock);
LogoChoice ArrangeLogoImages(const platform::ports::Clock& clock);

// Adds 1 to a 32-bit counter; throws std::overflow_error (leaving the
// counter alone) when it already holds 2147483647.
void IncLong(int32_t& counter);

}  // namespace traytools
