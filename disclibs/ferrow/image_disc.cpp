/*
 * Turns a CUE sheet, a TOC file or a plain ISO file into an ImageDisc and reads blocks back from
 * it. A loader appends data files and tracks to the disc, each track being a chain of byte runs
 * that come from a file or are zeros; finish() then gives the tracks their addresses, so it has to
 * run last. Loading errors are thrown as LoadError and become a return code in guarded(), which
 * leaves an empty disc behind. ReadImageBlocks() goes the other way, from address to track to run
 * to file bytes, and opens the data files again by path at each call.
 */
#include "disclibs/ferrow/image_disc.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include "disclibs/ferrow/drive.h"
#include "platform/audio/riff.h"
#include "platform/text/ascii.h"

namespace ferrow {

namespace fs = std::filesystem;

namespace {

using platform::text::EqualsIgnoringAsciiCase;

constexpr size_t kMaxTracks = 99;
// About 100 minutes; more is no CD and would only let a sheet ask for
// arithmetic past 32 bits.
constexpr uint32_t kMaxDiscBlocks = 100 * 60 * 75;
// readSheet() reads up to one byte more than this, which is how LoadImageDisc() notices a longer
// sheet.
constexpr size_t kMaxSheetBytes = 1 << 20;
constexpr uint32_t kFramesPerSecond = 75;
constexpr uint32_t kSampleBytes = 4;  // 16-bit stereo
// The wave files a sheet may name hold CD audio.
constexpr size_t kPcmFormatBytes = 16;
constexpr uint16_t kPcmTag = 1;
constexpr uint32_t kCdSampleRate = 44100;
constexpr uint16_t kCdSampleBits = 16;
constexpr uint16_t kCdChannels = 2;

// Thrown from any depth of the parsers and caught in guarded(): `code` becomes the loader's return
// value and `why` the text for its caller.
struct LoadError {
    uint32_t code;
    std::string why;
};

// Used directly for input that is understood but not supported, such as an unlisted track mode;
// bad() covers malformed sheets and unusable files.
[[noreturn]] void fail(uint32_t code, std::string why) {
    throw LoadError{code, std::move(why)};
}
[[noreturn]] void bad(std::string why) {
    fail(kMediumError, std::move(why));
}

// "mm:ss:ff" as blocks.
std::optional<uint32_t> parseMsf(std::string_view s) {
    uint32_t parts[3] = {0, 0, 0};
    int part = 0;
    bool digit = false;
    for (char c : s) {
        if (c == ':') {
            if (!digit || ++part > 2) return std::nullopt;
            digit = false;
        } else if (c >= '0' && c <= '9') {
            parts[part] = parts[part] * 10 + static_cast<uint32_t>(c - '0');
            // Keeps the sum below within 32 bits: even 9999:59:74 comes to 44,999,999. The bound
            // also stops a long row of digits from wrapping round to a small value.
            if (parts[part] > 9999) return std::nullopt;
            digit = true;
        } else {
            return std::nullopt;
        }
    }
    if (part != 2 || !digit || parts[1] > 59 || parts[2] >= kFramesPerSecond) return std::nullopt;
    // "02:30:15" gives (2 * 60 + 30) * 75 + 15 = 11,265. The longest time accepted is 100:00:00,
    // which is 450,000 blocks.
    const uint32_t v = (parts[0] * 60 + parts[1]) * kFramesPerSecond + parts[2];
    if (v > kMaxDiscBlocks) return std::nullopt;
    return v;
}

// Takes decimal digits alone, with no sign or blank, and `max` itself is still allowed. Comparing
// after each digit keeps v small before the next multiplication; this holds for limits well below
// 2^64, and the largest one passed here is 2^40.
std::optional<uint64_t> parseUnsigned(std::string_view s, uint64_t max) {
    if (s.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<uint64_t>(c - '0');
        if (v > max) return std::nullopt;
    }
    return v;
}

// A data file named by a sheet: relative, inside `folder` (links
// resolved), an existing regular file.
fs::path resolveDataFile(const fs::path& folder, const std::string& name) {
    if (name.empty()) bad("a file name is empty");
    if (name.find('\0') != std::string::npos) bad("a file name holds a zero byte");
    const fs::path p(name);
    if (p.is_absolute() || p.has_root_name() || p.has_root_directory())
        bad("\"" + name + "\" is an absolute name");
    // A first check on the text alone: "a/../b.bin" becomes "b.bin" and passes, while
    // "a/../../b.bin" becomes "../b.bin" and is refused before the file system is asked.
    const fs::path normal = p.lexically_normal();
    if (normal.empty() || *normal.begin() == "..")
        bad("\"" + name + "\" leaves the sheet's folder");
    std::error_code ec;
    // The folder is resolved as well as the file. If the folder itself were reached through a link
    // and only the file were resolved, the two paths would have no common beginning and good names
    // would be refused.
    const fs::path base = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    const fs::path full = fs::weakly_canonical(base / normal, ec);
    if (ec) bad("\"" + name + "\" cannot be resolved");
    // The second check works on resolved paths, since a link inside the folder can point outside
    // it although its name looks harmless.
    const fs::path rel = full.lexically_relative(base);
    if (rel.empty() || *rel.begin() == "..") bad("\"" + name + "\" leaves the sheet's folder");
    if (!fs::is_regular_file(full, ec)) bad("\"" + name + "\" does not exist");
    return full;
}

// Adds a data file: the whole file, or a wave file's data chunk, which
// must hold CD audio (PCM, 44,100 Hz, 16 bits, two channels). `where`
// ("line n: ") leads every refusal.
int addFile(ImageDisc* disc, const fs::path& folder, const std::string& name, bool wave,
            const std::string& where) {
    // Returns the file's index in disc->files. Tracks and runs keep this index and not a
    // reference, because the vector may move its elements when the next file is added.
    ImageFile f;
    try {
        f.path = resolveDataFile(folder, name);
    } catch (LoadError& e) {
        // The exception is caught by reference, so `throw;` passes on the same object with the
        // line number now in front of its text.
        e.why = where + e.why;
        throw;
    }
    std::error_code ec;
    const uint64_t size = fs::file_size(f.path, ec);
    if (ec) bad(where + "\"" + name + "\" cannot be read");
    if (wave) {
        platform::audio::RiffReader riff;
        if (!riff.open(f.path) || riff.formType() != "WAVE")
            bad(where + "\"" + name + "\" is no wave file");
        const auto format = riff.findChunk("fmt ");
        uint8_t bytes[kPcmFormatBytes] = {};
        if (!format || format->size < kPcmFormatBytes ||
            riff.read(format->offset, bytes, kPcmFormatBytes) != kPcmFormatBytes)
            bad(where + "\"" + name + "\" has no wave format");
        const auto pcm = platform::audio::PcmWaveFormat::fromBytes(bytes);
        if (pcm.formatTag != kPcmTag || pcm.samplesPerSec != kCdSampleRate ||
            pcm.bitsPerSample != kCdSampleBits || pcm.channels != kCdChannels)
            bad(where + "\"" + name + "\" is no 44,100 Hz 16-bit stereo PCM wave file");
        const auto data = riff.findChunk("data");
        if (!data) bad(where + "\"" + name + "\" has no data chunk");
        // Positions in a sheet count from the first sample, not from the start of the wave file.
        // With a data chunk at byte 44, position 0 is byte 44 of the file; ReadImageBlocks() adds
        // this offset when it reads.
        f.dataOffset = data->offset;
        f.dataSize = data->size;
    } else {
        f.dataSize = size;
    }
    disc->files.push_back(std::move(f));
    return static_cast<int>(disc->files.size() - 1);
}

// For TOC files, whose statements name no file type; a CUE sheet states the type itself and does
// not come through here.
bool hasWaveExtension(const std::string& name) {
    return name.size() >= 4 && EqualsIgnoringAsciiCase(name.substr(name.size() - 4), ".wav");
}

// Rounds up, so a file's incomplete last block still counts: 2,353 bytes in blocks of 2,352 make
// two. The missing bytes read as zeros. The limit is tested before the value is narrowed to 32
// bits.
uint32_t blocksIn(uint64_t bytes, uint32_t blockSize) {
    const uint64_t b = (bytes + blockSize - 1) / blockSize;
    if (b > kMaxDiscBlocks) bad("a file holds more blocks than a disc");
    return static_cast<uint32_t>(b);
}

// Places the tracks one after another, checks the totals and sets the
// disc type from the modes when the sheet named none.
void finish(ImageDisc* disc, bool typeGiven) {
    // Needs the runs, block size and pregap of the tracks filled in; start, blocks and the
    // lead-out are worked out here.
    if (disc->tracks.empty()) bad("no track");
    if (disc->tracks.size() > kMaxTracks) bad("more than 99 tracks");
    uint64_t address = 0;
    bool data = false, mode2 = false;
    for (ImageTrack& t : disc->tracks) {
        // A track starts at the first block of its pre-gap, so the tracks touch without holes.
        // Tracks of 1,000 and 500 blocks start at 0 and 1,000, and the lead-out is 1,500.
        t.start = static_cast<uint32_t>(address);
        uint64_t bytes = 0;
        for (const ImageRun& r : t.runs) bytes += r.bytes;
        const uint64_t blocks = (bytes + t.blockSize - 1) / t.blockSize;
        if (blocks > kMaxDiscBlocks) bad("a track is longer than a disc");
        t.blocks = static_cast<uint32_t>(blocks);
        // At least one block has to follow the pre-gap; Toc() relies on this when it subtracts one
        // from the other.
        if (t.pregap >= t.blocks) bad("track " + std::to_string(t.number) + " has no blocks");
        address += blocks;
        if (address > kMaxDiscBlocks) bad("the disc is longer than a CD");
        if (!t.IsAudio()) data = true;
        if (t.mode == 2) mode2 = true;
        // Bit 2 of the control field marks a data track. The sheets' flags do not set it, so it
        // follows from the mode here.
        if (!t.IsAudio()) t.control |= 0x04;
    }
    disc->leadOut = static_cast<uint32_t>(address);
    // The same numbers that the TOC keywords give: 2 for CD_ROM_XA, 1 for CD_ROM, 0 for CD_DA. One
    // Mode 2 track is enough for 2, whatever the others are. CD_I, which is 3, has to be named by
    // the sheet.
    if (!typeGiven) disc->discType = mode2 ? 2 : data ? 1 : 0;
    // A drive tells a Mode 2 track's form by the sub-header of its blocks,
    // as they were recorded: a Video CD's MPEG tracks are Form 2.
    constexpr uint8_t kSubModeForm2 = 0x20;
    // A loop of its own, because ReadImageBlocks() refuses addresses from leadOut on and therefore
    // works only once the lead-out and the track starts are set.
    for (ImageTrack& t : disc->tracks) {
        if (t.mode != 2 || !t.subHeaders) continue;
        uint8_t block[2336];
        // Read as 2,336 bytes, a block begins with its sub-header, whose third byte is the
        // sub-mode. One block, the first after the pre-gap, decides for the whole track. When it
        // cannot be read, the form from the mode table stays and loading goes on.
        if (ReadImageBlocks(*disc, t.IndexOne(), 1, sizeof block, block) == 0)
            t.form = (block[2] & kSubModeForm2) ? 2 : 1;
    }
}

// One track mode as a sheet spells it and the layout of its blocks in the data file. Mode 15
// stands for audio in both tables.
struct ModeName {
    const char* name;
    uint8_t mode, form;
    uint16_t blockSize;
    bool subHeaders = false;  // Mode 2 blocks stored with their sub-headers
};

// --- CUE sheets -------------------------------------------------------------

constexpr ModeName kCueModes[] = {
    {"AUDIO", 15, 1, 2352},     {"MODE1/2048", 1, 1, 2048}, {"MODE1/2352", 1, 1, 2352},
    {"MODE2/2336", 2, 1, 2336, true}, {"MODE2/2352", 2, 1, 2352, true},
};

// The words of a line; a quoted word keeps its spaces.
std::vector<std::string> words(std::string_view line) {
    // FILE "my disc.bin" BINARY gives three words. A pair of quotes with nothing between them
    // gives an empty word, which counts towards the word counts that loadCue() checks.
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        std::string w;
        if (line[i] == '"') {
            size_t end = line.find('"', i + 1);
            // A quote that is not closed takes the rest of the line. i then ends up past
            // line.size(), which the loop conditions allow for.
            if (end == std::string_view::npos) end = line.size();
            w.assign(line.substr(i + 1, end - i - 1));
            i = end + 1;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') w += line[i++];
        }
        out.push_back(std::move(w));
    }
    return out;
}

// The result is the index into the `texts` arrays of disc and track. CUE and TOC sheets share this
// order, so moving an entry would file their texts under another index. -1 means none of the five.
int textKind(const std::string& keyword) {
    static const char* const kinds[] = {"TITLE", "PERFORMER", "SONGWRITER", "COMPOSER", "ARRANGER"};
    for (int i = 0; i < 5; ++i)
        if (EqualsIgnoringAsciiCase(keyword, kinds[i])) return i;
    return -1;
}

// A track while its sheet is still being read. index0 and index1 are block positions within the
// data file, whereas pregap and postgap are blocks that no file holds. The length stays open until
// the next track's position is known.
struct CueTrack {
    ImageTrack track;
    int file = -1;
    bool swap = false;
    std::optional<uint32_t> index0, index1;
    uint32_t pregap = 0, postgap = 0;
};

// Works in two passes: the lines are collected first, then the tracks are placed, since a track's
// end depends on the one after it.
void loadCue(std::string_view text, const fs::path& folder, ImageDisc* disc) {
    std::vector<CueTrack> tracks;
    // The FILE line in force, taken over by the TRACK lines after it; -1 until the first one.
    // Naming the same file again adds a new entry, so positions start afresh there.
    int file = -1;
    bool fileSwap = false;
    std::vector<int> fileOfTracks;
    std::istringstream in{std::string(text)};
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A UTF-8 byte order mark would otherwise stick to the first keyword and make it an
        // unknown command.
        if (lineNo == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
        const std::vector<std::string> w = words(line);
        if (w.empty()) continue;
        const std::string& k = w[0];
        const std::string where = "line " + std::to_string(lineNo) + ": ";
        // Fetched again for each line, because adding a track can move the vector's elements.
        CueTrack* cur = tracks.empty() ? nullptr : &tracks.back();
        if (EqualsIgnoringAsciiCase(k, "REM")) continue;
        if (EqualsIgnoringAsciiCase(k, "FILE")) {
            if (w.size() != 3) bad(where + "FILE needs a name and a type");
            const std::string& type = w[2];
            const bool wave = EqualsIgnoringAsciiCase(type, "WAVE");
            if (!wave && !EqualsIgnoringAsciiCase(type, "BINARY") &&
                !EqualsIgnoringAsciiCase(type, "MOTOROLA"))
                fail(kFormatNotSupported, where + "file type " + type);
            file = addFile(disc, folder, w[1], wave, where);
            fileSwap = EqualsIgnoringAsciiCase(type, "MOTOROLA");
        } else if (EqualsIgnoringAsciiCase(k, "TRACK")) {
            if (w.size() != 3) bad(where + "TRACK needs a number and a mode");
            if (file < 0) bad(where + "TRACK before FILE");
            if (tracks.size() >= kMaxTracks) bad(where + "more than 99 tracks");
            const auto number = parseUnsigned(w[1], 99);
            // The first track may have any number from 1 to 99; 0 marks that there is none yet.
            const uint8_t last = tracks.empty() ? 0 : tracks.back().track.number;
            // Numbers follow each other: a gap would leave empty entries.
            if (!number || *number < 1 || (last != 0 && *number != uint64_t{last} + 1))
                bad(where + "track number " + w[1]);
            const ModeName* mode = nullptr;
            for (const ModeName& m : kCueModes)
                if (EqualsIgnoringAsciiCase(w[2], m.name)) mode = &m;
            if (!mode) fail(kFormatNotSupported, where + "track mode " + w[2]);
            CueTrack t;
            t.track.number = static_cast<uint8_t>(*number);
            t.track.mode = mode->mode;
            t.track.form = mode->form;
            t.track.subHeaders = mode->subHeaders;
            t.track.blockSize = mode->blockSize;
            t.file = file;
            // Only audio has samples to turn round. A data track in a MOTOROLA file is read as it
            // stands.
            t.swap = fileSwap && mode->mode == 15;
            tracks.push_back(std::move(t));
        } else if (EqualsIgnoringAsciiCase(k, "INDEX")) {
            if (!cur || w.size() != 3) bad(where + "INDEX outside a track");
            const auto n = parseUnsigned(w[1], 99);
            const auto at = parseMsf(w[2]);
            if (!n || !at) bad(where + "INDEX " + w[1] + " " + w[2]);
            // INDEX 00 starts the part of the pre-gap that is stored in the file, so it has to
            // come before INDEX 01; equal positions are accepted and mean no stored pre-gap.
            // Higher indexes are checked for form and for following INDEX 01, but their positions
            // are not kept.
            if (*n == 0) {
                if (cur->index0 || cur->index1) bad(where + "INDEX 00 out of order");
                cur->index0 = *at;
            } else if (*n == 1) {
                if (cur->index1 || (cur->index0 && *at < *cur->index0))
                    bad(where + "INDEX 01 out of order");
                cur->index1 = *at;
            } else if (!cur->index1) {
                bad(where + "INDEX " + w[1] + " before INDEX 01");
            }
        } else if (EqualsIgnoringAsciiCase(k, "PREGAP") || EqualsIgnoringAsciiCase(k, "POSTGAP")) {
            if (!cur || w.size() != 2) bad(where + k + " outside a track");
            const auto gap = parseMsf(w[1]);
            if (!gap) bad(where + k + " " + w[1]);
            (EqualsIgnoringAsciiCase(k, "PREGAP") ? cur->pregap : cur->postgap) = *gap;
        } else if (EqualsIgnoringAsciiCase(k, "FLAGS")) {
            if (!cur) bad(where + "FLAGS outside a track");
            // Bits of the control field: 0x01 pre-emphasis, 0x02 copying permitted, 0x08 four
            // channels. SCMS is accepted without setting a bit.
            for (size_t i = 1; i < w.size(); ++i) {
                if (EqualsIgnoringAsciiCase(w[i], "PRE"))
                    cur->track.control |= 0x01;
                else if (EqualsIgnoringAsciiCase(w[i], "DCP"))
                    cur->track.control |= 0x02;
                else if (EqualsIgnoringAsciiCase(w[i], "4CH"))
                    cur->track.control |= 0x08;
                else if (!EqualsIgnoringAsciiCase(w[i], "SCMS"))
                    bad(where + "flag " + w[i]);
            }
        } else if (EqualsIgnoringAsciiCase(k, "ISRC")) {
            if (!cur || w.size() != 2 || w[1].size() != 12) bad(where + "ISRC");
            cur->track.isrc = w[1];
        } else if (EqualsIgnoringAsciiCase(k, "CATALOG")) {
            if (w.size() != 2 || w[1].size() != 13 ||
                !std::all_of(w[1].begin(), w[1].end(), [](char c) { return c >= '0' && c <= '9'; }))
                bad(where + "CATALOG");
            disc->catalogue = w[1];
        } else if (textKind(k) >= 0) {
            // Before the first TRACK line a text belongs to the disc, after it to the latest
            // track. Longer texts are cut at 159 bytes and not refused.
            if (w.size() != 2) bad(where + k + " needs one text");
            (cur ? cur->track.texts : disc->texts)[textKind(k)] = w[1].substr(0, 159);
        } else if (EqualsIgnoringAsciiCase(k, "CDTEXTFILE")) {
            continue;  // the texts come from the sheet itself
        } else {
            bad(where + "unknown command " + k);
        }
    }

    // Place the tracks in their files: a track's data begins at its
    // index 0 (or index 1) and runs up to where the next track of the
    // same file begins, or to the end of the file. Positions are in
    // blocks; bytes advance by each track's own block size.
    for (size_t i = 0; i < tracks.size(); ++i) {
        // Checked for all tracks beforehand, because the placing loop also reads INDEX 01 and the
        // beginnings of the neighbouring tracks.
        CueTrack& t = tracks[i];
        if (!t.index1) bad("track " + std::to_string(t.track.number) + " has no INDEX 01");
    }
    // The byte in the current file where track i begins. Blocks cannot be multiplied by one size
    // for a whole file: if a MODE1/2048 track starts at 0 and an audio track at block 1,000, the
    // audio begins at byte 2,048,000, not 2,352,000.
    uint64_t byteCursor = 0;
    for (size_t i = 0; i < tracks.size(); ++i) {
        CueTrack& t = tracks[i];
        const ImageFile& f = disc->files[t.file];
        const uint32_t begin = t.index0 ? *t.index0 : *t.index1;
        const bool firstInFile = i == 0 || tracks[i - 1].file != t.file;
        if (firstInFile) {
            // Blocks ahead of the first track's beginning are skipped and do not become part of
            // the disc.
            byteCursor = uint64_t{begin} * t.track.blockSize;
        } else {
            const CueTrack& p = tracks[i - 1];
            const uint32_t pBegin = p.index0 ? *p.index0 : *p.index1;
            // INDEX 01 is not before the beginning of its track, so passing this test also keeps
            // the unsigned difference below above zero.
            if (begin <= *p.index1)
                bad("track " + std::to_string(t.track.number) + " starts too early");
            byteCursor += uint64_t{begin - pBegin} * p.track.blockSize;
        }
        // Also ensures that the subtraction for the last track in a file cannot wrap and leaves at
        // least one byte.
        if (byteCursor >= f.dataSize)
            bad("track " + std::to_string(t.track.number) + " lies past the end of its file");
        uint32_t inFile;
        const bool lastInFile = i + 1 == tracks.size() || tracks[i + 1].file != t.file;
        if (lastInFile) {
            inFile = blocksIn(f.dataSize - byteCursor, t.track.blockSize);
        } else {
            const CueTrack& n = tracks[i + 1];
            const uint32_t nBegin = n.index0 ? *n.index0 : *n.index1;
            if (nBegin <= *t.index1)
                bad("track " + std::to_string(n.track.number) + " starts too early");
            inFile = nBegin - begin;
            if (byteCursor + uint64_t{inFile} * t.track.blockSize >
                f.dataSize + t.track.blockSize - 1)
                bad("track " + std::to_string(t.track.number) + " runs past the end of its file");
        }
        ImageTrack& track = t.track;
        const uint64_t block = t.track.blockSize;
        // The order of the runs is the order on the disc: added pre-gap, file data, added
        // post-gap. File -1 stands for zeros.
        if (t.pregap) track.runs.push_back({t.pregap * block, -1, 0, false});
        track.runs.push_back({inFile * block, t.file, byteCursor, t.swap});
        if (t.postgap) track.runs.push_back({t.postgap * block, -1, 0, false});
        // Joins the added and the stored part of the pre-gap. PREGAP 00:02:00 with INDEX 00 at
        // block 100 and INDEX 01 at block 130 gives 150 + 30 = 180.
        track.pregap = t.pregap + (*t.index1 - begin);
        // The next turn still reads this track's block size and indexes. Those are plain numbers
        // that the move leaves in place; the texts and runs must not be used from `tracks` any
        // more.
        disc->tracks.push_back(std::move(track));
    }
    finish(disc, false);
}

// --- TOC files ----------------------------------------------------------------

constexpr ModeName kTocModes[] = {
    {"AUDIO", 15, 1, 2352},         {"MODE1", 1, 1, 2048},       {"MODE1_RAW", 1, 1, 2352},
    {"MODE2", 2, 1, 2336},          {"MODE2_FORM1", 2, 1, 2048}, {"MODE2_FORM2", 2, 2, 2324},
    {"MODE2_FORM_MIX", 2, 1, 2336, true}, {"MODE2_RAW", 2, 1, 2352, true},
};

// `text` holds the content without its quotes or the leading '#', and `line` is where the token
// starts. End is the default kind and comes back for every further request once the input is used
// up.
struct Token {
    enum Kind { Word, String, Number, Msf, Offset, Open, Close, Colon, End } kind = End;
    std::string text;
    int line = 0;
};

// Splits a TOC file into tokens on demand, without copying the text, so the text has to outlive
// the lexer.
class TocLexer {
  public:
    explicit TocLexer(std::string_view text) : s_(text) {}

    Token next() {
        skip();
        Token t;
        t.line = line_;
        if (i_ >= s_.size()) return t;
        const char c = s_[i_];
        if (c == '{' || c == '}' || c == ':') {
            ++i_;
            t.kind = c == '{' ? Token::Open : c == '}' ? Token::Close : Token::Colon;
            return t;
        }
        if (c == '"') {
            ++i_;
            t.kind = Token::String;
            while (i_ < s_.size() && s_[i_] != '"') {
                char ch = s_[i_++];
                // Line breaks within a string are counted too, to keep the numbers in later
                // messages right.
                if (ch == '\n') ++line_;
                if (ch == '\\' && i_ < s_.size()) {
                    ch = s_[i_++];
                    // Up to three octal digits form one byte: \101 is 1 * 64 + 0 * 8 + 1 = 65, an
                    // 'A'. After a backslash, other characters stand for themselves, which is how
                    // a quote gets into a string.
                    if (ch >= '0' && ch <= '7') {
                        int v = ch - '0';
                        for (int k = 0; k < 2 && i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '7';
                             ++k)
                            v = v * 8 + (s_[i_++] - '0');
                        ch = static_cast<char>(v);
                    }
                }
                // Bytes past 4,096 are dropped but still consumed, so the closing quote is found.
                if (t.text.size() < 4096) t.text += ch;
            }
            if (i_ >= s_.size()) bad("line " + std::to_string(t.line) + ": open string");
            ++i_;
            return t;
        }
        if (c == '#') {
            ++i_;
            t.kind = Token::Offset;
            // The digits must follow the '#' directly; with a blank between them the text is empty
            // and the number check in track() refuses it.
            t.text = word();
            return t;
        }
        t.text = word();
        // An empty word means that the character can start no token at all.
        if (t.text.empty()) {
            ++i_;
            bad("line " + std::to_string(t.line) + ": unexpected character");
        }
        if (t.text[0] >= '0' && t.text[0] <= '9') {
            t.kind = t.text.find(':') != std::string::npos ? Token::Msf : Token::Number;
        } else {
            t.kind = Token::Word;
        }
        return t;
    }

  private:
    // Commas count as blanks, so they may stand between values or be left out.
    void skip() {
        while (i_ < s_.size()) {
            const char c = s_[i_];
            if (c == '\n') {
                ++line_;
                ++i_;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == ',') {
                ++i_;
            } else if (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '/') {
                while (i_ < s_.size() && s_[i_] != '\n') ++i_;
            } else {
                break;
            }
        }
    }
    std::string word() {
        std::string w;
        while (i_ < s_.size()) {
            const char c = s_[i_];
            // A colon joins a word that begins with a digit, so 00:02:00 is one token; after a
            // name it ends the word and becomes a token of its own.
            const bool digitColon = c == ':' && !w.empty() && w[0] >= '0' && w[0] <= '9';
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' ||
                  digitColon))
                break;
            // The rest of a longer word is consumed without being kept; otherwise it would come
            // back as a second word.
            if (w.size() < 64) w += c;
            ++i_;
        }
        return w;
    }

    std::string_view s_;
    size_t i_ = 0;
    int line_ = 1;
};

// Parses with one token of lookahead: tok_ is the next token not yet used, and each method leaves
// it on the first one it does not need. The disc belongs to the caller and must be empty at the
// start, since file and track numbers are derived from what it already holds.
class TocParser {
  public:
    TocParser(std::string_view text, const fs::path& folder, ImageDisc* disc)
        : lex_(text), folder_(folder), disc_(disc) {
        advance();
    }

    void parse() {
        bool typeGiven = false;
        while (tok_.kind != Token::End) {
            if (is("CD_DA") || is("CD_ROM") || is("CD_ROM_XA") || is("CD_I")) {
                disc_->discType = is("CD_DA") ? 0 : is("CD_ROM") ? 1 : is("CD_ROM_XA") ? 2 : 3;
                typeGiven = true;
                advance();
            } else if (is("CATALOG")) {
                advance();
                const std::string c = string();
                if (c.size() != 13 || !std::all_of(c.begin(), c.end(),
                                                   [](char ch) { return ch >= '0' && ch <= '9'; }))
                    error("CATALOG");
                disc_->catalogue = c;
            } else if (is("CD_TEXT")) {
                advance();
                cdText(disc_->texts);
            } else if (is("TRACK")) {
                advance();
                track();
            } else {
                // Also where a track ends up that holds an unknown word: track() stops in front of
                // it and the word is refused here.
                error("unexpected " + tok_.text);
            }
        }
        // A type named by the file stands even if the modes suggest another: CD_ROM with Mode 2
        // tracks stays 1.
        finish(disc_, typeGiven);
    }

  private:
    // Compares the case exactly, unlike the CUE keywords. A quoted "TRACK" is a String token and
    // does not match.
    bool is(const char* w) const { return tok_.kind == Token::Word && tok_.text == w; }
    void advance() { tok_ = lex_.next(); }
    [[noreturn]] void error(const std::string& what) const {
        bad("line " + std::to_string(tok_.line) + ": " + what);
    }
    std::string string() {
        if (tok_.kind != Token::String) error("a text is missing");
        // Copied first, because advance() overwrites tok_.
        std::string s = tok_.text;
        advance();
        return s;
    }
    void expect(Token::Kind k, const char* what) {
        if (tok_.kind != k) error(std::string(what) + " is missing");
        advance();
    }
    // A length or position: m:s:f blocks of `blockBytes`, or a number
    // of units (samples of 4 bytes for audio, bytes for data).
    std::optional<uint64_t> amount(uint32_t unitBytes, uint32_t blockBytes) {
        // The two notations differ in unit. For audio, 00:02:00 is 150 * 2,352 = 352,800 bytes,
        // and the number 588 is 588 * 4 = 2,352 bytes. If neither follows, tok_ stays where it is
        // and the result is empty, which lets callers treat a length as optional.
        if (tok_.kind == Token::Msf) {
            const auto v = parseMsf(tok_.text);
            if (!v) error("time " + tok_.text);
            advance();
            return uint64_t{*v} * blockBytes;
        }
        if (tok_.kind == Token::Number) {
            const auto v = parseUnsigned(tok_.text, uint64_t{kMaxDiscBlocks} * 2352);
            if (!v) error("number " + tok_.text);
            advance();
            return *v * unitBytes;
        }
        return std::nullopt;
    }
    // Gives blocks, and a plain number here counts blocks too, unlike in amount(): 150 and
    // 00:02:00 mean the same. Empty, with tok_ unmoved, when no position follows.
    std::optional<uint32_t> msf() {
        if (tok_.kind != Token::Msf && tok_.kind != Token::Number) return std::nullopt;
        std::optional<uint32_t> v =
            tok_.kind == Token::Msf ? parseMsf(tok_.text) : std::optional<uint32_t>();
        if (tok_.kind == Token::Number) {
            const auto n = parseUnsigned(tok_.text, kMaxDiscBlocks);
            if (n) v = static_cast<uint32_t>(*n);
        }
        if (!v) error("time " + tok_.text);
        advance();
        return v;
    }

    // CD_TEXT { LANGUAGE_MAP { ... } LANGUAGE n { ITEM "text" ... } }:
    // the five texts of block 0; other items and blocks are passed over.
    void cdText(std::array<std::string, 5>& texts) {
        expect(Token::Open, "{");
        // End of input ends up in one of the error branches, here and in the inner loop, so an
        // unclosed block cannot keep the loops running.
        while (tok_.kind != Token::Close) {
            if (is("LANGUAGE_MAP")) {
                advance();
                skipBlock();
            } else if (is("LANGUAGE")) {
                advance();
                if (tok_.kind != Token::Number) error("language number");
                // The other languages are parsed and checked in the same way, but their texts are
                // dropped.
                const bool first = tok_.text == "0";
                advance();
                expect(Token::Open, "{");
                while (tok_.kind != Token::Close) {
                    if (tok_.kind != Token::Word) error("CD-Text item");
                    const int kind = textKind(tok_.text);
                    advance();
                    if (tok_.kind == Token::String) {
                        const std::string s = string();
                        if (first && kind >= 0) texts[kind] = s.substr(0, 159);
                    } else if (tok_.kind == Token::Open) {
                        skipBlock();
                    } else {
                        error("CD-Text value");
                    }
                }
                advance();
            } else {
                error("CD_TEXT item " + tok_.text);
            }
        }
        advance();
    }
    void skipBlock() {
        expect(Token::Open, "{");
        int depth = 1;
        while (depth > 0) {
            // Needed for the loop to end, as the lexer goes on returning End and the depth would
            // not fall. Braces inside quotes are part of a String token and do not count.
            if (tok_.kind == Token::End) error("open block");
            if (tok_.kind == Token::Open) ++depth;
            if (tok_.kind == Token::Close) --depth;
            advance();
        }
    }

    // Reads one track up to the next TRACK or the first token it does not know. The pieces of data
    // become runs in the order of their statements.
    void track() {
        if (disc_->tracks.size() >= kMaxTracks) error("more than 99 tracks");
        const ModeName* mode = nullptr;
        for (const ModeName& m : kTocModes)
            if (is(m.name)) mode = &m;
        if (!mode)
            fail(kFormatNotSupported,
                 "line " + std::to_string(tok_.line) + ": track mode " + tok_.text);
        advance();
        if (is("RW") || is("RW_RAW")) fail(kFormatNotSupported, "sub-channel data");
        ImageTrack t;
        t.number = static_cast<uint8_t>(disc_->tracks.size() + 1);
        t.mode = mode->mode;
        t.form = mode->form;
        t.subHeaders = mode->subHeaders;
        t.blockSize = mode->blockSize;
        const bool audio = t.IsAudio();
        if (audio) t.control = 0;  // copy not permitted, no pre-emphasis, two channels
        // The total of the runs added so far, padding included. addRun() keeps it in step, and the
        // track's pre-gap and final length checks are based on it.
        uint64_t trackBytes = 0;
        auto blocksSoFar = [&] { return (trackBytes + t.blockSize - 1) / t.blockSize; };
        // The length of the pre-gap in blocks, set by PREGAP or START; unset means that the track
        // has none.
        std::optional<uint64_t> start;
        // As cdrdao: a track takes either FILE/AUDIOFILE/SILENCE or
        // DATAFILE/ZERO statements.
        bool audioStatements = false, dataStatements = false;
        auto statementKind = [&](bool data) {
            (data ? dataStatements : audioStatements) = true;
            if (audioStatements && dataStatements)
                error("FILE, AUDIOFILE or SILENCE mixed with DATAFILE or ZERO");
        };
        // Pieces of audio join sample by sample, as the format defines;
        // a piece of a data track fills whole blocks (zeros after it).
        auto addRun = [&](uint64_t bytes, int file, uint64_t offset, bool swap) {
            if (bytes == 0) error("an empty piece of data");
            // 3,000 bytes in blocks of 2,048 leave 952 in the second block, so 1,096 zeros follow.
            // The outer remainder turns a padding of a full block into 0 when the piece fits
            // exactly.
            const uint64_t padding = audio ? 0 : (t.blockSize - bytes % t.blockSize) % t.blockSize;
            // Tested before the run is added, so trackBytes stays within a disc and the later
            // narrowing of block counts to 32 bits loses nothing.
            if ((trackBytes + bytes + padding + t.blockSize - 1) / t.blockSize > kMaxDiscBlocks)
                error("the track is longer than a disc");
            t.runs.push_back({bytes, file, offset, swap});
            if (padding) t.runs.push_back({padding, -1, 0, false});
            trackBytes += bytes + padding;
        };
        while (tok_.kind == Token::Word && !is("TRACK")) {
            if (is("COPY")) {
                t.control |= 0x02;
                advance();
            } else if (is("NO")) {
                advance();
                if (is("COPY"))
                    t.control &= ~0x02;
                else if (is("PRE_EMPHASIS"))
                    t.control &= ~0x01;
                else
                    error("NO " + tok_.text);
                advance();
            } else if (is("PRE_EMPHASIS")) {
                t.control |= 0x01;
                advance();
            } else if (is("TWO_CHANNEL_AUDIO")) {
                t.control &= ~0x08;
                advance();
            } else if (is("FOUR_CHANNEL_AUDIO")) {
                t.control |= 0x08;
                advance();
            } else if (is("ISRC")) {
                advance();
                t.isrc = string();
                if (t.isrc.size() != 12) error("ISRC");
            } else if (is("CD_TEXT")) {
                advance();
                cdText(t.texts);
            } else if (is("SILENCE") || is("ZERO")) {
                const bool zero = is("ZERO");
                statementKind(zero);
                advance();
                // ZERO may repeat the track mode and a sub-channel word before its length; both
                // are passed over, and the track's own mode decides the block size.
                if (zero) {
                    for (const ModeName& m : kTocModes)
                        if (is(m.name)) advance();
                    if (is("RW") || is("RW_RAW")) advance();
                }
                const auto n = amount(audio ? kSampleBytes : 1, t.blockSize);
                if (!n) error("a length is missing");
                addRun(*n, -1, 0, false);
            } else if (is("PREGAP")) {
                advance();
                // A pre-gap made this way has to come first in the track. It sets `start` as well,
                // so a START after it is refused.
                if (trackBytes != 0 || start) error("PREGAP after data");
                const auto n = msf();
                if (!n || *n == 0) error("PREGAP length");
                addRun(uint64_t{*n} * t.blockSize, -1, 0, false);
                start = *n;
            } else if (is("START")) {
                advance();
                if (start) error("START twice");
                const auto at = msf();
                // START without a position ends the pre-gap at the data given so far: after
                // SILENCE 00:02:00 it is block 150.
                start = at ? *at : blocksSoFar();
            } else if (is("FILE") || is("AUDIOFILE") || is("DATAFILE")) {
                const bool dataFile = is("DATAFILE");
                // Kept because tok_ has moved past the statement by the time a problem with the
                // file is reported.
                const int statementLine = tok_.line;
                if (!audio && !dataFile) error("FILE in a data track");
                statementKind(dataFile);
                advance();
                const std::string name = string();
                bool swap = false;
                if (is("SWAP")) {
                    swap = true;
                    advance();
                }
                // A '#' offset counts bytes, whereas the start that follows it counts samples or
                // m:s:f; both are added up in `from`.
                uint64_t offset = 0;
                if (tok_.kind == Token::Offset) {
                    const auto o = parseUnsigned(tok_.text, uint64_t{1} << 40);
                    if (!o) error("offset " + tok_.text);
                    offset = *o;
                    advance();
                }
                const bool wave = hasWaveExtension(name);
                const int file = fileIndex(name, wave, statementLine);
                // The reference holds for the rest of this branch, as no further file is added
                // before it ends.
                const ImageFile& f = disc_->files[file];
                uint64_t from = offset;
                std::optional<uint64_t> length;
                // DATAFILE takes just an optional length. The audio statements need a start first,
                // so a single number after the name is a start and not a length.
                if (dataFile) {
                    length = amount(audio ? kSampleBytes : 1, t.blockSize);
                } else {
                    const auto s = amount(kSampleBytes, 2352);
                    if (!s) error("a start is missing");
                    from += *s;
                    length = amount(kSampleBytes, 2352);
                }
                // Has to come before the subtraction in the next step, which would wrap for a
                // start past the end of the file.
                if (from >= f.dataSize) error("\"" + name + "\" is shorter than its start");
                // Without a length the piece runs to the end of the file. With 10,003 bytes and a
                // start at 3,000 that is 7,003, cut to 7,000 for an audio track.
                uint64_t bytes = length ? *length : f.dataSize - from;
                // The rest of a file holds whole samples only.
                if (!length && audio) bytes -= bytes % kSampleBytes;
                if (bytes == 0) error("an empty piece of data");
                // Less than one block may be missing at the end. A 3,000-byte file passes for two
                // blocks of 2,048, since 4,096 is not above 3,000 + 2,047, and its last 1,096
                // bytes read as zeros.
                if (from + bytes > f.dataSize + t.blockSize - 1)
                    error("\"" + name + "\" is shorter than its length");
                // Raw audio files are big-endian unless marked SWAP; wave
                // files and data files hold the disc's own order.
                const bool bigEndian = audio && !dataFile && !wave ? !swap : false;
                addRun(bytes, file, from, bigEndian);
            } else if (is("INDEX")) {
                // INDEX and END positions are read to get past them, but they have no effect on
                // the track.
                advance();
                if (!msf()) error("INDEX position");
            } else if (is("END")) {
                advance();
                msf();
            } else {
                break;
            }
        }
        if (trackBytes == 0) error("track " + std::to_string(t.number) + " holds no data");
        // Checked only now, when the whole track is known: a START may name a position whose data
        // comes in later statements.
        t.pregap = start ? static_cast<uint32_t>(*start) : 0;
        if (t.pregap >= blocksSoFar()) error("START past the track's end");
        disc_->tracks.push_back(std::move(t));
    }

    // One entry serves all statements that name the same file, compared by the exact text of the
    // name.
    int fileIndex(const std::string& name, bool wave, int line) {
        for (size_t i = 0; i < names_.size(); ++i)
            if (names_[i] == name) return static_cast<int>(i);
        const int i = addFile(disc_, folder_, name, wave, "line " + std::to_string(line) + ": ");
        names_.push_back(name);
        return i;
    }

    TocLexer lex_;
    Token tok_;
    fs::path folder_;
    ImageDisc* disc_;
    // names_[i] belongs to disc_->files[i]. This holds because the parser adds files through
    // fileIndex() alone and guarded() empties the disc beforehand.
    std::vector<std::string> names_;
};

// --- ISO files ----------------------------------------------------------------

void loadIso(const fs::path& path, ImageDisc* disc) {
    std::error_code ec;
    const uint64_t size = fs::file_size(path, ec);
    if (ec) bad("cannot read " + path.string());
    // The whole file becomes one Mode 1 track of 2,048-byte blocks. A remainder is refused here
    // and not filled up with zeros as for the sheets' files.
    if (size == 0 || size % 2048 != 0) bad("the ISO is not a whole number of 2,048-byte blocks");
    if (size / 2048 > kMaxDiscBlocks) bad("the ISO is larger than a CD");
    ImageFile f;
    f.path = path;
    f.dataSize = size;
    disc->files.push_back(f);
    ImageTrack t;
    t.number = 1;
    t.mode = 1;
    t.blockSize = 2048;
    t.runs.push_back({size, 0, 0, false});
    disc->tracks.push_back(std::move(t));
    finish(disc, false);
}

void resetDisc(ImageDisc* disc) {
    ImageDisc empty;
    *disc = std::move(empty);
}

// Runs a loader on an emptied disc and empties it again when the loader throws, so the caller does
// not get a half-filled one. `why` may be null and is left alone on success.
template <typename F>
uint32_t guarded(ImageDisc* disc, std::string* why, F&& fn) {
    resetDisc(disc);
    try {
        fn();
        return 0;
    } catch (const LoadError& e) {
        resetDisc(disc);
        if (why) *why = e.why;
        // LoadError is no std::exception and so has its own handler. The one below turns failures
        // of the standard library, such as a lack of memory, into a medium error.
        return e.code;
    } catch (const std::exception& e) {
        resetDisc(disc);
        if (why) *why = e.what();
        return kMediumError;
    }
}

std::optional<std::string> readSheet(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(kMaxSheetBytes + 1, '\0');
    // A sheet shorter than the buffer sets the stream's fail and end flags, which is the usual
    // case here; that is why only bad() counts as an error and gcount() gives the length.
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad()) return std::nullopt;
    text.resize(static_cast<size_t>(in.gcount()));
    return text;
}

// Where the bytes of a stored block lie within it, for a read size.
std::optional<uint32_t> userDataOffset(const ImageTrack& t, uint32_t blockSize) {
    // The stored size can be read from any track, and it is the only size for audio.
    if (blockSize == t.blockSize) return 0;
    if (t.IsAudio()) return std::nullopt;
    if (blockSize == 2048) {
        // A raw block starts with 12 bytes of sync and 4 of header, so Mode 1 data begins at 16;
        // Mode 2 adds 8 bytes of sub-header, which makes 24. Blocks stored as 2,336 bytes lack the
        // first 16, leaving 8.
        if (t.blockSize == 2352) return t.mode == 1 ? 16 : 24;
        if (t.blockSize == 2336 && t.mode == 2) return 8;
    }
    if (blockSize == 2336 && t.blockSize == 2352) return 16;
    // Reached for larger sizes too: 2,352 bytes from a track stored as 2,048 are refused, as the
    // sync and error correction bytes are not made up.
    return std::nullopt;
}

}  // namespace

bool ImageDisc::HasCdText() const {
    for (const std::string& s : texts)
        if (!s.empty()) return true;
    for (const ImageTrack& t : tracks)
        for (const std::string& s : t.texts)
            if (!s.empty()) return true;
    return false;
}

DiscToc ImageDisc::Toc() const {
    DiscToc toc;
    toc.discType = discType;
    // The session's type byte as a disc's table of contents has it: 0x20 for XA, 0x10 for CD-I, 0
    // for audio and plain data discs. An image is one session.
    toc.sessions.push_back({1, static_cast<uint8_t>(discType == 2   ? 0x20
                                                    : discType == 3 ? 0x10
                                                                    : 0)});
    for (size_t i = 0; i < tracks.size(); ++i) {
        const ImageTrack& t = tracks[i];
        TocTrack e;
        e.number = t.number;
        e.start = t.IndexOne();
        // The next track's pre-gap is its own, not this track's.
        e.length = t.blocks - t.pregap;
        e.control = t.control;
        e.mode = t.mode;
        e.form = t.form;
        e.pregap = t.pregap;
        e.blockSize = t.blockSize;
        e.isrc = t.isrc;
        toc.tracks.push_back(e);
    }
    toc.leadOutStart = leadOut;
    toc.freeBlocks = 0;
    toc.nextSessionStart = 0;
    toc.catalogue = catalogue;
    // Complete disc, last session complete, not erasable.
    toc.status = 0x02 | (0x03 << 2);
    return toc;
}

// A pre-gap belongs to the track it leads into. From leadOut on the result is null.
const ImageTrack* ImageDisc::TrackAt(uint32_t address) const {
    for (const ImageTrack& t : tracks)
        if (address >= t.start && address - t.start < t.blocks) return &t;
    return nullptr;
}

uint32_t LoadCueSheet(std::string_view text, const fs::path& folder, ImageDisc* disc,
                      std::string* why) {
    return guarded(disc, why, [&] { loadCue(text, folder, disc); });
}

uint32_t LoadTocFile(std::string_view text, const fs::path& folder, ImageDisc* disc,
                     std::string* why) {
    // The parser is made inside the call because its constructor already reads the first token and
    // can throw.
    return guarded(disc, why, [&] { TocParser(text, folder, disc).parse(); });
}

uint32_t LoadImageDisc(const fs::path& path, ImageDisc* disc, std::string* why) {
    // The extension alone decides, in any case of letters: .cue and .toc are sheets, and
    // everything else is taken for an ISO file.
    std::string ext = path.extension().string();
    for (char& c : ext) c = platform::text::AsciiLower(c);
    // A bare file name has no parent path, so its data files are looked up in the current folder.
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    if (ext == ".cue" || ext == ".toc") {
        const auto text = readSheet(path);
        if (!text) {
            resetDisc(disc);
            if (why) *why = "cannot read " + path.string();
            return kMediumError;
        }
        if (text->size() > kMaxSheetBytes) {
            resetDisc(disc);
            if (why) *why = "the sheet is too long";
            return kMediumError;
        }
        return ext == ".cue" ? LoadCueSheet(*text, folder, disc, why)
                             : LoadTocFile(*text, folder, disc, why);
    }
    return guarded(disc, why, [&] { loadIso(path, disc); });
}

uint32_t ReadImageBlocks(const ImageDisc& disc, uint32_t address, uint32_t count,
                         uint32_t blockSize, uint8_t* out) {
    // `out` needs room for count * blockSize bytes. On an error the blocks before the failing one
    // have already been written.
    std::vector<uint8_t> stored;
    int openFile = -1;
    int fd = -1;
    // Refers to fd itself and so closes whichever file is open last, on all the return paths
    // below.
    struct Closer {
        int& fd;
        ~Closer() {
            if (fd >= 0) ::close(fd);
        }
    } closer{fd};
    for (uint32_t i = 0; i < count; ++i) {
        // In 64 bits, so that an address near the 32-bit limit cannot wrap round to the start of
        // the disc.
        const uint64_t a = uint64_t{address} + i;
        if (a >= disc.leadOut) return kIllegalRequest;
        const ImageTrack* t = disc.TrackAt(static_cast<uint32_t>(a));
        if (!t) return kIllegalRequest;
        // Asked for each block, because a read may cross into a track with another block size.
        const auto at = userDataOffset(*t, blockSize);
        if (!at) return kInvalidBlockSize;
        // The zeros are what remains for gaps, padding and the part of a block past the end of its
        // file.
        stored.assign(t->blockSize, 0);
        // The block's bytes in the track's stream of runs.
        uint64_t pos = (a - t->start) * uint64_t{t->blockSize};
        size_t filled = 0;
        for (const ImageRun& r : t->runs) {
            if (filled == stored.size()) break;
            if (pos >= r.bytes) {
                pos -= r.bytes;
                continue;
            }
            // A block may take bytes from several runs, since pieces of audio can join in the
            // middle of one; `filled` says how much is done, and later runs are read from their
            // start.
            const size_t take = static_cast<size_t>(std::min<uint64_t>(r.bytes - pos, stored.size() - filled));
            if (r.file >= 0) {
                const ImageFile& f = disc.files[r.file];
                const uint64_t from = r.offset + pos;
                if (from < f.dataSize) {
                    const size_t n = static_cast<size_t>(std::min<uint64_t>(take, f.dataSize - from));
                    // Neighbouring blocks mostly share a file, which is therefore opened once. If
                    // the open fails, fd is -1 and Closer has nothing to close.
                    if (openFile != r.file) {
                        if (fd >= 0) ::close(fd);
                        fd = ::open(f.path.c_str(), O_RDONLY | O_CLOEXEC);
                        openFile = r.file;
                        if (fd < 0) return kReadError;
                    }
                    const ssize_t got = ::pread(fd, stored.data() + filled, n,
                                                static_cast<off_t>(f.dataOffset + from));
                    // The count was limited to the size noted at loading, so a short read means
                    // that the file has shrunk since or failed.
                    if (got != static_cast<ssize_t>(n)) return kReadError;
                }
                if (r.swap)  // sample pairs counted from the run's start
                    for (size_t b = filled + (pos & 1); b + 1 < filled + take; b += 2)
                        std::swap(stored[b], stored[b + 1]);
            }
            filled += take;
            pos = 0;
        }
        // The offsets from userDataOffset() keep this within the stored block: the tightest case,
        // 16 + 2,336, ends exactly at 2,352.
        std::memcpy(out + size_t{i} * blockSize, stored.data() + *at, blockSize);
    }
    return 0;
}

}  // namespace ferrow
