/*
 * Keeps a virtual disc as a folder: an INI state file, one BIN per session and, where there is
 * CD-Text, a file of packs. Loading reads the sessions, then the tracks inside them, then checks
 * the files against both, and gives out a disc only if all of it agrees. Saving writes the state
 * file alone, so the BINs must already match it. The other functions derive from the loaded disc
 * its next writable address, free space, table of contents, CUE text and CD-Text table. Addresses
 * count in blocks from the start of the disc.
 */
#include "disclibs/ferrowex/virtual_disc.h"

#include <charconv>
#include <cstdio>
#include <system_error>

#include "disclibs/ferrow/cd_sector.h"
#include "disclibs/ferrow/drive.h"
#include "platform/inifile/inifile.h"

namespace fs = std::filesystem;

namespace ferrowex {

namespace {

constexpr uint32_t kMaxTracks = 99;
// Blocks from a session's lead-out to the start of the next session's first track; the first
// session has the larger gap. The next track's pre-gap lies inside it: a first session ending at
// 300 puts the next start at 11700, with a 150-block pre-gap from 11550.
constexpr uint32_t kFirstGap = 11400;
constexpr uint32_t kLaterGap = 6900;
constexpr uint32_t kLargestCapacity = 450000;  // 100 minutes
constexpr size_t kTextPackBytes = 18;

// Minutes, seconds and frames at 75 blocks a second. 4652 blocks give 01:02:02, as 4500 make the
// minute, 150 the two seconds, and 2 are left.
std::string msf(uint32_t blocks) {
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", blocks / 4500, blocks / 75 % 60,
                  blocks % 75);
    return text;
}

// Thrown by the helpers below at the first thing that does not fit, and caught in LoadVirtualDisc,
// which turns it into kMediumError.
struct Damaged {
    std::string why;
};

class StateReader {
  public:
    explicit StateReader(const fs::path& file) : ini_(file) {}

    // Accepts only a decimal number that fills the whole value and lies within the limits. An
    // empty value, a trailing letter as in 12x, and a number too large for 32 bits all count as
    // damage. Equal limits demand one exact value.
    uint32_t number(const std::string& section, const char* key, uint32_t low, uint32_t high) {
        const std::string text = ini_.read(section, key);
        uint32_t value = 0;
        const char* end = text.data() + text.size();
        auto [p, ec] = std::from_chars(text.data(), end, value);
        if (text.empty() || ec != std::errc() || p != end || value < low || value > high)
            throw Damaged{"[" + section + "] " + key + " is not a number from " +
                          std::to_string(low) + " to " + std::to_string(high)};
        return value;
    }
    // An empty value is accepted; only the length is checked.
    std::string text(const std::string& section, const char* key, size_t longest) {
        std::string value = ini_.read(section, key);
        if (value.size() > longest) throw Damaged{"[" + section + "] " + key + " is too long"};
        return value;
    }

  private:
    platform::inifile::IniFile ini_;
};

// Reads the sessions in order and checks each against the one before, so that numbers, tracks and
// addresses only go upwards.
void loadSessions(StateReader& r, VirtualDisc* d, uint32_t count) {
    uint32_t expectedStart = 0;
    for (uint32_t n = 1; n <= count; ++n) {
        const std::string sec = "Session " + std::to_string(n);
        VirtualSession s;
        s.number = static_cast<uint16_t>(n);
        s.format = static_cast<uint8_t>(r.number(sec, "Format", 0, 3));
        s.firstTrack = static_cast<uint16_t>(r.number(sec, "FirstTrack", 1, kMaxTracks));
        // The lower limit is the first track, so a session holds at least one track.
        s.lastTrack = static_cast<uint16_t>(r.number(sec, "LastTrack", s.firstTrack, kMaxTracks));
        s.binStart = r.number(sec, "BinStart", 0, d->capacity);
        s.leadOut = r.number(sec, "LeadOut", s.binStart, d->capacity);
        s.complete = r.number(sec, "Complete", 0, 1) == 1;
        // After a first session with its lead-out at 300, a BinStart of 11699 is refused and 11700
        // or later is accepted.
        if (s.binStart < expectedStart) throw Damaged{sec + " overlaps the one before"};
        // The session just read is not in the list yet, so back() is still the one before it.
        if (n > 1 && s.firstTrack != d->sessions.back().lastTrack + 1)
            throw Damaged{sec + " does not continue the track numbers"};
        if (n == 1 && s.firstTrack != 1) throw Damaged{"the first session does not hold track 1"};
        if (n < count && !s.complete) throw Damaged{sec + " is open but not the last"};
        expectedStart = s.leadOut + (n == 1 ? kFirstGap : kLaterGap);
        d->sessions.push_back(std::move(s));
    }
}

// Walks through each session from its BIN start and requires the tracks to fill it without holes.
// Sessions must be loaded first, as they give the track numbers and the limits.
void loadTracks(StateReader& r, VirtualDisc* d) {
    for (const VirtualSession& s : d->sessions) {
        uint32_t at = s.binStart;
        for (uint32_t n = s.firstTrack; n <= s.lastTrack; ++n) {
            const std::string sec = "Track " + std::to_string(n);
            VirtualTrack t;
            t.number = static_cast<uint16_t>(n);
            t.session = s.number;
            // The first track starts right at the BIN's start and its pre-gap lies before that, so
            // the pre-gap does not move the position. Later pre-gaps are part of the BIN: after a
            // track ending at 302, a pre-gap of 150 gives the start 452.
            const bool first = n == s.firstTrack;
            t.pregap = r.number(sec, "Pregap", 0, first ? d->capacity : s.leadOut - at);
            const uint32_t start = first ? at : at + t.pregap;
            // Both limits are the computed start, so the stored value is only confirmed.
            t.start = r.number(sec, "Start", start, start);
            // A track that would start at the lead-out has an upper limit of 0 and a lower one of
            // 1, so no length is accepted there. The limits also keep the position from passing
            // the lead-out, so the subtractions cannot wrap.
            t.length = r.number(sec, "Length", 1, s.leadOut - t.start);
            t.mode = static_cast<uint8_t>(r.number(sec, "Mode", 1, 15));
            if (t.mode != 1 && t.mode != 2 && t.mode != 15) throw Damaged{sec + " has no mode"};
            t.form = static_cast<uint8_t>(r.number(sec, "Form", 1, 2));
            t.control = static_cast<uint8_t>(r.number(sec, "Control", 0, 15));
            t.runOut = r.number(sec, "RunOut", 0, t.length);
            t.isrc = r.text(sec, "Isrc", 12);
            at = t.End();
            d->tracks.push_back(std::move(t));
        }
        if (at != s.leadOut)
            throw Damaged{"the tracks do not fill session " + std::to_string(s.number)};
    }
}

// Compares the files with the loaded layout and takes in the CD-Text packs.
void checkFiles(const fs::path& folder, VirtualDisc* d) {
    for (VirtualSession& s : d->sessions) {
        std::error_code ec;
        const auto bin = SessionFile(folder, s.number, ".bin");
        const uint64_t size = fs::file_size(bin, ec);
        // The size must match exactly, one raw sector for each block from BIN start to lead-out.
        // The product is taken in 64 bits.
        if (ec || size != uint64_t{s.leadOut - s.binStart} * ferrow::kRawSectorBytes)
            throw Damaged{bin.filename().string() + " does not hold the session"};
        const auto cdt = SessionFile(folder, s.number, ".cdt");
        // The pack file is optional. If present, it must hold whole packs of 18 bytes, and at most
        // 2048 of them.
        if (fs::exists(cdt, ec)) {
            const uint64_t packs = fs::file_size(cdt, ec);
            if (ec || packs % kTextPackBytes != 0 || packs > 256 * 8 * kTextPackBytes)
                throw Damaged{cdt.filename().string() + " is not whole packs"};
            s.cdText.resize(packs);
            FILE* f = std::fopen(cdt.c_str(), "rb");
            const bool read = f && std::fread(s.cdText.data(), 1, packs, f) == packs;
            if (f) std::fclose(f);
            if (!read) throw Damaged{cdt.filename().string() + " cannot be read"};
        }
    }
}

}  // namespace

uint32_t VirtualDisc::NextSessionStart() const {
    if (sessions.empty()) return 0;
    const VirtualSession& last = sessions.back();
    return last.leadOut + (last.number == 1 ? kFirstGap : kLaterGap);
}

// An open session continues at its lead-out, while a closed one pushes the address past the gap.
// With a first session ending at 300, that is 300 or 11700.
uint32_t VirtualDisc::NextWritableAddress() const {
    return LastSessionOpen() ? sessions.back().leadOut : NextSessionStart();
}

uint32_t VirtualDisc::FreeBlocks() const {
    if (state == DiscState::Complete) return 0;
    const uint32_t next = NextWritableAddress();
    // The gap can reach past the end of a small disc. With a capacity of 5000 and a closed session
    // ending at 300 the next address is 11700, and the answer is 0 instead of a wrapped
    // difference.
    return next < capacity ? capacity - next : 0;
}

ferrow::DiscToc VirtualDisc::Toc() const {
    ferrow::DiscToc toc;
    toc.discType = sessions.empty() ? 0 : sessions.front().format;
    for (const VirtualSession& s : sessions)
        toc.sessions.push_back(
            {static_cast<uint8_t>(s.number), static_cast<uint8_t>(s.format == 2   ? 0x20
                                                                  : s.format == 3 ? 0x10
                                                                                  : 0)});
    for (const VirtualTrack& t : tracks) {
        ferrow::TocTrack e;
        e.number = static_cast<uint8_t>(t.number);
        e.session = static_cast<uint8_t>(t.session);
        e.start = t.start;
        e.length = t.length;
        e.control = t.control;
        e.mode = t.mode;
        e.form = t.form;
        // Session numbers run from 1 without holes, as loadSessions ensures, so number - 1 is the
        // index.
        e.status = sessions[t.session - 1].complete ? 0 : 4;
        e.pregap = t.pregap;
        e.isrc = t.isrc;
        toc.tracks.push_back(e);
    }
    toc.leadOutStart = sessions.empty() ? 0 : sessions.back().leadOut;
    toc.freeBlocks = FreeBlocks();
    // A complete disc reports 0, just as a blank one does; the disc state tells them apart.
    toc.nextSessionStart = state == DiscState::Complete ? 0 : NextWritableAddress();
    toc.catalogue = catalogue;
    // MMC disc information: disc state, last-session state (0 empty,
    // 1 incomplete, 3 complete), erasable.
    const uint8_t discBits = state == DiscState::Blank ? 0 : state == DiscState::Appendable ? 1 : 2;
    const uint8_t sessionBits = sessions.empty() ? 0 : LastSessionOpen() ? 1 : 3;
    // An appendable CD-RW whose last session is closed gives 1, 3 shifted to 12, and 0x10,
    // together 0x1D. A complete CD-R gives 2 and 12, or 0x0E.
    toc.status =
        static_cast<uint8_t>(discBits | (sessionBits << 2) | (medium == Medium::CdRw ? 0x10 : 0));
    return toc;
}

// With an empty folder the result is the bare file name, which is how the CUE text refers to its
// BIN.
fs::path SessionFile(const fs::path& folder, uint16_t session, const char* extension) {
    return folder / ("session-" + std::to_string(session) + extension);
}

// A folder without a state file means no disc, and a state that does not hold together means a
// medium error. On either failure the caller's disc is left freshly reset, because the loaded one
// is handed over only after the last check.
uint32_t LoadVirtualDisc(const fs::path& folder, VirtualDisc* disc, std::string* why) {
    *disc = VirtualDisc{};
    std::error_code ec;
    const fs::path file = folder / kDiscStateFile;
    if (!fs::is_regular_file(file, ec)) return kMediumNotPresent;
    try {
        StateReader r(file);
        VirtualDisc d;
        const std::string medium = r.text("Disc", "Medium", 8);
        if (medium != "CD-R" && medium != "CD-RW") throw Damaged{"unknown medium"};
        d.medium = medium == "CD-R" ? Medium::CdR : Medium::CdRw;
        d.capacity = r.number("Disc", "Capacity", 1, kLargestCapacity);
        d.state = static_cast<DiscState>(r.number("Disc", "State", 0, 2));
        d.catalogue = r.text("Disc", "Catalogue", 13);
        const uint32_t sessions = r.number("Disc", "Sessions", 0, kMaxTracks);
        const uint32_t tracks = r.number("Disc", "Tracks", 0, kMaxTracks);
        // A blank disc has no sessions and any other state needs at least one.
        if ((sessions == 0) != (d.state == DiscState::Blank))
            throw Damaged{"the disc state does not fit its sessions"};
        loadSessions(r, &d, sessions);
        // Track numbers run on from 1 across the sessions, so the last number equals the count.
        if (sessions && d.sessions.back().lastTrack != tracks)
            throw Damaged{"the track count does not fit the sessions"};
        if (d.LastSessionOpen() && d.state == DiscState::Complete)
            throw Damaged{"a complete disc with an open session"};
        loadTracks(r, &d);
        checkFiles(folder, &d);
        *disc = std::move(d);
        return 0;
    } catch (const Damaged& e) {
        if (why) *why = e.why;
        return kMediumError;
    }
}

// Builds the new state beside the old one and renames it into place at the end, so a failure
// before that leaves the old state file readable.
bool SaveVirtualDisc(const fs::path& folder, const VirtualDisc& d) {
    const fs::path fresh = folder / (std::string(kDiscStateFile) + ".new");
    std::error_code ec;
    // Removes a leftover from an interrupted save, whose keys could otherwise mix with the new
    // ones.
    fs::remove(fresh, ec);
    platform::inifile::IniFile ini(fresh);
    bool ok = true;
    auto put = [&](const std::string& section, const char* key, const std::string& value) {
        // After the first failed write the rest are skipped, and the result is looked at once
        // before saving.
        ok = ok && ini.write(section, key, value).ok();
    };
    auto num = [&](const std::string& section, const char* key, uint32_t value) {
        put(section, key, std::to_string(value));
    };
    put("Disc", "Medium", d.medium == Medium::CdR ? "CD-R" : "CD-RW");
    num("Disc", "Capacity", d.capacity);
    num("Disc", "State", static_cast<uint32_t>(d.state));
    put("Disc", "Catalogue", d.catalogue);
    num("Disc", "Sessions", static_cast<uint32_t>(d.sessions.size()));
    num("Disc", "Tracks", static_cast<uint32_t>(d.tracks.size()));
    for (const VirtualSession& s : d.sessions) {
        const std::string sec = "Session " + std::to_string(s.number);
        num(sec, "Format", s.format);
        num(sec, "FirstTrack", s.firstTrack);
        num(sec, "LastTrack", s.lastTrack);
        num(sec, "BinStart", s.binStart);
        num(sec, "LeadOut", s.leadOut);
        num(sec, "Complete", s.complete ? 1 : 0);
    }
    for (const VirtualTrack& t : d.tracks) {
        const std::string sec = "Track " + std::to_string(t.number);
        num(sec, "Start", t.start);
        num(sec, "Length", t.length);
        num(sec, "Pregap", t.pregap);
        num(sec, "Mode", t.mode);
        num(sec, "Form", t.form);
        num(sec, "Control", t.control);
        num(sec, "RunOut", t.runOut);
        put(sec, "Isrc", t.isrc);
    }
    if (!ok || !ini.save().ok()) return false;
    fs::rename(fresh, folder / kDiscStateFile, ec);
    return !ec;
}

// Describes one session as a disc of its own: tracks count from 1 again and times count from the
// start of its BIN. The first track of a session starting at 11700 therefore gets INDEX 01
// 00:00:00.
std::string SessionCueSheet(const VirtualDisc& d, const VirtualSession& s) {
    std::string cue;
    if (!d.catalogue.empty()) cue += "CATALOG " + d.catalogue + "\n";
    cue += "FILE \"" + SessionFile({}, s.number, ".bin").string() + "\" BINARY\n";
    unsigned number = 0;
    for (const VirtualTrack& t : d.tracks) {
        if (t.session != s.number) continue;
        char line[64];
        std::snprintf(line, sizeof line, "  TRACK %02u %s\n", ++number,
                      t.IsAudio()   ? "AUDIO"
                      : t.mode == 1 ? "MODE1/2352"
                                    : "MODE2/2352");
        cue += line;
        std::string flags;
        if (t.control & 0x02) flags += " DCP";
        if (t.control & 0x08) flags += " 4CH";
        if (t.control & 0x01) flags += " PRE";
        if (!flags.empty()) cue += "    FLAGS" + flags + "\n";
        if (!t.isrc.empty()) cue += "    ISRC " + t.isrc + "\n";
        const uint32_t index1 = t.start - s.binStart;
        // The session's first pre-gap is not in the BIN, so it gets no INDEX 00. A second track
        // starting at 452 with a pre-gap of 150 gets INDEX 00 at block 302, or 00:04:02, and INDEX
        // 01 at 00:06:02.
        if (t.pregap && t.number != s.firstTrack)
            cue += "    INDEX 00 " + msf(index1 - t.pregap) + "\n";
        cue += "    INDEX 01 " + msf(index1) + "\n";
    }
    return cue;
}

// Row 0 holds the album's texts and row n those of track n, with one column for each of the five
// pack kinds from 0x80 to 0x84. The packs are gone through once per kind, so kinds need not be
// stored in order.
CdTextTable DecodeCdTextPacks(const std::vector<uint8_t>& packs) {
    CdTextTable table(1);
    constexpr uint8_t kFirstKind = 0x80;
    for (size_t kind = 0; kind < 5; ++kind) {
        size_t entry = SIZE_MAX;
        std::string current;
        for (size_t at = 0; at + kTextPackBytes <= packs.size(); at += kTextPackBytes) {
            const uint8_t* p = packs.data() + at;
            if (p[0] != kFirstKind + kind || (p[3] & 0x70) != 0) continue;  // block 0 only
            // Only the first pack of a kind sets the row; after that the zero bytes count it on.
            if (entry == SIZE_MAX) entry = p[1] & 0x7F;
            // Bytes 4 to 15 carry the text, and a text may run on into the next pack. Of "Test
            // Album", "First Song" and "Second Song", the first pack holds "Test Album", its zero
            // byte and the "F"; the second goes on with "irst Song". A text is stored when its
            // zero byte arrives.
            for (size_t i = 4; i < 16; ++i) {
                if (p[i] != 0) {
                    current += static_cast<char>(p[i]);
                    continue;
                }
                // Rows stop at 99, so a damaged pack cannot make the table grow without limit.
                if (entry < 100) {
                    if (table.size() <= entry) table.resize(entry + 1);
                    // A lone tab repeats the text before it.
                    table[entry][kind] =
                        current == "\t" && entry > 0 ? table[entry - 1][kind] : current;
                }
                current.clear();
                ++entry;
            }
        }
    }
    return table;
}

}  // namespace ferrowex
