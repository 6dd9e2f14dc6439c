#pragma once
// The "CD Drive Properties" dialog (276) without its widgets: the reader
// list, the five pages' values (General, Read, Write, Audio Extraction,
// Advanced) from the drive's description and its capabilities mode page
// (2Ah), the audio-extraction choice with its accuracy test, Just Speed,
// and OnOK, which keeps both preferences in the drive table.
//
// The pages are form views with controls of the same numbers (1213 is a
// Read and a Write field), so each page's texts are kept apart here; the
// window shows the current page's.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "brislex/document/ui_ports.h"
#include "brislex/recording/source_speed.h"

class CDrive;
struct MODE_PAGE_2A;

namespace brislex {

class CBrislexApp;

inline constexpr uint32_t IDS_NOT_AVAILABLE = 181;
inline constexpr uint32_t IDS_EXTRACTION_ACCURACY = 296;
// Context of an audio-extraction error's status text.
inline constexpr int kContextAudioExtraction = 100;

// "1,2,4,8x" of a write-speed mask (empty for none).
std::string SpeedListText(uint32_t mask);
// max(1, KB/s / 176) as "%lux".
std::string MaxReadSpeedText(uint16_t kbPerSecond);

class CDlgDriveProperties : public DialogController {
  public:
    static constexpr int IDD = 276;
    static constexpr int kDriveBox = 1010;
    static constexpr int kEject = 1007;
    static constexpr int kTabs = 1243;
    enum Tab { kGeneral = 0, kRead, kWrite, kAudioExtraction, kAdvanced, kTabCount };
    // Value controls.
    static constexpr int kVendor = 1240, kProduct = 1241, kFirmware = 1242, kCache = 1223,
                         kLetter = 1244;
    static constexpr int kMaxSpeed = 1213, kAudioRead = 1214, kAudioAccurate = 1215,
                         kReadCdRw = 1216, kMethod2 = 1217, kReadUpcIsrc = 1218;
    static constexpr int kCdrSpeeds = 1205, kCdrwSpeeds = 1206, kUnderrun = 1207, kCdText = 1208,
                         kDao = 1209, kSao = 1210, kPacket = 1211, kWriteUpcIsrc = 1212,
                         kOverburn = 1213;
    static constexpr int kDefault = 1219, kBestQuality = 1220, kFastest = 1221;
    static constexpr int kJustSpeed = 1313, kJustSpeedText1 = 1314, kJustSpeedText2 = 1315;
    // Audio-extraction choices.
    static constexpr int kChoiceNone = -1, kChoiceDefault = 0, kChoiceBest = 1, kChoiceFastest = 2;
    static constexpr uint8_t kFastestSpeed = 255;

    struct ReaderItem {
        std::string text;  // "%s (%s) (%c:)"
        int image = 1;     // 3 for a drive that records
        CDrive* drive = nullptr;
    };
    // One page view: its field texts, shown and enabled while current.
    struct Page {
        std::map<int, std::string> texts;
        bool shown = false;
    };

    CDlgDriveProperties(CBrislexApp& app, const SourceSpeedPorts& measurePorts = {})
        : app_(app), measurePorts_(measurePorts) {}

    int dialogId() const override { return IDD; }
    void onInitDialog(DialogView& view) override;
    void onCommand(int control, int notification) override;
    void onOk() override;

    // The drive box's and the tab control's changes.
    void SelectDrive(int index);
    void SelectTab(int tab);
    // The radio buttons of the Audio Extraction page.
    void ChooseAudioExtraction(int choice);
    void SetJustSpeed(bool checked) { m_justSpeedChecked = checked; }
    void ShowPage();
    CDrive* SelectedDrive() const;

    std::vector<ReaderItem> m_readers;
    int m_selected = -1;
    int m_currentTab = kGeneral;
    std::array<Page, kTabCount> m_pages;
    // Audio Extraction: the radio buttons' state, the choice and its value.
    bool m_aeEnabled = false;
    int m_aeChoice = kChoiceNone;
    uint8_t m_aeValue = 0;
    // Advanced: Just Speed's controls.
    bool m_justSpeedEnabled = false;
    bool m_justSpeedChecked = false;

  private:
    void clearPages();
    void fillPages(CDrive& drive, const MODE_PAGE_2A& page);
    void fillWrite(CDrive& drive);
    // Best Quality: the music disc, then the accuracy test; false on a
    // refusal or an error.
    bool runAccuracyTest(CDrive& drive);

    CBrislexApp& app_;
    SourceSpeedPorts measurePorts_;
};

}  // namespace brislex
