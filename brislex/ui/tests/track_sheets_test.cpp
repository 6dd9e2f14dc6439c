// The track and item sheets driven offscreen: what the General pages show
// for real waves and MP3 files (made by sox and lame), the CD Text page of
// the audio track sheet, the number's range, and what OK hands back.
#include "brislex/ui/track_sheets.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "brislex/document/testing/fakes.h"
#include "brislex/ui/menus.h"
#include "brislex/ui/tests/sheet_testing.h"
#include "platform/testing/testing.h"

namespace brislex::ui {
namespace {

namespace fs = std::filesystem;
using platform::ports::MsgIcon;

using TrackSheetHelp = testing_support::RecordingHelpPort;

// Returns void because ASSERT_EQ needs it. A failed assertion leaves only this function, so the
// calling test is marked failed but runs on. The tools must be on the PATH, and their output is
// discarded.
void runTool(const std::string& command) {
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

// Every sheet here is built on a node and a values struct: a ...ValuesOf function fills the struct
// from the node, the sheet edits it, and the test reads it back after OK or Cancel. Message boxes
// go to `desktop` and help requests to `help`.
class TrackSheets : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // QApplication refers to these for its whole life, so they must not be locals that end
        // with SetUp.
        static int argc = 1;
        static char name[] = "brislex_track_sheets_tests";
        static char* argv[] = {name, nullptr};
        qt = std::make_unique<QApplication>(argc, argv);
        SetHelpPort(&help);
    }
    void TearDown() override {
        // The port is set globally while `help` belongs to this fixture, so it is taken out before
        // `help` is destroyed.
        SetHelpPort(nullptr);
        // `qt` is declared first and would otherwise be destroyed last. Resetting it here ends the
        // application while the desktop, the help port and the folder still exist.
        qt.reset();
    }
    // Controls carry their numeric id as object name. A missing one fails the test but still
    // returns null, so callers that use the result directly rely on the control being there.
    template <class W>
    static W* control(QWidget& sheet, int id) {
        W* w = sheet.findChild<W*>(QString::number(id));
        EXPECT_NE(w, nullptr) << id;
        return w;
    }
    static QString text(QWidget& sheet, int id) {
        auto* e = control<QLineEdit>(sheet, id);
        // A missing field reads as empty, so the test reports a failure instead of crashing.
        return e ? e->text() : QString();
    }
    // With SHEET_SHOTS set, each page is saved there as a picture.
    static void shoot(PropertySheet& sheet, const std::string& name) {
        const char* dir = std::getenv("SHEET_SHOTS");
        if (!dir) return;
        // The current page is remembered and restored at the end, because tests check which page
        // is open after taking pictures.
        const int current = sheet.Tabs()->currentIndex();
        for (int i = 0; i < sheet.PageCount(); ++i) {
            (void)sheet.ShowPage(i);
            // Lets the newly shown page lay itself out and paint before it is grabbed. Files are
            // named after the sheet and page index, such as video-0.png.
            QApplication::processEvents();
            sheet.grab().save(QString("%1/%2-%3.png").arg(dir).arg(QString::fromStdString(name)).arg(i));
        }
        (void)sheet.ShowPage(current);
    }
    // A track of `type` whose source is `source`, in a layout of `layoutType`.
    CAudioNode* addTrack(CBrislexDoc& doc, uint8_t type, const fs::path& source) {
        // The length is in CD frames, 75 to the second: 75 * 65 = 4875 frames, which the sheet
        // shows as 01:05.
        CAudioNode* node = doc.AddAudioTrack("Track", nullptr, 7, 1, 0, 0, 75 * 65, 0, type);
        EXPECT_NE(node, nullptr);
        if (node) node->m_sourceFileName = source.string();
        return node;
    }

    std::unique_ptr<QApplication> qt;
    testing::FakeBrislexDesktop desktop;
    TrackSheetHelp help;
    platform::testing::TempDir dir;
};

TEST_F(TrackSheets, AudioFormatTextsOfRealSources) {
    const fs::path wave = dir / "tone.wav";
    const fs::path mp3 = dir / "tone.mp3";
    const fs::path cut = dir / "cut.mp3";
    // One second of a 440 Hz tone with the very rate, sample size and channels that the expected
    // text names.
    runTool("sox -n -r 44100 -c 2 -b 16 '" + wave.string() + "' synth 1 sine 440");
    // Joint stereo at 128 kbit/s is asked for outright, as the expected text depends on both.
    runTool("lame --quiet -b 128 -m j '" + wave.string() + "' '" + mp3.string() + "'");
    // An MPEG audio frame header is four bytes long, so three bytes can't hold one and reading the
    // header has to fail.
    runTool("head -c 3 '" + mp3.string() + "' > '" + cut.string() + "'");
    const struct {
        uint8_t type;
        fs::path source;
        const char* typeText;
        const char* format;
        const char* message;  // shown when the page opens, or null
    } cases[] = {
        {audiotype::Wave, wave, "Wave", "44.1 kHz, 16 bit, stereo, PCM", nullptr},
        {audiotype::Mp3, mp3, "MP3", "MPEG1, layer 3, Joint Stereo, 44.1 kHz, 128 kbit/s", nullptr},
        {audiotype::Mp3, cut, "MP3", "", "Error getting header"},
        {audiotype::Wave, dir / "gone.wav", "Wave", "", "The file does not exist."},
    };
    for (const auto& c : cases) {
        // A new layout for each case, so the track under test is the only one in it.
        CBrislexDoc doc;
        doc.InitNewLayout(kLayoutMixedMode);
        CAudioNode* node = addTrack(doc, c.type, c.source);
        ASSERT_NE(node, nullptr);
        AudioTrackSheetValues values = AudioTrackSheetValuesOf(*node);
        // The expected box is announced before the sheet is built, because the constructor already
        // reads the source and shows it. The check after the constructor therefore comes before
        // show().
        if (c.message) desktop.boxes.expect(MsgIcon::None, c.message);
        CPropSheetAudioProp sheet(IDS_TRACK_PROPERTIES, *node, doc, values, nullptr);
        desktop.boxes.verifyAllShown();
        sheet.show();
        shoot(sheet, "audio-" + c.source.filename().string());
        EXPECT_EQ(sheet.windowTitle(), "Track Properties");
        EXPECT_EQ(text(sheet, 1186), c.typeText) << c.source;
        EXPECT_EQ(text(sheet, 1187), c.format) << c.source;
        EXPECT_EQ(text(sheet, 1038), QString::fromStdString(c.source.string()));
        // The length comes from the track and not from the source: the tone lasts one second and
        // gone.wav doesn't exist, yet all four cases show 65 seconds.
        EXPECT_EQ(text(sheet, 1188), "01:05");
        EXPECT_FALSE(control<QLineEdit>(sheet, 1040)->isEnabled());
        // A Mixed-Mode layout's track has no CD Text page.
        EXPECT_EQ(sheet.PageCount(), 1);
    }
}

TEST_F(TrackSheets, AudioCdLayoutOpensOnCdTextAndHandsBackItsStrings) {
    CBrislexDoc doc;
    doc.InitNewLayout(kLayoutAudio);
    CAudioNode* node = addTrack(doc, audiotype::CdaTrack, "/disc/Track01.cda");
    ASSERT_NE(node, nullptr);
    // The node keeps single-byte text, where \xEB is "ë"; the field shows it as Unicode, and OK
    // turns it back into the single byte.
    node->m_cdTextPerformer = "Zo\xEB";
    node->m_cdTextTitle = "Intro";
    {
        AudioTrackSheetValues values = AudioTrackSheetValuesOf(*node);
        CPropSheetAudioProp sheet(IDS_TRACK_PROPERTIES, *node, doc, values, nullptr);
        sheet.show();
        shoot(sheet, "audio-cdtext");
        ASSERT_EQ(sheet.PageCount(), 2);
        // Index 1 is the CD Text page, so an audio CD's track opens there and not on General.
        EXPECT_EQ(sheet.Tabs()->currentIndex(), 1);
        EXPECT_EQ(text(sheet, 1131), QString::fromUtf8("Zoë"));
        EXPECT_EQ(text(sheet, 1130), "Intro");
        control<QLineEdit>(sheet, 1134)->setText(QString::fromUtf8("Renée"));
        sheet.reject();
        // Entry 4 is the arranger, the field edited just before. It stays empty because the sheet
        // fills `values` only on OK.
        EXPECT_EQ(values.cdText[4], "");  // Cancel hands nothing back
    }
    // Read afresh from the node, which the cancelled sheet left as it was.
    AudioTrackSheetValues values = AudioTrackSheetValuesOf(*node);
    CPropSheetAudioProp sheet(IDS_TRACK_PROPERTIES, *node, doc, values, nullptr);
    sheet.show();
    control<QLineEdit>(sheet, 1134)->setText(QString::fromUtf8("Renée"));
    sheet.accept();
    ASSERT_EQ(sheet.result(), QDialog::Accepted);
    // Title, songwriter, performer, composer, arranger, as the track stores them.
    EXPECT_EQ(values.cdText, (TrackCdText{"Intro", "", "Zo\xEB", "", "Ren\xE9" "e"}));
    EXPECT_EQ(values.number, 1u);
    // The strings reach the node through this call, which takes what OK left in `values`.
    EXPECT_TRUE(StoreTrackCdText(*node, values.cdText));
    // The literal is in two pieces because a hex escape swallows every hex digit after it, and the
    // final "e" is one.
    EXPECT_EQ(node->m_cdTextArranger, "Ren\xE9" "e");
}

TEST_F(TrackSheets, NumberOutsideOneToNinetyNineKeepsTheSheetOpen) {
    CVideoNode node;
    node.SetFileName("film.mpg");
    node.SetNodeNum(3);
    ItemSheetValues values = ItemSheetValuesOf(node);
    CPropSheetVideoProp sheet(IDS_ITEM_PROPERTIES, node, values, nullptr);
    sheet.show();
    sheet.activateWindow();
    EXPECT_EQ(sheet.windowTitle(), "Item Properties");
    QLineEdit* number = control<QLineEdit>(sheet, 1041);
    // One above the range, one below it and one that is no number; each must bring the same
    // message.
    for (const char* wrong : {"100", "0", "x"}) {
        number->setText(wrong);
        // Announced before accept(), which shows the box while it runs.
        desktop.boxes.expect(MsgIcon::None, "Please enter an integer between 1 and 99.");
        sheet.accept();
        desktop.boxes.verifyAllShown();
        EXPECT_NE(sheet.result(), QDialog::Accepted) << wrong;
        // The focus is back in the number field, ready for a correction.
        EXPECT_EQ(sheet.focusWidget(), number) << wrong;
    }
    // The upper limit itself is valid, and the same sheet still accepts after three refusals.
    number->setText("99");
    control<QLineEdit>(sheet, 1040)->setText("Opening.mpg");
    sheet.accept();
    ASSERT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_EQ(values.number, 99u);
    EXPECT_EQ(values.name, "Opening.mpg");
    EXPECT_EQ(node.GetFileName(), "film.mpg");  // the opener renames, not the sheet
}

TEST_F(TrackSheets, VideoItemShowsItsFactsWithoutTheMovieSize) {
    tagVIDEO_FILE_INFO info;
    info.SetHorizontalSize(352);
    info.SetVerticalSize(240);
    info.SetFrameRate(29);
    info.SetMpegType(1);
    // 3725 seconds are 1 x 3600 + 2 x 60 + 5, shown as 01:02:05.
    info.SetPlayTime(3725);
    // Zeroed first, so the high half of the file size is 0 and the low half alone gives 5,000,000
    // bytes.
    WIN32_FIND_DATAA entry{};
    // The name goes into a fixed array; snprintf keeps within its size and ends it with a null.
    std::snprintf(entry.cFileName, sizeof entry.cFileName, "%s", "holiday.mpg");
    entry.nFileSizeLow = 5'000'000;
    CVideoNode node(&entry, 0, "/films/holiday.mpg", &info, nullptr);
    ItemSheetValues values = ItemSheetValuesOf(node);
    CPropSheetVideoProp sheet(IDS_ITEM_PROPERTIES, node, values, nullptr);
    sheet.show();
    shoot(sheet, "video");
    EXPECT_EQ(text(sheet, 1040), "holiday.mpg");
    EXPECT_EQ(text(sheet, 1041), "1");
    EXPECT_EQ(text(sheet, 1200), "MPEG-1 (NTSC)");
    EXPECT_EQ(text(sheet, 1201), "352 x 240");
    EXPECT_EQ(text(sheet, 1202), "NTSC");
    EXPECT_EQ(text(sheet, 1204), "01:02:05 (hh:mm:ss)");
    // findChild also finds hidden controls, so 1203 exists but isn't shown. The next check, on its
    // neighbour, proves that the sheet itself is visible and that this false belongs to the field.
    EXPECT_FALSE(control<QLineEdit>(sheet, 1203)->isVisible());
    EXPECT_TRUE(control<QLineEdit>(sheet, 1204)->isVisible());
}

TEST_F(TrackSheets, CustomTrackBlockSizeRecomputesTheLengthAndOkStoresModeAndSize) {
    CTrackNode node;
    node.SetFileName("image.iso");
    // The length is this size in blocks, rounded up, at 75 blocks a second. With 2048 bytes it is
    // 4882.8, so 4883 blocks: 65 seconds (4875) and 8 over, shown as 01:05:08.
    node.SetFileSize(10'000'000);
    node.SetTrackMode(quillan::kTrackMode1);
    node.SetBlockSize(2048);
    node.SetNodeNum(2);
    ItemSheetValues values = ItemSheetValuesOf(node);
    CPropSheetAdvancedTrack sheet(IDS_TRACK_PROPERTIES, node, values, nullptr);
    sheet.show();
    shoot(sheet, "custom");
    QComboBox* modes = control<QComboBox>(sheet, 1230);
    QComboBox* blocks = control<QComboBox>(sheet, 1231);
    std::vector<QString> modeTexts;
    for (int i = 0; i < modes->count(); ++i) modeTexts.push_back(modes->itemText(i));
    EXPECT_EQ(modeTexts, (std::vector<QString>{"Audio", "Mode 1", "Mode 2 Form 1", "Mode 2 Form 2",
                                               "Mode 2 Form 1 or 2"}));
    EXPECT_EQ(modes->currentText(), "Mode 1");
    EXPECT_EQ(blocks->currentText(), "2048");
    EXPECT_EQ(text(sheet, 1188), "01:05:08 (4883)");
    blocks->setFocus();
    // A key press acts as a user would and also emits the combo box's activated signal, which
    // setting the index from code doesn't.
    QTest::keyClick(blocks, Qt::Key_Down);
    EXPECT_EQ(blocks->currentText(), "2352");
    // 10,000,000 / 2352 is 4251.7, so 4252 blocks: 56 seconds (4200) and 52 over.
    EXPECT_EQ(text(sheet, 1188), "00:56:52 (4252)");
    // A mode change offers that mode's sizes and leaves the length alone.
    modes->setFocus();
    QTest::keyClick(modes, Qt::Key_Up);
    EXPECT_EQ(modes->currentText(), "Audio");
    // Audio offers a single block size, which is why 2352 is stored with it after OK.
    EXPECT_EQ(blocks->count(), 1);
    EXPECT_EQ(text(sheet, 1188), "00:56:52 (4252)");
    EXPECT_EQ(node.GetTrackMode(), quillan::kTrackMode1);  // nothing before OK
    sheet.accept();
    ASSERT_EQ(sheet.result(), QDialog::Accepted);
    // OK writes mode and block size straight into the node, whereas the number comes back through
    // `values`.
    EXPECT_EQ(node.GetTrackMode(), quillan::kTrackAudio);
    EXPECT_EQ(node.GetBlockSize(), 2352);
    EXPECT_EQ(values.number, 2u);
}

TEST_F(TrackSheets, F1OnAFieldGivesItsPopUpHelp) {
    CTrackNode node;
    node.SetNodeNum(1);
    ItemSheetValues values = ItemSheetValuesOf(node);
    CPropSheetAdvancedTrack sheet(IDS_TRACK_PROPERTIES, node, values, nullptr);
    sheet.show();
    const struct {
        int id;
        uint32_t help;
    } cases[] = {{1040, 184110}, {1041, 184120}, {1038, 134130}, {1230, 184143}, {1231, 184147}};
    // The recorded requests aren't cleared between rounds. Each case has a different help number,
    // so a field that sent nothing would leave the previous one in place and fail.
    for (const auto& c : cases) {
        // Looked up as a plain QWidget, since the list mixes line edits and combo boxes.
        QWidget* w = sheet.findChild<QWidget*>(QString::number(c.id));
        ASSERT_NE(w, nullptr) << c.id;
        w->setFocus();
        QTest::keyClick(w, Qt::Key_F1);
        // back() on an empty vector is undefined, so the test stops here if no request came.
        ASSERT_FALSE(help.shown.empty());
        EXPECT_EQ(help.shown.back(), (std::pair<HelpPort::Mode, uint32_t>{HelpPort::Mode::Popup, c.help})) << c.id;
    }
    // The Help button asks about the sheet as a whole: Context mode with its own number, where F1
    // on a field asks for a pop-up.
    QTest::mouseClick(sheet.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Help), Qt::LeftButton);
    EXPECT_EQ(help.shown.back(), (std::pair<HelpPort::Mode, uint32_t>{HelpPort::Mode::Context, 184100}));
}

}  // namespace
}  // namespace brislex::ui
