// The add and convert file dialogs without their windows: the format table
// that remembers the last choices per source type, the option lists by
// output format, and the Add button's paths.
#include "brislex/views/file_dialogs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "platform/testing/testing.h"

namespace brislex::testing {
namespace {

// Keeps a copy of the last options the dialog sent. The dialog sends them again after a type
// change, so a reference taken to shown earlier reads the new values without another lookup.
class RecordingOptions : public CustomFileDialogView {
  public:
    void ShowOptions(const ConvertOptions& options) override { shown = options; }
    ConvertOptions shown;
};

class ScriptedFileDialogs : public FileDialogHost {
  public:
    // Fills the options through OnInitDialog before the script runs, so the script can check what
    // the dialog opened with and then play the user. Whatever the script returns becomes the
    // result of DoModal; with no script set the dialog counts as cancelled.
    int RunConvertDialog(CCustomFileDialog& dialog) override {
        dialog.OnInitDialog(options);
        return convert ? convert(dialog) : IDCANCEL;
    }
    int RunAddFileDialog(CDlgAddFile&) override { return IDCANCEL; }
    RecordingOptions options;
    std::function<int(CCustomFileDialog&)> convert;
};

constexpr uint32_t kConvertFlags =
    OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_ENABLETEMPLATE | OFN_EXPLORER | OFN_NODEREFERENCELINKS;

class ConvertDialog : public ::testing::Test {
  protected:
    // The format table belongs to the class, not to a dialog, so choices made in one test would
    // open the next test's dialogs. It is reset on both sides of each test for that reason.
    void SetUp() override { CCustomFileDialog::ResetFormatTable(); }
    void TearDown() override { CCustomFileDialog::ResetFormatTable(); }
    ScriptedFileDialogs host;
    // Declared after host, so it is destroyed first and never points at a host that is gone.
    FileDialogHostGuard guard{&host};
};

TEST_F(ConvertDialog, AWaveSourceOffersMp3At128StereoAndWmaRetitlesTheGroup) {
    CCustomFileDialog dialog(kFormatWave, false, kConvertFlags, "MP3 Files (*.mp3)|*.mp3|WMA Files (*.wma)|*.wma||",
                             "mp3", "song");
    EXPECT_EQ(dialog.Title(), "Convert file: song");
    EXPECT_EQ(dialog.DefaultExtension(), "mp3");
    EXPECT_EQ(dialog.FilterIndex(), 1);
    host.convert = [&](CCustomFileDialog& d) {
        const ConvertOptions& o = host.options.shown;
        EXPECT_EQ(o.typeEntry, 0);
        EXPECT_EQ(o.bitRates.size(), kMp3BitRates.size());
        EXPECT_EQ(o.bitRates[size_t(o.bitRateSelection)], "128");
        EXPECT_EQ(o.modes[size_t(o.modeSelection)], "Stereo");
        EXPECT_TRUE(o.bitRateEnabled && o.modeEnabled);
        EXPECT_EQ(o.groupTitle, "MP3 Options");
        // Entry 1 of this source is WMA. The mode list goes disabled while the bit rates shrink to
        // two, and o sees this because it refers to the view's own copy.
        d.OnTypeChange(1);
        EXPECT_EQ(o.groupTitle, "WMA Options");
        EXPECT_FALSE(o.modeEnabled);
        EXPECT_TRUE(o.bitRateEnabled);
        EXPECT_EQ(o.bitRates, (std::vector<std::string>{"96", "128"}));
        d.OnBitRateChange(0);
        d.SetPathName("/tmp/song.wma");
        return IDOK;
    };
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.GetPathName(), "/tmp/song.wma");
    EXPECT_EQ(dialog.GetOutputFormat(), kFormatWma);
    EXPECT_EQ(dialog.GetBitRate(), 96);
    EXPECT_EQ(dialog.GetModeIndex(), 0);
    // The wave row now opens on WMA, index 1 + the filter's "*.mp3".
    CCustomFileDialog next(kFormatWave, false, kConvertFlags, "MP3 Files (*.mp3)|*.mp3|WMA Files (*.wma)|*.wma||",
                           "mp3", "other");
    // The caller passes mp3 again, but the row remembered for wave sources wins over the argument,
    // for the extension and the filter index alike.
    EXPECT_EQ(next.DefaultExtension(), "wma");
    EXPECT_EQ(next.FilterIndex(), 2);
}

TEST_F(ConvertDialog, TheLastChoicesOfASourceTypeAreOfferedAgain) {
    const std::string filter = "Wave Files (*.wav)|*.wav|MP3 Files (*.mp3)|*.mp3||";
    host.convert = [&](CCustomFileDialog& d) {
        EXPECT_EQ(host.options.shown.typeEntry, 0) << "a CD audio source starts on wave";
        d.OnTypeChange(1);
        // Both calls take list indexes, not values: rate 6 is 192 and mode 2 is the down-mixed
        // mono, as the reads further down show.
        d.OnBitRateChange(6);
        d.OnModeChange(2);
        return IDOK;
    };
    CCustomFileDialog first(1, false, kConvertFlags, filter, "wav", "Track01");
    ASSERT_EQ(first.DoModal(), IDOK);
    EXPECT_EQ(first.GetBitRate(), 192);
    EXPECT_EQ(first.GetModeIndex(), 2);

    // This script changes nothing and cancels, so what the second dialog shows comes from the
    // remembered row.
    host.convert = [&](CCustomFileDialog&) { return IDCANCEL; };
    CCustomFileDialog second(1, false, kConvertFlags, filter, "wav", "Track02");
    EXPECT_EQ(second.DefaultExtension(), "mp3");
    EXPECT_EQ(second.FilterIndex(), 2);
    (void)second.DoModal();
    const ConvertOptions& o = host.options.shown;
    EXPECT_EQ(o.typeEntry, 1);
    EXPECT_EQ(o.bitRates[size_t(o.bitRateSelection)], "192");
    EXPECT_EQ(o.modes[size_t(o.modeSelection)], "Mono(down mixed)");
    // Opening the dialog already loads the rate from the row, so it reads 192 although the user
    // cancelled.
    EXPECT_EQ(second.GetBitRate(), 192);
    // Another source type keeps its own row.
    EXPECT_EQ(CCustomFileDialog::FormatRow(5).outputFormat, kFormatWave);
}

TEST_F(ConvertDialog, AWaveTargetDisablesTheOptionsAndReportsNoBitRate) {
    host.convert = [&](CCustomFileDialog& d) {
        d.OnTypeChange(0);  // wave, the first entry for an MP3 source
        const ConvertOptions& o = host.options.shown;
        EXPECT_FALSE(o.bitRateEnabled);
        EXPECT_FALSE(o.modeEnabled);
        EXPECT_TRUE(o.bitRates.empty());
        return IDOK;
    };
    CCustomFileDialog dialog(kFormatMp3, false, kConvertFlags, "Wave Files (*.wav)|*.wav||", "wav", "x");
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.GetOutputFormat(), kFormatWave);
    EXPECT_EQ(dialog.GetBitRate(), 0);
}

TEST(FileDialogTables, EntriesFollowTheSourceTypeAndFiltersSplit) {
    struct Case {
        uint8_t source;
        std::vector<uint8_t> entries;
    };
    const Case cases[] = {
        {1, {kFormatWave, kFormatMp3, kFormatWma}}, {6, {kFormatWave, kFormatMp3, kFormatWma}},
        {2, {kFormatMp3, kFormatWma}},              {5, {kFormatWave, kFormatWma}},
        {7, {kFormatWave, kFormatMp3}},             {0, {}},
    };
    for (const Case& c : cases) {
        // Asks for three entries whatever the source has, so an index past the end is covered too:
        // source 5 gives wave, WMA and then kFormatNone, and source 0 gives kFormatNone three
        // times.
        for (size_t e = 0; e < 3; ++e)
            EXPECT_EQ(CCustomFileDialog::FormatOfEntry(c.source, int(e)), e < c.entries.size() ? c.entries[e] : kFormatNone)
                << int(c.source) << " entry " << e;
    }
    const auto entries = FilterEntries("Wave Files (*.wav)|*.wav|MP3 Files (*.mp3)|*.mp3||");
    // The filter ends in two bars, which must close the list and not add an empty third pair.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].first, "MP3 Files (*.mp3)");
    EXPECT_EQ(entries[1].second, "*.mp3");
}

class RecordingOpen : public AddFileDialogView {
  public:
    void SetOpenText(const std::string& t) override { text = t; }
    void EnableOpen(bool e) override { enabled = e; }
    std::string text;
    // Starts true so that the check after OnInitDialog shows the dialog itself turned the button
    // off.
    bool enabled = true;
};

TEST(AddFileDialog, AddReturnsFullPathsInReverseRowOrderAndOpenOnlyEntersOneFolder) {
    platform::testing::TempDir dir;
    std::filesystem::create_directory(dir.path() / "folder");
    std::ofstream(dir.path() / "a.txt") << "a";
    std::ofstream(dir.path() / "b.txt") << "b";
    CDlgAddFile dialog(false,
                       OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_ENABLETEMPLATE | OFN_ALLOWMULTISELECT |
                           OFN_EXPLORER | OFN_NODEREFERENCELINKS,
                       "All Files (*.*)|*.*||", "", "");
    EXPECT_EQ(dialog.Title(), "Add folder and file");
    EXPECT_EQ(dialog.NameBufferSize(), 10000u);
    RecordingOpen view;
    dialog.OnInitDialog(view);
    EXPECT_EQ(view.text, "Open");
    EXPECT_FALSE(view.enabled);
    struct Case {
        std::vector<std::string> names;
        bool open;
    };
    // Open is for one folder alone: a file, a folder together with a file, or an empty selection
    // leaves it disabled. The dialog is given bare names, so the test needs real entries on disk
    // behind them.
    const Case cases[] = {{{"folder"}, true}, {{"a.txt"}, false}, {{"folder", "a.txt"}, false}, {{}, false}};
    for (const Case& c : cases) {
        dialog.OnSelectionChange(dir.path(), c.names);
        EXPECT_EQ(view.enabled, c.open) << c.names.size();
    }
    EXPECT_TRUE(dialog.CollectSelection(dir.path(), {"a.txt", "b.txt", "folder"}));
    EXPECT_EQ(dialog.Paths(), (std::vector<std::filesystem::path>{dir.path() / "folder", dir.path() / "b.txt",
                                                                  dir.path() / "a.txt"}));
}

}  // namespace
}  // namespace brislex::testing
