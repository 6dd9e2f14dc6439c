#pragma once
// The one list of drives behind every discovery entry of the library.
//
// Drives come from sources: the drive configuration (virtual drives over
// files, declared in an INI file) and any source a backend registers (real
// drives, test drives). Every enumeration (InitWriterLibraryA/B,
// InitCDDrives) takes a reference and scans again; the last release frees
// the drive objects. A scan only adds: an object a caller holds is never
// freed or replaced while a reference is open, and keeps its letter.
//
// Letters: a drive gets its configured letter, or else the first free one
// from D upwards; a configured letter that another drive has already is
// refused (the drive is left out, with a log line). A drive may also be
// registered without a letter.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "disclibs/ferrow/disc_events.h"
#include "disclibs/ferrow/drive.h"
#include "disclibs/ferrow/drive_backend.h"

namespace ferrow {

enum class LetterRule { Auto, Fixed, None };

// A drive as a source reports it.
struct FoundDrive {
    std::string id;  // unique and stable across scans
    LetterRule letterRule = LetterRule::Auto;
    char letter = 0;  // for Fixed: 'A' to 'Z'
    DRIVE_INFO info;
    std::filesystem::path folder;  // where the disc's files appear, or empty
    bool canRead = true;
    bool canRecord = false;
    // Makes the backend when the drive is first seen; a recorder's must be a
    // RecorderBackend.
    std::function<std::unique_ptr<DriveBackend>()> makeBackend;
};

class DriveSource {
  public:
    virtual ~DriveSource() = default;
    virtual std::vector<FoundDrive> Discover() = 0;
};

// One virtual drive of the configuration file: a section with a "Kind" key.
struct ConfiguredDrive {
    std::string section;
    std::string kind;
    LetterRule letterRule = LetterRule::Auto;
    char letter = 0;
    DRIVE_INFO info;
    std::filesystem::path folder;
    std::string holds;                   // what the drive holds, as written; its kind reads it
    std::filesystem::path configFolder;  // for relative names in `holds`
};

// Reads the configuration. Sections without "Kind" are ignored; a section
// with a value that cannot be used is left out with a line in `problems`.
// Keys: Kind, Letter (A-Z or "none"), Name, Vendor, Product, Firmware,
// DriveClass, Chipset, CdrSpeeds, CdrwSpeeds, DvdSpeeds, AudioReadSpeed,
// WritesCdRw, DiscAtOnce, PacketWriting, PacketWriting2, RawDiscAtOnce,
// SessionAtOnce, UnderrunProtection, JustSpeedOff, Overburn, CdText,
// UpcIsrcWriting (numbers decimal or 0x hexadecimal), Folder (a relative
// path is taken from the file's folder) and Holds. Texts are UTF-8 and are
// stored in the record as Windows-1252.
std::vector<ConfiguredDrive> ReadDriveConfiguration(const std::filesystem::path& file,
                                                    std::vector<std::string>* problems);

// The floppy drives A: and B: of the configuration: section [Floppies],
// keys A and B with device paths (a relative path is taken from the file's
// folder). A missing key stands for the system's first or second floppy
// device (/dev/fd0, /dev/fd1), an empty value for no drive.
struct FloppyConfiguration {
    std::filesystem::path a;
    std::filesystem::path b;
};
FloppyConfiguration ReadFloppyConfiguration(const std::filesystem::path& file);

// How a configured drive of one kind becomes a drive.
struct DriveKind {
    bool canRead = true;
    bool canRecord = false;
    std::function<std::unique_ptr<DriveBackend>(const ConfiguredDrive&)> make;
};

class DriveList {
  public:
    static DriveList& instance();

    // The configuration file read at every scan; by default
    // $XDG_CONFIG_HOME/ferrow/drives.ini.
    void SetConfigurationPath(std::filesystem::path path);
    std::filesystem::path ConfigurationPath() const;
    // Time sources handed to backends made from now on.
    void SetEnvironment(DriveEnvironment environment);

    void RegisterKind(const std::string& name, DriveKind kind);
    void AddSource(std::shared_ptr<DriveSource> source);
    // A source under a name: a later one of the same name is ignored, or
    // takes its place with `replace` (the writing library's device source
    // replaces the reading library's).
    void SetNamedSource(const std::string& name, std::shared_ptr<DriveSource> source,
                        bool replace);
    // Whether the enumeration entries add the machine's optical devices:
    // on in a program, off after ResetForTesting.
    void SetDeviceDiscovery(bool on);
    bool DeviceDiscovery() const;

    // One reference: scans again. Release drops it; the last one frees
    // every drive object.
    void Acquire();
    void Release();
    int References() const;

    int ReaderCount() const;
    CDrive* Reader(int position) const;
    int WriterCount() const;
    CDriveEx* Writer(int position) const;
    // The drive with this letter (any case), or null.
    CDrive* DriveByLetter(char letter) const;
    // The drive whose folder holds `path` (the folder itself or anything
    // below it), or null.
    CDrive* DriveOnPath(const std::filesystem::path& path) const;

    // Floppy drives: 1 for A:, 2 for B:, read from the configuration at
    // each call. They are not optical drives and join neither list.
    // The configured path (empty for none, or another number).
    std::filesystem::path FloppyPath(int drive) const;
    // The path is a block device or a regular file (which tests use).
    bool FloppyExists(int drive) const;
    // It opens and its first sector can be read. Journaled under the id
    // "floppy:A" or "floppy:B" (result 1 when readable); a test fault on
    // "FloppyAccessible" makes it unreadable.
    bool FloppyAccessible(int drive) const;
    // Bit 0 for A:, bit 1 for B:, of the floppies that exist.
    uint32_t FloppyDriveMask() const;

    // Runs `visit` on every drive object with the list's lock held: it must
    // not call into the list (but may report disc changes and set folders).
    void VisitDrives(const std::function<void(CDrive&)>& visit) const;

    // Disc arrivals and departures of every drive (disc_events.h).
    DiscChangeNotifier& DiscChanges() { return discChanges_; }
    // Gives a drive its new folder (its disc mounted elsewhere or unmounted).
    void SetDriveFolder(CDrive* drive, const std::filesystem::path& folder);

    // Forgets drives, sources, kinds, references, settings and disc-change
    // subscriptions (pending changes are dropped); the
    // built-in kinds (ImageReader) are registered again and device
    // discovery is off.
    void ResetForTesting();

  private:
    DriveList();
    // Called with the lock held: sources and kinds must not call back
    // into the list.
    void scan();
    std::filesystem::path configPathLocked() const;
    std::vector<FoundDrive> configuredDrives();
    CDrive* create(FoundDrive& found);

    mutable std::mutex mutex_;
    std::filesystem::path configPath_;
    DriveEnvironment environment_;
    std::vector<std::pair<std::string, DriveKind>> kinds_;
    struct NamedSource {
        std::string name;  // empty for AddSource
        std::shared_ptr<DriveSource> source;
    };
    std::vector<NamedSource> sources_;
    bool deviceDiscovery_ = true;
    int references_ = 0;
    std::vector<std::unique_ptr<CDrive>> drives_;  // creation order
    std::vector<CDrive*> readers_;
    std::vector<CDriveEx*> writers_;
    DiscChangeNotifier discChanges_;
};

// Receives the library's log lines (refused letters, configuration
// problems). The default writes them to standard error; an empty function
// restores it.
void SetLogHandler(std::function<void(const std::string&)> handler);
// Sends one line to that handler (for the writing library's recorders too).
void LogLine(const std::string& line);

}  // namespace ferrow

// Discovery entries. Positions count from 0; out of range gives null.
int GetCDReaderCount();
CDrive* GetCDReader(int position);
int GetCDWriterCount();
CDriveEx* GetCDWriter(int position);
// The recorder table under its older names: the same list.
int gNumberOfCDWriters();
CDriveEx* gCDWriterArray(int index);
CDrive* CDReader_GetDriveFromDriveLetter(char letter);
// The reading library's enumeration: the optical devices (when device
// discovery is on) and every other source, one reference each. The
// writing library's initialisation (InitWriterLibraryA/B) lives with the
// writing library.
uint32_t InitCDDrives(uint32_t flags);
uint32_t ReleaseCDDrives();
