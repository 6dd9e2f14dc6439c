#pragma once
// Exported interface of the audio disc library: audio track nodes and their
// list with its archive record, checks of wave, CD-audio, MP3 and WMA
// sources, playback, the disc-at-once cue sheet and CD-Text packs.
//
// Every entry runs on the caller's thread. Results are unsigned 32-bit
// codes, 0 for success. Texts are byte strings and pass unchanged.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "disclibs/ferrow/drive.h"
#include "platform/archive/archive.h"
#include "platform/findfile/findfile.h"
#include "platform/ports/ports.h"

#define SONWICK_API __attribute__((visibility("default")))

using CString = std::string;
using platform::archive::CObject;

// --- Result codes -----------------------------------------------------------
using CDWriterResult = uint32_t;
namespace cdwr {
inline constexpr CDWriterResult Success = 0;
inline constexpr CDWriterResult NoMemory = 1;
inline constexpr CDWriterResult OpenFailed = 9;
inline constexpr CDWriterResult NoWaveOrData = 10;
inline constexpr CDWriterResult WaveWriteFailed = 11;
inline constexpr CDWriterResult NoRecorder = 17;
inline constexpr CDWriterResult TimeOut = 23;
inline constexpr CDWriterResult NoTempWave = 24;
inline constexpr CDWriterResult InvalidParameter = 200;
inline constexpr CDWriterResult Cancelled = 201;
inline constexpr CDWriterResult TrackSkipped = 206;
inline constexpr CDWriterResult InvalidWave = 210;     // no "WAVE" form
inline constexpr CDWriterResult ChunkNotFound = 211;   // missing or short chunk, short read
inline constexpr CDWriterResult InvalidForCdda = 212;  // not acceptable
inline constexpr CDWriterResult InvalidCda = 220;      // no "CDDA" form
inline constexpr CDWriterResult FormNotBuilt = 406;    // cue-sheet form not built
inline constexpr CDWriterResult SourceDriveMissing = 410;
inline constexpr CDWriterResult NotInitialised = 412;
inline constexpr CDWriterResult StringTooLong = 413;   // CD-Text beyond one block
inline constexpr CDWriterResult WaveInFailed = 700;
inline constexpr CDWriterResult TooFewFreeBlocks = 1018;

// Status codes sent to the host's status procedure.
using CDWriterStatusCode = uint16_t;
inline constexpr CDWriterStatusCode StatusStart = 1;
inline constexpr CDWriterStatusCode StatusMeasuring = 20;
inline constexpr CDWriterStatusCode StatusLogWritten = 21;
inline constexpr CDWriterStatusCode StatusBufferWritten = 22;
inline constexpr CDWriterStatusCode StatusNeedSourceDisc = 35;
inline constexpr CDWriterStatusCode StatusSourceDiscFound = 41;
}  // namespace cdwr

// Node types.
namespace audiotype {
inline constexpr uint8_t Raw = 0;
inline constexpr uint8_t CdaTrack = 1;
inline constexpr uint8_t Wave = 2;
inline constexpr uint8_t Mp3 = 5;
inline constexpr uint8_t DiscTrack = 6;
inline constexpr uint8_t Wma = 7;
}  // namespace audiotype

// --- Directory entries --------------------------------------------------------
// Fills `entry` with the directory entry of `path` (name without folder,
// attributes, times as 100-ns ticks since 1601, size); false when the file
// cannot be found.
SONWICK_API bool Sonwick_FindFileData(const char* path, WIN32_FIND_DATAA* entry);

// --- Records ------------------------------------------------------------------
struct pcmwaveformat_tag {
    uint16_t wFormatTag = 0;
    uint16_t nChannels = 0;
    uint32_t nSamplesPerSec = 0;
    uint32_t nAvgBytesPerSec = 0;
    uint16_t nBlockAlign = 0;
    uint16_t wBitsPerSample = 0;
};

struct cdaformat_tag {
    uint16_t version = 0;
    uint16_t trackNumber = 0;
    uint32_t discSerial = 0;
    uint32_t startSector = 0;
    uint32_t lengthSectors = 0;
    uint8_t startMinute = 0, startSecond = 0, startFrame = 0;
    uint8_t lengthMinute = 0, lengthSecond = 0, lengthFrame = 0;
};

// --- Audio track node and list ------------------------------------------------
class SONWICK_API CAudioNode : public platform::archive::CObject {
  public:
    static const platform::archive::CRuntimeClass classCAudioNode;  // schema 2

    CAudioNode();
    // A node for a source file found in a directory listing; probes the
    // file for its length.
    CAudioNode(const WIN32_FIND_DATAA* entry, uint32_t lba, const char* path, uint8_t type);
    // A node from explicit fields (tracks of a source disc).
    CAudioNode(const char* trackName, const char* secondName, uint32_t discSerial,
               uint8_t sourceTrack, uint32_t startSector, uint8_t control, uint32_t sectors,
               uint32_t lba, uint8_t type);
    ~CAudioNode() override;

    const platform::archive::CRuntimeClass* GetRuntimeClass() const override {
        return &classCAudioNode;
    }
    void Serialize(platform::archive::CArchive& ar) override;

    uint8_t GetType() const { return m_type; }
    void SetType(uint8_t t) { m_type = t; }
    uint16_t GetNodeNum() const { return m_nodeNum; }
    void SetNodeNum(uint16_t n) { m_nodeNum = n; }
    uint32_t GetLBA() const { return m_lba; }
    void SetLBA(uint32_t lba) { m_lba = lba; }
    uint32_t GetSectors() const { return m_sectors; }
    void SetSectors(uint32_t s) { m_sectors = s; }  // the minutes, seconds, frames stay
    uint32_t GetSize() const { return m_sizeLow; }
    CString GetTrackName() const { return m_trackName; }
    void SetTrackName(const char* name) { m_trackName = name ? name : ""; }
    void SetTrackName(const CString& name) { m_trackName = name; }
    CString GetSourceFileName() const { return m_sourceFileName; }
    uint32_t GetLengthInSeconds() const { return m_lengthMinutes * 60u + m_lengthSeconds; }
    uint16_t GetPauseLength() const { return m_pauseLength; }
    void SetPauseLength(uint16_t p) { m_pauseLength = p; }
    uint32_t GetLoudness() const { return m_loudness; }
    void SetLoudness(uint32_t l) { m_loudness = l; }
    uint16_t NeedFilter() const { return (m_filter1 || m_filter2) ? 1 : 0; }

    // Re-reads the source file's directory entry (up to 3 attempts): 1 when
    // found, 0 when not.
    int UpdateFileInfo();

    // Sets the length fields from a byte count (sectors rounded up).
    void SetLengthFromBytes(uint32_t bytes);
    // Sets the minutes, seconds and frames from the sector count.
    void SetLengthFields(uint32_t sectors);

    uint16_t m_nodeNum = 0;
    uint8_t m_type = 0;
    CString m_trackName;
    CString m_sourceFileName;
    FILETIME m_creationTime, m_lastAccessTime, m_lastWriteTime;
    uint32_t m_fileAttributes = 0;
    uint32_t m_sizeHigh = 0, m_sizeLow = 0;
    CString m_secondName;
    uint32_t m_discSerial = 0;
    uint8_t m_sourceTrack = 0;
    uint32_t m_startSector = 0;
    uint8_t m_control = 0;
    uint32_t m_lba = 0;
    uint32_t m_sectors = 0;
    uint8_t m_lengthMinutes = 0, m_lengthSeconds = 0, m_lengthFrames = 0;
    uint16_t m_pauseLength = 0;
    uint8_t m_trackText1[16] = {};
    uint8_t m_trackText2[16] = {};
    uint8_t m_sourceWaveFormat[32] = {};
    uint32_t m_loudness = 0;
    CString m_cdTextTitle, m_cdTextSongwriter, m_cdTextPerformer, m_cdTextComposer,
        m_cdTextArranger;
    uint32_t m_filter1 = 0, m_filter2 = 0;
    CString m_tempWavePath;  // not stored in the archive
};

// The ordered list of tracks. Destroying it frees only its links; the host
// calls RemoveFreeAll first.
class SONWICK_API CAudioNodeList : public platform::archive::CObList {
  public:
    static const platform::archive::CRuntimeClass classCAudioNodeList;

    CAudioNodeList();
    ~CAudioNodeList() override;

    const platform::archive::CRuntimeClass* GetRuntimeClass() const override {
        return &classCAudioNodeList;
    }
    void Serialize(platform::archive::CArchive& ar) override;

    int GetCDTrackCount() const;
    uint32_t GetLargestCDTrackSectors(int withSourceFiles) const;
    int HasTrackInCD() const;
    int TheFirstTrackInCD() const;
    uint32_t GetTotalSectors() const;
    void RemoveFreeAll();
    void RenumberNodeNum();

    // The nodes in order, null entries left out.
    std::vector<CAudioNode*> Nodes() const;
};

// --- Source checks ----------------------------------------------------------
SONWICK_API uint32_t Sonwick_ValidateAudioFile(const char* path, uint8_t* type);
SONWICK_API uint32_t Sonwick_ValidateMP3Format(const char* path);
SONWICK_API uint32_t Sonwick_ValidateWmaFormat(const char* path);

class SONWICK_API CWaveFile : public platform::archive::CObject {
  public:
    static const platform::archive::CRuntimeClass classCWaveFile;
    CWaveFile();
    ~CWaveFile() override;
    const platform::archive::CRuntimeClass* GetRuntimeClass() const override {
        return &classCWaveFile;
    }
    void Serialize(platform::archive::CArchive&) override {}

    int ValidateCDDAFormat(const char* path);
    int GetWaveInfo(const char* path, pcmwaveformat_tag* format, uint32_t& dataBytes);
    int GetWaveInfoString(const char* path, CString& text);
    uint32_t PlayWaveFile(CString& path);
    uint32_t StopWaveFile();
    void DisplayMciErrorMessage(CString& path, uint32_t mciError);

    uint16_t m_deviceId = 0;
};

class SONWICK_API CCdaFile : public platform::archive::CObject {
  public:
    static const platform::archive::CRuntimeClass classCCdaFile;
    CCdaFile();
    ~CCdaFile() override;
    const platform::archive::CRuntimeClass* GetRuntimeClass() const override {
        return &classCCdaFile;
    }
    void Serialize(platform::archive::CArchive&) override {}

    int ValidateCdaFormat(const char* path);
    int GetCdaInfo(const char* path, cdaformat_tag* info);
    uint32_t PlayCDAudioFile(CString& path);
    uint32_t StopCDAudioFile();
    void DisplayMciErrorMessage(CString& path, uint32_t mciError);

    uint16_t m_deviceId = 0;
};

// --- Cue sheet --------------------------------------------------------------
SONWICK_API void SetAudioCDPauseLength(CAudioNodeList* list, uint16_t first, uint16_t others);
// Builds the cue sheet of `list` in the form the recorder takes. The sheet
// is zero-filled, locked memory released with FreeAudioCDCueSheet. An
// empty list in the second form gives no sheet and length 0.
SONWICK_API uint32_t PrepareAudioCDCueSheet(CDriveEx* recorder, CAudioNodeList* list,
                                            uint8_t firstTrackNumber, uint32_t startAddress,
                                            int cdText, char*& sheet, uint32_t& sheetBytes);
SONWICK_API void FreeAudioCDCueSheet(char* sheet, uint32_t sheetBytes);

// --- CD-Text ----------------------------------------------------------------
// The 6-bit CD-Text data of the disc's five texts and every node's, or null
// (then `bytes` is 0, or the length the data would have had when only the
// result could not be allocated). When `result` is given it receives 0,
// 1 (memory) or 413 (the texts need more packs than one block holds).
SONWICK_API uint8_t* CreateCDTextData(uint8_t language, CAudioNodeList* list, CString title,
                                      CString performer, CString songwriter, CString composer,
                                      CString arranger, uint32_t& bytes,
                                      uint32_t* result = nullptr);
SONWICK_API void FreeCDTextData(uint8_t* data, uint32_t bytes);
SONWICK_API uint16_t GetCRCCode(const uint8_t* data, int length);

// --- Audio disc writing -----------------------------------------------------
// One recording at a time: Init, any number of burn processes (one per
// copy), Deinit. The buffers, when given, are used in whole 2,352-byte
// sectors (at least 27); otherwise the library allocates its own.
SONWICK_API uint32_t CDWriter_AudioCDInit(char* logPath, char* programTitle, char* buffer1,
                                          char* buffer2, uint32_t bufferBytes);
SONWICK_API uint32_t CDWriter_AudioCDDeinit();
SONWICK_API uint32_t CDWriter_AudioCDBurnProcess(
    int test, int recorderIndex, int writeMethod, int speed, int underrunProtection,
    int discFormat, int closeDisc, int leaveSessionOpen, int cdText, uint8_t language,
    char* title, char* performer, char* songwriter, char* composer, char* arranger,
    CAudioNodeList* list, char* workFolder, CDWriterStatusProc status, CDWriterNotifyProc notify,
    int unused, uint8_t firstTrackNumber, uint32_t startAddress, uint32_t freeBlocks,
    char* imageFile);
SONWICK_API uint32_t BurnAudioTracks(CDriveEx* recorder, CAudioNodeList* list, char* buffer,
                                     uint32_t bufferBytes, uint32_t totalSectors,
                                     uint32_t& writtenSectors, int test, int speed,
                                     int underrunProtection, int writeMethod, int discFormat,
                                     int closeDisc, int leaveSessionOpen, uint32_t startAddress,
                                     char* cueSheet, uint32_t cueSheetBytes, uint8_t* cdText,
                                     uint32_t cdTextBytes, CDWriterStatusProc status,
                                     CDWriterNotifyProc notify, void* logHandle);

// The track writers, one per source type; each writes `node` as one track
// of the open session.
SONWICK_API uint32_t WriteWaveFile(CAudioNode* node, char* buffer, uint32_t bufferBytes,
                          uint32_t sectorsPerWrite, CDriveEx* recorder, int writeMethod,
                          int discFormat, int underrunProtection, uint32_t& writtenSectors,
                          uint32_t totalSectors, CDWriterStatusProc status,
                          CDWriterNotifyProc notify);
SONWICK_API uint32_t WriteMP3File(CAudioNode* node, char* buffer, uint32_t bufferBytes,
                          uint32_t sectorsPerWrite, CDriveEx* recorder, int writeMethod,
                          int discFormat, int underrunProtection, uint32_t& writtenSectors,
                          uint32_t totalSectors, CDWriterStatusProc status,
                          CDWriterNotifyProc notify);
SONWICK_API uint32_t WriteWmaFile(CAudioNode* node, char* buffer, uint32_t bufferBytes,
                          uint32_t sectorsPerWrite, CDriveEx* recorder, int writeMethod,
                          int discFormat, int underrunProtection, uint32_t& writtenSectors,
                          uint32_t totalSectors, CDWriterStatusProc status,
                          CDWriterNotifyProc notify);
SONWICK_API uint32_t WriteAudioTrack(CAudioNode* node, char* buffer, uint32_t bufferBytes,
                          uint32_t sectorsPerWrite, CDriveEx* recorder, int writeMethod,
                          int discFormat, int underrunProtection, uint32_t& writtenSectors,
                          uint32_t totalSectors, CDWriterStatusProc status,
                          CDWriterNotifyProc notify);
SONWICK_API uint32_t WriteRawFile(CAudioNode* node, char* buffer, uint32_t bufferBytes,
                          uint32_t sectorsPerWrite, CDriveEx* recorder, int writeMethod,
                          int discFormat, int underrunProtection, uint32_t& writtenSectors,
                          uint32_t totalSectors, CDWriterStatusProc status,
                          CDWriterNotifyProc notify);

// The track writer of a node type (raw, ".cda" and disc tracks, wave, MP3,
// WMA); null for a type no writer handles.
using AudioTrackWriter = uint32_t (*)(CAudioNode*, char*, uint32_t, uint32_t, CDriveEx*, int,
                                      int, int, uint32_t&, uint32_t, CDWriterStatusProc,
                                      CDWriterNotifyProc);
inline AudioTrackWriter AudioTrackWriterFor(uint8_t type) {
    switch (type) {
        case audiotype::Raw: return &WriteRawFile;
        case audiotype::CdaTrack:
        case audiotype::DiscTrack: return &WriteAudioTrack;
        case audiotype::Wave: return &WriteWaveFile;
        case audiotype::Mp3: return &WriteMP3File;
        case audiotype::Wma: return &WriteWmaFile;
        default: return nullptr;
    }
}

// --- Source speed measurement ------------------------------------------------
// Reads (or decodes) the first `percentage` of each track's source along
// the writers' paths, writes nothing, and stores the speed in KB/s (a
// sector counts as 2 KB) through `speed`. Progress: code 1 at the start,
// then 20 with (speed, sectors read, sector budget); 201 cancels.
using SourceSpeedProc = uint32_t (*)(uint16_t code, uint32_t value1, uint32_t value2,
                                     uint32_t value3);
SONWICK_API uint32_t CDWriter_AudioCDSourceSpeedMeasurement(
    int test, int recorderIndex, int writeMethod, int speed, int underrunProtection,
    int discFormat, int closeDisc, int leaveSessionOpen, int cdText, uint8_t language,
    char* title, char* performer, char* songwriter, char* composer, char* arranger,
    CAudioNodeList* list, char* workFolder, int unused, uint8_t firstTrackNumber,
    uint32_t startAddress, uint32_t freeBlocks, SourceSpeedProc progress, int percentage,
    uint32_t* measuredSpeed);
// `start` in whole seconds of the measurement clock.
SONWICK_API uint32_t MeasureSourceSpeedAudioTracks(int64_t start, CAudioNodeList* list,
                                                   char* buffer, uint32_t bufferBytes,
                                                   uint32_t budget, uint32_t& sectorsRead,
                                                   SourceSpeedProc progress, int percentage,
                                                   uint32_t* speed);
// The same walk for a writer of another library: disc tracks lying in the
// drive of `recorder` (may be null) are skipped, whatever recorder this
// library's own entries used last. The form above takes that last one.
SONWICK_API uint32_t MeasureSourceSpeedAudioTracksFor(CDriveEx* recorder, int64_t start,
                                                      CAudioNodeList* list, char* buffer,
                                                      uint32_t bufferBytes, uint32_t budget,
                                                      uint32_t& sectorsRead,
                                                      SourceSpeedProc progress, int percentage,
                                                      uint32_t* speed);
// The clock the measurement reads; null restores the system clock.
SONWICK_API void Sonwick_SetMeasurementClock(const platform::ports::Clock* clock);

// Waiting for the source disc of a disc track: a look for its ".cda" file
// every `look`, another look after a wrong disc every `retry`, and, without
// a status procedure, no longer than `limit` in all (then 23). Time comes
// from `clock` and passes through `sleep`; null restores the defaults.
struct DiscWaitSettings {
    std::chrono::milliseconds look{700};
    std::chrono::milliseconds retry{1000};
    std::chrono::milliseconds limit{std::chrono::minutes(5)};
    const platform::ports::Clock* clock = nullptr;
    void (*sleep)(std::chrono::milliseconds) = nullptr;
};
SONWICK_API void Sonwick_SetDiscWait(const DiscWaitSettings* settings);

// An inert holder of the host's settings; nothing reads it.
class SONWICK_API CSonwick {
  public:
    CSonwick();
    virtual ~CSonwick();

    CString m_text1, m_text2, m_text3, m_text4, m_text5, m_text6;
    int m_settings[8] = {};
    int m_unset = -1;
};

// --- Ports the host supplies --------------------------------------------------
// Media control: open, play, stop and close of wave-audio (522) and
// CD-audio (516) devices, with the platform's error texts.
class SONWICK_API MciPort {
  public:
    static constexpr uint16_t DeviceWaveAudio = 522;
    static constexpr uint16_t DeviceCdAudio = 516;
    static constexpr uint32_t ErrInvalidDeviceId = 257;
    static constexpr uint32_t ErrHardware = 262;
    static constexpr uint32_t ErrFileNotFound = 275;
    static constexpr uint32_t ErrDeviceNotReady = 276;
    static constexpr uint32_t ErrInvalidFile = 296;
    static constexpr uint32_t ErrDeviceNotInstalled = 306;

    virtual ~MciPort() = default;
    virtual uint32_t Open(uint16_t deviceType, const std::string& element, uint16_t& deviceId) = 0;
    virtual uint32_t Play(uint16_t deviceId) = 0;
    virtual uint32_t Stop(uint16_t deviceId) = 0;
    virtual uint32_t Close(uint16_t deviceId) = 0;
    // The platform's text for a code; empty when it has none.
    virtual std::string ErrorText(uint32_t code) = 0;
};

// Media control without devices, for hosts and tests that want no sound:
// every open reports that no device is installed.
class SONWICK_API NoDeviceMci : public MciPort {
  public:
    uint32_t Open(uint16_t, const std::string&, uint16_t& deviceId) override;
    uint32_t Play(uint16_t) override { return ErrInvalidDeviceId; }
    uint32_t Stop(uint16_t) override { return ErrInvalidDeviceId; }
    uint32_t Close(uint16_t) override { return ErrInvalidDeviceId; }
    std::string ErrorText(uint32_t code) override;
};

// Audio discs as the ".cda" layer shows them: drive letter -> the disc in
// that drive.
struct CdaTrack {
    uint8_t number = 0;
    uint32_t startSector = 0;
    uint32_t sectors = 0;
};
struct CdaDisc {
    uint32_t serial = 0;
    std::vector<CdaTrack> tracks;
};
class SONWICK_API CdaDiscSource {
  public:
    virtual ~CdaDiscSource();
    virtual std::optional<CdaDisc> DiscIn(char driveLetter) = 0;
};

// The ".cda" record of a track path "X:\TrackNN.cda" (either separator, any
// case) while its disc is in drive X; a path of another shape is read as a
// file. Empty when there is no such record.
SONWICK_API std::optional<std::vector<uint8_t>> Sonwick_ReadCdaRecord(const char* path);

// Ports are held, not owned; null restores the default (message boxes are
// then dropped, playback goes to a SoundMci on ALSA, and the ".cda" view
// shows the audio discs in the drives of the drive list).
SONWICK_API void Sonwick_SetMessageBoxPort(platform::ports::MessageBoxPort* port);
SONWICK_API void Sonwick_SetMciPort(MciPort* port);
SONWICK_API void Sonwick_SetCdaDiscSource(CdaDiscSource* source);
// How long a ".cda" check keeps retrying to open its file (about 2 s by
// default) and how often.
SONWICK_API void Sonwick_SetCdaOpenRetry(std::chrono::milliseconds total,
                                         std::chrono::milliseconds interval);

// --- Sound devices and the wave recorder ------------------------------------------
namespace platform::audio {
class SoundOutput;
class WaveInput;
class WaveWriter;
}  // namespace platform::audio

namespace cdwr {
inline constexpr CDWriterStatusCode StatusRecordStarted = 30;
inline constexpr CDWriterStatusCode StatusRecordProgress = 31;
inline constexpr CDWriterStatusCode StatusRecordStopped = 32;
inline constexpr CDWriterStatusCode StatusRecordError = 33;
inline constexpr CDWriterStatusCode StatusRecordEnded = 34;
}  // namespace cdwr

// Media control over a sound output: a wave file (522) or a track of an
// audio disc named by its ".cda" path (516) is opened, then played on a
// thread of its own until its end or a stop; stop waits for that thread.
// The default media port is one of these on ALSA.
class SONWICK_API SoundMci : public MciPort {
  public:
    explicit SoundMci(platform::audio::SoundOutput& output);
    ~SoundMci() override;  // stops and closes every device still open
    SoundMci(const SoundMci&) = delete;
    SoundMci& operator=(const SoundMci&) = delete;

    uint32_t Open(uint16_t deviceType, const std::string& element, uint16_t& deviceId) override;
    uint32_t Play(uint16_t deviceId) override;
    uint32_t Stop(uint16_t deviceId) override;
    uint32_t Close(uint16_t deviceId) override;
    std::string ErrorText(uint32_t code) override;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The sound input the wave recorder captures from (held, not owned); null
// restores the default, ALSA on the sound device.
SONWICK_API void Sonwick_SetWaveInput(platform::audio::WaveInput* input);
// The ALSA device of the default sound input and playback; "default"
// unless set, and null restores that.
SONWICK_API void Sonwick_SetSoundDevice(const char* name);

// The capture format record.
struct tWAVEFORMATEX {
    uint16_t wFormatTag = 1;
    uint16_t nChannels = 2;
    uint32_t nSamplesPerSec = 44100;
    uint32_t nAvgBytesPerSec = 176400;
    uint16_t nBlockAlign = 4;
    uint16_t wBitsPerSample = 16;
    uint16_t cbSize = 0;
};

// Thrown by StartRecord after its own message box: the host ends the
// command without a further message.
class SONWICK_API CUserException : public std::exception {
  public:
    const char* what() const noexcept override;
};

// Records the sound input live as one track onto a disc, or into a wave
// file when the recorder is the image-file recorder. The host starts and
// stops it on its own thread; buffers are written on the input's capture
// thread, which also sends status codes 31, 33 and 34 to the host's status
// procedure. One recorder at a time: the input serves the one most
// recently constructed.
class SONWICK_API CWaveRecorder {
  public:
    static constexpr int kBuffers = 8;
    static constexpr uint32_t kBufferBytes = 63504;  // 27 sectors

    CWaveRecorder();
    virtual ~CWaveRecorder();
    CWaveRecorder(const CWaveRecorder&) = delete;
    CWaveRecorder& operator=(const CWaveRecorder&) = delete;

    void SetWaveFileName(const char* path);
    // 0 when recording runs; 17 without a recorder, 1 without memory, 700
    // when the input fails, or the writing library's code. Throws
    // CUserException when the wave file cannot be created.
    uint32_t StartRecord(CDriveEx* recorder, CDWriterStatusProc status, CDWriterNotifyProc notify,
                         void* context, tWAVEFORMATEX* format);
    // The result of closing the target; a second call returns 0.
    uint32_t StopRecord();

  private:
    struct WaveHeader {
        uint8_t* lpData = nullptr;
        uint32_t dwBufferLength = 0;
        uint32_t dwFlags = 0;
    };
    static void WaveInDataProc(int message, uint8_t* buffer, uint32_t bytesRecorded);
    void bufferFull(uint8_t* buffer, uint32_t bytesRecorded);
    uint32_t openDisc(void* context);
    uint32_t openInput();
    void abandonTarget();
    void reportEnd();
    void openStartGate();
    void sendStatus(uint16_t code, uint32_t value1, uint32_t value2);
    void freeBuffers();

    tWAVEFORMATEX m_waveFormat;
    platform::audio::WaveInput* m_waveIn = nullptr;
    std::unique_ptr<platform::audio::WaveInput> m_ownInput;  // the default input
    WaveHeader m_headers[kBuffers];
    uint8_t* m_captureMemory = nullptr;
    uint32_t m_captureBytes = 0;
    CDriveEx* m_recorder = nullptr;
    bool m_imageTarget = false;
    CString m_waveFileName;
    std::unique_ptr<platform::audio::WaveWriter> m_waveFile;
    std::atomic<uint32_t> m_writtenSectors{0};
    std::atomic<uint32_t> m_capacity{0};
    CDWriterStatusProc m_status = nullptr;
    CDWriterNotifyProc m_notify = nullptr;
    std::atomic<bool> m_capturing{false};
    std::atomic<bool> m_writing{false};
    std::atomic<bool> m_ended{false};
    // Open once status 30 is sent: the capture thread's codes follow it.
    std::atomic<bool> m_startSent{true};
    // Held by the capture thread across a write and by StopRecord across
    // closing the target.
    std::mutex m_writeMutex;
};
