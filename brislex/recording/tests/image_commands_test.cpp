// The floppy windows over a diskette image made by mkfs.fat, the Creating
// Image window and the Data layout's two image commands: a bootable layout
// written into an ISO file read back by isoinfo, xorriso and osirrox, and
// an ISO file made by genisoimage recorded onto the virtual recorder and
// read back by cd-info, bchunk and isoinfo.
#include <gtest/gtest.h>

#include "brislex/document/string_table.h"
#include "brislex/recording/floppy_image.h"
#include "brislex/recording/image_commands.h"
#include "brislex/recording/tests/record_fixture.h"
#include "disclibs/quillan/floppy.h"

namespace brislex::testing {
namespace {

using platform::ports::MsgIcon;
using platform::ports::MsgResult;

// Runs the floppy and image commands on a diskette image and the virtual recorder, then checks the
// results with outside tools. SetUp formats the diskette and makes it drive A by rewriting
// drives.ini. A test queues the answers for dialogs, chooser and message boxes before it calls the
// command, because those windows open and close inside the call. CdFromImage builds on this with
// an ISO file and a new Data layout, and its tests also check that the command leaves that layout
// as it found it.
class ImageCommands : public RecordRoutines {
  protected:
    void SetUp() override {
        // The skip returns before the base SetUp has run, but gtest still calls TearDown
        // afterwards. Whatever TearDown does must therefore work on a fixture that was never set
        // up.
        for (const char* tool : {"mkfs.fat", "cmp", "genisoimage", "cd-info"})
            if (FindProgram(tool).empty()) GTEST_SKIP() << tool << " is not installed";
        RecordRoutines::SetUp();
        floppy = dir_ / "floppy.img";
        // The size is in blocks of 1024 bytes, so 1440 makes a file of 1,474,560 bytes, a 1.44 MB
        // diskette.
        run({"mkfs.fat", "-C", floppy.string(), "1440"});
        // Something of its own on the diskette, beyond its boot sector.
        {
            // Opening for both input and output keeps the existing contents; output alone would
            // truncate the formatted diskette. The enclosing block closes the stream, so the
            // payload is on disk before a test reads the file.
            std::fstream f(floppy, std::ios::in | std::ios::out | std::ios::binary);
            // Byte 716,800 lies about halfway into the image, so a copy that held just the start
            // of the diskette would fail the later cmp.
            f.seekp(700 * 1024);
            f << "floppy payload";
        }
        // Kept as it was before any floppy lines, so that floppies() can start again from it.
        drivesIni_ = ReadFile(dir_ / "drives.ini");
        floppies("A=floppy.img\nB=\n");
    }
    void TearDown() override {
        CDWriter_CustomCDDeinit();
        RecordRoutines::TearDown();
    }
    // Rebuilds the whole file from the saved text and one [Floppies] section. A second call in the
    // same test thus replaces the drive lines instead of adding another section.
    void floppies(const std::string& lines) {
        WriteFile(dir_ / "drives.ini", drivesIni_ + "[Floppies]\n" + lines);
    }
    // The data layout of the tree, saved and opened.
    void dataLayout(const std::string& label) {
        makeTree();
        savedLayout(label);
    }

    fs::path floppy;

  private:
    std::string drivesIni_;
};

// --- Floppy --------------------------------------------------------------------------

TEST_F(ImageCommands, TheBootFloppyDialogListsTheDrivesThatExist) {
    // Drive 1 is A and drive 2 is B. The result is the drive that OK takes: the first one listed,
    // or -1 when the list is empty.
    struct Case {
        const char* lines;
        std::vector<int> drives;
        int result;
    };
    // With both drives present the list is {1, 2} and OK takes 1. In the last case B names a file
    // that does not exist, so nothing is listed and the result is -1, yet the dialog still ends
    // with IDOK.
    for (const Case& c : {Case{"A=floppy.img\nB=\n", {1}, 1}, Case{"A=\nB=floppy.img\n", {2}, 2},
                          Case{"A=floppy.img\nB=floppy.img\n", {1, 2}, 1},
                          Case{"A=\nB=missing.img\n", {}, -1}}) {
        SCOPED_TRACE(c.lines);
        floppies(c.lines);
        CDlgBootFloppy boot;
        desktop.dialogs.expect(CDlgBootFloppy::IDD,
                               [](DialogController& d, FakeDialogView&) { d.onOk(); });
        EXPECT_EQ(RunModal(boot), IDOK);
        std::vector<int> listed;
        for (const auto& item : boot.m_items) listed.push_back(item.drive);
        EXPECT_EQ(listed, c.drives);
        EXPECT_EQ(boot.m_result, c.result);
        // The case with the missing image leaves m_items empty, so the first item may be looked at
        // only behind this check.
        if (!boot.m_items.empty()) {
            EXPECT_EQ(boot.m_items[0].text.substr(0, 4), c.result == 1 ? "A: (" : "B: (");
        }
    }
}

TEST_F(ImageCommands, ADiskettThatCannotBeReadKeepsTheDialogOpen) {
    CDlgBootFloppy boot;
    desktop.dialogs.expect(CDlgBootFloppy::IDD, [this](DialogController& d, FakeDialogView& v) {
        fs::remove(floppy);  // the diskette taken out after the list was made
        d.onOk();
        // A failed OK must not end the dialog, so the script has to cancel it for RunModal to
        // return.
        EXPECT_FALSE(v.ended.has_value());
        d.onCancel();
    });
    boxes.expect(MsgIcon::None, "Please insert a bootable floppy diskette into Drive A:.");
    EXPECT_EQ(RunModal(boot), IDCANCEL);
    boxes.verifyAllShown();
}

TEST_F(ImageCommands, TheDisketteIsCopiedWholeAndACancelLeavesNoPartialImage) {
    BootFloppyRunner runner;
    const fs::path image = dir_ / "copy.img";
    // The target exists before the copy starts, so this also covers replacing a file.
    WriteFile(image, "");
    EXPECT_EQ(runner.CopyFloppyImage(1, image), 0u);
    run({"cmp", floppy.string(), image.string()});

    // Cancelled at its first report, twice: each window shows that report
    // (the last percentage is the window's own), the older image stays and
    // no temporary file is left.
    WriteFile(image, "older");
    for (int copy = 0; copy < 2; ++copy) {
        CDlgCopyFloppy copyWindow;
        ASSERT_TRUE(copyWindow.Create());
        boxes.expect(MsgIcon::Question, LoadString(153), MsgResult::Yes);
        // The answer Yes ends nothing by itself. The window remembers it, and the copy started on
        // the next line returns 201 when it makes its first report.
        copyWindow.onCancel();
        EXPECT_EQ(copyWindow.CopyFloppyImage(1, image.c_str()), 201u);
        EXPECT_EQ(desktop.dialogs.modelessView(copyWindow)->text(CDlgCopyFloppy::kPercent), "0%");
        copyWindow.DestroyWindow();
    }
    boxes.verifyAllShown();
    EXPECT_EQ(ReadFile(image), "older");
    size_t files = 0;
    // Counts names that begin with the target's name, which would include a leftover such as
    // copy.img.tmp. One match means that just the image itself remains.
    for (const auto& e : fs::directory_iterator(image.parent_path()))
        if (e.path().filename().string().starts_with("copy.img")) ++files;
    EXPECT_EQ(files, 1u);
    // No window: the callback lets the copy run; no drive: 9.
    EXPECT_EQ(FloppyCopyCallback(5, 10), 0u);
    CFloppy plain;
    // Drive 2 is B, which SetUp left empty in drives.ini, so there is nothing to open.
    EXPECT_EQ(plain.CopyFloppyImage(2, image.c_str(), nullptr), quillan::kFloppyCannotOpen);
}

// --- Creating an ISO image -----------------------------------------------------------

TEST_F(ImageCommands, ABootableLayoutBecomesAnIsoFileWithItsFloppy) {
    // Only this test reads the boot record with xorriso, so its absence skips this test and not
    // the whole fixture.
    if (FindProgram("xorriso").empty()) GTEST_SKIP() << "xorriso is not installed";
    dataLayout("BOOT_IMAGE");
    doc.m_bootable = 1;
    BootFloppyRunner runner;
    // The app is given the address of a local object, so the runner must outlive the
    // CreateIsoImage call below.
    app().m_checkPorts.bootFloppy = &runner;
    desktop.dialogs.expect(CDlgBootFloppy::IDD,
                           [](DialogController& d, FakeDialogView&) { d.onOk(); });
    const fs::path iso = dir_ / "boot.iso";
    desktop.chooser.fileAnswers.push_back(iso);
    boxes.expect(MsgIcon::Information, LoadString(IDS_IMAGE_CREATED));
    EXPECT_EQ(CreateIsoImage(app(), doc), 0u);
    boxes.verifyAllShown();
    const FileChoice& asked = desktop.chooser.fileRequests.at(0);
    EXPECT_TRUE(asked.save);
    EXPECT_EQ(asked.defaultExtension, "iso");
    EXPECT_EQ(asked.fileName, doc.GetTitle());
    EXPECT_EQ(asked.filterString, IDS_ISO_FILE_FILTER);
    // The layout counts sectors of 2048 bytes and the file must match exactly: 1,000 sectors would
    // be 2,048,000 bytes. The product is formed in 64 bits so that a large layout cannot wrap.
    EXPECT_EQ(doc.m_sizeToWrite * uint64_t(2048), fs::file_size(iso));

    const std::string d = run({"isoinfo", "-d", "-i", iso.string()});
    EXPECT_NE(d.find("El Torito"), std::string::npos) << d;
    const std::string torito = run({"xorriso", "-indev", iso.string(), "-report_el_torito", "plain"});
    // The fields are the platform, the bootable flag and the emulated medium, here a 1.44 MB
    // floppy. The run of spaces is part of the match.
    EXPECT_NE(torito.find("BIOS  y  fd1.4 "), std::string::npos) << torito;
    checkIso(iso, "BOOT_IMAGE");
}

TEST_F(ImageCommands, ACancelledImageLeavesTheOlderFileAlone) {
    dataLayout("CANCELLED");
    // This test drives the window directly instead of going through CreateIsoImage, so it
    // validates the layout itself first.
    ASSERT_EQ(doc.ValidateLayout(), 0u);
    const fs::path iso = dir_ / "old.iso";
    WriteFile(iso, "older image");
    CDlgCreateImage imageWindow(app(), doc);
    ASSERT_TRUE(imageWindow.Create());
    boxes.expect(MsgIcon::Question, LoadString(153), MsgResult::Yes);
    // Cancelling before the write begins makes the outcome independent of timing: the request is
    // already there when the writer first reports, and CreateImageFile returns 201.
    imageWindow.onCancel();
    EXPECT_EQ(imageWindow.CreateImageFile(iso.string()), 201u);
    EXPECT_EQ(desktop.dialogs.modelessView(imageWindow)->text(CDlgCreateImage::kPath), iso.string());
    imageWindow.DestroyWindow();
    EXPECT_EQ(ReadFile(iso), "older image");
    // Without the window the writer is told 51.
    EXPECT_EQ(ImageProgressCallback(4, nullptr, 1, 2), 51u);
}

// --- Create CD from an image -----------------------------------------------------------

TEST(ImageCommandEnabling, OnlyTheDataCdFormHasThem) {
    // Walks the project types as consecutive numbers. A type added outside these two ends would
    // not be checked here.
    for (int type = kProjectNone; type <= kProjectSessionExplorer; ++type)
        EXPECT_EQ(ImageCommandsEnabled(type), type == kProjectData) << type;
}

class CdFromImage : public ImageCommands {
  protected:
    void SetUp() override {
        ImageCommands::SetUp();
        // A skip inside the base SetUp returns from that function only, so without this check the
        // steps below would run on a fixture that is not set up.
        if (IsSkipped()) return;
        makeTree();
        // 655,360 bytes make the image longer than 300 sectors, the shortest track a CD allows,
        // and keep it well below the 5,000 sectors at which measuring starts.
        WriteFile(src / "filler.bin", std::string(320 * 2048, 'f'));
        iso = dir_ / "made.iso";
        run({"genisoimage", "-quiet", "-J", "-V", "FROM_IMAGE", "-o", iso.string(), src.string()});
        doc.SetApplication(&app());
        doc.InitNewLayout(kLayoutData);
        // The tests look for this 2 again after the command, to see that recording an image did
        // not change the layout's own mode.
        doc.m_dataMode = 2;
        use(burner);
    }
    fs::path iso;
};

TEST_F(CdFromImage, AnIsoFileIsRecordedAsTheOnlyTrack) {
    desktop.chooser.fileAnswers.push_back(iso);
    // An image below 5,000 sectors is never measured.
    app().m_settings.MeasureSourceSpeed = 1;
    app().m_settings.BurnProof = 0;
    const RecordOutcome outcome = CreateCDFromImage(app(), doc, ports);
    EXPECT_EQ(std::count(desktop.dialogs.shown.begin(), desktop.dialogs.shown.end(),
                         IDD_SOURCE_SPEED_MEASURE),
              0);
    EXPECT_EQ(outcome.status, 0u);
    EXPECT_EQ(desktop.report.shown, std::vector<std::string>{"result 101"});
    const FileChoice& asked = desktop.chooser.fileRequests.at(0);
    EXPECT_FALSE(asked.save);
    EXPECT_EQ(asked.flags, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST);
    EXPECT_EQ(asked.filterString, IDS_ISO_FILE_FILTER);
    // The layout as it was: no custom track, its own data mode.
    EXPECT_TRUE(doc.m_customList.IsEmpty());
    EXPECT_EQ(doc.m_dataMode, 2);
    EXPECT_EQ(app().m_discPolling, 1u);

    const fs::path burnt = dir_ / "burner";
    const std::string info =
        run({"cd-info", "--no-device-info", "--no-cddb", "--cue-file", (burnt / "session-1.cue").string()});
    EXPECT_NE(info.find("CD-ROM Track List (1 - 1)"), std::string::npos) << info;
    const std::string base = (dir_ / "i-").string();
    // bchunk appends the track number and an extension to this base name, so track 1 comes out as
    // i-01.iso.
    run({"bchunk", (burnt / "session-1.bin").string(), (burnt / "session-1.cue").string(), base});
    const std::string d = run({"isoinfo", "-d", "-i", base + "01.iso"});
    EXPECT_NE(d.find("Volume id: FROM_IMAGE"), std::string::npos) << d;
    const std::string back = ReadFile(base + "01.iso");
    const std::string made = ReadFile(iso);
    // The track read back may be longer than the image, so just the image's length is compared.
    // The size check comes first because the comparison has no meaning on a shorter track, and
    // EXPECT_TRUE keeps a mismatch from printing the whole image.
    ASSERT_GE(back.size(), made.size());
    EXPECT_TRUE(back.substr(0, made.size()) == made);
}

// An image of 5,000 sectors and more is measured through the custom
// family although the layout is a Data layout.
TEST_F(CdFromImage, ALargeImageIsMeasuredAsACustomTrack) {
    const fs::path large = dir_ / "large.iso";
    // 10,240,000 bytes are exactly 5,000 sectors, the smallest size that is measured. The bytes
    // hold no file system, and the command records them all the same.
    WriteFile(large, std::string(5000 * 2048, 'L'));
    desktop.chooser.fileAnswers.push_back(large);
    app().m_settings.MeasureSourceSpeed = 1;
    app().m_settings.BurnProof = 0;
    writeCd.answer.speed = 1;
    EXPECT_EQ(CreateCDFromImage(app(), doc, ports).status, 0u);
    EXPECT_EQ(std::count(desktop.dialogs.shown.begin(), desktop.dialogs.shown.end(),
                         IDD_SOURCE_SPEED_MEASURE),
              1);
    EXPECT_EQ(desktop.report.shown, std::vector<std::string>{"result 101"});
}

TEST_F(CdFromImage, ATestWritesNothingAndReportsAfterATest) {
    desktop.chooser.fileAnswers.push_back(iso);
    writeCd.answer.writeMode = 1;
    EXPECT_EQ(CreateCDFromImage(app(), doc, ports).status, 0u);
    EXPECT_EQ(desktop.report.shown, std::vector<std::string>{"result 102"});
    // The first argument of CreateCD carries the test mode, so a recorded call has to begin with 1
    // here.
    for (const std::string& c : journalOf("CreateCD")) EXPECT_EQ(c.rfind("1, ", 0), 0u) << c;
    EXPECT_FALSE(fs::exists(dir_ / "burner" / "session-1.bin"));
    EXPECT_TRUE(doc.m_customList.IsEmpty());
    EXPECT_EQ(doc.m_dataMode, 2);
}

// The Write CD dialog during which the disc is taken out.
class EjectingWriteCd : public ScriptedWriteCd {
  public:
    WriteCdChoice RunWriteCd(const WriteCdRequest& request) override {
        // The disc goes before the dialog returns its answer, so the command finds an empty drive
        // after the user has already confirmed.
        ferrowex::VirtualRecorderOf(recorder)->Eject();
        return ScriptedWriteCd::RunWriteCd(request);
    }
    // Must be set before the dialog runs, because RunWriteCd uses it without a check.
    CDriveEx* recorder = nullptr;
};

TEST_F(CdFromImage, ACancelledSecondDiscPromptLeavesPollingOnAndTheListEmpty) {
    desktop.chooser.fileAnswers.push_back(iso);
    EjectingWriteCd ejecting;
    ejecting.answer = writeCd.answer;
    ejecting.recorder = burner;
    ports.writeCd = &ejecting;
    insertDisc.answer = IDCANCEL;
    app().m_checkPorts.insertDisc = &insertDisc;
    EXPECT_FALSE(CreateCDFromImage(app(), doc, ports).reported);
    // One request shows that the Write CD dialog was reached, so the cancel came from the disc
    // prompt that follows it.
    EXPECT_EQ(ejecting.requests.size(), 1u);
    EXPECT_EQ(app().m_discPolling, 1u);
    EXPECT_TRUE(doc.m_customList.IsEmpty());
    EXPECT_EQ(doc.m_dataMode, 2);
    EXPECT_TRUE(journalOf("CreateCD").empty());
}

}  // namespace
}  // namespace brislex::testing
