#pragma once
// Track lists read from the output of outside disc tools (cdrdao show-toc,
// cd-info) and CD-Text packs read by libburn, for tests that check written
// discs with them.
#include <libburn.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>
#include <string>

namespace ferrowex::testing {

struct Shown {
    int start = -1;
    int length = -1;
    bool operator==(const Shown&) const = default;
};

// "cdrdao show-toc": START and END of each track, absolute from the BIN's
// first block (the first track's pre-gap counted).
inline std::map<int, Shown> CdrdaoTracks(const std::string& text) {
    std::map<int, Shown> tracks;
    static const std::regex track(R"(^TRACK\s+(\d+))");
    static const std::regex blocks(R"(^\s*(PREGAP|START|END)\s+[\d:]+\(\s*(\d+)\))");
    std::istringstream in(text);
    std::string line;
    int current = 0, start = 0;
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_search(line, m, track)) {
            current = std::stoi(m[1]);
        } else if (current && std::regex_search(line, m, blocks)) {
            const int value = std::stoi(m[2]);
            if (m[1] == "START") tracks[current].start = start = value;
            if (m[1] == "END") tracks[current].length = value - start;
        }
    }
    return tracks;
}

// "cd-info" track list: "  1: 00:02:00  000000 audio ..." up to the lead-out.
inline std::map<int, Shown> CdInfoTracks(const std::string& text) {
    std::map<int, int> lsn;
    static const std::regex row(R"(^\s*(\d+):\s+\d+:\d+:\d+\s+(\d+)\s)");
    static const std::regex leadOut(R"(^\s*\d+:\s+\d+:\d+:\d+\s+(\d+)\s+leadout)");
    std::istringstream in(text);
    std::string line;
    std::smatch m;
    int end = -1;
    while (std::getline(in, line)) {
        if (std::regex_search(line, m, leadOut))
            end = std::stoi(m[1]);
        else if (std::regex_search(line, m, row))
            lsn[std::stoi(m[1])] = std::stoi(m[2]);
    }
    std::map<int, Shown> tracks;
    for (auto it = lsn.begin(); it != lsn.end(); ++it) {
        auto next = std::next(it);
        const int stop = next == lsn.end() ? end : next->second;
        tracks[it->first] = {it->second, stop - it->second};
    }
    return tracks;
}

// The CD-Text of a pack file as libburn reads it, in libburn's input-sheet
// form ("Album Title = ...", "Track 01 Artist = ..."); empty when libburn
// refuses the file.
inline std::string CdTextSheet(const std::string& packFile) {
    if (burn::burn_initialize() != 1) return {};
    std::string sheet;
    unsigned char* packs = nullptr;
    int count = 0;
    if (burn::burn_cdtext_from_packfile(const_cast<char*>(packFile.c_str()), &packs, &count, 0) ==
        1) {
        char* result = nullptr;
        int charCode = 0;
        if (burn::burn_make_input_sheet_v07t(packs, count, 0, 0, &result, &charCode, 0) > 0 &&
            result)
            sheet = result;
        std::free(result);
        std::free(packs);
    }
    burn::burn_finish();
    return sheet;
}

// The value of one line of such a sheet; "(none)" when the key is missing.
inline std::string SheetValue(const std::string& sheet, const std::string& key) {
    std::smatch m;
    if (std::regex_search(sheet, m, std::regex("(^|\n)" + key + " *= ([^\n]*)\n")))
        return m[2];
    return "(none)";
}

}  // namespace ferrowex::testing
