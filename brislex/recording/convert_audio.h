#pragma once
// The Converting audio dialog's behaviour (dialog 131) without its window:
// one audio source (a block range of a track, a ".cda" track, a wave, MP3
// or WMA file) converted into one target file (wave, MP3, WMA or raw
// blocks). The window shows the controls; the conversion runs on the
// user-interface thread inside the dialog's first timer tick, pumping
// events after each chunk so that Cancel stays alive.
//
// The dialog ends with IDOK only when the conversion ran to its end; every
// failure and a cancel end it with IDCANCEL, and Status() tells which:
// 0 done, 201 cancelled, 9 the source cannot be opened or decoded, 10 the
// target cannot be created, 11 the encoder cannot start, 12 a file could
// not be written, 212 a wave source that is not PCM, 1 out of memory, or a
// drive's status from the disc. A partial target is removed after a
// failure; after a cancel the user chooses (message 225).
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "brislex/document/ui_ports.h"
#include "platform/ports/ports.h"

class CDrive;

namespace brislex {

class CBrislexApp;

// Source and target kinds: the audio node types.
namespace AudioSourceKind {
inline constexpr uint8_t BlockRange = 0;
inline constexpr uint8_t CdaFile = 1;
inline constexpr uint8_t Wave = 2;
inline constexpr uint8_t Mp3 = 5;
inline constexpr uint8_t DiscTrack = 6;
inline constexpr uint8_t Wma = 7;
}  // namespace AudioSourceKind

// Statuses a conversion ends with (besides a drive's own codes).
namespace ConvertStatus {
inline constexpr uint32_t Done = 0;
inline constexpr uint32_t OutOfMemory = 1;
inline constexpr uint32_t SourceFailed = 9;
inline constexpr uint32_t TargetFailed = 10;
inline constexpr uint32_t EncoderFailed = 11;
inline constexpr uint32_t FileError = 12;
inline constexpr uint32_t Cancelled = 201;
inline constexpr uint32_t NotPcm = 212;
}  // namespace ConvertStatus

// What the dialog borrows from the program: the locked write-cache buffer,
// and the clock and sleeper of its waits and speed text (null: the
// system's).
struct ConvertAudioEnvironment {
    uint8_t* buffer = nullptr;
    uint32_t bufferSize = 0;
    const platform::ports::Clock* clock = nullptr;
    platform::ports::Sleeper* sleeper = nullptr;
};
// The application's first locked write-cache buffer.
ConvertAudioEnvironment ApplicationBuffer(CBrislexApp& app);

class CDlgConvertAudio : public DialogController {
  public:
    static constexpr int IDD = 131;
    // Controls of dialog 131.
    static constexpr int kProgressBar = 1000;
    static constexpr int kPercentText = 1121;
    static constexpr int kSourceText = 1175;
    static constexpr int kTargetText = 1176;
    static constexpr int kSpeedText = 1269;
    static constexpr int kTimer = 1;
    static constexpr uint32_t WM_PROGRESS = 0x40A;  // WM_USER + 10
    static constexpr uintptr_t kProgressParam = 1034;

    static constexpr uint32_t kCdBlock = 2352;
    static constexpr uint32_t kMaxBlocksPerChunk = 27;
    static constexpr uint32_t kDecodeBytes = 37632;
    static constexpr uint32_t kWaveReadBytes = 32000;
    static constexpr uint32_t kSpeedInterval = 8;

    CDlgConvertAudio(std::string sourceName, std::string targetPath, int bitRate, int channelMode,
                     uint8_t sourceKind, uint8_t targetKind, ConvertAudioEnvironment environment);
    ~CDlgConvertAudio() override;

    // The block range of a track; callers pass 2352 and 0 for audio.
    void SetSourceTrack(CDrive* drive, uint32_t start, uint32_t count, uint32_t blockSize, int raw);

    int dialogId() const override { return IDD; }
    void onInitDialog(DialogView& view) override { OnInitDialog(view); }
    void onTimer(int timer) override { OnTimer(timer); }
    void onCancel() override { OnCancel(); }

    void OnInitDialog(DialogView& view);
    void OnTimer(int timer);
    void OnCancel();
    void OnProgress(uint32_t message, uintptr_t wParam, intptr_t lParam);

    uint32_t ConvertCDTrack();
    uint32_t ExtractTrack(CDrive* drive, uint32_t start, uint32_t count, uint32_t blockSize,
                          int raw, const std::string& target);
    uint32_t ConvertMp3();
    uint32_t ConvertWma();
    uint32_t ConvertWave();

    uint32_t Status() const { return status_; }
    uint32_t BlocksPerChunk() const { return blocksPerChunk_; }
    bool Cancelled() const { return cancel_; }

    class Sink;  // a target file being written

  private:
    uint32_t runConversion();
    void finishDialog();
    void begin(uint32_t title);
    // After a chunk: progress, the speed text on every 8th chunk, pending
    // events; true when the user cancelled.
    bool afterChunk(int percent, double bytesForSpeed, double bytesPerKb);
    // Completes or abandons the target after its loop and sets the status.
    uint32_t closeTarget(Sink& sink, uint32_t status, bool flushEncoder);
    // "Failed to open file" for the target.
    void ShowTargetOpenFailure();
    uint32_t readBlocks(CDrive* drive, uint32_t start, uint32_t count, uint32_t blockSize, bool raw,
                        bool retryLast, Sink& sink);
    uint32_t decodeInto(Sink& sink, const std::function<uint32_t(uint8_t*, uint32_t)>& next,
                        const std::function<uint32_t()>& percent);
    bool findCdaTrack(uint32_t& start, uint32_t& count);
    void sleepFor(std::chrono::milliseconds ms);
    std::chrono::steady_clock::time_point now() const;

    std::string m_sourceName, m_targetPath, m_percentText;
    int m_bitRate = 0, m_channelMode = 0;
    uint8_t m_sourceKind = 0, m_targetKind = 0;
    CDrive* m_drive = nullptr;
    uint32_t m_start = 0, m_count = 0, m_blockSize = 2048;
    int m_raw = 0;
    ConvertAudioEnvironment env_;
    uint8_t* buffer_ = nullptr;
    uint32_t blocksPerChunk_ = 0, bytesPerChunk_ = 0;
    bool cancel_ = false;
    uint32_t chunkCounter_ = 0;
    int lastPercent_ = 0;
    uint32_t status_ = ConvertStatus::Done;
    std::chrono::steady_clock::time_point started_{};
};

}  // namespace brislex
