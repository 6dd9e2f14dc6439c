#pragma once
// Source speed measurement: before a real write on a recorder without
// buffer-underrun protection, the Record routines and the disc copy check
// that the sources can be read fast enough for the chosen speed.
//
// CDlgSourceSpeedMeasure is the "Source Speed Measurement" window (dialog
// 223) without its widgets: it lives for one measurement and keeps itself
// alive by pumping events inside its routines. Its routines measure a
// layout through the writer's own measurement entry (the family's measure
// slot, writer_families.h), a source disc through the source drive, an
// image file through CCDImageFile, and find the fastest exact audio
// extraction speed of a drive. The writers report through
// SourceSpeedCallback, which reaches the one current window.
//
// CDlgSourceSpeed is the "Source Speed" choice (dialog 289), and
// DecideSourceSpeed the rule every Record routine and the copy engine apply
// around a measurement.
//
// Time comes from the injected clock in whole seconds (at least one); the
// spin-up waits pass through the injected sleeper.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "brislex/document/ui_ports.h"
#include "brislex/recording/record_progress.h"
#include "platform/ports/ports.h"

class CDrive;
class CDriveEx;
struct DISC_SESSION_TRACK_INFO;

namespace brislex {

class CBrislexApp;
class CBrislexDoc;
struct BrislexSettings;

// --- Numbers of the windows -------------------------------------------------------
inline constexpr int IDD_SOURCE_SPEED_MEASURE = 223;
inline constexpr int IDC_MEASURE_TEXT = 1099;
inline constexpr int IDC_MEASURE_PROGRESS = 1101;
inline constexpr int IDC_MEASURE_PERCENT = 1102;
inline constexpr int IDC_MEASURE_ANIMATION = 1077;
inline constexpr int IDC_MEASURE_SPEED_LABEL = 1276;
inline constexpr int IDC_MEASURE_SPEED = 1275;

inline constexpr int IDD_SOURCE_SPEED = 289;
inline constexpr int IDC_CHOICE_IMAGE = 1277;
inline constexpr int IDC_CHOICE_LOWER = 1278;
inline constexpr int IDC_CHOICE_SECONDS = 1283;
inline constexpr int kChoiceTimer = 101;
inline constexpr int kChoiceSeconds = 30;

inline constexpr uint32_t IDS_CHECKING_SOURCE_CD = 135;
inline constexpr uint32_t IDS_CONFIRM_CANCEL = 153;
inline constexpr uint32_t IDS_READING_TRACK_OF = 272;
inline constexpr uint32_t IDS_TESTING_AUDIO_EXTRACTION = 275;
inline constexpr uint32_t IDS_SOURCE_KBS = 386;
inline constexpr uint32_t IDS_SOURCE_TOO_SLOW = 388;
inline constexpr uint32_t IDS_SECONDS_LEFT = 391;
inline constexpr uint32_t IDS_CHECKING_SOURCE_SPEED = 418;

// The measuring routines' results besides the drives' own.
inline constexpr uint32_t kNeverReady = 1002;
// A speed factor's rate: 1x is 150 KB/s.
inline constexpr uint32_t kKBsPerSpeedFactor = 150;

// What the window needs besides the application.
struct SourceSpeedPorts {
    const platform::ports::Clock* clock = nullptr;  // null: the system's
    platform::ports::Sleeper* sleeper = nullptr;    // null: the system's
};

class CDlgSourceSpeedMeasure : public DialogController {
  public:
    explicit CDlgSourceSpeedMeasure(CBrislexApp& app, const SourceSpeedPorts& ports = {});
    // Destroys the window when the caller did not.
    ~CDlgSourceSpeedMeasure() override;
    CDlgSourceSpeedMeasure(const CDlgSourceSpeedMeasure&) = delete;
    CDlgSourceSpeedMeasure& operator=(const CDlgSourceSpeedMeasure&) = delete;

    // Creates the modeless window through the dialog host; false without
    // one (the routines then run without a window to show in).
    [[nodiscard]] bool Create();
    void DestroyWindow();

    // --- DialogController ------------------------------------------------------
    int dialogId() const override { return IDD_SOURCE_SPEED_MEASURE; }
    void onInitDialog(DialogView& view) override;
    // Question 153; Yes sets the cancel flag.
    void onCancel() override;
    void onOk() override {}

    // Pumps waiting events; 201 once cancelled; else 0, showing the
    // percentage of done in total when it changed.
    uint32_t UpdateProgress(uint32_t done, uint32_t total);
    void PumpWaitingMessages();

    // --- Layout measurements ---------------------------------------------------
    // The layout measured by the writer family of its type (402 for a type
    // whose family has no measurement): the writer's entry is called with
    // the arguments of the family's burn driver, SourceSpeedCallback, the
    // percentage and `outKBs`.
    uint32_t MeasureLayout(CBrislexDoc& doc, const DiscArgs& disc, uint32_t* outKBs,
                           int percentage);
    // The same by the family of `layoutType` (a layout recorded as another
    // kind: an image file of a Data layout as a custom track).
    uint32_t MeasureLayoutAs(uint8_t layoutType, CBrislexDoc& doc, const DiscArgs& disc,
                             uint32_t* outKBs, int percentage);
    uint32_t MeasureAudioCD(CBrislexDoc& doc, const DiscArgs& disc, uint32_t* outKBs,
                            int percentage);
    uint32_t MeasureDataCD(CBrislexDoc& doc, const DiscArgs& disc, uint32_t* outKBs,
                           int percentage);
    uint32_t MeasureMixedModeCD(CBrislexDoc& doc, const DiscArgs& disc, uint32_t* outKBs,
                                int percentage);
    uint32_t MeasureCDExtra(CBrislexDoc& doc, const DiscArgs& disc, uint32_t* outKBs,
                            int percentage);
    uint32_t MeasureVideoCD(CBrislexDoc& doc, const DiscArgs& disc, uint32_t* outKBs,
                            int percentage);
    uint32_t MeasureCustomCD(CBrislexDoc& doc, const DiscArgs& disc, uint32_t* outKBs,
                             int percentage);

    // --- Discs and images -------------------------------------------------------
    // Reads the tracks of a source disc (every track, or the first data,
    // first audio and last track; whole tracks or the measured share);
    // without `measuring` it only checks that each track's end can be read.
    uint32_t MeasureSourceDisc(CDrive* source, const DISC_SESSION_TRACK_INFO* info,
                               bool allTracks, bool wholeTracks, bool measuring,
                               uint32_t* outKBs);
    // Reads `percentage` of each track of a disc image file, converted for
    // the current recorder as the image copy writer converts it.
    uint32_t MeasureImageFile(const std::string& path, uint32_t* outKBs, int percentage);
    // The fastest read speed at which the first audio track reads the same
    // twice: best speed, its factor of 150 KB/s and its accuracy in %.
    uint32_t TestAudioExtraction(CDrive* drive, const DISC_SESSION_TRACK_INFO* info,
                                 uint8_t* bestSpeed, uint8_t* bestFactor, int* bestAccuracy);

    // The window SourceSpeedCallback reaches (the layout measurements are
    // current while the writer runs).
    void BecomeCurrent();
    void LeaveCurrent();
    // Shows the rate as text 386 in 1275.
    void ShowKBs(uint32_t kbs);
    CBrislexApp& App() { return app_; }

    uint32_t m_kbs = 0;
    int m_percentage = 0;
    int m_range = 100;
    bool m_cancel = false;

  private:
    void showSpeedLines(bool visible);
    uint32_t measureAs(uint8_t layoutType, CBrislexDoc& doc, const DiscArgs& disc,
                       uint32_t* outKBs, int percentage);
    int64_t nowSeconds() const;
    uint32_t secondsSince(int64_t start) const;
    uint32_t spinUp(CDrive* drive);
    uint32_t measureTrack(CDrive* drive, const DISC_SESSION_TRACK_INFO& info, size_t entry,
                          uint32_t start, uint32_t count, int64_t startTime, uint64_t& blocksRead,
                          uint32_t& blockSize, bool& speedChanged);

    CBrislexApp& app_;
    SourceSpeedPorts ports_;
    bool created_ = false;
    int lastPercentage_ = -1;
};

// The current measurement window, or null.
CDlgSourceSpeedMeasure* CurrentSourceSpeedWindow();

// The writers' measurement progress: texts by code (1 starting; 2 and 4 a
// file node, 3 an audio node; any other the rate in KB/s), then the
// window's UpdateProgress. 0 without a current window.
uint32_t SourceSpeedCallback(uint16_t code, void* value, uint32_t done, uint32_t total);
// Sonwick's progress form: code 20's first value is the rate.
uint32_t SourceSpeedAudioProgress(uint16_t code, uint32_t value1, uint32_t value2,
                                  uint32_t value3);
// "%1 KB/sec. ( %2x )" for a rate.
std::string SourceSpeedText(uint32_t kbs);

// The measure slots of the data and audio families: the writer's
// measurement entry with the burn driver's arguments (a measurement never
// tests, so the test flag is 0).
uint32_t MeasureDataLayout(CDlgSourceSpeedMeasure& window, CBrislexDoc& doc,
                           const std::string& tempDir, const DiscArgs& disc, int percentage,
                           uint32_t* outKBs);
uint32_t MeasureAudioLayout(CDlgSourceSpeedMeasure& window, CBrislexDoc& doc,
                            const std::string& tempDir, const DiscArgs& disc, int percentage,
                            uint32_t* outKBs);
// The Mixed-Mode slot: the data entry with no insert-disc procedure, boot
// kind 0 and no boot path, the mixed flag 1 and the audio list.
uint32_t MeasureMixedModeLayout(CDlgSourceSpeedMeasure& window, CBrislexDoc& doc,
                                const std::string& tempDir, const DiscArgs& disc, int percentage,
                                uint32_t* outKBs);
uint32_t MeasureCDExtraLayout(CDlgSourceSpeedMeasure& window, CBrislexDoc& doc,
                              const std::string& tempDir, const DiscArgs& disc, int percentage,
                              uint32_t* outKBs);
// The video slot passes MpegParseCallback.
uint32_t MeasureVideoLayout(CDlgSourceSpeedMeasure& window, CBrislexDoc& doc,
                            const std::string& tempDir, const DiscArgs& disc, int percentage,
                            uint32_t* outKBs);
uint32_t MeasureCustomLayout(CDlgSourceSpeedMeasure& window, CBrislexDoc& doc,
                             const std::string& tempDir, const DiscArgs& disc, int percentage,
                             uint32_t* outKBs);

// --- The choice ------------------------------------------------------------------------
class CDlgSourceSpeed : public DialogController {
  public:
    explicit CDlgSourceSpeed(bool imageDisabled) : m_imageDisabled(imageDisabled) {}
    int dialogId() const override { return IDD_SOURCE_SPEED; }
    void onInitDialog(DialogView& view) override;
    void onCommand(int control, int notification) override;
    // One second less; at 0 the dialog ends with IDOK and the current
    // choice.
    void onTimer(int timer) override;
    void onOk() override { end(IDOK); }
    void onCancel() override { end(IDCANCEL); }

    bool m_imageDisabled = false;
    bool m_useImage = false;
    bool m_lowerSpeed = false;
    int m_secondsLeft = 0;

  private:
    void end(int result);
    void showSeconds();
};

// --- The decision rule ------------------------------------------------------------------
enum class SourceKind { Layout, CopyFromDrive, CopyFromImage };

struct SourceSpeedPlan {
    uint32_t writeMode = 3;   // 3: a real write
    uint32_t sectors = 0;     // to write; a Data CD's new data; a copy's source
    bool dataCdNewData = false;  // the Data CD routine: 100 % below 10,000 sectors
    SourceKind source = SourceKind::Layout;
    int speed = 0;  // the write speed chosen
    // A rate the caller measured already: the rule takes it without a
    // window of its own (a disc copy measures while it checks its source).
    std::optional<uint32_t> measuredKBs;
};

enum class SourceSpeedNext {
    Write,             // go on at `speed`
    ThroughImage,      // a copy goes through a temporary image
    EndWithoutReport,  // Cancel or message 388
    EndWithResult,     // the measurement failed with `result`
};

struct SourceSpeedOutcome {
    SourceSpeedNext next = SourceSpeedNext::Write;
    int speed = 0;
    uint32_t result = 0;
    bool measured = false;
    int percentage = 0;
    uint32_t measuredKBs = 0;
    // The speed was lowered: the caller decides what becomes of its
    // first-attempt flag.
    bool lowered = false;
};

// Runs one routine in the window with the percentage; its result, the
// rate through `kbs`.
using SourceSpeedMeasurement =
    std::function<uint32_t(CDlgSourceSpeedMeasure& window, int percentage, uint32_t* kbs)>;

// Whether to measure at all: MeasureSourceSpeed, a real write, at least
// 5,000 sectors, BurnProof off or a recorder without underrun protection.
bool ShouldMeasureSourceSpeed(const BrislexSettings& settings, const CDrive* recorder,
                              uint32_t writeMode, uint32_t sectors);
// The percentage passed: MeasurePercentage, or 100 for a Data CD's new
// data below 10,000 sectors.
int SourceSpeedPercentage(const BrislexSettings& settings, const SourceSpeedPlan& plan);
// Required KB/s for `speed`: speed x 150 x 1.5, or x 1.2 for a copy from a
// drive; exact in tenths.
uint64_t RequiredKBsTenths(int speed, SourceKind source);

// The whole rule: measures in a window of its own when it should, then
// keeps the speed, asks the choice and steps down, offers the image for a
// copy from a drive, or ends with message 388.
SourceSpeedOutcome DecideSourceSpeed(CBrislexApp& app, CDriveEx* recorder,
                                     const SourceSpeedPlan& plan,
                                     const SourceSpeedMeasurement& measure,
                                     const SourceSpeedPorts& ports = {});

}  // namespace brislex
