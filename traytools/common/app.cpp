/*
 * Keeps the running program's identity and its message box port in process-wide variables and
 * builds folders, version texts, temporary files, help pages and the logo choice on top of them.
 * Box requests go through one wrapper that shortens the text and looks up the installed port at
 * the moment of showing, so a port installed later still takes effect for references already
 * handed out. The folder helpers return paths ending in "/", so callers can append names as plain
 * text. SetAppIdentity has to run first, because the product name goes into captions, log lines
 * and the data folder's path.
 */
#include "traytools/common/app.h"

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include "platform/shell/shell.h"
#include "platform/text/cp1252.h"
#include "traytools/common/numbers.h"
#include "traytools/common/text.h"

namespace fs = std::filesystem;

namespace traytools {
namespace {

// Held while the identity is set and while AppProductName fills in a missing name. It is not
// recursive, so code that holds it must not call AppProductName.
std::mutex stateMutex;
std::string productName;
AppVersion productVersion;
// Not owned: an installed port must outlive its use here. Null selects the AnswerOk fallback.
platform::ports::MessageBoxPort* boxes = nullptr;
UrlOpener opener;

// Until the program installs its window's boxes, every box is answered OK.
class AnswerOk : public platform::ports::MessageBoxPort {
  public:
    platform::ports::MsgResult show(const platform::ports::MessageBoxRequest&) override {
        return platform::ports::MsgResult::Ok;
    }
};

platform::ports::MessageBoxPort& fallbackBoxes() {
    static AnswerOk answersOk;
    return answersOk;
}

// Hands every box on to the installed port with its text bounded.
class BoundedBoxes : public platform::ports::MessageBoxPort {
  public:
    platform::ports::MsgResult show(const platform::ports::MessageBoxRequest& request) override {
        platform::ports::MessageBoxRequest bounded = request;
        bounded.text = BoundedBoxText(request.text);
        return (boxes ? *boxes : fallbackBoxes()).show(bounded);
    }
};

fs::path withSeparator(const fs::path& p) {
    return fs::path(WithBackslash(p.string()));
}

constexpr int64_t kSecondsPerMinute = 60;
constexpr int64_t kSecondsPerDay = 86400;

// AppVersionText's flags: the low byte chooses the form, one bit the
// letter for the revision.
constexpr int32_t kVersionFormMask = 0xFF;
constexpr int32_t kFormWithV = 0;  // " (V1.2.3)"
constexpr int32_t kFormPlain = 1;  // "1.2.3"
constexpr int32_t kRevisionLetterFlag = 0x100;
// The letter is the character revision / 100 + 96 ("a" from 100).
constexpr int64_t kRevisionsPerLetter = 100;
constexpr int64_t kLetterBase = 96;
constexpr int64_t kHighestCharacter = 0xFF;

// The system's version packed as major << 24 | minor << 16 | build.
constexpr int kMajorShift = 24;
constexpr int kMinorShift = 16;
constexpr uint32_t kMajorMinorMask = 0xFF;
constexpr uint32_t kBuildMask = 0xFFFF;
// Digits beyond this are not read into a part.
constexpr uint32_t kPartReadLimit = 100000;

// The first byte of a UTF-8 character is not 10xxxxxx.
constexpr unsigned kUtf8ContinuationMask = 0xC0;
constexpr unsigned kUtf8Continuation = 0x80;
// MakeTempFileName names a file by the low 16 bits of its number.
constexpr uint32_t kUniqueNameMask = 0xFFFF;

// The maker's logo shows once the program file is older than this.
constexpr int64_t kMakerLogoAgeDays = 60;

// Shifts UTC seconds by the clock's offset for that very moment, so two times on either side of a
// clock change each use their own offset, then floors to whole days. Plain division would put the
// last second before the epoch on day 0; here -1 gives -((1 + 86399) / 86400) = -1.
int64_t localDay(std::chrono::system_clock::time_point t, const platform::ports::Clock& clock) {
    int64_t seconds =
        std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
    seconds += int64_t{clock.utcOffsetMinutes(t)} * kSecondsPerMinute;
    return seconds >= 0 ? seconds / kSecondsPerDay
                        : -((-seconds + kSecondsPerDay - 1) / kSecondsPerDay);
}

}  // namespace

const char* const MakerWebSite = "https://www.pellago-software.example";
const char* const PartnerWebSite = "https://www.partner-magazin.example";
const char* const MakerName = "Pellago Software";
const char* const MakerSupportAddress = "support@pellago-software.example";

void SetAppIdentity(std::string name, AppVersion version) {
    std::lock_guard lock(stateMutex);
    productName = std::move(name);
    productVersion = version;
}

const std::string& AppProductName() {
    std::lock_guard lock(stateMutex);
    // Until a program names itself, the program file's name stands in.
    if (productName.empty()) {
        std::error_code ec;
        // A link that cannot be read gives an empty path and so an empty name, which the fixed
        // name below replaces. The result is stored, so later calls skip this step.
        productName = fs::read_symlink("/proc/self/exe", ec).filename().string();
        if (productName.empty()) productName = "traytool";
    }
    return productName;
}

AppVersion AppVersionNumbers() {
    return productVersion;
}

void SetMessageBoxPort(platform::ports::MessageBoxPort* port) {
    boxes = port;
}

platform::ports::MessageBoxPort& MessageBoxes() {
    static BoundedBoxes bounded;
    return bounded;
}

std::string BoundedBoxText(std::string_view text) {
    size_t characters = 0, lines = 1, at = 0;
    for (; at < text.size(); ++at) {
        const auto c = static_cast<unsigned char>(text[at]);
        if ((c & kUtf8ContinuationMask) == kUtf8Continuation) continue;  // inside a character
        if (characters == MaxBoxTextCharacters) break;
        ++characters;
        if (c == '\n' && ++lines > MaxBoxTextLines) break;
    }
    if (at >= text.size()) return std::string(text);
    // Line breaks left at the cut are removed so that the "…" follows the last kept words and does
    // not stand on a line of its own.
    std::string cut(text.substr(0, at));
    while (!cut.empty() && (cut.back() == '\r' || cut.back() == '\n')) cut.pop_back();
    return cut + "…";
}

void ShowInformation(const std::string& text) {
    platform::ports::MessageBoxRequest request;
    request.text = text;
    request.caption = AppProductName();
    request.icon = platform::ports::MsgIcon::Information;
    MessageBoxes().show(request);
}

bool AcceptAnsiText(const std::string& text) {
    const auto refused = platform::text::charactersOutsideCp1252(text);
    if (refused.empty()) return true;
    std::string list;
    for (const auto& c : refused) list += (list.empty() ? "" : " ") + c;
    ShowInformation("Diese Zeichen können nicht gespeichert werden: " + list +
                    "\r\n\r\nBitte verwenden Sie andere Zeichen.");
    return false;
}

void LogProblem(const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", AppProductName().c_str(), text.c_str());
}

void SetUrlOpener(UrlOpener o) {
    opener = std::move(o);
}

fs::path AppFolder() {
    return withSeparator(platform::shell::programDir());
}

fs::path AppExePath() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    // Without a readable link the path is put together from the program folder and the product
    // name; whether such a file exists is not checked.
    return ec ? AppFolder() / AppProductName() : exe;
}

fs::path AppDataFolder() {
    return withSeparator(platform::shell::appDataDir(AppProductName()));
}

std::string WithBackslash(std::string path) {
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

std::string AppVersionText(int32_t flags) {
    const AppVersion v = AppVersionNumbers();
    std::string version = std::to_string(v.major) + "." + std::to_string(v.minor);
    if (flags & kRevisionLetterFlag) {
        if (v.revision >= kRevisionsPerLetter) {
            // The letter base is added before dividing, so one rounding yields the character code.
            // Revision 250 gives 9850 / 100 = 98.5, which goes to the even 98, "b"; revision 350
            // gives 99.5 and so 100, "d". The last revision with a letter is 15949, since 255.49
            // still rounds to 255.
            int64_t code = DivideRoundHalfEven(
                int64_t{v.revision} + kLetterBase * kRevisionsPerLetter, kRevisionsPerLetter);
            // Revisions up to 15999 give one character of the ANSI code page.
            if (code <= kHighestCharacter)
                version += platform::text::cp1252ToUtf8(std::string(1, static_cast<char>(code)));
        }
    } else {
        version += "." + std::to_string(v.revision);
    }
    switch (flags & kVersionFormMask) {
        case kFormWithV:
            return " (V" + version + ")";
        case kFormPlain:
            return version;
        default:
            return "";
    }
}

uint32_t GetWindowsVersion() {
    utsname u{};
    if (::uname(&u) != 0) return 0;
    // "6.1.0-18-amd64": the first three dot-separated whole numbers.
    const std::string_view release = u.release;
    uint32_t parts[3] = {0, 0, 0};
    size_t pos = 0;
    for (int i = 0; i < 3; ++i) {
        size_t start = pos;
        // Reading stops once a part has reached the limit, so a part stays below 1000000 and the
        // multiplication cannot overflow.
        while (pos < release.size() && release[pos] >= '0' && release[pos] <= '9' &&
               parts[i] < kPartReadLimit)
            parts[i] = parts[i] * 10 + static_cast<uint32_t>(release[pos++] - '0');
        // A part without digits, or one not followed by a dot, ends the scan and leaves the later
        // parts at 0: "6.1-rc" gives 6, 1, 0.
        if (pos == start || pos >= release.size() || release[pos] != '.') break;
        ++pos;
    }
    // Masking keeps a large part from spilling into its neighbour's bits. Release "5.15.300" gives
    // 0x050F012C.
    return (parts[0] & kMajorMinorMask) << kMajorShift |
           (parts[1] & kMajorMinorMask) << kMinorShift | (parts[2] & kBuildMask);
}

std::string GetWindowsVersionText() {
    uint32_t v = GetWindowsVersion();
    return std::to_string(v >> kMajorShift) + "." +
           std::to_string((v >> kMinorShift) & kMajorMinorMask) + "." +
           std::to_string(v & kBuildMask);
}

fs::path GetTempDir() {
    return withSeparator(platform::shell::tempDir());
}

fs::path MakeTempFileName(const std::string& folder, const std::string& prefix, uint32_t unique) {
    fs::path dir = folder.empty() ? GetTempDir() : fs::path(folder);
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return {};
    // The first three characters (not bytes) of the prefix.
    std::string pre = prefix.empty() ? std::string("Vorn") : prefix;
    size_t cut = 0;
    // Each round takes one lead byte and then its continuation bytes, so a character is kept
    // whole: "Übung" is cut to "Übu", which is four bytes long.
    for (int chars = 0; cut < pre.size() && chars < 3; ++chars) {
        ++cut;
        while (cut < pre.size() &&
               (static_cast<unsigned char>(pre[cut]) & kUtf8ContinuationMask) == kUtf8Continuation)
            ++cut;
    }
    pre.resize(cut);
    // A separator in the prefix would make the name point into another folder, so it counts as a
    // failure.
    if (pre.find('/') != std::string::npos) return {};
    // Numbers that differ only above their low 16 bits give the same name, and a file already
    // there is not noticed.
    if (unique != 0) return dir / (pre + HexDigits(unique & kUniqueNameMask, 0) + ".tmp");
    std::string tmpl = (dir / (pre + "XXXXXX.tmp")).string();
    // mkstemps replaces the six X in place and must be told that the 4 characters of ".tmp" follow
    // them. It creates the file exclusively, so the name is already taken when the path is
    // returned; the descriptor itself is not needed.
    int fd = ::mkstemps(tmpl.data(), 4);
    if (fd < 0) return {};
    ::close(fd);
    return fs::path(tmpl);
}

// The show command is ignored, and so is the opener's answer, so callers cannot learn whether the
// target opened.
void ShellOpen(const std::string& target, int) {
    // Nothing is reported: a target the desktop cannot open does nothing.
    if (opener)
        opener(target);
    else
        platform::shell::openUrl(target);
}

void OpenAuthorSite() {
    ShellOpen(MakerWebSite, 3);
}

void OpenPartnerSite() {
    ShellOpen(PartnerWebSite, 1);
}

std::string FindHelpFile() {
    for (const char* sub : {"", "hilfe/"})
        for (const char* name : {"index", "hilfe"})
            for (const char* ext : {".htm", ".html"}) {
                std::string candidate = AppFolder().string() + sub + name + ext;
                if (FileExists(candidate)) return candidate;
            }
    return "";
}

void ShowHtmlHelp(const std::string& helpFile, bool confirm) {
    std::string file = helpFile;
    // A given file that does not exist is treated like none given: the search runs, and the
    // apology appears only when that finds nothing either.
    if (file.empty() || !FileExists(file)) {
        file = FindHelpFile();
        if (file.empty()) {
            ShowInformation("Die Online-Hilfe konnte leider nicht gefunden werden ...");
            return;
        }
    }
    ShellOpen(file, 1);
    if (confirm) ShowInformation("HTML-Hilfetext wurde an den Standard-Browser geschickt ...");
}

LogoChoice LogoForAge(int64_t ageDays) {
    // Day 60 still gives the partner's logo, day 61 the maker's.
    return ageDays > kMakerLogoAgeDays ? LogoChoice::Maker : LogoChoice::Partner;
}

int64_t ProgramFileAgeDays(const platform::ports::Clock& clock) {
    struct stat st {};
    // An unreadable program file counts as new, which leads to the partner's logo.
    if (::stat(AppExePath().c_str(), &st) != 0) return 0;
    auto fileTime = std::chrono::system_clock::time_point(std::chrono::seconds(st.st_mtime));
    // Counts midnights passed, not spans of 24 hours: a file written at 23:59 is one day old two
    // minutes later. A file dated in the future gives a negative age.
    return localDay(clock.now(), clock) - localDay(fileTime, clock);
}

LogoChoice ArrangeLogoImages(const platform::ports::Clock& clock) {
    return LogoForAge(ProgramFileAgeDays(clock));
}

void IncLong(int32_t& counter) {
    // Tested before the increment because overflowing a signed integer is undefined behaviour.
    if (counter == std::numeric_limits<int32_t>::max()) throw std::overflow_error("Overflow");
    ++counter;
}

}  // namespace traytools
