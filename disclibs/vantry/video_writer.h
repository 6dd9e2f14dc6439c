#pragma once
// The Video CD writer: the video items of a layout written as a Video CD
// 2.0 (MPEG-1 items) or a Super Video CD (MPEG-2 items), as the standard
// chosen with CreateVideoObject says, onto a recorder of the drive list
// (the virtual recorder or the image-file recorder; the disc layout is in
// vcd_disc.h), or measured for how fast its files read. One writer state
// for the process: Init, then any number of measurements and burns, then
// Deinit; every other entry before Init or after Deinit gives 412. All
// entries run on the caller's thread, and so do the callbacks.
//
// Results: 0; 201 when a callback answered 201; 412 out of sequence; 17 no
// recorder at that index; the parse's results (9 an item file cannot be
// opened, 602, 604, 605 ...); 231 an item whose MPEG version is not the
// standard's; 16 the items would go beyond track 99; 1018 the disc needs
// more blocks than the disc has free; 10 an item file ends before the size
// it was parsed with; the recorder's own codes as they come.
//
// Status codes sent to the status procedure (item, value1, value2):
//   1   (null, 0, 0)        a burn starts
//   2   (item, 0, 0)        before each item is parsed again
//   2   (null, 0, 0)        the disc is laid out
//   4   (item, done, total) before each WriteCD run: the item written (null
//                           for track 1), blocks written so far and in all,
//                           pre-gaps included
// and the recorder's own codes through the same procedure. The measurement
// sends 1, then 2 with each item and 20 with (KB/s, done, total).
#include <cstdint>

#include "disclibs/quillanex/data_writer.h"
#include "disclibs/vantry/vantry.h"

// Keeps the album block and the identifiers (null: all empty; the volume
// identifier is the file system's label) and the buffers (both given and
// at least 63,504 bytes, else the writer allocates two of 1,016,064 bytes,
// 1 when it cannot). Opens the log when a name is given (title: its header
// line).
uint32_t CDWriter_VideoCDInit(const _VCDVolumeInfo* album, const _CDVolumeInfo* volume,
                              const char* logFile, const char* productTitle, char* buffer1,
                              char* buffer2, uint32_t bufferBytes);

// Parses every item again with `parse` (its 201 cancels), lays the disc
// out at the disc value (the next writable address; always 0 on the
// image-file recorder) with the disc byte as the first track's number, and
// writes it as one closed session, the disc closed as `closeDisc` says.
// Methods 3 and 4 send a cue sheet; under track-at-once (0) on a drive the
// addresses count the 2 run-out blocks after every track.
uint32_t CDWriter_VideoCDBurnProcess(int test, int recorderIndex, int writeMethod, int speed,
                                     int underrunProtection, int closeDisc, CVideoNodeList* items,
                                     const char* tempDir, MpegParseProc parse,
                                     CDWriterStatusProc status, CDWriterNotifyProc notify,
                                     int firstAttempt, uint8_t discByte, uint32_t discValue,
                                     uint32_t freeBlocks, const char* imageFile);

// Reads `percentage` of every item file (at least one buffer of each) in
// the list's order and stores the rate in KB/s (bytes read / 1,024 / whole
// seconds of the measurement clock, quillanex::SetMeasurementClock, at
// least one) in `measuredSpeed`. Writes nothing.
uint32_t CDWriter_VideoCDSourceSpeedMeasurement(int test, int recorderIndex, int writeMethod,
                                                int speed, int underrunProtection, int closeDisc,
                                                CVideoNodeList* items, const char* tempDir,
                                                MpegParseProc parse, int firstAttempt,
                                                uint8_t discByte, uint32_t discValue,
                                                uint32_t freeBlocks, const char* imageFile,
                                                CDWriterSourceSpeedProc progress, int percentage,
                                                uint32_t* measuredSpeed);

// Releases the buffers the writer allocated and closes the log; always 0.
uint32_t CDWriter_VideoCDDeinit();
