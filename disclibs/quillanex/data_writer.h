#pragma once
// The data-disc writer: a data layout (the file-node tree and the ordered
// node list) written as one data track of one session onto a recorder of
// the drive list (a real drive, the virtual recorder or the image-file
// recorder), measured for how fast its sources read, or written as a plain
// ISO 9660 file. One writer state for the process: Init, then any number of
// measurements, burns and image files, then Deinit; every other entry
// before Init or after Deinit gives 412. All entries run on the caller's
// thread, and so do the callbacks.
//
// Results: 0; 201 when a callback answered 201 (an image file stops at any
// non-zero answer and returns it); 412 out of sequence; 17 no recorder at
// that index; 402 a data mode other than 1 (CD-ROM), 2 (CD-ROM XA) or 10
// (DVD); 1018 the layout needs more blocks than the disc has free; 9 a
// source cannot be opened; 10 a source cannot be read, or its size is no
// longer its node's; 11 the image file cannot be written; 12 a copy of a
// source cannot be written; the image builder's 4, 301, 405 and 413
// (iso_image.h); the recorder's own codes as they come.
//
// Status codes sent to the status procedure (item, value1, value2):
//   1   (null, 0, 0)        a burn or measurement starts
//   2   (null, 0, 0)        the file system image is prepared
//   21  (node, done, total) sources are copied off a drive, in blocks
//   4   (node, done, total) before each WriteCD run: the file whose data it
//                           starts with (null for the image's own blocks),
//                           blocks written so far and in all, pre-gap
//                           included on a recorder
// and the recorder's own codes (5 and 7 per write, 8, 9, 10) through the
// same procedure. The measurement sends 1, 2 with each file it reads, and
// 20 with (KB/s, done, total).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "disclibs/ferrow/drive.h"
#include "disclibs/quillan/quillan.h"
#include "disclibs/quillanex/iso_records.h"
#include "platform/ports/ports.h"

class CAudioNodeList;

// The thirteen volume identifiers of a layout, as the layout keeps them:
// zero-terminated Windows-1252 texts in fixed slots of one 768-byte block.
struct _CDVolumeInfo {
    struct Slot {
        uint16_t start;
        uint16_t longest;
    };
    static constexpr size_t kSize = 768;
    static constexpr Slot kSystemId{0, 32};
    static constexpr Slot kVolumeId{33, 32};
    static constexpr Slot kVolumeSetId{66, 128};
    static constexpr Slot kPublisherId{195, 128};
    static constexpr Slot kPreparerId{324, 128};
    static constexpr Slot kApplicationId{453, 128};
    static constexpr Slot kCopyrightFileId{582, 37};
    static constexpr Slot kAbstractFileId{620, 37};
    static constexpr Slot kBibliographicFileId{658, 37};
    // Dates: "YYYYMMDDhhmmss" and up to three more characters.
    static constexpr Slot kCreationDate{696, 17};
    static constexpr Slot kModificationDate{714, 17};
    static constexpr Slot kExpirationDate{732, 17};
    static constexpr Slot kEffectiveDate{750, 17};

    uint8_t bytes[kSize] = {};

    // The slot's text up to its terminator (at most `longest` bytes).
    std::string Get(Slot slot) const;
    // 0, or 413 for a text longer than the slot takes (nothing changes).
    uint32_t Set(Slot slot, std::string_view text);
};

// The insert-disc procedure: asks for the target disc; 0 when it is in.
using CDWriterInsertDiscProc = uint32_t (*)();
// The measurement's progress procedure: code, a node (codes 2 to 4) or the
// rate in KB/s (code 20), done and total.
using CDWriterSourceSpeedProc = uint32_t (*)(uint16_t code, void* value, uint32_t done,
                                             uint32_t total);

// Keeps the identifiers (null: all empty), the small-file read-ahead size
// in bytes (0: none; what is written never depends on it), whether sources
// on any drive of the drive list are copied before a burn, and the buffers
// (both given and at least 63,504 bytes: used in whole 2,048-byte blocks;
// else the writer allocates two of 1,016,064 bytes, 1 when it cannot).
// Opens the log when a name is given (title: its header line).
uint32_t CDWriter_DataCDInit(const _CDVolumeInfo* volume, uint32_t smallFileCacheBytes,
                             int copyFromRemovable, const char* logFile, const char* productTitle,
                             char* buffer1, char* buffer2, uint32_t bufferBytes);

// Writes the layout as one data track of one session: built at the disc
// value (the next writable address; always 0 on the image-file recorder)
// with the disc byte as its track number, the session closed and the disc
// closed as `closeDisc` says. Sources on the recorder's drive (and, with
// the copy-from-removable flag, on any drive) are copied first into a
// private folder under `tempDir`, removed again on every exit; then the
// insert-disc procedure, when given, asks for the target disc, and the disc
// is queried again (the arguments described the disc in the drive before).
// Boot kind 2 makes the disc bootable from `bootImage` (a floppy image).
// The track is at least 300 blocks (zeros after the image), behind a
// 150-block pre-gap.
uint32_t CDWriter_DataCDBurnProcess(int test, int recorderIndex, int writeMethod, int speed,
                                    int underrunProtection, int fileNameFormat, int dataMode,
                                    int closeDisc, CFileNode* root, CFileNodeList* list,
                                    const char* tempDir, CDWriterStatusProc status,
                                    CDWriterNotifyProc notify, CDWriterInsertDiscProc insertDisc,
                                    int bootKind, const char* bootImage, int firstAttempt,
                                    uint8_t discByte, uint32_t discValue, uint32_t freeBlocks,
                                    const char* imageFile);

// Reads `percentage` of every file not yet on a disc (at least one buffer
// of each), in the list's order, and stores the rate in KB/s (bytes read /
// 1,024 / whole seconds elapsed, at least one second) in `measuredSpeed`.
// With `mixed` set it then measures `audio` through the audio library with
// the same procedure, and the lower of the two rates stands (a part that
// read nothing has no rate). Writes nothing and never asks for a disc.
uint32_t CDWriter_DataCDSourceSpeedMeasurement(
    int test, int recorderIndex, int writeMethod, int speed, int underrunProtection,
    int fileNameFormat, int dataMode, int closeDisc, CFileNode* root, CFileNodeList* list,
    const char* tempDir, CDWriterInsertDiscProc insertDisc, int bootKind, const char* bootImage,
    int firstAttempt, uint8_t discByte, uint32_t discValue, uint32_t freeBlocks,
    const char* imageFile, int mixed, CAudioNodeList* audio, CDWriterSourceSpeedProc progress,
    int percentage, uint32_t* measuredSpeed);

// Writes the layout as a plain ISO file at `path` (Mode 1 blocks from block
// 0; bootable with boot kind 2), under a temporary name renamed at the end.
// Progress: 2 once the image is planned, then 4 before each run and once at
// the end; any non-zero answer stops, leaves no file (an older file of that
// name stays) and is returned. Nothing is copied first: `tempDir` and
// `second` are not used.
uint32_t CDWriter_DataCDImageFileCreateProcess(const char* path, int fileNameFormat,
                                               CFileNode* root, CFileNodeList* list,
                                               const char* tempDir, CDWriterStatusProc progress,
                                               CDWriterNotifyProc second, int bootKind,
                                               const char* bootImage);

// Releases the buffers the writer allocated and closes the log; always 0.
uint32_t CDWriter_DataCDDeinit();

// Mixed-Mode discs: one session with the layout's data track first (track
// 1, or the disc byte), then the audio tracks, written by the audio
// library's track writers with this writer's buffers. Init takes the data
// writer's arguments; the data measurement (mixed flag set) measures these
// layouts. Data modes 1 (session format 1) and 2 (CD-ROM XA); others give
// 402. Under disc-at-once and session-at-once the first audio track gets a
// 150-block pause and the others none. No CD-Text.
// Besides the data burn's status codes: 3 (audio node, blocks written,
// total) before each audio track, and the audio library's 22 per buffer.
uint32_t CDWriter_MixedModeCDInit(const _CDVolumeInfo* volume, uint32_t smallFileCacheBytes,
                                  int copyFromRemovable, const char* logFile, const char* productTitle,
                                  char* buffer1, char* buffer2, uint32_t bufferBytes);
uint32_t CDWriter_MixedModeCDBurnProcess(int test, int recorderIndex, int writeMethod, int speed,
                                         int underrunProtection, int fileNameFormat, int dataMode,
                                         int closeDisc, CFileNode* root, CFileNodeList* list,
                                         CAudioNodeList* audio, const char* tempDir,
                                         CDWriterStatusProc status, CDWriterNotifyProc notify,
                                         int firstAttempt, uint8_t discByte, uint32_t discValue,
                                         uint32_t freeBlocks, const char* imageFile);
uint32_t CDWriter_MixedModeCDDeinit();

// CD Extra discs: a first session of the audio list (CD-DA, or CD-ROM XA
// when the recorder asks for an XA table of contents; under disc-at-once
// and session-at-once the audio library's cue sheet, pauses 150 then 0;
// with `writeCDText` its CD-Text of the five disc texts and the nodes'),
// closed with the disc left open; then, once the recorder reports the
// session closed, a CD-ROM XA session at the next writable address holding
// the layout's file system ("CD-XA001") as Mode 2 Form 1 blocks of the
// recorder's write block size; it closes the disc as `closeDisc` says.
// Init takes the data writer's arguments. Results besides the data burn's:
// 23 the first session was not reported closed in time (SetSessionCloseWait),
// the audio library's 406 and 413 and its track writers' codes. Status
// codes as Mixed-Mode's, and 2 with each look at the closing session.
uint32_t CDWriter_CDExtraInit(const _CDVolumeInfo* volume, uint32_t smallFileCacheBytes, int copyFromRemovable,
                              const char* logFile, const char* productTitle, char* buffer1, char* buffer2,
                              uint32_t bufferBytes);
uint32_t CDWriter_CDExtraBurnProcess(int test, int recorderIndex, int writeMethod, int speed,
                                     int underrunProtection, int fileNameFormat, int dataMode,
                                     int closeDisc, int writeCDText, uint8_t language, const char* title,
                                     const char* performer, const char* songwriter, const char* composer,
                                     const char* arranger, CAudioNodeList* audio, CFileNode* root,
                                     CFileNodeList* list, const char* tempDir, CDWriterStatusProc status,
                                     CDWriterNotifyProc notify, int firstAttempt, uint8_t discByte,
                                     uint32_t discValue, uint32_t freeBlocks, const char* imageFile);
// Measures the data files as the data measurement does and the audio list
// through the audio library (disc tracks in this recorder skipped); the
// lower rate stands. Writes nothing.
uint32_t CDWriter_CDExtraSourceSpeedMeasurement(
    int test, int recorderIndex, int writeMethod, int speed, int underrunProtection, int fileNameFormat,
    int dataMode, int closeDisc, int writeCDText, uint8_t language, const char* title, const char* performer,
    const char* songwriter, const char* composer, const char* arranger, CAudioNodeList* audio, CFileNode* root,
    CFileNodeList* list, const char* tempDir, int firstAttempt, uint8_t discByte, uint32_t discValue,
    uint32_t freeBlocks, const char* imageFile, CDWriterSourceSpeedProc progress, int percentage,
    uint32_t* measuredSpeed);
uint32_t CDWriter_CDExtraDeinit();

// Custom discs: one session of tracks taken from image files (the list's
// CTrackNode entries) with their own modes and block sizes. The session
// format is 0 for audio alone, else the data mode (1, 2, 3, 10; others
// 402), and 2 whenever a track is Mode 2 (track modes 3 to 5). Each file is
// written in its track's write block size (the file's own on the
// image-file recorder), behind its pre-gap; 2,352-byte sectors are
// filtered and 2,048-byte Mode 2 data made Mode 2 Form 1 blocks where the
// sizes differ, any other pair giving 411. Status 4 (track, blocks
// written, total) before each write. Sources are read where they are.
uint32_t CDWriter_CustomCDInit(int copyFromRemovable, const char* logFile, const char* productTitle, char* buffer1,
                               char* buffer2, uint32_t bufferBytes);
uint32_t CDWriter_CustomCDBurnProcess(int test, int recorderIndex, int writeMethod, int speed,
                                      int underrunProtection, int dataMode, int closeDisc, CFileNodeList* tracks,
                                      const char* tempDir, CDWriterStatusProc status, CDWriterNotifyProc notify,
                                      int firstAttempt, uint8_t discByte, uint32_t discValue, uint32_t freeBlocks,
                                      const char* imageFile);
// Reads `percentage` of every track file, as the data measurement reads
// files, and stores the rate in KB/s. Writes nothing.
uint32_t CDWriter_CustomCDSourceSpeedMeasurement(int test, int recorderIndex, int writeMethod, int speed,
                                                 int underrunProtection, int dataMode, int closeDisc,
                                                 CFileNodeList* tracks, const char* tempDir, int firstAttempt,
                                                 uint8_t discByte, uint32_t discValue, uint32_t freeBlocks,
                                                 const char* imageFile, CDWriterSourceSpeedProc progress,
                                                 int percentage, uint32_t* measuredSpeed);
uint32_t CDWriter_CustomCDDeinit();

namespace quillanex {
// How long a CD Extra burn waits for the recorder to report its first
// session closed, looking every `poll`; time from `clock`, waits through
// `sleeper` (null: the system's). Null restores the defaults.
struct SessionCloseWait {
    std::chrono::milliseconds poll{500};
    std::chrono::milliseconds limit{std::chrono::minutes(15)};
    const platform::ports::Clock* clock = nullptr;
    platform::ports::Sleeper* sleeper = nullptr;
};
void SetSessionCloseWait(const SessionCloseWait* wait);

// The clock of the measurement; null restores the system clock.
void SetMeasurementClock(const platform::ports::Clock* clock);

// What the writers of the disc libraries share.

// The identifiers as the image builder takes them (null: all empty).
CDVolumeInfo VolumeTexts(const _CDVolumeInfo* volume);
// The recorder at `index` of the drive list, or null.
CDriveEx* RecorderAt(int index);

// A writer's two write-cache buffers: the caller's when both are given and
// hold at least 63,504 bytes (used in whole units), else two of 1,016,064
// bytes of its own.
struct WriteBuffers {
    char* first = nullptr;
    char* second = nullptr;
    uint32_t bytes = 0;  // of each, whole units
    bool own = false;

    // False when buffers of its own cannot be allocated.
    [[nodiscard]] bool Take(char* callers1, char* callers2, uint32_t callersBytes, uint32_t unit);
    // Frees buffers of its own; empty afterwards.
    void Release();
};

// Reads `percentage` of each file (at least one piece of `bufferBytes`,
// never more than the file) in order, calling `progress` with 2 and the
// file before it and with 20, the rate in KB/s (bytes / 1,024 / whole
// seconds of the measurement clock, at least one), blocks done and in all
// after each piece. The rate in `speed` (0 when nothing was read); 9 a file
// cannot be opened, 10 it ends early, 201 `progress` answered 201.
uint32_t MeasureSourceFiles(const std::vector<CFileNode*>& files, int percentage, char* buffer,
                            uint32_t bufferBytes, CDWriterSourceSpeedProc progress, uint32_t* speed);
}  // namespace quillanex
