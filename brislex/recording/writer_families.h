#pragma once
// The writer families: one record per layout type that says how a layout
// of that type is written. The recording progress window runs every driver
// through the same common steps (Cancel and Close, the bitmap, the
// estimate, "Preparing data...", the recording times) and hands the
// family's own part the rest: its preparation, the writer's arguments in
// the writer's order, and the call.
//
// The table is filled once, by RegisterWriterFamilies, on the first look;
// a new family is one more Register line there. A layout type without a
// family cannot be recorded (402, no writer is called).
//
// The argument records below hold the writer arguments in the order the
// writer takes them, built from the application's recording parameters
// and the layout; their Call runs the writer with exactly these values.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "brislex/recording/record_progress.h"
#include "disclibs/quillanex/data_writer.h"
#include "disclibs/vantry/vantry.h"
#include "sonwick/sonwick.h"

namespace brislex {

// A family's own part of a driver: its preparation and the writer call,
// after the common steps; returns the writer's result.
using BurnDriver = CDWriterResult (*)(CDlgRecordProgress& dialog, bool test, const DiscArgs& disc);
class CDlgSourceSpeedMeasure;
// A family's source-speed measurement: the writer's measurement entry with
// the burn driver's arguments (source_speed.h).
using MeasureDriver = uint32_t (*)(CDlgSourceSpeedMeasure& window, CBrislexDoc& doc,
                                   const std::string& tempDir, const DiscArgs& disc,
                                   int percentage, uint32_t* outKBs);

struct WriterFamily {
    uint8_t layoutType = 0;
    const char* name = "";
    // The status the driver shows while the writer prepares: 2 (data,
    // mixed, custom), 3 (audio, CD Extra) or 4 (video).
    uint16_t preparingCode = 2;
    uint16_t remainingBase = kRemainingBase;
    // Sectors per extra second of the estimate (the data driver adds one
    // second per 1,800 sectors); 0: none.
    uint32_t sectorsPerExtraSecond = 0;
    BurnDriver burn = nullptr;
    // Null: the family's layouts cannot be measured (402).
    MeasureDriver measure = nullptr;
};

// Puts a family in the table (a later record for the same type replaces
// the earlier one).
void RegisterWriterFamily(const WriterFamily& family);
// The table's families: data, audio, Mixed-Mode, CD Extra, video and
// custom. Runs once; the table is filled on
// the first FindWriterFamily too.
void RegisterWriterFamilies();
// The family of a layout type, or null.
const WriterFamily* FindWriterFamily(uint8_t layoutType);

// --- The data writer ------------------------------------------------------------
// CDWriter_DataCDBurnProcess's arguments in its order.
struct DataBurnArgs {
    int test = 0;
    int recorderIndex = 0;
    int writeMethod = 0;
    int writeSpeed = 0;
    int burnProof = 0;
    int fileNameFormat = 0;
    int dataMode = 1;
    int closeDisc = 0;
    CFileNode* root = nullptr;
    CFileNodeList* list = nullptr;
    std::string tempDir;
    CDWriterStatusProc status = nullptr;
    CDWriterNotifyProc notify = nullptr;
    CDWriterInsertDiscProc insertDisc = nullptr;
    int bootKind = 0;  // 2 with a boot image
    std::string bootImage;
    DiscArgs disc;
    std::string imagePath;

    CDWriterResult Call() const;
};
inline constexpr int kBootKindFloppy = 2;

// The data driver's preparation and arguments: data mode 10 when the
// recorder's disc is a DVD (the layout keeps it); the insert-disc callback
// only with sources on the recorder at the first attempt.
DataBurnArgs MarshalDataBurn(CDlgRecordProgress& dialog, bool test, const DiscArgs& disc);
DataBurnArgs MarshalDataBurn(CBrislexApp& app, CBrislexDoc& doc, const std::string& tempDir,
                             bool test, const DiscArgs& disc);

// --- The audio writer -----------------------------------------------------------
// CDWriter_AudioCDBurnProcess's arguments in its order; the disc CD-Text in
// the writer's order (title, performer, songwriter, composer, arranger).
struct AudioBurnArgs {
    int test = 0;
    int recorderIndex = 0;
    int writeMethod = 0;
    int writeSpeed = 0;
    int burnProof = 0;
    int dataMode = 0;
    int closeDisc = 0;
    int leaveSessionOpen = 0;
    int writeCdText = 0;
    uint8_t cdTextByte = 9;
    std::array<std::string, 5> cdText;
    CAudioNodeList* list = nullptr;
    std::string tempDir;
    CDWriterStatusProc status = nullptr;
    CDWriterNotifyProc notify = nullptr;
    DiscArgs disc;
    std::string imagePath;

    CDWriterResult Call() const;
};
// The document keeps the disc CD-Text as title, songwriter, performer,
// composer, arranger; the writers take title, performer, songwriter,
// composer, arranger.
std::array<std::string, 5> WriterCdTextOrder(const std::array<std::string, 5>& documentOrder);
// Whether the disc or any track carries a text: without one no CD-Text is
// written, even when it was asked for.
bool LayoutHasCdText(const CBrislexDoc& doc);
AudioBurnArgs MarshalAudioBurn(CDlgRecordProgress& dialog, bool test, const DiscArgs& disc);
AudioBurnArgs MarshalAudioBurn(CBrislexApp& app, CBrislexDoc& doc, const std::string& tempDir,
                               bool test, const DiscArgs& disc);

// --- The Mixed-Mode writer ------------------------------------------------------
// CDWriter_MixedModeCDBurnProcess's arguments in its order.
struct MixedModeBurnArgs {
    int test = 0;
    int recorderIndex = 0;
    int writeMethod = 0;
    int writeSpeed = 0;
    int burnProof = 0;
    int fileNameFormat = 0;
    int dataMode = 1;
    int closeDisc = 0;
    CFileNode* root = nullptr;
    CFileNodeList* list = nullptr;
    CAudioNodeList* audio = nullptr;
    std::string tempDir;
    CDWriterStatusProc status = nullptr;
    CDWriterNotifyProc notify = nullptr;
    DiscArgs disc;
    std::string imagePath;

    CDWriterResult Call() const;
};
MixedModeBurnArgs MarshalMixedModeBurn(CBrislexApp& app, CBrislexDoc& doc,
                                       const std::string& tempDir, bool test, const DiscArgs& disc);
// Whether the Mixed-Mode driver turns the spin keeper's spin-sources flag
// on: a track of the audio list read from a CD (types 1 and 6).
bool AudioListReadsFromDisc(const CAudioNodeList& list);

// --- The CD Extra writer --------------------------------------------------------
// CDWriter_CDExtraBurnProcess's arguments in its order; the disc CD-Text
// in the writer's order, as the audio writer's.
struct CDExtraBurnArgs {
    int test = 0;
    int recorderIndex = 0;
    int writeMethod = 0;
    int writeSpeed = 0;
    int burnProof = 0;
    int fileNameFormat = 0;
    int dataMode = 1;
    int closeDisc = 0;
    int writeCdText = 0;
    uint8_t cdTextByte = 9;
    std::array<std::string, 5> cdText;
    CAudioNodeList* audio = nullptr;
    CFileNode* root = nullptr;
    CFileNodeList* list = nullptr;
    std::string tempDir;
    CDWriterStatusProc status = nullptr;
    CDWriterNotifyProc notify = nullptr;
    DiscArgs disc;
    std::string imagePath;

    CDWriterResult Call() const;
};
CDExtraBurnArgs MarshalCDExtraBurn(CBrislexApp& app, CBrislexDoc& doc, const std::string& tempDir,
                                   bool test, const DiscArgs& disc);

// --- The video writer -----------------------------------------------------------
// CDWriter_VideoCDBurnProcess's arguments in its order; the parse
// procedure is MpegParseCallback.
struct VideoBurnArgs {
    int test = 0;
    int recorderIndex = 0;
    int writeMethod = 0;
    int writeSpeed = 0;
    int burnProof = 0;
    int closeDisc = 0;
    CVideoNodeList* items = nullptr;
    std::string tempDir;
    MpegParseProc parse = nullptr;
    CDWriterStatusProc status = nullptr;
    CDWriterNotifyProc notify = nullptr;
    DiscArgs disc;
    std::string imagePath;

    CDWriterResult Call() const;
};
VideoBurnArgs MarshalVideoBurn(CBrislexApp& app, CBrislexDoc& doc, const std::string& tempDir,
                               bool test, const DiscArgs& disc);

// --- The custom writer ----------------------------------------------------------
// CDWriter_CustomCDBurnProcess's arguments in its order.
struct CustomBurnArgs {
    int test = 0;
    int recorderIndex = 0;
    int writeMethod = 0;
    int writeSpeed = 0;
    int burnProof = 0;
    int dataMode = 1;
    int closeDisc = 0;
    CFileNodeList* tracks = nullptr;
    std::string tempDir;
    CDWriterStatusProc status = nullptr;
    CDWriterNotifyProc notify = nullptr;
    DiscArgs disc;
    std::string imagePath;

    CDWriterResult Call() const;
};
CustomBurnArgs MarshalCustomBurn(CBrislexApp& app, CBrislexDoc& doc, const std::string& tempDir,
                                 bool test, const DiscArgs& disc);

}  // namespace brislex
