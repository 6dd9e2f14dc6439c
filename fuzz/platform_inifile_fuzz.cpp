// Reads arbitrary bytes as a profile-string file and writes one value into
// it. The first three bytes give the lengths of the section name, key name
// and value that follow; the rest is the file. Invariants: a write that is
// accepted reads back as written, before and after a save and reload; every
// other key reads as before; a refused write changes nothing.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/inifile/inifile.h"

namespace {

std::filesystem::path scratchFile() {
    static const std::filesystem::path p = std::filesystem::temp_directory_path() /
                                           ("inifile-fuzz-" + std::to_string(::getpid()) + ".ini");
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using platform::inifile::IniFile;
    if (size < 3) return 0;
    std::string_view in(reinterpret_cast<const char*>(data), size);
    const size_t lens[3] = {data[0] % 16u, data[1] % 16u, data[2] % 32u};
    in.remove_prefix(3);
    std::string_view parts[3];
    for (int i = 0; i < 3; ++i) {
        const size_t n = std::min(lens[i], in.size());
        parts[i] = in.substr(0, n);
        in.remove_prefix(n);
    }
    const std::filesystem::path file = scratchFile();
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(in.data(), static_cast<std::streamsize>(in.size()));
    }
    platform::inifile::setLogHandler([](const std::string&) {});

    IniFile ini(file);
    // Every key of the file as read before the write.
    struct Seen {
        std::string section, key, value;
    };
    std::vector<Seen> before;
    for (const std::string& s : ini.sectionNames())
        for (const std::string& k : ini.keyNames(s)) before.push_back({s, k, ini.read(s, k)});
    // The load and reading every key look at each line a few times: no line
    // is shorter than its line end, bar the last.
    FUZZ_CHECK(ini.lineVisits() <= 3 * (in.size() + 1), "reading is not linear");

    const bool accepted = ini.write(parts[0], parts[1], parts[2]).ok();
    if (!accepted) {
        FUZZ_CHECK(ini.contents() == in, "a refused write changed the text");
        return 0;
    }
    FUZZ_CHECK(ini.read(parts[0], parts[1], "\x01missing") == parts[2],
               "written value does not read back");
    FUZZ_CHECK(ini.save().ok(), "save failed");
    IniFile reloaded(file);
    FUZZ_CHECK(reloaded.contents() == ini.contents(), "saved text differs from the text held");
    FUZZ_CHECK(reloaded.read(parts[0], parts[1], "\x01missing") == parts[2],
               "value lost in the save");
    // The written key itself is the only one whose value may change.
    const auto fold = [](std::string_view v) {
        while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
        while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
        std::string out(v);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    };
    for (const Seen& s : before) {
        const bool isWritten = fold(parts[0]) == fold(s.section) && fold(parts[1]) == fold(s.key);
        if (!isWritten)
            FUZZ_CHECK(reloaded.read(s.section, s.key) == s.value, "another key changed");
    }
    std::filesystem::remove(file);
    return 0;
}
