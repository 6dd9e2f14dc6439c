// The CD Drive Properties dialog's logic over drives whose capabilities
// page and Just Speed answer come from a script, and over the virtual
// reader X holding an audio disc for the accuracy test.
#include <gtest/gtest.h>

#include <filesystem>

#include "brislex/document/app_settings.h"
#include "brislex/document/status_texts.h"
#include "brislex/document/string_table.h"
#include "brislex/recording/drive_properties.h"
#include "brislex/recording/tests/capabilities_drive.h"
#include "brislex/recording/tests/progress_fixture.h"
#include "disclibs/ferrow/records.h"
#include "platform/inifile/inifile.h"

namespace brislex::testing {
namespace {

using platform::ports::MsgIcon;
using Dlg = CDlgDriveProperties;

// The CDriveEx constructor is given no letter here, so the subclass fills in m_driveLetter itself.
// The "(Q:)" in the reader list and the search of the recorder list by letter in the last test
// depend on it.
class PropertyDrive : public CDriveEx {
  public:
    PropertyDrive(const std::string& name, char letter, std::unique_ptr<CapabilitiesBackend> backend,
                  const DRIVE_INFO& info, bool records)
        : CDriveEx(name, std::move(backend), info, records) {
        m_driveLetter = letter;
    }
};

// Bit 0 stands for 1x and a higher bit n for 2n: bits 0, 1, 2 and 4 give "1,2,4,8x", and bit 22
// gives "44x". Bits 7 and 9 would be 14x and 18x, and the list leaves them out.
TEST(DrivePropertiesTexts, SpeedListsAndReadSpeeds) {
    struct Mask {
        uint32_t mask;
        const char* text;
    };
    for (const Mask m : {Mask{0b10111, "1,2,4,8x"}, Mask{1u << 22, "44x"}, Mask{0, ""},
                         Mask{(1u << 7) | (1u << 9), ""}, Mask{(1u << 24) | (1u << 26), "48,52x"}})
        EXPECT_EQ(SpeedListText(m.mask), m.text) << m.mask;
    // One times the CD audio rate is 176.4 KB/s, so 7056 is exactly 40x. A rate below one, such as
    // 100, is still shown as 1x and not as 0x.
    EXPECT_EQ(MaxReadSpeedText(7056), "40x");
    EXPECT_EQ(MaxReadSpeedText(100), "1x");
}

class DriveProperties : public ProgressFixture {
  protected:
    // A drive "Scripted" on letter Q in the reader list (and the recorder
    // list when it records), selected.
    PropertyDrive& addDrive(bool records, uint8_t audioCaps = 0x63) {
        auto backend = std::make_unique<CapabilitiesBackend>(audioCaps);
        // Ownership moves into the drive below. This raw pointer lets a test change the scripted
        // answers later, and it is valid just as long as drive_ lives.
        backend_ = backend.get();
        drive_ = std::make_unique<PropertyDrive>("scripted", 'Q', std::move(backend), CapableDriveInfo("Scripted"),
                                                 records);
        // The application's lists hold plain pointers while the fixture owns the drive, so
        // TearDown has to take them out again.
        app().m_readers.push_back(drive_.get());
        if (records) app().m_writers.push_back(drive_.get());
        app().m_currentReader = drive_.get();
        return *drive_;
    }
    // The order matters: the pointers leave both lists and the current reader is cleared before
    // the drive is destroyed, and the base fixture is torn down last, when the application no
    // longer refers to the drive.
    void TearDown() override {
        if (drive_) {
            std::erase(app().m_readers, static_cast<CDrive*>(drive_.get()));
            std::erase(app().m_writers, drive_.get());
            app().m_currentReader = nullptr;
            drive_.reset();
        }
        ProgressFixture::TearDown();
    }
    // The dialog made through the host and left open.
    Dlg& open() {
        dlg_ = std::make_unique<Dlg>(app(), SourceSpeedPorts{&clock, &sleeper});
        // The scripted handler does nothing, so the modal run returns with no choice made. The
        // tests then call the dialog's methods directly on the object kept in dlg_.
        desktop.dialogs.expect(Dlg::IDD, [](DialogController&, FakeDialogView&) {});
        (void)RunModal(*dlg_);
        return *dlg_;
    }
    // Reads the drive's line from the table on disk through a new IniFile, so a test sees what OK
    // really stored and not a value held in memory.
    std::string tableLine(const std::string& name) {
        const auto path = std::filesystem::path(app().m_programDirectory) / kDriveTableName;
        return platform::inifile::IniFile(path).read("CDDrive", name);
    }

    CapabilitiesBackend* backend_ = nullptr;
    std::unique_ptr<PropertyDrive> drive_;
    std::unique_ptr<Dlg> dlg_;
};

TEST_F(DriveProperties, TheReaderListAndThePagesOfARecorder) {
    addDrive(true);
    Dlg& d = open();
    // A fatal check, because the next lines index the list.
    ASSERT_FALSE(d.m_readers.empty());
    const Dlg::ReaderItem& item = d.m_readers[size_t(d.m_selected)];
    EXPECT_EQ(item.text, "Scripted (1.0A) (Q:)");
    EXPECT_EQ(item.image, 3);
    EXPECT_EQ(d.m_readers[0].image, 1) << "the reader X does not record";
    EXPECT_TRUE(d.m_pages[Dlg::kGeneral].shown);
    auto& g = d.m_pages[Dlg::kGeneral].texts;
    EXPECT_EQ(g[Dlg::kVendor], "MAKER");
    EXPECT_EQ(g[Dlg::kProduct], "WRITER 52");
    EXPECT_EQ(g[Dlg::kCache], "2,048KB");
    EXPECT_EQ(g[Dlg::kLetter], "Q:");
    auto& r = d.m_pages[Dlg::kRead].texts;
    EXPECT_EQ(r[Dlg::kMaxSpeed], "40x");
    for (int control : {Dlg::kAudioRead, Dlg::kAudioAccurate, Dlg::kReadCdRw, Dlg::kMethod2,
                        Dlg::kReadUpcIsrc})
        EXPECT_EQ(r[control], "Yes") << control;
    auto& w = d.m_pages[Dlg::kWrite].texts;
    EXPECT_EQ(w[Dlg::kCdrSpeeds], "1,2,4,8x");
    EXPECT_EQ(w[Dlg::kCdrwSpeeds], "NA");  // no CD-RW writing
    EXPECT_EQ(w[Dlg::kCdText], "Yes");
    EXPECT_EQ(w[Dlg::kDao], "Yes");  // the raw flag alone
    EXPECT_EQ(w[Dlg::kSao], "No");
    d.SelectTab(Dlg::kWrite);
    EXPECT_FALSE(d.m_pages[Dlg::kGeneral].shown);
    EXPECT_TRUE(d.m_pages[Dlg::kWrite].shown);

    // Each read bit on its own: only ISRC and UPC together count.
    struct Bit {
        size_t byte;
        uint8_t value;
        int control;
    };
    for (const Bit b : {Bit{MODE_PAGE_2A::kAudioCaps, 0x01, Dlg::kAudioRead},
                        Bit{MODE_PAGE_2A::kAudioCaps, 0x02, Dlg::kAudioAccurate},
                        Bit{MODE_PAGE_2A::kReadCaps, 0x02, Dlg::kReadCdRw},
                        Bit{MODE_PAGE_2A::kReadCaps, 0x04, Dlg::kMethod2},
                        Bit{MODE_PAGE_2A::kAudioCaps, 0x60, Dlg::kReadUpcIsrc}}) {
        SCOPED_TRACE(b.control);
        // Both bytes are cleared so that a "Yes" can come from the tested bit alone. For the audio
        // byte the starting value is 0x20, one of the two UPC/ISRC bits: kReadUpcIsrc must still
        // say "No" with 0x20 and turn to "Yes" with 0x60.
        backend_->page.setU8(MODE_PAGE_2A::kReadCaps, 0);
        backend_->page.setU8(MODE_PAGE_2A::kAudioCaps, b.byte == MODE_PAGE_2A::kAudioCaps ? 0x20 : 0);
        // ShowPage asks the drive for its capabilities again, so a changed script shows up without
        // opening the dialog anew.
        d.ShowPage();
        EXPECT_EQ(d.m_pages[Dlg::kRead].texts[b.control], "No");
        backend_->page.setU8(b.byte, b.value);
        d.ShowPage();
        EXPECT_EQ(d.m_pages[Dlg::kRead].texts[b.control], "Yes");
    }
    // An unread page leaves every page empty.
    backend_->pageFails = true;
    d.ShowPage();
    for (const auto& page : d.m_pages) EXPECT_TRUE(page.texts.empty());
}

// The scripted capabilities are the same ones that give a recorder its speeds and "Yes" texts. The
// "NA" therefore follows from the drive being made as one that does not record.
TEST_F(DriveProperties, AReaderThatCannotRecordShowsNaOnTheWritePage) {
    addDrive(false);
    Dlg& d = open();
    EXPECT_EQ(d.m_readers[size_t(d.m_selected)].image, 1);
    for (int control : {Dlg::kCdrSpeeds, Dlg::kCdrwSpeeds, Dlg::kUnderrun, Dlg::kCdText, Dlg::kOverburn,
                        Dlg::kDao, Dlg::kSao, Dlg::kPacket, Dlg::kWriteUpcIsrc})
        EXPECT_EQ(d.m_pages[Dlg::kWrite].texts[control], "NA") << control;
}

TEST_F(DriveProperties, AStoredFastestSpeedStaysThroughAnUntouchedOk) {
    PropertyDrive& drive = addDrive(true);
    // Set before the dialog opens, because the choice shown is taken from the stored speed: 255 is
    // Fastest and 0 is Default.
    drive.m_DriveInfo.setU8(DRIVE_INFO::kAudioReadSpeed, 255);
    Dlg& d = open();
    EXPECT_TRUE(d.m_aeEnabled);
    EXPECT_EQ(d.m_aeChoice, Dlg::kChoiceFastest);
    d.onOk();
    EXPECT_EQ(drive.m_DriveInfo.AudioReadSpeed(), 255);
    EXPECT_EQ(tableLine("Scripted"), FormatDriveLine(drive.m_DriveInfo));
    // Default and Fastest are taken at once; without CD-DA reading the
    // choices stay off.
    d.ChooseAudioExtraction(Dlg::kChoiceDefault);
    EXPECT_EQ(d.m_aeValue, 0);
    // This clears the CD-DA bit 0x01, and the next ShowPage must drop the Default choice just
    // made.
    backend_->page.setU8(MODE_PAGE_2A::kAudioCaps, 0);
    d.ShowPage();
    EXPECT_FALSE(d.m_aeEnabled);
    EXPECT_EQ(d.m_aeChoice, Dlg::kChoiceNone);
}

TEST_F(DriveProperties, BestQualityTestsTheMusicDiscAndKeepsTheBestSpeed) {
    // The reader X holds an audio disc.
    app().m_currentReader = reader();
    // Starting from Default makes the later change to Best visible.
    reader()->m_DriveInfo.setU8(DRIVE_INFO::kAudioReadSpeed, 0);
    Dlg& d = open();
    ASSERT_EQ(d.SelectedDrive(), reader());
    ASSERT_EQ(d.m_aeChoice, Dlg::kChoiceDefault);
    // The disc reads the same twice at the first speed; on the standing
    // clock 300 blocks read twice make 1,378 KB/s, a factor of 9.
    boxes.expect(MsgIcon::Information, "Audio Extraction accuracy 100% at 9x speed.");
    // The accuracy test runs inside this call, so its message box has to be expected beforehand.
    // The 1,378 KB are 600 blocks of 2,352 bytes, 1,411,200 bytes in all.
    d.ChooseAudioExtraction(Dlg::kChoiceBest);
    boxes.verifyAllShown();
    EXPECT_EQ(d.m_aeChoice, Dlg::kChoiceBest);
    // A measured speed is at least 1, which keeps it apart from the 0 of Default.
    EXPECT_GE(d.m_aeValue, 1);
    d.onOk();
    EXPECT_EQ(reader()->m_DriveInfo.AudioReadSpeed(), d.m_aeValue);
}

TEST_F(DriveProperties, ARefusedDiscOrAnErrorPutsThePreviousChoiceBack) {
    app().m_currentReader = reader();
    // Fastest is stored here and not Default, so that a choice put back can be told from one
    // merely reset to 0.
    reader()->m_DriveInfo.setU8(DRIVE_INFO::kAudioReadSpeed, 255);
    Dlg& d = open();
    ASSERT_EQ(d.m_aeChoice, Dlg::kChoiceFastest);
    // No music disc, and the Insert Disc prompt cancelled.
    readerBackend().Eject();
    // The answer is set before the choice is made, because the prompt is asked within
    // ChooseAudioExtraction.
    insertDisc.answer = IDCANCEL;
    d.ChooseAudioExtraction(Dlg::kChoiceBest);
    EXPECT_EQ(d.m_aeChoice, Dlg::kChoiceFastest);
    EXPECT_EQ(d.m_aeValue, 255);
    ASSERT_FALSE(insertDisc.asked.empty());
    EXPECT_EQ(insertDisc.asked.back().first, 20u);
    // The disc back, but its reads fail: the status text (context 100).
    ASSERT_EQ(readerBackend().Insert(rightDisc), 0u);
    // The failure is set for this reader's next TestUnitReady, so the disc is present and the
    // error path is taken instead of the Insert Disc prompt.
    ferrow::DriveTestControl::instance().failNext(reader()->Id(), "TestUnitReady", 1002, 100);
    boxes.expect(MsgIcon::None, GetStatusMessage(1002, kContextAudioExtraction));
    d.ChooseAudioExtraction(Dlg::kChoiceBest);
    boxes.verifyAllShown();
    EXPECT_EQ(d.m_aeChoice, Dlg::kChoiceFastest);
    EXPECT_EQ(d.m_aeValue, 255);
}

TEST_F(DriveProperties, JustSpeedChangedOnARecorderReachesTheRecorderListAndTheTable) {
    PropertyDrive& drive = addDrive(true);
    // Set before open, since the dialog asks the drive for Just Speed when it shows the page.
    backend_->justSpeed = 1;
    Dlg& d = open();
    EXPECT_TRUE(d.m_justSpeedEnabled);
    EXPECT_TRUE(d.m_justSpeedChecked);
    d.SetJustSpeed(false);
    d.onOk();
    // Found by letter in the recorder list, as other code would reach it; the pointer stays null
    // if no recorder has the letter Q, and the assertion stops the test there.
    CDriveEx* inRecorders = nullptr;
    for (CDriveEx* w : app().m_writers)
        if (w->DriveLetter() == 'Q') inRecorders = w;
    ASSERT_NE(inRecorders, nullptr);
    // The stored flag is the reverse of the check box: unchecked is kept as JustSpeedOff 1.
    EXPECT_EQ(inRecorders->m_DriveInfo.JustSpeedOff(), 1);
    EXPECT_EQ(tableLine("Scripted"), FormatDriveLine(drive.m_DriveInfo));
    // Unsupported: unchecked and off.
    backend_->justSpeed = 0;
    d.ShowPage();
    EXPECT_FALSE(d.m_justSpeedEnabled);
    EXPECT_FALSE(d.m_justSpeedChecked);
}

}  // namespace
}  // namespace brislex::testing
