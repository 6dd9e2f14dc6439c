/*
 * Collects the mail accounts that other mail programs left in a Wine prefix and turns picked ones
 * into account folders of a preference tree. The registry text is parsed into a tree of keys; a
 * store on top of it answers value reads and maps Windows paths to local files; the searches go
 * through the store interface and append to one shared account list. ChooseImportNames has to run
 * on that list before the rows are imported, because the rows copy ImportName. The rows fill a
 * temporary tree, whose folders are copied under new account keys as the last step.
 */
#include "quorvane/ui/controller/mua_import.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <system_error>

#include "platform/text/charset.h"
#include "quorvane/core/log.h"
#include "quorvane/core/prefs.h"
#include "quorvane/core/utils.h"
#include "quorvane/ui/controller/account_edit.h"

namespace quorvane {

namespace {

namespace fs = std::filesystem;
using platform::text::LowerAscii;
using platform::text::UpperAscii;

// Folders walked while mapping one path component, and keys descended.
constexpr int kMuaDirectoryScanLimit = 10000;
// Ends the walk down the nested Eudora keys after 64 levels, however deep the hive nests them.
constexpr int kMuaKeyDepthLimit = 64;

// Encodes one code point in one to three bytes: 0xE9 becomes C3 A9. There is no four-byte form, so
// callers must stay at or below 0xFFFF; a raw byte, four hex digits and three octal digits all do.
void AppendUtf8(std::string& out, uint32_t cp) {
    // Surrogate halves have no UTF-8 form. A pair written as two \x escapes therefore comes out as
    // two question marks.
    if (cp >= 0xD800 && cp <= 0xDFFF) cp = '?';
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Gives -1 for anything but a hex digit; callers test for that before they use the value as a
// number.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads a quoted text of the hive from `pos` (at the opening quote) up to
// its closing quote; `pos` ends after it. Nothing when it is not closed.
std::optional<std::string> ReadHiveQuoted(std::string_view line, size_t& pos) {
    // `pos` is moved only when the closing quote is found, so after a failure it still has its old
    // value.
    if (pos >= line.size() || line[pos] != '"') return std::nullopt;
    std::string out;
    for (size_t i = pos + 1; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            pos = i + 1;
            return out;
        }
        // A backslash at the very end has nothing to escape and is taken as a plain character. The
        // loop then ends without a closing quote, so the whole text is refused anyway.
        if (c != '\\' || i + 1 >= line.size()) {
            // The hive writes non-ASCII as \x escapes; other bytes stay.
            AppendUtf8(out, static_cast<unsigned char>(c));
            continue;
        }
        const char e = line[++i];
        switch (e) {
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'a': out += '\a'; break;
            case 'b': out += '\b'; break;
            case 'e': out += '\x1b'; break;
            case 'f': out += '\f'; break;
            case 'v': out += '\v'; break;
            case 'x': {
                uint32_t cp = 0;
                int n = 0;
                // Takes at most four digits and stops early at the first other character. A short
                // escape thus also swallows hex letters that follow it: "\xe9a" is the single code
                // point 0xE9A. `i` is left on the last digit, and the outer loop steps past it.
                while (n < 4 && i + 1 < line.size() && HexDigit(line[i + 1]) >= 0) {
                    cp = cp * 16 + uint32_t(HexDigit(line[++i]));
                    ++n;
                }
                // With no digit after it, "\x" stands for the letter x.
                AppendUtf8(out, n ? cp : 'x');
                break;
            }
            default:
                // An octal escape has one to three digits: "\101" gives 1, then 8, then 65, which
                // is "A".
                if (e >= '0' && e <= '7') {
                    uint32_t cp = uint32_t(e - '0');
                    for (int n = 0; n < 2 && i + 1 < line.size() && line[i + 1] >= '0' && line[i + 1] <= '7'; ++n)
                        cp = cp * 8 + uint32_t(line[++i] - '0');
                    AppendUtf8(out, cp);
                } else {
                    out += e;
                }
        }
    }
    return std::nullopt;
}

// Used for the Netscape values and the whole Eudora text, so that account fields hold UTF-8 like
// the strings of the hive.
std::string FromWindows1252(std::string_view bytes) { return platform::text::CharsetToUtf8("windows-1252", bytes); }

// Splits at line feeds and drops one carriage return before each. The results are views, so `text`
// has to outlive them. Empty lines inside are kept, which the ini sections rely on, but a final
// line feed adds none: "a\r\n\r\nb\r\n" gives "a", "" and "b".
std::vector<std::string_view> MuaLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Up to five characters after the first ":" as the port (0 when not a
// number); the host is the part before.
void SplitHostPort(std::string& host, int& port) {
    const size_t colon = host.find(':');
    port = 0;
    if (colon == std::string::npos) return;
    // Cutting to five characters keeps the value below 100000, so the sum below cannot overflow.
    const std::string digits = host.substr(colon + 1, 5);
    bool number = !digits.empty();
    int value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            number = false;
            break;
        }
        value = value * 10 + (c - '0');
    }
    port = number ? value : 0;
    // The host is cut at the colon even when the port is unreadable: "pop.host:abc" becomes
    // "pop.host" with port 0.
    host.resize(colon);
}

// Reads a whole trimmed text as a signed number; a text with any other character in it counts as
// 0, so "110x" is 0 and not 110.
int IniNumber(const std::string& text) {
    const std::string t = TrimBlanks(text);
    // Nine characters, sign included, reach at most 999999999, which fits an int; longer texts
    // count as 0 instead of overflowing.
    if (t.empty() || t.size() > 9) return 0;
    int value = 0;
    size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
    // A lone sign has no digits.
    if (i == t.size()) return 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9') return 0;
        value = value * 10 + (t[i] - '0');
    }
    return t[0] == '-' ? -value : value;
}

// A flag is set by any number but 0, so "1" and "-1" are true while "yes", "0" and an empty text
// are false.
bool IniNumberNonZero(const std::string& text) {
    const std::string t = TrimBlanks(text);
    return IniNumber(t) != 0;
}

// The sections of an ini text: each header line's first place (letter case
// ignored), and each section read once as lower-cased key to value.
class TIniSections {
  public:
    // Keeps references to both arguments, so the lines and the counter must live as long as this
    // object. One pass notes where the headers are, and later lookups need not search the text
    // again.
    TIniSections(const std::vector<std::string_view>& lines, uint64_t& visits)
        : lines_(lines), visits_(visits) {
        for (size_t i = 0; i < lines.size(); ++i) {
            ++visits_;
            // The key is the whole header line with its brackets, so callers must ask for
            // "[name]". emplace does not replace an entry, which is why the first of two equal
            // headers counts.
            if (!lines[i].empty() && lines[i][0] == '[') headers_.emplace(LowerAscii(lines[i]), i);
        }
    }
    // The line after `header`, or the end when there is no such header.
    size_t Start(std::string_view header) const {
        auto it = headers_.find(LowerAscii(header));
        return it == headers_.end() ? lines_.size() : it->second + 1;
    }
    // Whether the line at `i` still belongs to the section read from there.
    bool InSection(size_t i) {
        // A missing header makes Start return the line count, so this is false at once and loops
        // over a section need no separate test.
        if (i >= lines_.size()) return false;
        ++visits_;
        return !lines_[i].empty() && lines_[i][0] != '[';
    }
    // The lines after `header` up to an empty line, one beginning with "["
    // or the end; empty when there is no such header.
    const std::map<std::string, std::string>& Values(std::string_view header) {
        // The entry is made before the section is read, so a name asked for again, or one without
        // a header, costs no second walk. References to map entries stay valid while further
        // sections are added.
        auto [it, made] = sections_.try_emplace(LowerAscii(header));
        if (!made) return it->second;
        for (size_t i = Start(header); InSection(i); ++i) {
            const std::string_view l = lines_[i];
            const size_t eq = l.find('=');
            // The cut is at the first "=", so "a=b=c" gives the value "b=c". Lines without "=" are
            // passed over, and the first of two equal keys is kept.
            if (eq != std::string_view::npos)
                it->second.emplace(LowerAscii(l.substr(0, eq)), std::string(l.substr(eq + 1)));
        }
        return it->second;
    }

  private:
    // Owned by the caller, as is the counter below.
    const std::vector<std::string_view>& lines_;
    uint64_t& visits_;
    // Lower-cased header line to its index in the lines.
    std::map<std::string, size_t> headers_;
    // Sections already read, under the same kind of key; an empty map also records a header that
    // was not found.
    std::map<std::string, std::map<std::string, std::string>> sections_;
};

}  // namespace

// --- TWineHive ---------------------------------------------------------------

namespace {

// The names along a key path, in order: leading, doubled and trailing
// backslashes do not matter ("\\A\\\\B\\" names "A" and "B").
template <typename Visit>
void ForEachKeyName(std::string_view path, Visit&& visit) {
    size_t i = 0;
    while (i < path.size()) {
        // For the last name find returns npos, and min turns it into the path's end; `i` then
        // lands behind the end and the loop stops.
        const size_t cut = std::min(path.find('\\', i), path.size());
        if (cut > i) visit(path.substr(i, cut - i));
        i = cut + 1;
    }
}

}  // namespace

// Walks the path from the root and creates the keys that are missing; an empty path gives the root
// itself. The returned reference stays good when later calls add keys, because `keys_` holds
// pointers and its growth does not move the keys. Parse depends on this for its current key.
TWineHive::Key& TWineHive::Force(std::string_view path, uint64_t& visits) {
    if (keys_.empty()) keys_.push_back(std::make_unique<Key>());
    Key* key = keys_.front().get();
    visits += path.size();
    ForEachKeyName(path, [&](std::string_view name) {
        std::string lower = LowerAscii(name);
        visits += name.size();
        auto it = key->ChildKeys.find(lower);
        if (it == key->ChildKeys.end()) {
            keys_.push_back(std::make_unique<Key>());
            Key* child = keys_.back().get();
            child->Name = std::string(name);
            // `lower` is copied here first, since the next line moves it into the map.
            key->Children.push_back(lower);
            it = key->ChildKeys.emplace(std::move(lower), child).first;
        }
        key = it->second;
    });
    return *key;
}

const TWineHive::Key* TWineHive::FindKey(std::string_view path) const {
    if (keys_.empty()) return nullptr;
    const Key* key = keys_.front().get();
    ForEachKeyName(path, [&](std::string_view name) {
        // The walk cannot be broken off from inside the visitor, so after a miss the remaining
        // names are simply passed over.
        if (!key) return;
        auto it = key->ChildKeys.find(LowerAscii(name));
        key = it == key->ChildKeys.end() ? nullptr : it->second;
    });
    return key;
}

// Goes through the text once, with `current` as the key that value lines belong to. It is null
// before the first header, so values there are dropped. A header seen again leads to the same key,
// and its values are merged into it.
void TWineHive::Parse(std::string_view text, uint64_t* visits) {
    uint64_t seen = 0;
    Key* current = nullptr;
    for (std::string_view line : MuaLines(text)) {
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            std::string path;
            size_t i = 1;
            bool closed = false;
            // In a header a backslash makes the next character literal, so two of them give one
            // separator and an escaped "]" does not close the name. Text after the closing bracket
            // is not read.
            for (; i < line.size(); ++i) {
                if (line[i] == '\\' && i + 1 < line.size()) {
                    path += line[++i];
                } else if (line[i] == ']') {
                    closed = true;
                    break;
                } else {
                    path += line[i];
                }
            }
            seen += i;
            // After a header without its closing bracket the values that follow have no known
            // owner, so they are skipped until the next good header instead of landing in the
            // previous key.
            current = closed ? &Force(path, seen) : nullptr;
            continue;
        }
        if (!current) continue;
        size_t pos = 0;
        std::string name;
        // "@" marks the key's default value, which is stored under the empty name.
        if (line[0] == '@') {
            pos = 1;
        } else if (auto quoted = ReadHiveQuoted(line, pos)) {
            name = std::move(*quoted);
        } else {
            continue;
        }
        if (pos >= line.size() || line[pos] != '=') continue;
        std::string_view data = line.substr(pos + 1);
        Value v;
        if (!data.empty() && data[0] == '"') {
            size_t p = 0;
            auto s = ReadHiveQuoted(data, p);
            if (!s) continue;
            v.IsString = true;
            v.Text = std::move(*s);
        } else if (data.starts_with("str(2):\"")) {
            // Index 7 is the opening quote, where ReadHiveQuoted must start. Variables inside such
            // an expandable string are left as they stand.
            size_t p = 7;
            auto s = ReadHiveQuoted(data, p);
            if (!s) continue;
            v.IsString = true;
            v.Text = std::move(*s);
        } else if (data.starts_with("dword:")) {
            const std::string_view hex = data.substr(6);
            // Eight hex digits fill 32 bits exactly; more would push the first ones out.
            if (hex.empty() || hex.size() > 8) continue;
            uint32_t d = 0;
            bool ok = true;
            for (char c : hex) {
                const int h = HexDigit(c);
                if (h < 0) {
                    ok = false;
                    break;
                }
                // "0000006e" ends as 6 * 16 + 14 = 110.
                d = d * 16 + uint32_t(h);
            }
            if (!ok) continue;
            v.Dword = d;
        } else {
            continue;  // binary and other kinds are not read
        }
        // Assignment, not emplace: when a name occurs twice in a key, the later line wins.
        current->Values[LowerAscii(name)] = std::move(v);
    }
    if (visits) *visits += seen;
}

// An empty path names the root, which exists as soon as one closed header was parsed.
bool TWineHive::KeyExists(std::string_view key) const { return FindKey(key) != nullptr; }

// Gives the names as first written, in the order they appeared. Force adds a child to the list and
// the map together, so at() finds it.
std::vector<std::string> TWineHive::SubkeyNames(std::string_view key) const {
    std::vector<std::string> names;
    if (const Key* k = FindKey(key))
        for (const std::string& c : k->Children) names.push_back(k->ChildKeys.at(c)->Name);
    return names;
}

// The pointer leads into the hive and is good only as long as the hive lives. An empty name asks
// for the default value.
const TWineHive::Value* TWineHive::Find(std::string_view key, std::string_view name) const {
    const Key* k = FindKey(key);
    if (!k) return nullptr;
    auto it = k->Values.find(LowerAscii(name));
    return it == k->Values.end() ? nullptr : &it->second;
}

// --- TWinePrefixStore ------------------------------------------------------

std::optional<std::string> ReadForeignFile(const fs::path& file) {
    std::error_code ec;
    // Checked before opening, so that directories and special files such as pipes, where opening
    // or reading could block, are refused.
    if (!fs::is_regular_file(file, ec)) return std::nullopt;
    const uintmax_t size = fs::file_size(file, ec);
    if (ec || size > kForeignFileLimit) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(size_t(size), '\0');
    in.read(text.data(), std::streamsize(size));
    // The file may have become shorter since its size was taken; the text is cut to what was
    // really read.
    text.resize(size_t(in.gcount()));
    // Such a short read sets the end and fail flags but not bad, so it still counts as success.
    if (in.bad()) return std::nullopt;
    return text;
}

TWinePrefixStore::TWinePrefixStore(fs::path prefix) : prefix_(std::move(prefix)) {
    // Without this an empty prefix would make the path below plain "user.reg" in the working
    // directory. The hive is parsed just this once, so later changes of the file are not seen.
    if (prefix_.empty()) return;
    if (auto text = ReadForeignFile(prefix_ / "user.reg")) hive_.Parse(*text);
}

fs::path TWinePrefixStore::DefaultPrefix() {
    // A variable that is set but empty counts as not set. With neither variable usable the result
    // is an empty path, which the constructor takes as no prefix.
    if (const char* p = std::getenv("WINEPREFIX"); p && *p) return p;
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".wine";
    return {};
}

std::optional<std::string> TWinePrefixStore::ReadString(std::string_view key, std::string_view name) const {
    const TWineHive::Value* v = hive_.Find(key, name);
    if (!v || !v->IsString) return std::nullopt;
    return v->Text;
}

std::optional<uint32_t> TWinePrefixStore::ReadInteger(std::string_view key, std::string_view name) const {
    const TWineHive::Value* v = hive_.Find(key, name);
    // The hive stores just two kinds, so a value that is not a string is a dword.
    if (!v || v->IsString) return std::nullopt;
    return v->Dword;
}

// "X:\a\b" is the prefix's drive X ("dosdevices/x:", or "drive_c" for C),
// each folder matched without letter case. Any other form, and "." or ".."
// as a part, names nothing.
fs::path TWinePrefixStore::LocalPath(std::string_view windowsPath) const {
    if (prefix_.empty() || windowsPath.size() < 2 || windowsPath[1] != ':') return {};
    // tolower is undefined for negative values, which a char outside ASCII may have, hence the
    // cast.
    const char drive = char(std::tolower(static_cast<unsigned char>(windowsPath[0])));
    if (drive < 'a' || drive > 'z') return {};
    std::error_code ec;
    fs::path at = prefix_ / "dosdevices" / (std::string(1, drive) + ":");
    if (!fs::exists(at, ec)) {
        if (drive != 'c') return {};
        at = prefix_ / "drive_c";
    }
    // What follows the colon is split at either slash. Empty parts are passed over, so "C:\a\\b",
    // "C:/a/b" and "C:a\b" name the same file, and "C:" alone is the drive folder.
    std::string_view rest = windowsPath.substr(2);
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = rest.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = rest.size();
        const std::string part(rest.substr(start, end - start));
        start = end + 1;
        if (part.empty()) continue;
        // Either part could make the path climb out of the drive folder.
        if (part == "." || part == "..") return {};
        fs::path exact = at / part;
        // The exact spelling is tried first: it spares the folder scan and wins when two entries
        // differ only in letter case.
        if (!fs::exists(exact, ec)) {
            int scanned = 0;
            for (fs::directory_iterator it(at, ec), last; !ec && it != last && scanned < kMuaDirectoryScanLimit;
                 it.increment(ec), ++scanned) {
                if (SameTextAscii(it->path().filename().string(), part)) {
                    exact = it->path();
                    break;
                }
            }
        }
        // Without a match the part keeps its given spelling, so the result may name a file that
        // does not exist; ReadForeignFile then returns nothing.
        at = exact;
    }
    return at;
}

// --- The parsers -------------------------------------------------------------

std::optional<TMUAAccount> ParseNetscapePrefs(std::string_view text) {
    TMUAAccount a;
    a.ClientTag = "nm4";
    // Pairs a key, quotes included, with the member it fills, so one loop serves the four fields.
    struct Field {
        const char* Key;
        std::string TMUAAccount::*Target;
    };
    const Field fields[] = {{"\"mail.identity.useremail\"", &TMUAAccount::EmailAddress},
                            {"\"network.hosts.pop_server\"", &TMUAAccount::POP3Server},
                            {"\"mail.pop_name\"", &TMUAAccount::POP3UserName},
                            {"\"network.hosts.smtp_server\"", &TMUAAccount::SMTPServer}};
    // Lines are searched for the quoted key as text, not run as script. A key found on two lines
    // keeps the later value.
    for (std::string_view line : MuaLines(text)) {
        for (const Field& f : fields) {
            if (line.find(f.Key) == std::string_view::npos) continue;
            // The value lies between the last two quotes of the line: user_pref("mail.pop_name",
            // "joe"); gives joe.
            const size_t last = line.rfind('"');
            const size_t before = last == std::string_view::npos || last == 0 ? std::string_view::npos
                                                                               : line.rfind('"', last - 1);
            a.*f.Target =
                before == std::string_view::npos ? std::string() : FromWindows1252(line.substr(before + 1, last - before - 1));
        }
    }
    // Netscape keeps the port in the server text, so "pop.host:1100" is split here, before the
    // server is tested for being empty.
    SplitHostPort(a.POP3Server, a.POP3Port);
    SplitHostPort(a.SMTPServer, a.SMTPPort);
    if (a.POP3Server.empty() || a.POP3UserName.empty()) return std::nullopt;
    return a;
}

std::vector<TMUAAccount> ParseEudoraIni(std::string_view bytes, uint64_t* visits) {
    // This string must stay alive for the whole function, since the lines are views into it.
    const std::string text = FromWindows1252(bytes);
    const std::vector<std::string_view> lines = MuaLines(text);
    uint64_t seen = 0;
    TIniSections sections(lines, seen);
    // The main section comes first, so its account leads the result. The values under
    // [Personalities] follow as further section names: a line "P0=Work" leads to "[Work]".
    std::vector<std::string> personalities{"settings"};
    for (size_t i = sections.Start("[Personalities]"); sections.InSection(i); ++i) {
        const std::string_view l = lines[i];
        const size_t eq = l.find('=');
        if (eq != std::string_view::npos && eq + 1 < l.size())
            personalities.emplace_back(l.substr(eq + 1));
    }
    std::vector<TMUAAccount> accounts;
    for (const std::string& name : personalities) {
        const auto& values = sections.Values("[" + name + "]");
        // Covers both a listed personality without a section and a section without any "key=value"
        // line.
        if (values.empty()) continue;
        // Keys were lower-cased on reading, so they have to be asked for in lower case.
        auto get = [&values](const char* key) {
            auto it = values.find(key);
            return it == values.end() ? std::string() : it->second;
        };
        TMUAAccount a;
        a.AccountName = get("popaccount");
        a.POP3Server = get("popserver");
        a.POP3UserName = get("loginname");
        a.SMTPServer = get("smtpserver");
        a.EmailAddress = get("returnaddress");
        a.DisplayName = get("realname");
        a.AuthKind = IniNumberNonZero(get("authenticateapop")) ? 1 : 0;
        // 0 means no usable port; ImportAccountRows then keeps its default.
        a.POP3Port = IniNumber(get("popport"));
        a.SMTPPort = IniNumber(get("smtpport"));
        a.ClientTag = "Eudora";
        accounts.push_back(std::move(a));
    }
    if (visits) *visits += seen;
    return accounts;
}

// --- TMUAImport ----------------------------------------------------------------

void TMUAImport::FindAccounts() {
    // Results are appended and `Accounts` is not cleared, so a second call would list the accounts
    // twice.
    FindAccountManagerAccounts("Outlook Express", "\\Software\\Microsoft\\Internet Account Manager\\Accounts");
    FindNetscapeAccounts();
    FindEudoraAccounts();
    std::string outlook = "\\Software\\Microsoft\\Office\\Outlook\\OMI Account Manager\\Accounts";
    // The key with "8.0" is used only when the other one is absent; the two are not merged.
    if (!store_.KeyExists(outlook)) outlook = "\\Software\\Microsoft\\Office\\8.0\\Outlook\\OMI Account Manager\\Accounts";
    FindAccountManagerAccounts("Outlook", outlook);
}

void TMUAImport::FindAccountManagerAccounts(const std::string& tag, const std::string& key) {
    if (!store_.KeyExists(key)) return;
    for (const std::string& sub : store_.SubkeyNames(key)) {
        // Subkeys that do not begin with "0" are left out.
        if (sub.empty() || sub[0] != '0') continue;
        const std::string k = key + "\\" + sub;
        // An entry without a POP3 server, or without a connection type, is not one that can be
        // imported.
        if (!store_.ValueExists(k, "Connection Type") || !store_.ValueExists(k, "POP3 Server")) continue;
        auto str = [&](const char* name) { return store_.ReadString(k, name).value_or(""); };
        // The cap is applied to the unsigned value before the conversion: 0xFFFFFFFF becomes 65535
        // instead of a negative int.
        auto num = [&](const char* name) { return int(std::min<uint32_t>(store_.ReadInteger(k, name).value_or(0), 65535)); };
        TMUAAccount a;
        a.AccountName = str("Account Name");
        a.POP3Server = str("POP3 Server");
        a.POP3UserName = str("POP3 User Name");
        a.SMTPServer = str("SMTP Server");
        a.EmailAddress = str("SMTP Email Address");
        a.DisplayName = str("SMTP Display Name");
        a.ClientTag = tag;
        a.POP3Port = num("POP3 Port");
        a.SMTPPort = num("SMTP Port");
        a.AuthKind = store_.ReadInteger(k, "POP3 Use Sicily").value_or(0) > 0 ? 2 : 0;
        Accounts.push_back(std::move(a));
    }
}

// Finds the profile's prefs.js in one of two ways: beside the mail folder that "popstatePath"
// names, or else under "Users" next to the install directory. Without a current user it ends
// silently; a file that cannot be mapped or read is logged.
void TMUAImport::FindNetscapeAccounts() {
    const std::string biff = "\\Software\\Netscape\\Netscape Navigator\\biff";
    const std::string user = store_.ReadString(biff, "CurrentUser").value_or("");
    if (user.empty()) return;
    std::string prefsFile;
    const std::string userKey = biff + "\\users\\" + user;
    const std::string server = store_.ReadString(userKey, "defaultServer").value_or("");
    const std::string popstate = store_.ReadString(userKey + "\\servers\\" + server, "popstatePath").value_or("");
    // The position comes from the lower-cased copy but is used on the original, so both must have
    // the same length. "C:\NS\joe\mail\popstate.dat" leads to "C:\NS\joe\prefs.js".
    const size_t at = LowerAscii(popstate).find("\\mail\\popstate.dat");
    if (at != std::string::npos) {
        prefsFile = popstate.substr(0, at) + "\\prefs.js";
    } else {
        const std::string dir =
            store_.ReadString("\\Software\\Netscape\\Netscape Navigator\\Main", "Install Directory").value_or("");
        const size_t slash = dir.rfind('\\');
        if (dir.empty() || slash == std::string::npos) return;
        // Replaces the last folder: "C:\Netscape\Program" with user "joe" gives
        // "C:\Netscape\Users\joe\prefs.js".
        prefsFile = dir.substr(0, slash + 1) + "Users\\" + user + "\\prefs.js";
    }
    const fs::path local = store_.LocalPath(prefsFile);
    const auto text = local.empty() ? std::nullopt : ReadForeignFile(local);
    if (!text) {
        ProgramLog.Add("[    Error    ] Could not read the Netscape preferences " + LogExcerpt(prefsFile));
        return;
    }
    if (auto a = ParseNetscapePrefs(*text)) Accounts.push_back(std::move(*a));
}

// The registry keys themselves spell the folder of eudora.ini: a subkey named like a drive, then
// one nested key per folder. Any step that finds nothing ends the search without a message.
void TMUAImport::FindEudoraAccounts() {
    const std::string base = "\\Software\\Qualcomm\\Eudora";
    if (!store_.KeyExists(base)) return;
    std::string drive;
    for (const std::string& sub : store_.SubkeyNames(base)) {
        const std::string up = UpperAscii(sub);
        if (up.size() == 2 && up[0] >= 'A' && up[0] <= 'Z' && up[1] == ':') {
            drive = sub;
            break;
        }
    }
    if (drive.empty()) return;
    std::string folder = drive;
    for (int depth = 0; depth < kMuaKeyDepthLimit; ++depth) {
        // The first subkey is followed at each level until a key has none. "C:" holding "Eudora",
        // which holds "Mail", gives "C:\Eudora\Mail".
        const auto subs = store_.SubkeyNames(base + "\\" + folder);
        if (subs.empty()) break;
        folder += "\\" + subs.front();
    }
    const fs::path ini = store_.LocalPath(folder + "\\eudora.ini");
    if (ini.empty()) return;
    const auto text = ReadForeignFile(ini);
    if (!text) return;
    for (auto& a : ParseEudoraIni(*text)) Accounts.push_back(std::move(a));
}

// --- Naming and the import ---------------------------------------------------

void ChooseImportNames(std::vector<TMUAAccount>& accounts, const TPrefs& accountFolder) {
    std::set<std::string> taken;
    for (int i = 0; i < accountFolder.FolderCount(); ++i)
        taken.insert(LowerAscii(accountFolder.GetFolder(i)->GetPrefString("name", "")));
    for (TMUAAccount& a : accounts) {
        std::string name = !a.DisplayName.empty()   ? a.DisplayName
                           : !a.AccountName.empty() ? a.AccountName
                           : !a.POP3Server.empty()  ? a.POP3Server
                                                    : "Default";
        // Semicolons go before the search for a free name, so the name compared is the one that is
        // given.
        name.erase(std::remove(name.begin(), name.end(), ';'), name.end());
        std::string chosen = name;
        for (unsigned n = 1; taken.count(LowerAscii(chosen)); ++n)
            chosen = name + " copy" + (n == 1 ? std::string() : " " + std::to_string(n));
        a.ImportName = chosen;
        // Recorded at once, so that a later account in the same list cannot get this name too.
        taken.insert(LowerAscii(chosen));
    }
}

// The tag itself is what the import stores; only the shown text differs, and only for Netscape.
std::string ImportClientText(const TMUAAccount& account) {
    return account.ClientTag == "nm4" ? "Netscape messenger" : account.ClientTag;
}

bool ImportAccountRows(const std::vector<TMUAAccount>& accounts, int first, int last, TPrefs& importTree,
                       const TPrefs& accountFolder) {
    bool imported = false;
    // Row 1 is the first account. Rows below 1 are cut off here, and rows past the list are
    // skipped.
    for (int row = std::max(first, 1); row <= last; ++row) {
        if (row > int(accounts.size())) continue;
        const TMUAAccount& a = accounts[size_t(row - 1)];
        for (int i = 0; i < accountFolder.FolderCount(); ++i) {
            const TPrefs* f = accountFolder.GetFolder(i);
            // Hotmail accounts are not compared by POP3 server and user name.
            if (SameTextAscii(f->GetPrefString("account kind", "pop"), "hotmail")) continue;
            if (SameTextAscii(f->GetPrefString("popserver", ""), a.POP3Server) &&
                SameTextAscii(f->GetPrefString("username", ""), a.POP3UserName)) {
                ShowWarningMessage("The account '" + a.ImportName + "' from " + ImportClientText(a) +
                                   " is already set up in Quorvane as '" + f->GetPrefString("name", "") +
                                   "', and doesn't need to be imported.");
                // Rows handled before this one stay in the import tree, while this row and the
                // later ones are not added.
                return true;
            }
        }
        // The folder is named after the row, so rows 3 to 4 make "3" and "4".
        TPrefs* f = importTree.ForceFolder(std::to_string(row));
        f->SetDefault("checkbydefault", true);
        // The password gets no value further down, because the searches read none.
        for (const char* s : {"name", "password", "popserver"}) f->SetDefault(s, std::string());
        f->SetDefault("savepassword", true);
        for (const char* s : {"smtpserver", "username", "emailaddress", "importedfrom"}) f->SetDefault(s, std::string());
        f->SetDefault("secure authentication", false);
        f->SetDefault("secure auth protocol", "apop");
        f->SetDefault("pop port", int32_t(110));
        f->SetDefault("smtp port", int32_t(25));
        f->SetPref("name", a.ImportName);
        f->SetPref("popserver", a.POP3Server);
        f->SetPref("username", a.POP3UserName);
        f->SetPref("smtpserver", a.SMTPServer);
        f->SetPref("emailaddress", a.EmailAddress);
        f->SetPref("importedfrom", a.ClientTag);
        f->SetPref("secure authentication", a.AuthKind != 0);
        // Kind 0 is stored as off with "apop", 1 as on with "apop", and 2 as on with "msn spa".
        f->SetPref("secure auth protocol", a.AuthKind == 2 ? "msn spa" : "apop");
        // An unknown port is 0 and leaves the default of 110, or 25 for SMTP, in force.
        if (a.POP3Port > 0) f->SetPref("pop port", int32_t(a.POP3Port));
        if (a.SMTPPort > 0) f->SetPref("smtp port", int32_t(a.SMTPPort));
        imported = true;
    }
    // Reached without an import when the range held no existing row.
    if (!imported) ShowWarningMessage("No accounts are selected");
    return imported;
}

std::vector<std::string> AddImportedAccounts(const TPrefs& importTree, TPrefs& accountFolder) {
    std::vector<std::string> keys;
    for (int i = 0; i < importTree.FolderCount(); ++i) {
        // Asked for again in each round, after the previous folder was made, so the choice can
        // take that folder into account. The keys come back in the order of the import tree.
        const std::string key = NewAccountKey(accountFolder);
        accountFolder.ForceFolder(key)->Import(*importTree.GetFolder(i));
        keys.push_back(key);
    }
    return keys;
}

}  // namespace quorvane
