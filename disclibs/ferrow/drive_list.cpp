/*
 * Turns the drive configuration file and the registered sources into the process-wide list of
 * drive objects. Each Acquire rescans: configuredDrives and the sources yield candidates, and scan
 * matches them by id to the drives already held, hands out letters and has create build the new
 * ones. drives_ owns the objects, while readers_ and writers_ hold plain pointers to those the
 * latest scan reported. One mutex guards this state. Kinds, sources and the configuration path
 * must be set before the Acquire that is to use them. Floppy queries go back to the configuration
 * file instead of the list.
 */
#include "disclibs/ferrow/drive_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <limits>
#include <set>
#include <thread>

#include "disclibs/ferrow/cdio_drive.h"
#include "disclibs/ferrow/drive_test_control.h"
#include "disclibs/ferrow/image_reader.h"
#include "platform/inifile/inifile.h"
#include "platform/shell/shell.h"
#include "platform/text/ascii.h"
#include "platform/text/cp1252.h"

namespace ferrow {

namespace fs = std::filesystem;

namespace {

// Automatic letters run from D to Z, so A, B and C are given only to a drive that asks for them by
// name.
constexpr char kFirstAutoLetter = 'D';
constexpr const char* kFloppySection = "Floppies";
constexpr const char* kFirstFloppy = "/dev/fd0";
constexpr const char* kSecondFloppy = "/dev/fd1";
constexpr size_t kFloppySector = 512;
// The floppies' names in the test interface's journal and faults.
constexpr const char* kFloppyIdA = "floppy:A";
constexpr const char* kFloppyIdB = "floppy:B";

// Guards the handler slot only; it is separate from the list's mutex because scan logs while
// holding that one.
std::mutex g_logMutex;
// A function-local static is built on first use, so a line logged during another file's static
// initialisation still finds a constructed slot.
std::function<void(const std::string&)>& logSlot() {
    static std::function<void(const std::string&)> h;
    return h;
}

void logLine(const std::string& line) {
    std::function<void(const std::string&)> h;
    {
        // The handler is copied under the lock and called after it is released, so a handler may
        // itself log or call SetLogHandler without deadlocking here.
        std::lock_guard<std::mutex> lock(g_logMutex);
        h = logSlot();
    }
    if (h) {
        h(line);
    } else {
        std::fprintf(stderr, "ferrow: %s\n", line.c_str());
    }
}

using platform::text::AsciiUpper;
using platform::text::EqualsIgnoringAsciiCase;

// A number in decimal or 0x hexadecimal, at most `max`.
std::optional<uint32_t> parseNumber(const std::string& text, uint32_t max) {
    if (text.empty()) return std::nullopt;
    // A bare "0x" is too short to count as hexadecimal; it is read as decimal and refused at the
    // 'x'.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const size_t start = hex ? 2 : 0;
    uint64_t v = 0;
    for (size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        int d;
        if (c >= '0' && c <= '9') {
            d = c - '0';
        } else if (hex && AsciiUpper(c) >= 'A' && AsciiUpper(c) <= 'F') {
            d = AsciiUpper(c) - 'A' + 10;
        } else {
            return std::nullopt;
        }
        // Since v is at most `max`, itself a 32-bit value, before each step, the 64-bit product
        // cannot overflow however long the text is. "0x1F" gives 1, then 1 * 16 + 15 = 31.
        v = v * (hex ? 16 : 10) + static_cast<uint64_t>(d);
        // Checked after every digit: with a maximum of 255, "300" goes 3, 30, 300 and is refused
        // at the last digit.
        if (v > max) return std::nullopt;
    }
    return static_cast<uint32_t>(v);
}

// Picks both the largest value a key accepts (maxOf) and the setter that stores it, so the two
// must agree on the field's size.
enum class Width { Byte, Word, Long };

struct NumberKey {
    const char* key;
    size_t offset;
    Width width;
};

// Adding a row is enough to make a field configurable. The width must match the field at that
// offset, or the setter would write over its neighbour or fill only part of it.
constexpr NumberKey kNumberKeys[] = {
    {"DriveClass", DRIVE_INFO::kDriveType, Width::Word},
    {"Chipset", DRIVE_INFO::kChipset, Width::Word},
    {"CdrSpeeds", DRIVE_INFO::kCdrSpeedMask, Width::Long},
    {"CdrwSpeeds", DRIVE_INFO::kCdrwSpeedMask, Width::Long},
    {"DvdSpeeds", DRIVE_INFO::kDvdSpeedMask, Width::Long},
    {"AudioReadSpeed", DRIVE_INFO::kAudioReadSpeed, Width::Byte},
    {"WritesCdRw", DRIVE_INFO::kWritesCdRw, Width::Byte},
    {"DiscAtOnce", DRIVE_INFO::kDiscAtOnce, Width::Byte},
    {"PacketWriting", DRIVE_INFO::kPacketWriting, Width::Byte},
    {"PacketWriting2", DRIVE_INFO::kPacketWriting2, Width::Byte},
    {"RawDiscAtOnce", DRIVE_INFO::kRawDiscAtOnce, Width::Byte},
    {"SessionAtOnce", DRIVE_INFO::kSessionAtOnce, Width::Byte},
    {"UnderrunProtection", DRIVE_INFO::kUnderrunProtection, Width::Byte},
    {"JustSpeedOff", DRIVE_INFO::kJustSpeedOff, Width::Word},
    {"Overburn", DRIVE_INFO::kOverburn, Width::Word},
    {"CdText", DRIVE_INFO::kCdText, Width::Byte},
    {"UpcIsrcWriting", DRIVE_INFO::kUpcIsrcWriting, Width::Byte},
};

struct TextKey {
    const char* key;
    size_t offset;
    size_t width;
};

constexpr TextKey kTextKeys[] = {
    {"Name", DRIVE_INFO::kName, DRIVE_INFO::kNameWidth},
    {"Vendor", DRIVE_INFO::kVendorId, DRIVE_INFO::kVendorIdWidth},
    {"Product", DRIVE_INFO::kProductId, DRIVE_INFO::kProductIdWidth},
    {"Firmware", DRIVE_INFO::kFirmware, DRIVE_INFO::kFirmwareWidth},
};

// The limits make the narrowing casts in readSection lossless: a Byte key accepts 255 and refuses
// 256.
uint32_t maxOf(Width w) {
    switch (w) {
        case Width::Byte:
            return 0xFF;
        case Width::Word:
            return 0xFFFF;
        case Width::Long:
            return std::numeric_limits<uint32_t>::max();
    }
    return 0;
}

// One section into a drive; false with a problem line when it cannot be used.
bool readSection(const platform::inifile::IniFile& ini, const std::string& section,
                 const fs::path& base, ConfiguredDrive* d, std::string* problem) {
    // On a false return the drive may be half filled, so the caller must drop it;
    // ReadDriveConfiguration does.
    d->section = section;
    d->kind = ini.read(section, "Kind");
    if (d->kind.empty()) {
        *problem = "[" + section + "]: empty Kind";
        return false;
    }
    const std::string letter = ini.read(section, "Letter");
    // A missing and an empty Letter both mean automatic. A single letter is taken in either case,
    // so "e" fixes the drive to E, while "E:" is refused for its length.
    if (letter.empty()) {
        d->letterRule = LetterRule::Auto;
    } else if (EqualsIgnoringAsciiCase(letter, "none")) {
        d->letterRule = LetterRule::None;
    } else if (letter.size() == 1 && AsciiUpper(letter[0]) >= 'A' && AsciiUpper(letter[0]) <= 'Z') {
        d->letterRule = LetterRule::Fixed;
        d->letter = AsciiUpper(letter[0]);
    } else {
        *problem = "[" + section + "]: Letter \"" + letter + "\" is not a letter A to Z or none";
        return false;
    }
    // The section name is the default and has to be set before the text keys, because a Name key
    // then overwrites it.
    d->info.setText(DRIVE_INFO::kName, DRIVE_INFO::kNameWidth,
                    platform::text::utf8ToCp1252(section));
    for (const TextKey& k : kTextKeys)
        if (ini.has(section, k.key))
            d->info.setText(k.offset, k.width,
                            platform::text::utf8ToCp1252(ini.read(section, k.key)));
    for (const NumberKey& k : kNumberKeys) {
        // An absent key leaves the field as it was, but a key that is present and empty fails in
        // parseNumber and costs the whole section, not just that field.
        if (!ini.has(section, k.key)) continue;
        const std::string text = ini.read(section, k.key);
        const std::optional<uint32_t> v = parseNumber(text, maxOf(k.width));
        if (!v) {
            *problem =
                "[" + section + "]: " + k.key + " \"" + text + "\" is not a number that fits";
            return false;
        }
        switch (k.width) {
            case Width::Byte:
                d->info.setU8(k.offset, static_cast<uint8_t>(*v));
                break;
            case Width::Word:
                d->info.setU16(k.offset, static_cast<uint16_t>(*v));
                break;
            case Width::Long:
                d->info.setU32(k.offset, *v);
                break;
        }
    }
    const std::string folder = ini.read(section, "Folder");
    // Relative folders are resolved against the configuration file's directory. An absolute one
    // replaces the base, as the path operator / does.
    if (!folder.empty()) d->folder = base / fs::path(folder);
    d->holds = ini.read(section, "Holds");
    d->configFolder = base;
    return true;
}

// A path made absolute and normal, with links resolved where they exist.
fs::path normalPath(const fs::path& p) {
    // weakly_canonical resolves links in the part of the path that exists and keeps the rest, so a
    // folder that has not been created yet can still be compared. If it fails, the path is only
    // tidied as text.
    std::error_code ec;
    fs::path out = fs::weakly_canonical(fs::absolute(p, ec), ec);
    if (ec) out = fs::absolute(p, ec).lexically_normal();
    return out;
}

// True when `path` is `folder` or lies below it (whole components only).
bool liesUnder(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty()) continue;  // a trailing separator
        // Comparing components and not characters keeps /mnt/cd2 from counting as below /mnt/cd:
        // "cd2" and "cd" differ as whole names.
        if (p == path.end() || *p != *f) return false;
    }
    return true;
}

}  // namespace

void LogLine(const std::string& line) {
    logLine(line);
}

void SetLogHandler(std::function<void(const std::string&)> handler) {
    // An empty handler sends later lines back to stderr.
    std::lock_guard<std::mutex> lock(g_logMutex);
    logSlot() = std::move(handler);
}

std::vector<ConfiguredDrive> ReadDriveConfiguration(const fs::path& file,
                                                    std::vector<std::string>* problems) {
    std::vector<ConfiguredDrive> drives;
    const platform::inifile::IniFile ini(file);
    // A bare file name has no parent path, so its entries are resolved against the current
    // directory.
    const fs::path base = file.has_parent_path() ? file.parent_path() : fs::path(".");
    for (const std::string& section : ini.sectionNames()) {
        // Sections without a Kind key, such as the floppy section, are not drives and are passed
        // over silently. A Kind that is present but empty is reported as a problem instead.
        if (!ini.has(section, "Kind")) continue;
        ConfiguredDrive d;
        std::string problem;
        if (readSection(ini, section, base, &d, &problem)) {
            drives.push_back(std::move(d));
        } else if (problems) {
            // One bad section does not stop the others; its problem line is dropped when the
            // caller passes no vector.
            problems->push_back(file.string() + ": " + problem);
        }
    }
    return drives;
}

FloppyConfiguration ReadFloppyConfiguration(const fs::path& file) {
    const platform::inifile::IniFile ini(file);
    const fs::path base = file.has_parent_path() ? file.parent_path() : fs::path(".");
    // A missing key means the system's floppy device, while a key with an empty value means there
    // is no such floppy and gives an empty path.
    const auto path = [&](const char* key, const char* system) -> fs::path {
        if (!ini.has(kFloppySection, key)) return system;
        const std::string value = ini.read(kFloppySection, key);
        return value.empty() ? fs::path() : base / fs::path(value);
    };
    return {path("A", kFirstFloppy), path("B", kSecondFloppy)};
}

DriveList::DriveList() {
    // Passes *this because instance() is still constructing its static here, and entering it again
    // from the same thread would be undefined.
    RegisterImageReaderKind(*this);
}

DriveList& DriveList::instance() {
    static DriveList list;
    return list;
}

void DriveList::SetConfigurationPath(fs::path path) {
    // Takes effect at the next scan or floppy query; drives already created are left alone. An
    // empty path brings back the default location.
    std::lock_guard<std::mutex> lock(mutex_);
    configPath_ = std::move(path);
}

fs::path DriveList::ConfigurationPath() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return configPathLocked();
}

// The caller must hold mutex_. ConfigurationPath cannot be used in its place during a scan, since
// a std::mutex may not be locked twice by one thread.
fs::path DriveList::configPathLocked() const {
    return configPath_.empty() ? platform::shell::configHome() / "ferrow" / "drives.ini"
                               : configPath_;
}

void DriveList::SetEnvironment(DriveEnvironment environment) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Reaches only drives created afterwards, because create hands each backend its own copy
    // through Attach.
    environment_ = environment;
}

void DriveList::RegisterKind(const std::string& name, DriveKind kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Names are compared without regard to case, as in configuredDrives, so registering a known
    // name replaces its kind and at most one entry matches a section.
    for (auto& [n, k] : kinds_) {
        if (EqualsIgnoringAsciiCase(n, name)) {
            k = std::move(kind);
            return;
        }
    }
    kinds_.emplace_back(name, std::move(kind));
}

void DriveList::AddSource(std::shared_ptr<DriveSource> source) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Sources added here carry an empty name and pile up; adding the same one twice makes it be
    // asked twice, though scan keeps one drive per id.
    sources_.push_back(NamedSource{std::string(), std::move(source)});
}

void DriveList::SetNamedSource(const std::string& name, std::shared_ptr<DriveSource> source,
                               bool replace) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Replacing happens in place, so the source keeps its turn in the scan. With `replace` false
    // the source already there wins and the new one is dropped.
    for (NamedSource& s : sources_) {
        if (s.name != name) continue;
        if (replace) s.source = std::move(source);
        return;
    }
    sources_.push_back(NamedSource{name, std::move(source)});
}

void DriveList::SetDeviceDiscovery(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    deviceDiscovery_ = on;
}

bool DriveList::DeviceDiscovery() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return deviceDiscovery_;
}

void DriveList::Acquire() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Every Acquire rescans, not just the first, so a later caller also picks up drives that have
    // appeared since. Each call needs its own Release.
    ++references_;
    scan();
}

void DriveList::Release() {
    std::vector<std::unique_ptr<CDrive>> freed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A surplus Release is ignored, which keeps the count from going below zero.
        if (references_ == 0) return;
        if (--references_ > 0) return;
        // The position lists hold plain pointers into drives_, so they are emptied together with
        // it. Pointers that callers got from Reader or Writer end here too.
        readers_.clear();
        writers_.clear();
        freed.swap(drives_);
    }
    // Destroyed outside the list's lock: a backend may wait for its threads.
}

int DriveList::References() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return references_;
}

// Runs under mutex_, taken by Acquire. Problem lines are collected and logged at the end, and a
// section with an unknown kind is skipped.
std::vector<FoundDrive> DriveList::configuredDrives() {
    const fs::path file = configPathLocked();
    std::vector<std::string> problems;
    std::vector<FoundDrive> candidates;
    for (ConfiguredDrive& c : ReadDriveConfiguration(file, &problems)) {
        const DriveKind* kind = nullptr;
        for (const auto& [n, k] : kinds_)
            if (EqualsIgnoringAsciiCase(n, c.kind)) kind = &k;
        if (!kind || !kind->make) {
            problems.push_back(file.string() + ": [" + c.section + "]: no drive of kind \"" +
                               c.kind + "\"");
            continue;
        }
        FoundDrive s;
        // The prefix keeps configured ids apart from ids that sources choose. Section "X" always
        // becomes "config:X", which is how a rescan recognises the drive.
        s.id = "config:" + c.section;
        s.letterRule = c.letterRule;
        s.letter = c.letter;
        s.info = c.info;
        s.folder = c.folder;
        s.canRead = kind->canRead;
        s.canRecord = kind->canRecord;
        // Captures copies of the factory and the parsed section, because the section list is gone
        // by the time scan calls this through create.
        s.makeBackend = [make = kind->make, c] { return make(c); };
        candidates.push_back(std::move(s));
    }
    for (const std::string& p : problems) logLine(p);
    return candidates;
}

CDrive* DriveList::create(FoundDrive& found) {
    std::unique_ptr<DriveBackend> backend = found.makeBackend ? found.makeBackend() : nullptr;
    // scan and Writer treat every recorder as a CDriveEx with a writing side, so a mismatch is
    // stopped before the drive exists. The drive is not kept, so the next scan tries it again.
    if (found.canRecord && backend && !dynamic_cast<RecorderBackend*>(backend.get())) {
        logLine("drive " + found.id + ": a recorder needs a writing backend; left out");
        return nullptr;
    }
    std::unique_ptr<CDrive> drive =
        found.canRecord ? std::make_unique<CDriveEx>(found.id, std::move(backend), found.info, true)
                       : std::make_unique<CDrive>(found.id, std::move(backend), found.info, false);
    drive->canRead_ = found.canRead;
    // An empty folder stays empty, since DriveOnPath takes that as having no folder.
    drive->setFolder(found.folder.empty() ? fs::path() : normalPath(found.folder));
    // Attached before the drive joins drives_, so nobody can reach a backend that lacks its drive
    // or its time sources.
    drive->Backend().Attach(drive.get(), environment_);
    drives_.push_back(std::move(drive));
    return drives_.back().get();
}

void DriveList::scan() {
    // The caller holds mutex_ throughout, including while sources discover, backends are made and
    // lines are logged. None of that code may call a list method that takes the lock.
    std::vector<FoundDrive> candidates = configuredDrives();
    for (const NamedSource& named : sources_) {
        std::vector<FoundDrive> found = named.source->Discover();
        for (FoundDrive& s : found) candidates.push_back(std::move(s));
    }

    // Counts every drive still held, even one the sources no longer report, because it keeps its
    // letter and may come back in a later scan.
    std::set<char> taken;
    for (const auto& d : drives_)
        if (d->m_driveLetter) taken.insert(d->m_driveLetter);
    const auto existing = [&](const std::string& id) -> CDrive* {
        for (const auto& d : drives_)
            if (d->Id() == id) return d.get();
        return nullptr;
    };

    // Configured letters first, so that a drive lettered automatically
    // never takes the letter a later drive asks for.
    std::vector<CDrive*> seen;
    // Points into `candidates`, which must not grow or be reordered from here on.
    std::vector<FoundDrive*> fresh;
    std::set<std::string> ids;
    for (FoundDrive& s : candidates) {
        if (!ids.insert(s.id).second) continue;  // a source reporting one drive twice
        // A known drive is kept as it is: the settings just read for it are discarded, so an
        // edited section has no effect until the list has been fully released.
        if (CDrive* d = existing(s.id)) {
            seen.push_back(d);
            continue;
        }
        if (s.letterRule == LetterRule::Fixed) {
            // The first to claim a letter gets it, and configured drives come before those of the
            // sources. The loser is left out entirely instead of receiving another letter.
            if (!taken.insert(s.letter).second) {
                logLine(std::string("drive ") + s.id + ": letter " + s.letter +
                        " is taken; drive left out");
                continue;
            }
        }
        fresh.push_back(&s);
    }
    // Second pass, once all fixed letters are reserved. With D in use and E fixed, two automatic
    // drives get F and G.
    for (FoundDrive* s : fresh) {
        if (s->letterRule == LetterRule::Auto) {
            s->letter = 0;
            for (char c = kFirstAutoLetter; c <= 'Z' && !s->letter; ++c)
                if (!taken.count(c)) s->letter = c;
            // With D to Z all taken the drive is still created, with letter 0, and can be reached
            // by position but not by letter.
            if (!s->letter) logLine("drive " + s->id + ": no free letter");
            taken.insert(s->letter);
        } else if (s->letterRule == LetterRule::None) {
            s->letter = 0;
        }
        CDrive* d = create(*s);
        // The letter of a drive that could not be made stays reserved for the rest of this scan
        // only.
        if (!d) continue;
        d->m_driveLetter = s->letter;
        seen.push_back(d);
    }

    // The lists keep creation order, so positions stay put across scans.
    readers_.clear();
    writers_.clear();
    for (const auto& d : drives_) {
        // A drive no longer reported stays in drives_, so pointers to it remain valid, but it
        // drops out of both lists until a scan finds it again.
        bool visible = false;
        for (CDrive* s : seen) visible = visible || s == d.get();
        if (!visible) continue;
        // The cast relies on create having built a CDriveEx for each recorder. A drive that both
        // reads and records goes into both lists.
        if (d->CanRecord()) writers_.push_back(static_cast<CDriveEx*>(d.get()));
        if (d->CanRead()) readers_.push_back(d.get());
    }
}

int DriveList::ReaderCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(readers_.size());
}

CDrive* DriveList::Reader(int position) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The sign is tested before the cast; a negative position would otherwise turn into a huge
    // index. Any position out of range answers null.
    return position >= 0 && static_cast<size_t>(position) < readers_.size() ? readers_[position]
                                                                            : nullptr;
}

int DriveList::WriterCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(writers_.size());
}

CDriveEx* DriveList::Writer(int position) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return position >= 0 && static_cast<size_t>(position) < writers_.size() ? writers_[position]
                                                                            : nullptr;
}

CDrive* DriveList::DriveByLetter(char letter) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const char wanted = AsciiUpper(letter);
    // Drives without a letter hold 0, so refusing anything outside A to Z also keeps a request for
    // 0 from matching one of them.
    if (wanted < 'A' || wanted > 'Z') return nullptr;
    for (CDrive* d : readers_)
        if (d->DriveLetter() == wanted) return d;
    for (CDriveEx* d : writers_)
        if (d->DriveLetter() == wanted) return d;
    return nullptr;
}

CDrive* DriveList::DriveOnPath(const fs::path& path) const {
    // Normalised before locking because it goes to the file system. Drive folders were stored in
    // the same form, which makes the comparison meaningful.
    const fs::path p = normalPath(path);
    std::lock_guard<std::mutex> lock(mutex_);
    const auto check = [&](CDrive* d) { return !d->Folder().empty() && liesUnder(p, d->Folder()); };
    // Readers are tried before writers and the first match wins, not the deepest folder.
    for (CDrive* d : readers_)
        if (check(d)) return d;
    for (CDriveEx* d : writers_)
        if (check(d)) return d;
    return nullptr;
}

fs::path DriveList::FloppyPath(int drive) const {
    // 1 is floppy A and 2 is floppy B. The file is read anew each time, so edits show without a
    // rescan.
    if (drive != 1 && drive != 2) return {};
    const FloppyConfiguration floppies = ReadFloppyConfiguration(ConfigurationPath());
    return drive == 1 ? floppies.a : floppies.b;
}

bool DriveList::FloppyExists(int drive) const {
    const fs::path path = FloppyPath(drive);
    struct stat st {};
    // Regular files count as well as block devices, so an image file can stand in for a floppy.
    return !path.empty() && stat(path.c_str(), &st) == 0 &&
           (S_ISBLK(st.st_mode) || S_ISREG(st.st_mode));
}

bool DriveList::FloppyAccessible(int drive) const {
    if (drive != 1 && drive != 2) return false;
    const std::string id = drive == 1 ? kFloppyIdA : kFloppyIdB;
    uint32_t fault = 0;
    bool readable = false;
    // The test interface is asked first; when it intercepts the call, the floppy is not touched
    // and the answer is false.
    if (!DriveTestControl::instance().intercept(id, "FloppyAccessible", &fault) &&
        FloppyExists(drive)) {
        const int fd = open(FloppyPath(drive).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            std::array<char, kFloppySector> sector{};
            // Only a full 512-byte read counts, so an empty or shorter image is reported as not
            // accessible.
            readable = read(fd, sector.data(), sector.size()) ==
                       static_cast<ssize_t>(sector.size());
            close(fd);
        }
    }
    // Recorded for every outcome, intercepted calls included, with 1 for readable and 0 otherwise.
    DriveTestControl::instance().record({id, "FloppyAccessible", std::string(), readable ? 1u : 0u});
    return readable;
}

uint32_t DriveList::FloppyDriveMask() const {
    // Bit 0 stands for A and bit 1 for B: both present give 3, B alone gives 2.
    return (FloppyExists(1) ? 1u : 0u) | (FloppyExists(2) ? 2u : 0u);
}

void DriveList::VisitDrives(const std::function<void(CDrive&)>& visit) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Covers every drive held, including those hidden from the reader and writer lists. The
    // visitor runs under the list's lock and must not call back into methods that take it.
    for (const auto& drive : drives_) visit(*drive);
}

void DriveList::SetDriveFolder(CDrive* drive, const fs::path& folder) {
    // Stored in the form DriveOnPath compares; an empty folder takes the drive out of that search.
    drive->setFolder(folder.empty() ? fs::path() : normalPath(folder));
}

void DriveList::ResetForTesting() {
    std::vector<std::unique_ptr<CDrive>> freed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        configPath_.clear();
        environment_ = DriveEnvironment();
        kinds_.clear();
        sources_.clear();
        deviceDiscovery_ = false;
        references_ = 0;
        readers_.clear();
        writers_.clear();
        // Drives go regardless of the reference count, and are destroyed only when the function
        // returns, after the lock has been released.
        freed.swap(drives_);
    }
    discChanges_.Reset();
    // Clearing kinds_ removed what the constructor had registered, so this restores it. It runs
    // outside the lock because RegisterKind takes the same mutex.
    RegisterImageReaderKind(*this);
}

}  // namespace ferrow

using ferrow::DriveList;

// These free functions forward to the one shared list. The counts are 0 and the lookups null until
// InitCDDrives has run.
int GetCDReaderCount() {
    return DriveList::instance().ReaderCount();
}
CDrive* GetCDReader(int position) {
    return DriveList::instance().Reader(position);
}
int GetCDWriterCount() {
    return DriveList::instance().WriterCount();
}
CDriveEx* GetCDWriter(int position) {
    return DriveList::instance().Writer(position);
}
int gNumberOfCDWriters() {
    return DriveList::instance().WriterCount();
}
CDriveEx* gCDWriterArray(int index) {
    return DriveList::instance().Writer(index);
}
CDrive* CDReader_GetDriveFromDriveLetter(char letter) {
    return DriveList::instance().DriveByLetter(letter);
}

uint32_t InitCDDrives(uint32_t) {
    DriveList& list = DriveList::instance();
    // Done before Acquire, because the scan inside Acquire is what asks the sources for their
    // drives.
    if (list.DeviceDiscovery()) ferrow::RegisterCdioDrives(list);
    list.Acquire();
    // Success is reported even when no drive was found; callers learn that from the counts.
    return 0;
}
uint32_t ReleaseCDDrives() {
    // Balances one InitCDDrives. The last one destroys the drives, so CDrive pointers must not be
    // used after it.
    DriveList::instance().Release();
    return 0;
}
