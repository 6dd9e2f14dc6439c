/*
 * Holds a profile-string file in memory as lines with their own line ends, so that a save gives
 * back the bytes that no write touched. The constructor reads the file, parse() cuts it into
 * lines, and index() maps lower-cased names to section and key positions. Reads go through that
 * index to one line and classify it anew; write() edits the lines and the index together, and the
 * two must stay in step. save() joins the lines and replaces the file if a write changed
 * something. A load error blocks both write() and save().
 */
#include "platform/inifile/inifile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/files/save_file.h"
#include "platform/text/ascii.h"

namespace platform::inifile {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
// Ends the walk through links that point at each other, which would otherwise never finish.
constexpr int kMaxLinkDepth = 40;

std::mutex g_logMutex;
// Both callers hold g_logMutex while they use the returned reference.
LogHandler& logSlot() {
    static LogHandler h;
    return h;
}

void logLine(const std::string& message) {
    LogHandler h;
    {
        std::lock_guard<std::mutex> lock(g_logMutex);
        // Copied under the lock and called outside it, so a handler may itself call
        // setLogHandler() without a deadlock.
        h = logSlot();
    }
    if (h) {
        h(message);
    } else {
        std::fprintf(stderr, "%s\n", message.c_str());
    }
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trimBlanks(std::string_view s) {
    return platform::text::TrimView(s, " \t");
}

bool isQuote(char c) {
    return c == '"' || c == '\'';
}

bool whollyQuoted(std::string_view v) {
    // The size check keeps a lone quote character from counting as its own pair.
    return v.size() >= 2 && isQuote(v.front()) && v.back() == v.front();
}

std::string_view unquote(std::string_view v) {
    return whollyQuoted(v) ? v.substr(1, v.size() - 2) : v;
}

// The text that reads back as `value`.
std::string encodeValue(std::string_view value) {
    // Reading trims blanks and strips one quote pair, so values that this would alter get an extra
    // pair: 'q' is stored as "'q'". The empty check must come first, because front() and back()
    // need a character.
    const bool needsQuotes =
        !value.empty() && (isBlank(value.front()) || isBlank(value.back()) || whollyQuoted(value));
    if (!needsQuotes) return std::string(value);
    return "\"" + std::string(value) + "\"";
}

enum class Kind { Other, Section, Key };

// What one line is, with its name and, for a key line, where its value
// starts (just past the "=").
struct LineInfo {
    Kind kind = Kind::Other;
    std::string_view name;
    size_t valueStart = 0;
};

// The name is a view into `text` and lasts no longer than that string. valueStart counts in the
// untrimmed line: "KeY = old" gives 5.
LineInfo classify(std::string_view text) {
    const std::string_view body = trimBlanks(text);
    if (body.empty() || body.front() == ';') return {};
    if (body.front() == '[') {
        std::string_view name = body.substr(1);
        const size_t close = name.find(']');
        // Text after the "]" is ignored, and a header without one takes the rest of the line: "[S"
        // names section S.
        if (close != std::string_view::npos) name = name.substr(0, close);
        return {Kind::Section, trimBlanks(name), 0};
    }
    const size_t eq = text.find('=');
    if (eq == std::string_view::npos) return {};
    const std::string_view key = trimBlanks(text.substr(0, eq));
    if (key.empty()) return {};
    return {Kind::Key, key, eq + 1};
}

bool hasLineBreakOrNul(std::string_view s) {
    // The length 3 is spelled out because the literal would otherwise end at its NUL.
    return s.find_first_of(std::string_view("\r\n\0", 3)) != s.npos;
}

std::string describe(const fs::path& file, std::string_view reason) {
    return file.string() + ": " + std::string(reason);
}

std::string describe(const fs::path& file, int err) {
    return describe(file, std::strerror(err));
}

// Follows a chain of symbolic links to the file that is to be rewritten; a
// dangling link gives its missing target.
std::optional<fs::path> resolveLinks(fs::path p, std::error_code& ec) {
    for (int depth = 0; depth < kMaxLinkDepth; ++depth) {
        if (!fs::is_symlink(fs::symlink_status(p, ec))) {
            // A path that does not exist yet may set ec, but it is a valid answer here: the place
            // for a new file.
            ec.clear();
            return p;
        }
        const fs::path target = fs::read_symlink(p, ec);
        if (ec) return std::nullopt;
        // A relative target counts from the link's folder, not from the working directory.
        p = target.is_absolute() ? target : p.parent_path() / target;
    }
    ec = std::make_error_code(std::errc::too_many_symbolic_link_levels);
    return std::nullopt;
}

}  // namespace

void setLogHandler(LogHandler handler) {
    std::lock_guard<std::mutex> lock(g_logMutex);
    logSlot() = std::move(handler);
}

IniFile::IniFile(fs::path path) : path_(std::move(path)) {
    // O_NONBLOCK keeps open() from waiting for a writer when the path is a pipe; the S_ISREG check
    // then turns the pipe away.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // loadError_ stays Ok for a missing file, so write() is allowed and save() can create it.
        if (errno == ENOENT || errno == ENOTDIR) return;
        loadError_ = {IniResult::Code::Unreadable, describe(path_, errno)};
        logLine(loadError_.message);
        return;
    }
    std::string bytes;
    struct stat st {};
    int err = 0;
    if (::fstat(fd, &st) != 0) {
        // Kept at once, because close() below may change errno.
        err = errno;
    } else if (!S_ISREG(st.st_mode)) {
        loadError_ = {IniResult::Code::Unreadable, describe(path_, "not a regular file")};
    } else {
        // Read one byte past the limit, so that a file that grew since
        // fstat is still caught.
        char buf[16384];
        // Bounds the memory as well: the total passes the limit by at most one buffer.
        while (bytes.size() <= kMaxFileSize) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                err = errno;
                break;
            }
            if (n == 0) break;
            bytes.append(buf, static_cast<size_t>(n));
        }
        if (!err && bytes.size() > kMaxFileSize)
            loadError_ = {IniResult::Code::Unreadable,
                          describe(path_, "larger than 1 MiB, not read")};
    }
    ::close(fd);
    if (err) loadError_ = {IniResult::Code::Unreadable, describe(path_, err)};
    if (!loadError_.ok()) {
        logLine(loadError_.message);
        return;
    }
    parse(bytes);
}

void IniFile::parse(std::string_view bytes) {
    if (bytes.substr(0, kBom.size()) == kBom) {
        // Kept apart from the first line, which would otherwise not be recognised as a header;
        // contents() puts it back in front.
        bom_ = std::string(kBom);
        bytes.remove_prefix(kBom.size());
    }
    while (!bytes.empty()) {
        const size_t brk = bytes.find_first_of("\r\n");
        if (brk == std::string_view::npos) {
            lines_.push_back({std::string(bytes), ""});
            break;
        }
        // CR LF is one end of two bytes, so "a\r\n\r\n" gives the line "a" and one empty line, not
        // three empty ones.
        const size_t endLen =
            bytes[brk] == '\r' && brk + 1 < bytes.size() && bytes[brk + 1] == '\n' ? 2 : 1;
        lines_.push_back(
            {std::string(bytes.substr(0, brk)), std::string(bytes.substr(brk, endLen))});
        bytes.remove_prefix(brk + endLen);
    }
    index();
}

// One pass over the lines: each section's first header and, up to the next
// header, the first line of each of its keys.
void IniFile::index() {
    sections_.clear();
    sectionAt_.clear();
    Section* current = nullptr;
    for (size_t i = 0; i < lines_.size(); ++i) {
        ++lineVisits_;
        const LineInfo info = classify(lines_[i].text);
        if (info.kind == Kind::Section) {
            // Cleared before the name is looked up, so that keys under a repeated section do not
            // land in the section above it.
            current = nullptr;
            // A later section of the same name is never read.
            if (!sectionAt_.try_emplace(text::LowerAscii(info.name), sections_.size()).second)
                continue;
            sections_.push_back({std::string(info.name), i, 0, {}, {}});
            // Taken anew after each push_back, which may move the sections in memory.
            current = &sections_.back();
        } else if (info.kind == Kind::Key && current) {
            addKey(*current, i - current->header, info.name);
        }
    }
}

// Records the line of `key` at `offset` in `section` (its last key line so far).
void IniFile::addKey(Section& section, size_t offset, std::string_view key) {
    // A repeated key keeps its first line in the index but still moves lastKey, so after "k=1" and
    // "k=2" a new key goes below both.
    if (section.keyAt.try_emplace(text::LowerAscii(key), offset).second)
        section.keyOrder.push_back(offset);
    section.lastKey = offset;
}

const IniFile::Section* IniFile::findSection(std::string_view name) const {
    const auto it = sectionAt_.find(text::LowerAscii(name));
    return it == sectionAt_.end() ? nullptr : &sections_[it->second];
}

size_t IniFile::findKey(const Section& section, std::string_view key) const {
    const auto it = section.keyAt.find(text::LowerAscii(key));
    return it == section.keyAt.end() ? std::string::npos : section.header + it->second;
}

std::string IniFile::read(std::string_view section, std::string_view key, std::string_view fallback,
                          size_t maxLength) const {
    std::string_view value = fallback;
    const Section* s = findSection(trimBlanks(section));
    const size_t at = s ? findKey(*s, trimBlanks(key)) : std::string::npos;
    if (at != std::string::npos) {
        ++lineVisits_;
        const std::string_view text = lines_[at].text;
        // Trimming comes before unquoting, so blanks inside the quotes survive.
        value = unquote(trimBlanks(text.substr(classify(text).valueStart)));
    }
    return std::string(value.substr(0, maxLength));
}

bool IniFile::has(std::string_view section, std::string_view key) const {
    const Section* s = findSection(trimBlanks(section));
    return s && findKey(*s, trimBlanks(key)) != std::string::npos;
}

std::vector<std::string> IniFile::sectionNames() const {
    std::vector<std::string> names;
    names.reserve(sections_.size());
    for (const Section& s : sections_) names.push_back(s.name);
    return names;
}

std::vector<std::string> IniFile::keyNames(std::string_view section) const {
    std::vector<std::string> names;
    const Section* s = findSection(trimBlanks(section));
    if (!s) return names;
    for (const size_t offset : s->keyOrder) {
        ++lineVisits_;
        // The index holds lower-cased keys, so the file's spelling is taken from the line itself.
        names.emplace_back(classify(lines_[s->header + offset].text).name);
    }
    return names;
}

const std::string& IniFile::newLineEnd() const {
    static const std::string crlf = "\r\n";
    for (const Line& line : lines_)
        if (!line.end.empty()) return line.end;
    return crlf;
}

IniResult IniFile::write(std::string_view section, std::string_view key, std::string_view value) {
    if (!loadError_.ok()) return loadError_;
    // Trimmed before the checks, so that a name of blanks counts as empty and key.front() below
    // has a character to look at.
    section = trimBlanks(section);
    key = trimBlanks(key);
    const auto refuse = [&](std::string_view why) {
        return IniResult{IniResult::Code::BadText, describe(path_, why)};
    };
    if (hasLineBreakOrNul(section) || hasLineBreakOrNul(key) || hasLineBreakOrNul(value))
        return refuse("line break or NUL in a section, key or value");
    if (section.empty() || key.empty()) return refuse("empty section or key name");
    if (section.find(']') != section.npos) return refuse("\"]\" in a section name");
    if (key.find('=') != key.npos || key.front() == ';' || key.front() == '[')
        return refuse("key name that would not read back as a key");

    const std::string encoded = encodeValue(value);
    // A copy, because newLineEnd() may return a reference into lines_, whose elements move when
    // lines are added below.
    const std::string eol = newLineEnd();
    const auto found = sectionAt_.find(text::LowerAscii(section));
    if (found == sectionAt_.end()) {
        // Without an end here the new header would join the last line, as in "a=1[B]".
        if (!lines_.empty() && lines_.back().end.empty()) lines_.back().end = eol;
        lines_.push_back({"[" + std::string(section) + "]", eol});
        lines_.push_back({std::string(key) + "=" + encoded, eol});
        // Done before the push_back, while size() is still the new section's index.
        sectionAt_.emplace(text::LowerAscii(section), sections_.size());
        sections_.push_back({std::string(section), lines_.size() - 2, 0, {}, {}});
        addKey(sections_.back(), 1, key);
        dirty_ = true;
        return {};
    }
    Section& s = sections_[found->second];
    const size_t at = findKey(s, key);
    if (at != std::string::npos) {
        ++lineVisits_;
        std::string& text = lines_[at].text;
        const size_t valueStart = classify(text).valueStart;
        // Compared as it reads, so "k = v " stays untouched when "v" is written, and dirty_ is not
        // set.
        if (unquote(trimBlanks(std::string_view(text).substr(valueStart))) == value) return {};
        size_t keep = valueStart;
        while (keep < text.size() && isBlank(text[keep])) ++keep;
        // Blanks after the "=" stay, while everything from the old value on is replaced: "KeY =
        // old" becomes "KeY = v".
        text = text.substr(0, keep) + encoded;
        dirty_ = true;
        return {};
    }
    // After the section's last key line: every later section moves down one.
    const size_t insertAfter = s.header + s.lastKey;
    // With lastKey 0 this is the header line, so a section without keys gets its first one right
    // below it.
    if (lines_[insertAfter].end.empty()) lines_[insertAfter].end = eol;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAfter) + 1,
                  Line{std::string(key) + "=" + encoded, eol});
    // sections_ is in file order, so the entries after this one are those that move; their key
    // offsets stay right.
    for (size_t i = found->second + 1; i < sections_.size(); ++i) ++sections_[i].header;
    addKey(s, s.lastKey + 1, key);
    dirty_ = true;
    return {};
}

std::string IniFile::contents() const {
    std::string out = bom_;
    for (const Line& line : lines_) out += line.text + line.end;
    return out;
}

IniResult IniFile::save() {
    if (!loadError_.ok()) return loadError_;
    if (!dirty_) return {};
    std::error_code ec;
    // Renaming over the link itself would replace it with a plain file.
    const std::optional<fs::path> target = resolveLinks(path_, ec);
    if (!target) return {IniResult::Code::SaveFailed, describe(path_, ec.message())};
    mode_t mode = 0600;
    struct stat st {};
    const bool existed = ::stat(target->c_str(), &st) == 0;
    if (existed) mode = st.st_mode & 07777;
    files::SaveFile out(*target, mode);
    bool ok = out.open();
    // The old file's owner stays (a root process saving a user's file);
    // without the right to change it, the file is the caller's as before.
    if (ok && existed && (st.st_uid != ::geteuid() || st.st_gid != ::getegid()))
        (void)!::fchown(out.handle(), st.st_uid, st.st_gid);
    if (!ok || !out.write(contents()) || !out.commit())
        return {IniResult::Code::SaveFailed, describe(*target, out.error().message())};
    // Reached after a successful commit; a failed save leaves dirty_ set, so a later call tries
    // again.
    dirty_ = false;
    return {};
}

std::string ReadIniValue(const fs::path& file, std::string_view section, std::string_view key,
                         std::string_view fallback, size_t maxLength) {
    return IniFile(file).read(section, key, fallback, maxLength);
}

IniResult WriteIniValue(const fs::path& file, std::string_view section, std::string_view key,
                        std::string_view value) {
    IniFile ini(file);
    IniResult r = ini.write(section, key, value);
    // Writing the value already there leaves dirty_ unset, and save() then returns without
    // touching the file.
    return r ? ini.save() : r;
}

}  // namespace platform::inifile
