// The Data CD Record routine taking a layout, saved as a project file and
// opened again, through every prompt onto the image-file recorder and onto
// the virtual recorder; what was written is read back by tools no one here
// wrote: the image format's TOC script cuts the track out of the image,
// bchunk cuts the session out of the virtual disc, isoinfo, xorriso and
// osirrox list and extract it.
#include <gtest/gtest.h>

#include <filesystem>

#include "brislex/document/layout_document.h"
#include "brislex/recording/loading_session.h"
#include "brislex/recording/record_routines.h"
#include "brislex/recording/tests/record_fixture.h"
#include "brislex/document/string_table.h"
#include "disclibs/ferrow/drive_test_control.h"
#include "disclibs/ferrowex/recorder_test_control.h"
#include "disclibs/ferrowex/tests/disc_tool_output.h"
#include "disclibs/ferrowex/virtual_recorder.h"
#include "disclibs/quillanex/data_writer.h"

namespace brislex::testing {
namespace {

namespace fs = std::filesystem;
using platform::testing::FindProgram;
using platform::testing::ReadFile;
using platform::testing::RunProgram;
using platform::testing::WriteFile;

TEST_F(RecordRoutines, ADataLayoutGoesIntoAnImageFileThatOutsideToolsRead) {
    makeTree();
    savedLayout("IMAGE_DISC");
    use(imageRecorder());
    const fs::path image = dir_ / "written.qzd";
    desktop.chooser.fileAnswers.push_back(image);

    const RecordOutcome outcome = RecordDataCD(app(), &doc, ports);
    EXPECT_EQ(outcome.status, 0u);
    EXPECT_TRUE(outcome.reported);
    EXPECT_EQ(desktop.report.shown, std::vector<std::string>{"result 101"});
    // The save chooser as the form asks it; the Write CD dialog is not
    // shown for an image, whose parameters are fixed.
    ASSERT_EQ(desktop.chooser.fileRequests.size(), 1u);
    const FileChoice& asked = desktop.chooser.fileRequests[0];
    EXPECT_TRUE(asked.save);
    EXPECT_EQ(asked.fileName, "MyDataCD.qzd");
    EXPECT_EQ(asked.defaultExtension, "qzd");
    EXPECT_EQ(asked.filterString, IDS_IMAGE_FILE_FILTER);
    EXPECT_EQ(asked.flags, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT);
    EXPECT_TRUE(writeCd.requests.empty());
    EXPECT_EQ(app().m_imagePath, image.string());
    EXPECT_EQ(app().m_writeSpeed, 255u);
    EXPECT_EQ(app().m_writeMethod, kDiscAtOnce);

    const fs::path iso = dir_ / "track1.iso";
    run({"python3", IMAGE_TOC_SCRIPT, "cut", image.string(), "1", iso.string()});
    checkIso(iso, "IMAGE_DISC");
    // The writer's log carries the product title with the SKU.
    EXPECT_NE(ReadFile(dir_ / "session.log").find("  (SKU-" + app().m_skuNumber + ")"),
              std::string::npos);
}

TEST_F(RecordRoutines, ADataLayoutGoesOntoTheVirtualRecorderAndIsVerified) {
    makeTree();
    savedLayout("VIRTUAL_DISC");
    use(burner);

    const RecordOutcome outcome = RecordDataCD(app(), &doc, ports);
    EXPECT_EQ(outcome.status, 0u);
    EXPECT_EQ(desktop.report.shown, std::vector<std::string>{"result 101"});
    ASSERT_EQ(writeCd.requests.size(), 1u);
    // A write, at the dialog's speed, disc-at-once.
    const auto creates = journalOf("CreateCD");
    ASSERT_EQ(creates.size(), 1u);
    EXPECT_EQ(creates[0].rfind("0, 8, 3, ", 0), 0u) << creates[0];
    // Ejected after the burn.
    EXPECT_FALSE(journalOf("OpenTray").empty());
    // Verification found no difference: the report holds its frame only.
    const std::string verify = ReadFile(fs::path(app().m_settings.TempDir) / "VerifyCD.txt");
    EXPECT_EQ(verify,
              "\r\n==== BEGIN OF VERIFICATION ====\r\n"
              "\r\nResult: (only differences, if any, are listed)\r\n\r\n"
              "\r\n\r\n==== END OF VERIFICATION ====\r\n");

    const fs::path burnt = dir_ / "burner";
    const std::string base = (dir_ / "s1-").string();
    run({"bchunk", (burnt / "session-1.bin").string(), (burnt / "session-1.cue").string(), base});
    checkIso(base + "01.iso", "VIRTUAL_DISC");
}

TEST_F(RecordRoutines, ASecondLayoutContinuesTheFirstSessionOfTheDisc) {
    makeTree();
    savedLayout("FIRST_SESSION");
    use(burner);
    ASSERT_EQ(RecordDataCD(app(), &doc, ports).status, 0u);

    // A second layout, with a new file, offered the disc's session.
    WriteFile(src / "added later.txt", "second session\n");
    CBrislexDoc second;
    second.SetApplication(&app());
    second.InitNewLayout(kLayoutData);
    WIN32_FIND_DATAA data;
    ASSERT_TRUE(platform::findfile::FillFindData((src / "added later.txt").c_str(), &data));
    ASSERT_NE(second.AddFileNode(&data, (src / "added later.txt").c_str(), &second.m_root, 0), nullptr);
    LoadingSessionRunner loading(app());
    app().m_checkPorts.loadingSession = &loading;
    boxes.expect(platform::ports::MsgIcon::Question, LoadString(IDS_IMPORT_SESSION),
                 platform::ports::MsgResult::Yes);
    desktop.dialogs.expect(CDlgLoadingSession::IDD, [](DialogController& c, FakeDialogView&) {
        c.onTimer(CDlgLoadingSession::kTimer);
    });
    desktop.report.shown.clear();
    writeCd.answer.writeMethod = kSessionAtOnce;
    ASSERT_EQ(RecordDataCD(app(), &second, ports).status, 0u);
    boxes.verifyAllShown();
    EXPECT_EQ(second.m_sessionImported, 1);
    EXPECT_EQ(desktop.report.shown, std::vector<std::string>{"result 101"});
    ASSERT_EQ(app().m_recorderDiscInfo.SessionCount(), 2);
    const uint32_t start = app().m_recorderDiscInfo.SessionStart(1);
    EXPECT_GT(start, 0u);
    EXPECT_EQ(ReadFile(fs::path(app().m_settings.TempDir) / "VerifyCD.txt"),
              "\r\n==== BEGIN OF VERIFICATION ====\r\n"
              "\r\nResult: (only differences, if any, are listed)\r\n\r\n"
              "\r\n\r\n==== END OF VERIFICATION ====\r\n");

    // Both sessions laid where the disc holds them: the last session's
    // tree holds the old files and the new one.
    const fs::path burnt = dir_ / "burner";
    for (int session : {1, 2}) {
        const std::string n = std::to_string(session);
        run({"bchunk", (burnt / ("session-" + n + ".bin")).string(),
             (burnt / ("session-" + n + ".cue")).string(), (dir_ / ("s" + n + "-")).string()});
    }
    const fs::path whole = dir_ / "whole.iso";
    {
        std::string disc = ReadFile(dir_ / "s1-01.iso");
        const std::string last = ReadFile(dir_ / "s2-01.iso");
        ASSERT_LE(disc.size(), size_t(start) * 2048);
        disc.resize(size_t(start) * 2048, '\0');
        WriteFile(whole, disc + last);
    }
    const std::string sb = std::to_string(start);
    const std::string f =
        run({"xorriso", "-load", "sbsector", sb, "-indev", whole.string(), "-find", "/"});
    EXPECT_NE(f.find("/added later.txt"), std::string::npos) << f;
    EXPECT_NE(f.find("/Documents and Notes/deeper level/a rather long file name.text"),
              std::string::npos)
        << f;
    const fs::path out = dir_ / "out-both";
    run({"osirrox", "-load", "sbsector", sb, "-indev", whole.string(), "-extract", "/",
         out.string()});
    std::string diff;
    EXPECT_EQ(RunProgram({"diff", "-r", src.string(), out.string()}, &diff), 0) << diff;
}

TEST_F(RecordRoutines, ThreeCopiesTestTheFirstOnlyAndAskForEachFurtherDisc) {
    scenario();
    writeCd.answer.writeMode = 2;
    writeCd.answer.copies = 3;
    RecordOutcome outcome = RecordDataCD(app(), &doc, ports);
    EXPECT_EQ(outcome.status, 0u);
    EXPECT_EQ(begun(), (std::vector<std::string>{"1, 8", "0, 8", "0, 8", "0, 8"}));
    EXPECT_EQ(blanks.asked, (std::vector<std::pair<uint32_t, uint32_t>>{{11, 1}, {11, 2}}));
    EXPECT_EQ(desktop.report.shown, std::vector<std::string>{"result 101"});

    // Cancel at the second prompt reports the last copy's status.
    ferrow::DriveTestControl::instance().reset();
    ferrow::DriveTestControl::instance().setJournal(true);
    ASSERT_EQ(ferrowex::VirtualRecorderOf(burner)->InsertBlank(ferrowex::Medium::CdR, 359849), 0u);
    blanks.asked.clear();
    blanks.oks = 1;
    desktop.report.shown.clear();
    outcome = RecordDataCD(app(), &doc, ports);
    EXPECT_EQ(outcome.status, 0u);
    EXPECT_EQ(begun(), (std::vector<std::string>{"1, 8", "0, 8", "0, 8"}));
    EXPECT_EQ(blanks.asked.size(), 2u);
    EXPECT_EQ(desktop.report.shown, std::vector<std::string>{"result 101"});
}

TEST_F(RecordRoutines, OverburnDeclinedEndsBeforeTheBurnAndAcceptedBurnsOn) {
    scenario();
    app().m_settings.OverburnEnable = 1;
    app().m_settings.OverburnMin = 80;
    writeCd.answer.copies = 3;
    app().m_settings.TryLowerSpeed = 0;
    // A disc too small for the layout. The virtual recorder cannot write
    // beyond its disc: accepted, the burn goes on and the recorder's
    // refusal is what the report shows.
    const uint32_t small = 20;
    for (const int answer : {IDCANCEL, IDOK}) {
        SCOPED_TRACE(answer);
        ferrow::DriveTestControl::instance().reset();
        ferrow::DriveTestControl::instance().setJournal(true);
        ASSERT_EQ(ferrowex::VirtualRecorderOf(burner)->InsertBlank(ferrowex::Medium::CdR, small), 0u);
        overburn.answer = answer;
        overburn.asked = 0;
        if (answer == IDCANCEL) boxes.expect(platform::ports::MsgIcon::None, "User cancelled.");
        blanks.asked.clear();
        desktop.report.shown.clear();
        const RecordOutcome outcome = RecordDataCD(app(), &doc, ports);
        EXPECT_EQ(overburn.asked, 1);
        if (answer == IDOK) {
            EXPECT_EQ(outcome.status, 1010u);
            EXPECT_EQ(begun(), std::vector<std::string>{"0, 8"});
            EXPECT_EQ(desktop.report.shown, std::vector<std::string>{"error 1010"});
        } else {
            boxes.verifyAllShown();
            EXPECT_EQ(outcome.status, kStatusCancelled);
            EXPECT_TRUE(begun().empty());
            EXPECT_TRUE(blanks.asked.empty());
        }
    }
}

TEST_F(RecordRoutines, AFailingTestIsRetriedAtALowerSpeedAndAFailingWriteIsNot) {
    WriteFile(dir_ / "src" / "big.bin", std::string(1 << 20, 'x'));
    scenario();
    app().m_settings.TryLowerSpeed = 1;
    writeCd.answer.writeMode = 1;
    ferrowex::RecorderTestControl::instance().failAtBlock(burner->Id(), 200, 1012);
    RecordOutcome outcome = RecordDataCD(app(), &doc, ports);
    EXPECT_EQ(outcome.status, 0u);
    const std::vector<std::string> tests = begun();
    ASSERT_EQ(tests.size(), 2u);
    EXPECT_EQ(tests[0], "1, 8");
    EXPECT_EQ(tests[1], "1, " + std::to_string(app().m_writeSpeed));
    EXPECT_LT(app().m_writeSpeed, 8u);
    EXPECT_FALSE(journalOf("OpenCloseTrayToRefreshDiscTOC").empty());
    EXPECT_EQ(desktop.report.shown, std::vector<std::string>{"result 102"});

    ferrow::DriveTestControl::instance().reset();
    ferrow::DriveTestControl::instance().setJournal(true);
    desktop.report.shown.clear();
    writeCd.answer.writeMode = 3;
    ferrowex::RecorderTestControl::instance().failAtBlock(burner->Id(), 200, 1012);
    outcome = RecordDataCD(app(), &doc, ports);
    ferrowex::RecorderTestControl::instance().reset();
    EXPECT_NE(outcome.status, 0u);
    EXPECT_EQ(begun().size(), 1u);
    ASSERT_EQ(desktop.report.shown.size(), 1u);
    EXPECT_EQ(desktop.report.shown[0].rfind("error ", 0), 0u) << desktop.report.shown[0];
}

TEST_F(RecordRoutines, FailuresBeforeRecordingEndWithoutAReport) {
    using platform::ports::MsgIcon;
    // No layout, no recorder, an empty layout, an imported session for the
    // image-file recorder.
    boxes.expect(MsgIcon::None, LoadString(IDS_NO_LAYOUT_OPEN));
    EXPECT_FALSE(RecordDataCD(app(), nullptr, ports).reported);
    app().m_currentWriter = nullptr;
    boxes.expect(MsgIcon::None, LoadString(291));
    EXPECT_FALSE(RecordDataCD(app(), &doc, ports).reported);
    use(burner);
    doc.InitNewLayout(kLayoutData);
    boxes.expect(MsgIcon::None, LoadString(IDS_LAYOUT_EMPTY));
    EXPECT_FALSE(RecordDataCD(app(), &doc, ports).reported);
    scenario();
    use(imageRecorder());
    doc.m_sessionImported = 1;
    boxes.expect(MsgIcon::None, LoadString(IDS_NO_IMAGE_MULTISESSION));
    EXPECT_FALSE(RecordDataCD(app(), &doc, ports).reported);
    EXPECT_TRUE(desktop.chooser.fileRequests.empty());
    // The Write CD dialog cancelled.
    doc.m_sessionImported = 0;
    use(burner);
    writeCd.answer.result = IDCANCEL;
    EXPECT_FALSE(RecordDataCD(app(), &doc, ports).reported);
    EXPECT_EQ(writeCd.requests.size(), 1u);
    EXPECT_TRUE(journalOf("CreateCD").empty());
    EXPECT_TRUE(desktop.report.shown.empty());
    boxes.verifyAllShown();
}

TEST_F(RecordRoutines, AnAudioLayoutGoesOntoTheVirtualRecorderWithItsCdText) {
    if (FindProgram("sox").empty()) GTEST_SKIP() << "sox is not installed";
    savedAudioLayout();
    use(burner);
    blanks.recorder = burner;
    app().m_checkPorts.insertDisc = &blanks;
    writeCd.answer.writeCdText = 1;
    writeCd.answer.closeDisc = 1;
    writeCd.answer.copies = 2;
    const RecordOutcome outcome = RecordAudioCD(app(), &doc, ports);
    EXPECT_EQ(outcome.status, 0u);
    EXPECT_EQ(desktop.report.shown, std::vector<std::string>{"result 101"});
    // With CD-Text the further copy wants a blank disc (kind 10), copy 1.
    EXPECT_EQ(blanks.asked, (std::vector<std::pair<uint32_t, uint32_t>>{{10, 1}}));
    EXPECT_EQ(journalOf("CreateCD").size(), 2u);
    // No temporary wave is left behind.
    for (const CAudioNode* track : doc.m_audioList.Nodes()) EXPECT_TRUE(track->m_tempWavePath.empty());
    for (const auto& e : fs::recursive_directory_iterator(app().m_settings.TempDir))
        EXPECT_NE(e.path().extension(), ".wav") << e.path();

    const fs::path burnt = dir_ / "burner";
    const std::string sheet = ferrowex::testing::CdTextSheet((burnt / "session-1.cdt").string());
    using ferrowex::testing::SheetValue;
    EXPECT_EQ(SheetValue(sheet, "Album Title"), "Album") << sheet;
    EXPECT_EQ(SheetValue(sheet, "Track 01 Title"), "first") << sheet;
    EXPECT_EQ(SheetValue(sheet, "Track 02 Title"), "second") << sheet;
    // Each track cut out of the disc holds its wave's samples.
    const std::string base = (dir_ / "a-").string();
    run({"bchunk", "-w", (burnt / "session-1.bin").string(), (burnt / "session-1.cue").string(), base});
    for (const char* name : {"first", "second"}) {
        const std::string track = base + (name[0] == 'f' ? "01.wav" : "02.wav");
        const std::string cut = ReadFile(track).substr(44);
        const std::string wave = ReadFile(dir_ / (std::string(name) + ".wav")).substr(44);
        ASSERT_GE(cut.size(), wave.size()) << name;
        EXPECT_EQ(cut.substr(0, wave.size()), wave) << name;
        EXPECT_EQ(cut.find_first_not_of('\0', wave.size()), std::string::npos) << name;
    }
}

TEST_F(RecordRoutines, AnAudioLayoutGoesIntoAnImageFileThatCdrdaoReads) {
    for (const char* tool : {"sox", "cdrdao"})
        if (FindProgram(tool).empty()) GTEST_SKIP() << tool << " is not installed";
    savedAudioLayout();
    use(imageRecorder());
    const fs::path image = dir_ / "audio.qzd";
    desktop.chooser.fileAnswers.push_back(image);
    EXPECT_EQ(RecordAudioCD(app(), &doc, ports).status, 0u);
    EXPECT_EQ(desktop.report.shown, std::vector<std::string>{"result 101"});
    ASSERT_EQ(desktop.chooser.fileRequests.size(), 1u);
    EXPECT_EQ(desktop.chooser.fileRequests[0].fileName, "MyAudioCD.qzd");
    const fs::path toc = dir_ / "audio.toc";
    run({"python3", IMAGE_TOC_SCRIPT, "toc", image.string(), toc.string(), "--session", "1"});
    run({"cdrdao", "read-test", toc.string()});
}

TEST_F(RecordRoutines, AudioRefusalsEndWithoutAReportAndRecordingInactive) {
    if (FindProgram("sox").empty()) GTEST_SKIP() << "sox is not installed";
    using platform::ports::MsgIcon;
    using platform::ports::MsgResult;
    // An empty audio layout.
    use(burner);
    doc.InitNewLayout(kLayoutAudio);
    boxes.expect(MsgIcon::None, LoadString(IDS_AUDIO_LAYOUT_EMPTY));
    EXPECT_FALSE(RecordAudioCD(app(), &doc, ports).reported);
    savedAudioLayout();
    // A CD-RW answered No.
    ASSERT_EQ(ferrowex::VirtualRecorderOf(burner)->InsertBlank(ferrowex::Medium::CdRw, 359849), 0u);
    boxes.expect(MsgIcon::None, LoadString(IDS_CDRW_FOR_AUDIO), MsgResult::No);
    EXPECT_FALSE(RecordAudioCD(app(), &doc, ports).reported);
    EXPECT_TRUE(writeCd.requests.empty());
    // Tracks on the hard disk need no temporary space; a track read from
    // the recorder (its drive root named) needs its raw bytes and 1 MiB.
    CAudioNode* track = doc.m_audioList.Nodes()[0];
    EXPECT_EQ(AudioTempSpaceNeeded(app(), doc), 0u);
    track->m_sourceFileName = std::string(1, burner->DriveLetter()) + ":\\Track01.cda";
    EXPECT_GE(AudioTempSpaceNeeded(app(), doc), uint64_t(track->GetSectors()) * 2352 + 1048576);
    EXPECT_TRUE(journalOf("CreateCD").empty());
    EXPECT_TRUE(desktop.report.shown.empty());
    EXPECT_FALSE(desktop.inhibitor.awake);
    boxes.verifyAllShown();
}

}  // namespace
}  // namespace brislex::testing
