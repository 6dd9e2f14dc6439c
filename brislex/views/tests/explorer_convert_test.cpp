// Convert in the Explorer list: each selected audio file goes through the
// Convert dialog, the accepted ones become Converting audio dialogs in row
// order, and a cancelled conversion drops the rest.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "brislex/document/string_table.h"
#include "brislex/document/testing/fakes.h"
#include "brislex/views/adding.h"
#include "brislex/views/explorer.h"
#include "brislex/views/file_dialogs.h"
#include "platform/audio/riff.h"
#include "platform/testing/testing.h"

namespace brislex::testing {
namespace {

namespace fs = std::filesystem;
using platform::ports::MsgIcon;
using platform::ports::MsgResult;

// The list under test is filled straight from a folder path, so these queries need no real answers
// and return empty paths and no drives.
class NoNamespace : public ExplorerNamespacePort {
  public:
    fs::path HomeFolder() override { return {}; }
    fs::path DesktopFolder() override { return {}; }
    std::vector<ExplorerDrive> Drives() override { return {}; }
    fs::path MountTable() override { return {}; }
};

// Discards what the list pushes to its widget; the test reads the rows back from the list itself
// through Rows().
class RowsOnly : public ExplorerListPort {
  public:
    void SetRows(const std::vector<ExplorerRow>&) override {}
    void SetSelected(const std::vector<bool>&) override {}
    void Focus() override {}
};

// Accepts each Convert dialog with a target beside the source, in MP3 at
// 192 kbit/s; records the dialogs' titles, filters and extensions.
class AcceptingFileDialogs : public FileDialogHost {
  public:
    class Options : public CustomFileDialogView {
      public:
        void ShowOptions(const ConvertOptions&) override {}
    };
    // Stands in for a user who accepts. The target is built from the dialog's own file name and
    // default extension, so a source a.wav with the MP3 format gives out/a.mp3.
    int RunConvertDialog(CCustomFileDialog& d) override {
        Options view;
        d.OnInitDialog(view);
        titles.push_back(d.Title());
        filters.push_back(d.Filter());
        d.OnBitRateChange(6);
        d.SetPathName(target / (d.FileName() + "." + d.DefaultExtension()));
        return IDOK;
    }
    int RunAddFileDialog(CDlgAddFile&) override { return IDCANCEL; }
    // The folder of the converted files; it must be set before OnConvert runs, because each target
    // path is built from it.
    fs::path target;
    std::vector<std::string> titles, filters;
};

// Writes a RIFF file with a 16-byte fmt chunk from a default PcmWaveFormat and 9,408 zero bytes
// (2352 * 4) of sound data, so the source is a real wave and not just a name.
void writeCdWave(const fs::path& path) {
    platform::audio::PcmWaveFormat format;
    std::vector<uint8_t> fmt(16);
    format.toBytes(fmt.data());
    const auto bytes = platform::audio::buildRiff("WAVE", {{"fmt ", fmt}, {"data", std::vector<uint8_t>(2352 * 4, 0)}});
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TEST(ExplorerConvert, AcceptedFilesConvertInRowOrderUntilOneIsCancelled) {
    // The format table is shared by all dialogs of the class, so it is reset here and again at the
    // end to keep the bit rate chosen in this test from reaching other tests.
    CCustomFileDialog::ResetFormatTable();
    platform::testing::TempDir dir;
    for (const char* n : {"a.wav", "b.wav", "c.wav"}) writeCdWave(dir / n);
    std::ofstream(dir / "notes.txt") << "no audio";
    FakeBrislexDesktop desktop;
    AcceptingFileDialogs files;
    files.target = dir / "out";
    // The guard holds a pointer to files, which is declared first and so outlives it.
    FileDialogHostGuard guard(&files);
    NoNamespace ns;
    RowsOnly rows;
    CExplrFileView list(ns, rows);
    std::vector<uint8_t> buffer(2352 * 27);
    list.SetConversion([&] { return ExplorerConversion{false, ConvertAudioEnvironment{buffer.data(), uint32_t(buffer.size())}}; });
    list.FillFromFolder(ShellItemOfPath(dir.path()));
    ASSERT_EQ(list.Rows().size(), 4u);
    // The text file is selected too: a mixed selection still leaves Convert enabled, and the file
    // is left out later.
    list.OnSelectionChanged(std::vector<bool>(4, true));
    EXPECT_TRUE(list.IsCommandEnabled(ID_CONVERT_AUDIO));

    std::vector<std::pair<std::string, std::string>> seen;
    // Copies the two texts while the dialog is open, since the view is handed over for the length
    // of the callback.
    auto record = [&](FakeDialogView& v) { seen.emplace_back(v.text(CDlgConvertAudio::kSourceText), v.text(CDlgConvertAudio::kTargetText)); };
    // The first runs to its end; the second is cancelled by the user.
    desktop.dialogs.expect(CDlgConvertAudio::IDD, [&](DialogController&, FakeDialogView& v) {
        record(v);
        v.endDialog(IDOK);
    });
    desktop.boxes.expect(MsgIcon::Question, LoadString(IDS_CANCEL_OPERATION), MsgResult::Yes);
    desktop.dialogs.expect(CDlgConvertAudio::IDD, [&](DialogController& c, FakeDialogView& v) {
        record(v);
        c.onCancel();
    });
    // The dialogs run inside this call, so their answers are queued beforehand. All three Convert
    // dialogs come before the first conversion: c.wav is still offered although b.wav is cancelled
    // afterwards.
    list.OnConvert();
    desktop.dialogs.verifyAllShown();
    desktop.boxes.verifyAllShown();
    // Each wave was offered (without WMA: MP3 only); the text file was not.
    EXPECT_EQ(files.titles, (std::vector<std::string>{"Convert file: a", "Convert file: b", "Convert file: c"}));
    EXPECT_EQ(files.filters[0], LoadString(IDS_FILTER_MP3) + "|");
    // Two and not three: c.wav was accepted, but the cancel of b.wav ends the run before its
    // conversion dialog opens.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair((dir / "a.wav").string(), (dir / "out" / "a.mp3").string()));
    EXPECT_EQ(seen[1], std::make_pair((dir / "b.wav").string(), (dir / "out" / "b.mp3").string()));
    EXPECT_EQ(desktop.dialogs.shown, (std::vector<int>{CDlgConvertAudio::IDD, CDlgConvertAudio::IDD}));
    CCustomFileDialog::ResetFormatTable();
}

}  // namespace
}  // namespace brislex::testing
