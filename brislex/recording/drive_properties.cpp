/*
 * Builds the reader list of the drive properties dialog, fills the texts of its pages and stores
 * the two preferences it can change. A change of drive or tab runs ShowPage, which empties the
 * pages, reads the capabilities page from the drive and fills every page again, marking only the
 * current one shown. The audio-extraction choice and the Just Speed box live in members until onOk
 * writes them to the selected drive's description and saves it. Choosing best quality is the one
 * choice that runs a measurement first.
 */
#include "brislex/recording/drive_properties.h"

#include <algorithm>

#include "brislex/document/app.h"
#include "brislex/document/layout_checks.h"
#include "brislex/document/log.h"
#include "brislex/document/name_utils.h"
#include "brislex/document/status_texts.h"
#include "brislex/document/string_table.h"
#include "brislex/document/view_helpers.h"
#include "disclibs/ferrow/drive.h"
#include "disclibs/ferrow/drive_list.h"
#include "disclibs/ferrow/records.h"

namespace brislex {

namespace {

constexpr uint32_t IDS_YES = 219;
constexpr uint32_t IDS_NO = 220;
constexpr uint32_t kMusicDisc = 20;
constexpr uint32_t kReadSpeedUnit = 176;  // KB/s of 1x in the page
constexpr int kImageRecorder = 3;
constexpr int kImageReader = 1;

// Factor of each mask bit; 0 where the bit means nothing.
constexpr std::array<uint8_t, 27> kSpeedOfBit{1,  2, 4,  6, 8,  10, 12, 0,  16, 0,  20, 0,  24, 0,
                                             28, 0, 32, 0, 36, 0,  40, 0,  44, 0,  48, 50, 52};

std::string yesNo(bool yes) {
    return LoadString(yes ? IDS_YES : IDS_NO);
}

}  // namespace

// Every factor is added with a trailing comma and the last comma then becomes the x. Mask 0x17 has
// bits 0, 1, 2 and 4, giving "1,2,4,8," and then "1,2,4,8x". Bits with factor 0 and bits beyond
// the table add nothing, so a mask of only such bits gives an empty text.
std::string SpeedListText(uint32_t mask) {
    std::string text;
    for (size_t bit = 0; bit < kSpeedOfBit.size(); ++bit)
        if ((mask >> bit) & 1u && kSpeedOfBit[bit]) text += std::to_string(kSpeedOfBit[bit]) + ",";
    if (!text.empty()) text.back() = 'x';
    return text;
}

// The division drops the remainder: 7056 / 176 gives "40x". Values under 176, zero included, are
// raised to "1x".
std::string MaxReadSpeedText(uint16_t kbPerSecond) {
    return FormatPrintf("%lux", static_cast<unsigned long>(
                                    std::max<uint32_t>(1, kbPerSecond / kReadSpeedUnit)));
}

void CDlgDriveProperties::onInitDialog(DialogView& /*view*/) {
    m_readers.clear();
    m_selected = -1;
    for (CDrive* drive : app_.m_readers) {
        if (!drive) continue;
        // The list's size before the push is the index this drive is about to get. It can differ
        // from the index in the application's list, since null entries are skipped.
        if (drive == app_.m_currentReader) m_selected = int(m_readers.size());
        const DRIVE_INFO& info = drive->m_DriveInfo;
        m_readers.push_back({DriveDescription(info.Name(), info.Firmware()) + " (" + drive->DriveLetter() + ":)",
                             drive->CanRecord() ? kImageRecorder : kImageReader, drive});
    }
    // A current reader that is not in the list falls back to the first drive. With no drives the
    // index stays -1 and ShowPage leaves the pages empty.
    if (m_selected < 0 && !m_readers.empty()) m_selected = 0;
    m_currentTab = kGeneral;
    ShowPage();
}

// Null for an index outside the list. SelectDrive stores its index unchecked, so callers rely on
// this test.
CDrive* CDlgDriveProperties::SelectedDrive() const {
    if (m_selected < 0 || size_t(m_selected) >= m_readers.size()) return nullptr;
    return m_readers[size_t(m_selected)].drive;
}

void CDlgDriveProperties::SelectDrive(int index) {
    m_selected = index;
    ShowPage();
}

void CDlgDriveProperties::SelectTab(int tab) {
    // The tab is used as an index into m_pages, so a value outside the enum must not be stored.
    if (tab < 0 || tab >= kTabCount) return;
    m_currentTab = tab;
    ShowPage();
}

void CDlgDriveProperties::onCommand(int control, int /*notification*/) {
    if (control != kEject) return;
    if (CDrive* drive = SelectedDrive())
        if (drive->OpenTray(1) != 0) LogLine("drive properties: the tray did not open");
}

void CDlgDriveProperties::clearPages() {
    for (Page& page : m_pages) {
        page.texts.clear();
        page.shown = false;
    }
    m_aeEnabled = false;
    m_aeChoice = kChoiceNone;
    m_justSpeedEnabled = false;
    m_justSpeedChecked = false;
}

void CDlgDriveProperties::ShowPage() {
    WaitCursor wait(CurrentPorts().ui);
    // Cleared before the drive is asked, so that no early return below leaves the previous drive's
    // texts on show.
    clearPages();
    CDrive* drive = SelectedDrive();
    if (!drive) return;
    DRIVE_INFO info;
    (void)drive->GetDriveInfo(&info);
    MODE_PAGE_2A page;  // zero-filled
    if (drive->ModeSensePage(MODE_PAGE_2A::kPageCode, page.bytes.data(), uint32_t(page.bytes.size())) !=
        0)
        return;
    fillPages(*drive, page);
    m_pages[size_t(m_currentTab)].shown = true;
}

void CDlgDriveProperties::fillPages(CDrive& drive, const MODE_PAGE_2A& page) {
    const DRIVE_INFO& info = drive.m_DriveInfo;
    auto& general = m_pages[kGeneral].texts;
    general[kVendor] = info.VendorId();
    general[kProduct] = info.ProductId();
    general[kFirmware] = info.Firmware();
    general[kCache] = InsertThousandsSeparators(std::to_string(page.BufferSizeKB())) + "KB";
    general[kLetter] = std::string(1, drive.DriveLetter()) + ":";

    auto& read = m_pages[kRead].texts;
    read[kMaxSpeed] = MaxReadSpeedText(page.MaxReadSpeedKBps());
    read[kAudioRead] = yesNo(page.CddaCommands());
    read[kAudioAccurate] = yesNo(page.CddaAccurate());
    read[kReadCdRw] = yesNo(page.ReadsCdRw());
    read[kMethod2] = yesNo(page.ReadsMethod2());
    read[kReadUpcIsrc] = yesNo(page.ReadsUpcIsrc());

    fillWrite(drive);

    // Audio Extraction: the stored speed stays unless a new choice is made.
    m_aeValue = info.AudioReadSpeed();
    m_aeEnabled = page.CddaCommands();
    // 0 and 255 are the stored marks for default and fastest; another value, such as 8, is a speed
    // kept from an accuracy test and so selects best quality. Without the CD audio commands the
    // choice stays at none, as clearPages left it.
    if (m_aeEnabled)
        m_aeChoice = m_aeValue == 0             ? kChoiceDefault
                     : m_aeValue == kFastestSpeed ? kChoiceFastest
                                                  : kChoiceBest;

    m_justSpeedEnabled = drive.IsJustSpeedSupported() != 0;
    // The stored flag means "off", so the box shows its inverse.
    m_justSpeedChecked = m_justSpeedEnabled && info.JustSpeedOff() == 0;
}

void CDlgDriveProperties::fillWrite(CDrive& drive) {
    auto& write = m_pages[kWrite].texts;
    const DRIVE_INFO& info = drive.m_DriveInfo;
    // A drive that cannot record gets the same "not available" text in all nine fields, and its
    // write masks and flags are not looked at.
    if (!drive.CanRecord()) {
        const std::string na = LoadString(IDS_NOT_AVAILABLE);
        for (int control : {kCdrSpeeds, kCdrwSpeeds, kUnderrun, kCdText, kOverburn, kDao, kSao,
                            kPacket, kWriteUpcIsrc})
            write[control] = na;
        return;
    }
    write[kCdrSpeeds] = SpeedListText(info.CdrSpeedMask());
    write[kCdrwSpeeds] =
        info.WritesCdRw() ? SpeedListText(info.CdrwSpeedMask()) : LoadString(IDS_NOT_AVAILABLE);
    write[kUnderrun] = yesNo(info.UnderrunProtection());
    write[kCdText] = yesNo(info.CdText());
    write[kOverburn] = yesNo(info.Overburn());
    // Either form of disc-at-once, plain or raw, counts as a yes.
    write[kDao] = yesNo(info.DiscAtOnce() || info.RawDiscAtOnce());
    write[kSao] = yesNo(info.SessionAtOnce());
    write[kPacket] = yesNo(info.PacketWriting() || info.PacketWriting2());
    write[kWriteUpcIsrc] = yesNo(info.UpcIsrcWriting());
}

// Changes only the members; the drive's description is untouched until onOk. Choosing best quality
// while it is already chosen does not repeat the test, and a failed test leaves both the choice
// and its value as they were, because runAccuracyTest assigns m_aeValue only on success.
void CDlgDriveProperties::ChooseAudioExtraction(int choice) {
    if (!m_aeEnabled) return;
    CDrive* drive = SelectedDrive();
    switch (choice) {
        case kChoiceDefault:
            m_aeChoice = kChoiceDefault;
            m_aeValue = 0;
            break;
        case kChoiceFastest:
            m_aeChoice = kChoiceFastest;
            m_aeValue = kFastestSpeed;
            break;
        case kChoiceBest:
            // A refusal or an error puts the previous choice back.
            if (m_aeChoice != kChoiceBest && drive && runAccuracyTest(*drive)) m_aeChoice = kChoiceBest;
            break;
        default:
            break;
    }
}

bool CDlgDriveProperties::runAccuracyTest(CDrive& drive) {
    if (!app_.PromptForDisc(&drive, kMusicDisc, 0)) return false;
    // The music disc's own information, not the application's.
    DISC_SESSION_TRACK_INFO disc;
    int changed = 0;
    // The test runs only when this read succeeds; a failure of either step leaves its status for
    // the one message below.
    uint32_t status = drive.GetDiscSessionTrackInfo(&disc, nullptr, nullptr, changed, 1);
    uint8_t bestSpeed = 1, bestFactor = 1;
    int accuracy = 0;
    if (status == 0) {
        CDlgSourceSpeedMeasure measure(app_, measurePorts_);
        if (!measure.Create()) LogLine("drive properties: the measurement window could not be made");
        status = measure.TestAudioExtraction(&drive, &disc, &bestSpeed, &bestFactor, &accuracy);
        // The measurement window is taken down before the error or the result is shown.
        measure.DestroyWindow();
    }
    if (status != 0) {
        ShowStatusMessage(status, kContextAudioExtraction);
        return false;
    }
    ShowMessage(FormatString(IDS_EXTRACTION_ACCURACY,
                             {std::to_string(accuracy), std::to_string(unsigned(bestFactor))}),
                platform::ports::MsgButtons::Ok, platform::ports::MsgIcon::Information);
    // The speed value is what gets stored, while the message above shows the factor; the two come
    // back from the test separately.
    m_aeValue = bestSpeed;
    return true;
}

void CDlgDriveProperties::onOk() {
    if (CDrive* drive = SelectedDrive()) {
        drive->m_DriveInfo.setU8(DRIVE_INFO::kAudioReadSpeed, m_aeValue);
        app_.SaveDriveInfo(drive);
        const uint16_t justSpeedOff = m_justSpeedChecked ? 0 : 1;
        // Compares the stored state, turned from "off" into "on", with the box, so the flag is
        // written and saved again only on a change. With a stored 1 and the box checked, false
        // differs from true and 0 is written.
        if ((drive->m_DriveInfo.JustSpeedOff() == 0) != m_justSpeedChecked) {
            drive->m_DriveInfo.setU16(DRIVE_INFO::kJustSpeedOff, justSpeedOff);
            app_.SaveDriveInfo(drive);
            // One object per letter: this finds the drive itself where it
            // also records.
            for (CDriveEx* recorder : app_.m_writers)
                if (recorder && recorder->DriveLetter() == drive->DriveLetter())
                    recorder->m_DriveInfo.setU16(DRIVE_INFO::kJustSpeedOff, justSpeedOff);
        }
    }
    if (view()) view()->endDialog(IDOK);
}

}  // namespace brislex
