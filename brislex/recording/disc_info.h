#pragma once
// The Disc Info & Tools dialog's texts and rows over a recorder's disc
// information, and the dialog's behaviour without its widgets
// (CDlgDiscInfo); the folder names of Compare Files in Two Folders
// (CDlgCompareFolders).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "brislex/document/ui_ports.h"
#include "brislex/recording/erase_disc.h"
#include "disclibs/ferrow/records.h"
#include "platform/ports/ports.h"

class CDrive;

namespace brislex {

// Controls of dialog 244.
inline constexpr int kDiscInfoRecorderBox = 1006;
inline constexpr int kDiscInfoEject = 1007;
inline constexpr int kDiscInfoReadTrack = 1142;
inline constexpr int kDiscInfoCompareTrack = 1143;
inline constexpr int kDiscInfoRecover = 1144;
inline constexpr int kDiscInfoCloseSession = 1145;
inline constexpr int kDiscInfoErase = 1146;
inline constexpr int kDiscInfoRefresh = 1147;
inline constexpr int kDiscInfoType = 1149;
inline constexpr int kDiscInfoStatus = 1150;
inline constexpr int kDiscInfoRewritable = 1151;
inline constexpr int kDiscInfoUsed = 1152;
inline constexpr int kDiscInfoFree = 1154;
inline constexpr int kDiscInfoCDText = 1305;

// The type text of a disc: by its disc-type value, with the Mixed-Mode
// (605) and CD Extra (606) rules for types 0 to 2.
std::string DiscTypeText(const DISC_SESSION_TRACK_INFO& info);
// "Mode 1", "Mode 2", "Audio" or "Unknown" for a track's data mode.
std::string TrackModeText(uint8_t mode);
// The text of a track status value (0 "Complete" ... 8 "Damaged").
std::string TrackStatusText(uint8_t status);
// The text of the disc state (bits 0-1 of the status byte).
std::string DiscStatusText(uint8_t statusByte);
// "%02u:%02u:%02u (%.2f MB)" of a number of blocks.
std::string DiscSpaceText(uint32_t blocks);
// A track's length: "%02u:%02u (%lu)" for audio (mode 3 or 15), else
// "%.2f MB (%lu)".
std::string TrackLengthText(uint8_t mode, uint32_t blocks);

inline bool IsAudioMode(uint8_t mode) { return mode == 3 || mode == 15; }
inline bool IsDataMode(uint8_t mode) { return mode == 1 || mode == 2; }

// One row of the track list.
struct DiscInfoRow {
    std::string session;  // the session number on a session's first track, else empty
    std::string track, mode, status, address, length;
    size_t entry = 0;  // the entry of the track table
};

// What Refresh shows for a disc.
struct DiscInfoDisplay {
    std::string type, status, rewritable, used, free;
    std::vector<DiscInfoRow> rows;
    bool closeSession = false;  // the last session is incomplete
    bool erase = false;         // a rewritable disc
};
DiscInfoDisplay DescribeDisc(const DISC_SESSION_TRACK_INFO& info);

// Read Track's save dialog (the audio-conversion save dialog): what it is
// opened with and what it yields after OK.
struct TrackSaveRequest {
    std::string fileTitle;         // "Track01"
    std::string filter;            // the file types offered
    std::string defaultExtension;  // "wav" or "iso"
};
struct TrackSaveChoice {
    std::filesystem::path path;
    uint8_t outputFormat = 0;  // 2 wave, 5 MP3, 7 WMA; 0 none chosen
    int channelMode = 0;
    int bitRate = 0;  // kbit/s; 0 for wave
};
class TrackSaveDialogPort {
  public:
    virtual ~TrackSaveDialogPort() = default;
    // nullopt on Cancel.
    virtual std::optional<TrackSaveChoice> chooseTarget(const TrackSaveRequest& request) = 0;
};

// One track to read into a file.
struct ReadTrackRequest {
    std::string title;
    TrackSaveChoice target;
    bool audio = false;
    uint32_t start = 0, length = 0, blockSize = 0;
    uint8_t modeCode = 0;
};

// Where the Disc Info dialog's tools reach the program.
struct DiscInfoPorts {
    CBrislexApp* app = nullptr;  // polling and the erase dialog
    TrackSaveDialogPort* saveDialog = nullptr;
    // Runs one conversion (the conversion dialog of a track) and gives its
    // status; null: CDlgConvertAudio run modally over the application's
    // buffer.
    std::function<uint32_t(CDrive*, const ReadTrackRequest&)> convert;
    platform::ports::Sleeper* sleeper = nullptr;  // the pauses; null: the system's
    EraseDiscPorts erase;
};

// The logic of dialog 244. The list view's rows and selection live here;
// the window shows `m_rows` and reports the selection.
class CDlgDiscInfo : public DialogController {
  public:
    // `recorders`: the application's recorder list (the image-file
    // recorder is left out); `current` the one selected at first.
    CDlgDiscInfo(std::vector<CDrive*> recorders, CDrive* current, DiscInfoPorts ports = {});
    int dialogId() const override { return 244; }
    void onInitDialog(DialogView& view) override;
    void onCommand(int control, int notification) override;

    // The recorder box's items ("%s (%s) (%c:)") and their drives.
    const std::vector<std::string>& RecorderItems() const { return m_items; }
    void SelectRecorder(int index);
    CDrive* SelectedRecorder() const;
    int SelectedIndex() const { return m_selected; }

    // Reads the disc information and shows it; an error is shown with
    // context 0 only when `report` is set.
    void Refresh(bool report);
    // The list's selection changed to these rows (in list order).
    void OnSelectionChanged(const std::vector<size_t>& rows);
    void OnEject();
    void OnCloseSession();
    void OnCompareTrack();
    void OnErase();
    // The requests of the selected rows (with their save dialogs), then one
    // conversion per request; the requests that were made.
    std::vector<ReadTrackRequest> OnReadTrack();
    void OnCDText();
    // Shows a disc's information as Refresh does.
    void ShowDisc(const DISC_SESSION_TRACK_INFO& info);

    DISC_SESSION_TRACK_INFO m_info;
    std::vector<DiscInfoRow> m_rows;
    std::vector<size_t> m_selection;

  private:
    void clear();
    platform::ports::Sleeper& sleeper();
    DiscInfoPorts ports_;
    std::vector<CDrive*> m_recorders;
    std::vector<std::string> m_items;
    int m_selected = -1;
};

// Dialog 319 "CD Text": reads the disc's CD-Text again when it opens and
// lists "Disc" and "Track nn" rows with the five texts each, as the disc
// holds them (Windows-1252 bytes; the window converts them for display).
class CDlgCDTextView : public DialogController {
  public:
    explicit CDlgCDTextView(CDrive* drive) : drive_(drive) {}
    int dialogId() const override { return 319; }
    void onInitDialog(DialogView& view) override;
    // Columns: the row name, title, performer, songwriter, composer, arranger.
    std::vector<std::vector<std::string>> m_rows;

  private:
    CDrive* drive_;
};

// The close-disc choice of dialog 127 (check box 1116, clear at first).
class CDlgCloseSession : public DialogController {
  public:
    static constexpr int kCloseDisc = 1116;
    int dialogId() const override { return 127; }
    void onInitDialog(DialogView& view) override;
    void onOk() override;
    bool m_closeDisc = false;
};

// The "Please wait" window (dialog 119) with its caption.
class CDlgPleaseWait : public DialogController {
  public:
    explicit CDlgPleaseWait(std::string caption) : caption_(std::move(caption)) {}
    int dialogId() const override { return 119; }
    void onInitDialog(DialogView& view) override { view.setCaption(caption_); }

  private:
    std::string caption_;
};

// The session kind CloseSession is given for the last session: 3 for a
// CD-I session, 2 for an XA session, else bit 2 of its first track's
// control flags (1 when it has no first track).
int LastSessionKind(const DISC_SESSION_TRACK_INFO& info);

// Dialog 32548: two folder names (edits 1028 and 1029), browse buttons
// 1031 and 1032 through the folder chooser; OK needs both names (252) and
// both folders existing (253 naming the first bad one).
class CDlgCompareFolders : public DialogController {
  public:
    static constexpr int kFirstEdit = 1028;
    static constexpr int kSecondEdit = 1029;
    static constexpr int kFirstBrowse = 1031;
    static constexpr int kSecondBrowse = 1032;
    int dialogId() const override { return 32548; }
    void onInitDialog(DialogView& view) override;
    void onCommand(int control, int notification) override;
    void onOk() override;

    std::string m_firstFolder, m_secondFolder;
};

}  // namespace brislex
