#pragma once
// Profile-string files ("INI" files): section lines "[name]", key lines
// "key=value" and comment lines starting with ";".
//
// Reading follows the old profile functions: section and key names compare
// without regard to ASCII case, blanks (space, tab) around names and values
// are trimmed, a value wholly enclosed in one pair of double or single quotes
// loses them, and the first matching section and the first matching key in it
// win. Key lines before the first section belong to no section. A UTF-8
// byte-order mark before the first line is skipped. Names and values are
// bytes; nothing is transcoded.
//
// Writing changes nothing in the file but the one value asked for: comments,
// blank lines, unknown keys, the file's spelling of names, later duplicates
// and line ends all stay byte for byte. Lines read may end in CR LF, LF or
// CR; lines the layer adds end like the file's first line (CR LF in a file
// that has no line end yet).
//
// Failures: a missing file reads as a file with no keys. A file that exists
// but cannot be read, or is larger than kMaxFileSize, also reads as empty (and
// is reported through the log handler), but refuses every write, so that a
// save never replaces a file the layer did not see whole.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform::inifile {

inline constexpr size_t kMaxFileSize = 1024 * 1024;
inline constexpr size_t kNoLimit = static_cast<size_t>(-1);

struct IniResult {
    enum class Code {
        Ok,
        BadText,     // a name or value that would add or change other lines
        Unreadable,  // the file exists but was not read whole
        SaveFailed,  // the file could not be written; the old one is unchanged
    };
    Code code = Code::Ok;
    // Names the file and the reason; empty on success.
    std::string message;
    bool ok() const { return code == Code::Ok; }
    explicit operator bool() const { return ok(); }
};

// One file held in memory. Several writes and one save():
//     IniFile f(path);
//     if (!f.write("Common", "V", "1.0") || !f.write(...) || !f.save()) ...
// An IniFile is used by one thread at a time.
class IniFile {
  public:
    // Loads the file; see the header comment for how failures read.
    explicit IniFile(std::filesystem::path path);

    const std::filesystem::path& path() const { return path_; }

    // The value, or `fallback` when the section or key is missing; either is
    // cut to at most `maxLength` bytes.
    std::string read(std::string_view section, std::string_view key, std::string_view fallback = {},
                     size_t maxLength = kNoLimit) const;
    // True when the key exists in the first matching section.
    bool has(std::string_view section, std::string_view key) const;
    // Section names in file order, each once (the first spelling).
    std::vector<std::string> sectionNames() const;
    // Key names of the first matching section in file order, each once.
    std::vector<std::string> keyNames(std::string_view section) const;

    // Sets a value in memory: the first matching key is replaced in place, a
    // missing key goes after the last key line of the first matching section,
    // a missing section is added at the end. A value with leading or trailing
    // blanks, or one wholly enclosed in a pair of quotes, is written inside
    // double quotes so that it reads back as given. Refused (BadText, nothing
    // changed): CR, LF or NUL anywhere; an empty name; "=" in a key or a key
    // starting with ";" or "["; "]" in a section name.
    [[nodiscard]] IniResult write(std::string_view section, std::string_view key,
                                  std::string_view value);

    // Writes the file through a temporary file in the same folder, renamed
    // over the old one. A symbolic link is followed and its target rewritten;
    // an existing file keeps its permission bits, a new one gets 0600. Nothing
    // is written when nothing changed.
    [[nodiscard]] IniResult save();

    // The whole text as it would be saved.
    std::string contents() const;
    // Ok, or why the file was not read whole (Unreadable).
    const IniResult& loadResult() const { return loadError_; }

    // Lines looked at since the file was loaded, the load's one pass
    // included. Sections and keys are indexed when the file is loaded and
    // kept with every write, so a lookup looks at about one line.
    uint64_t lineVisits() const { return lineVisits_; }

  private:
    struct Line {
        std::string text;  // without its line end
        std::string end;   // "\r\n", "\n", "\r" or "" for a last line without one
    };
    // The first section of one name (the one that reads and writes use):
    // where its header is and, counted from there, where its keys are.
    struct Section {
        std::string name;    // the file's spelling
        size_t header = 0;   // index of the "[name]" line
        size_t lastKey = 0;  // offset of the last key line; 0 when it has none
        std::unordered_map<std::string, size_t> keyAt;  // lower-cased key -> offset of its first line
        std::vector<size_t> keyOrder;                   // those offsets in file order
    };

    void parse(std::string_view bytes);
    void index();
    void addKey(Section& section, size_t offset, std::string_view key);
    const Section* findSection(std::string_view name) const;
    // The first line of `key` in `section`, or npos.
    size_t findKey(const Section& section, std::string_view key) const;
    const std::string& newLineEnd() const;

    std::filesystem::path path_;
    std::string bom_;
    std::vector<Line> lines_;
    std::vector<Section> sections_;                        // in file order
    std::unordered_map<std::string, size_t> sectionAt_;  // lower-cased name -> sections_ index
    mutable uint64_t lineVisits_ = 0;
    IniResult loadError_;
    bool dirty_ = false;
};

// One read from one file.
std::string ReadIniValue(const std::filesystem::path& file, std::string_view section,
                         std::string_view key, std::string_view fallback = {},
                         size_t maxLength = kNoLimit);
// One write to one file, saved at once.
[[nodiscard]] IniResult WriteIniValue(const std::filesystem::path& file, std::string_view section,
                                      std::string_view key, std::string_view value);

// Receives a line for each file that could not be read. The default handler
// writes it to standard error; an empty function restores the default. Safe
// to call from any thread.
using LogHandler = std::function<void(const std::string& message)>;
void setLogHandler(LogHandler handler);

}  // namespace platform::inifile
