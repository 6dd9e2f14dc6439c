// The Data CD Record routine taking a layout, saved as a project file and
// opened again, through every prompt onto the image-file recorder and onto
// the virtual recorder; what was written is read back by tools no one here
// wrote: the image format's TOC script cuts the track out of the image,
// bchunk cuts the session out of the virtual disc, isoinfo, xorriso and
// osirrox list and extract it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include <sys/stat.h>

#include "brislex/document/layout_document.h"
#include "brislex/recording/convert_audio.h"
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

// The layout is saved and reopened, then recorded with the image-file recorder selected. The file
// name comes from the chooser's queued answer, and an outside script cuts the track out of the
// image, so the check does not lean on the program's own reader.
TEST_F(RecordRoutines, ADataLayoutGoesIntoAnImageFileThatOutsideToolsRead) {
    makeTree();
    savedLayout("IMAGE_DISC");
    use(imageRecorder());
    const fs::path image = dir_ / "written.qzd";
    // The answer has to be queued before the routine runs, because the chooser is asked in the
    // middle of it.
    desktop.chooser.fileAnswers.push_back(image);

    const RecordOutcome outcome = RecordDataCD(app(), &doc, ports);
    EXPECT_EQ(outcome.status, 0u);
    EXPECT_TRUE(outcome.reported);
    // The report is a short text of kind and number: "result 101" after a write, "result 102"
    // after a test alone, and "error" with the status after a failure.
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
    // The image recorder brings its own speed and method, 255 and disc-at-once, since no dialog
    // was there to choose them.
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
    // The count is asserted to be one: a real recorder goes through the Write CD dialog once,
    // where the image-file recorder skips it.
    ASSERT_EQ(writeCd.requests.size(), 1u);
    // A write, at the dialog's speed, disc-at-once.
    const auto creates = journalOf("CreateCD");
    ASSERT_EQ(creates.size(), 1u);
    // A CreateCD entry begins with the test flag, the speed and the write method. Here 0 is a real
    // write, 8 the speed and 3 disc-at-once; further down 0 stands for track-at-once and 4 for
    // session-at-once. The rest of the entry is left unchecked.
    EXPECT_EQ(creates[0].rfind("0, 8, 3, ", 0), 0u) << creates[0];
    // Ejected after the burn.
    EXPECT_FALSE(journalOf("OpenTray").empty());
    // Verification found no difference: the report holds its frame only.
    const std::string verify = ReadFile(fs::path(app().m_settings.TempDir) / "VerifyCD.txt");
    // The whole text is compared, so one reported difference between source and disc would fail
    // the test.
    EXPECT_EQ(verify,
              "\r\n==== BEGIN OF VERIFICATION ====\r\n"
              "\r\nResult: (only differences, if any, are listed)\r\n\r\n"
              "\r\n\r\n==== END OF VERIFICATION ====\r\n");

    const fs::path burnt = dir_ / "burner";
    const std::string base = (dir_ / "s1-").string();
    // bchunk adds the track number and the extension to the base name, so "s1-" becomes
    // "s1-01.iso".
    run({"bchunk", (burnt / "session-1.bin").string(), (burnt / "session-1.cue").string(), base});
    checkIso(base + "01.iso", "VIRTUAL_DISC");
    // cd-info is an extra check, left out where the program is not installed; the checks above
    // have then still run.
    if (!FindProgram("cd-info").empty()) {
        const std::string info = run({"cd-info", "--no-device-info", "--no-cddb", "--iso9660",
                                      "--cue-file", (burnt / "session-1.cue").string()});
        for (const char* expected : {"Disc mode is listed as: CD-DATA (Mode 1)",
                                     "ISO 9660 filesystem and joliet extension",
                                     "Volume     : VIRTUAL_DISC", "/Documents and Notes/deeper level/:",
                                     "a rather long file name.text"})
            EXPECT_NE(info.find(expected), std::string::npos) << expected << "\n" << info;
    }
}

// Names that Linux allows and Joliet cannot hold are added without a word
// and recorded with "_" in their place; the data is the file's, and the
// verification finds each file under its name on the disc.
TEST_F(RecordRoutines, NamesJolietCannotHoldAreAddedAndRecordedMapped) {
    struct Case {
        const char* name;
        const char* onDisc;
    };
    const Case cases[] = {{"semi;colon.txt", "semi_colon.txt"}, {"colon:x.txt", "colon_x.txt"},
                          {"q?.txt", "q_.txt"}, {"star*.txt", "star_.txt"},
                          {"ends in a dot.", "ends in a dot_"}};
    // The folder's name has a colon as well, so mapping is tested on a directory: "folder: two"
    // has to come back as "folder_ two".
    fs::create_directories(src / "folder: two");
    // Each file holds its own original name, so the comparison at the end also catches two files
    // whose data changed places.
    for (const Case& c : cases) WriteFile(src / "folder: two" / c.name, std::string("data of ") + c.name);
    savedLayout("NAMES");
    // The mapping under test belongs to Joliet names, so the test stops here if the layout uses
    // another format.
    ASSERT_EQ(doc.FileNameFormat, quillan::kFormatJoliet);
    use(burner);

    const RecordOutcome outcome = RecordDataCD(app(), &doc, ports);
    EXPECT_EQ(outcome.status, 0u);
    EXPECT_EQ(desktop.report.shown, std::vector<std::string>{"result 101"});
    const std::string verify = ReadFile(fs::path(app().m_settings.TempDir) / "VerifyCD.txt");
    // With no "Source:" entry in the report, the verification matched each original name with its
    // mapped name on the disc.
    EXPECT_EQ(verify.find("Source:"), std::string::npos) << verify;

    const fs::path burnt = dir_ / "burner";
    const std::string base = (dir_ / "s1-").string();
    run({"bchunk", (burnt / "session-1.bin").string(), (burnt / "session-1.cue").string(), base});
    const fs::path out = dir_ / "out";
    run({"osirrox", "-indev", base + "01.iso", "-extract", "/", out.string()});
    for (const Case& c : cases)
        EXPECT_EQ(ReadFile(out / "folder_ two" / c.onDisc), std::string("data of ") + c.name) << c.name;
}

// Records one layout, then a second one that imports the disc's session. The new session must list
// the old files next to the new one, although their data stays in the first session, so the check
// needs both sessions laid out as on the disc.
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
    // The runner opens the loading dialog when the import is accepted. It is handed over through
    // the check ports and lives until the end of the test, past the recording that uses it.
    LoadingSessionRunner loading(app());
    app().m_checkPorts.loadingSession = &loading;
    // Yes to the import question is what links the second layout to the first; it has to be queued
    // before the recording asks.
    boxes.expect(platform::ports::MsgIcon::Question, LoadString(IDS_IMPORT_SESSION),
                 platform::ports::MsgResult::Yes);
    // No timer runs by itself here, so the handler fires the dialog's timer once, and that single
    // tick has to carry the loading through.
    desktop.dialogs.expect(CDlgLoadingSession::IDD, [](DialogController& c, FakeDialogView&) {
        c.onTimer(CDlgLoadingSession::kTimer);
    });
    desktop.report.shown.clear();
    // The disc already holds a session, so the second write goes session-at-once instead of
    // disc-at-once.
    writeCd.answer.writeMethod = kSessionAtOnce;
    ASSERT_EQ(RecordDataCD(app(), &second, ports).status, 0u);
    boxes.verifyAllShown();
    EXPECT_EQ(second.m_sessionImported, 1);
    EXPECT_EQ(desktop.report.shown, std::vector<std::string>{"result 101"});
    ASSERT_EQ(app().m_recorderDiscInfo.SessionCount(), 2);
    // Sessions are counted from 0 here, so index 1 is the second one. Its start places the session
    // in the joined image below.
    const uint32_t start = app().m_recorderDiscInfo.SessionStart(1);
    EXPECT_GT(start, 0u);
    EXPECT_EQ(ReadFile(fs::path(app().m_settings.TempDir) / "VerifyCD.txt"),
              "\r\n==== BEGIN OF VERIFICATION ====\r\n"
              "\r\nResult: (only differences, if any, are listed)\r\n\r\n"
              "\r\n\r\n==== END OF VERIFICATION ====\r\n");

    // Both sessions laid where the disc holds them: the last session's
    // tree holds the old files and the new one.
    const fs::path burnt = dir_ / "burner";
    // Each session has its own bin and cue, and is cut into its own image, "s1-01.iso" and
    // "s2-01.iso".
    for (int session : {1, 2}) {
        const std::string n = std::to_string(session);
        run({"bchunk", (burnt / ("session-" + n + ".bin")).string(),
             (burnt / ("session-" + n + ".cue")).string(), (dir_ / ("s" + n + "-")).string()});
    }
    const fs::path whole = dir_ / "whole.iso";
    {
        std::string disc = ReadFile(dir_ / "s1-01.iso");
        const std::string last = ReadFile(dir_ / "s2-01.iso");
        // The first session has to end before the second begins; otherwise the resize below would
        // cut data off instead of filling the gap.
        ASSERT_LE(disc.size(), size_t(start) * 2048);
        // Block addresses in the second session count from the start of the disc, so its image
        // must begin at exactly this byte. A start of 12,000 would put it at 12,000 * 2048 =
        // 24,576,000. The gap between the sessions is filled with zeros.
        disc.resize(size_t(start) * 2048, '\0');
        WriteFile(whole, disc + last);
    }
    const std::string sb = std::to_string(start);
    // The tools look for the volume descriptors of the first session unless told otherwise;
    // "sbsector" points them at the last session's.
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
    // The source folder holds the first tree and the file added later, so an empty diff means that
    // the last session shows both with the right data.
    EXPECT_EQ(RunProgram({"diff", "-r", src.string(), out.string()}, &diff), 0) << diff;
}

TEST_F(RecordRoutines, ThreeCopiesTestTheFirstOnlyAndAskForEachFurtherDisc) {
    // The disc, the layout and the ports for a plain data recording; the tests below change single
    // answers or settings on top of it.
    scenario();
    // Mode 2 tests and then writes. Mode 1 tests only and mode 3 writes only, as the retry test
    // below uses them.
    writeCd.answer.writeMode = 2;
    writeCd.answer.copies = 3;
    RecordOutcome outcome = RecordDataCD(app(), &doc, ports);
    EXPECT_EQ(outcome.status, 0u);
    // Four burns for three copies: the test at 8x, then three writes. The second and third disc
    // get no test of their own.
    EXPECT_EQ(begun(), (std::vector<std::string>{"1, 8", "0, 8", "0, 8", "0, 8"}));
    // One prompt before each further copy, numbered 1 and 2, and none before the first, whose disc
    // is already in.
    EXPECT_EQ(blanks.asked, (std::vector<std::pair<uint32_t, uint32_t>>{{11, 1}, {11, 2}}));
    EXPECT_EQ(desktop.report.shown, std::vector<std::string>{"result 101"});

    // Cancel at the second prompt reports the last copy's status.
    ferrow::DriveTestControl::instance().reset();
    // The reset ends the earlier journal, so it is switched on again; otherwise begun() would have
    // nothing to list for the second run.
    ferrow::DriveTestControl::instance().setJournal(true);
    ASSERT_EQ(ferrowex::VirtualRecorderOf(burner)->InsertBlank(ferrowex::Medium::CdR, 359849), 0u);
    blanks.asked.clear();
    // One prompt is accepted and the next is cancelled, so two of the three copies get written and
    // the status stays that of the second, 0.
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
    // Without this the refused burn might be tried again at a lower speed, and begun() would hold
    // more than the one entry expected below.
    app().m_settings.TryLowerSpeed = 0;
    // A disc too small for the layout. The virtual recorder cannot write
    // beyond its disc: accepted, the burn goes on and the recorder's
    // refusal is what the report shows.
    const uint32_t small = 20;
    // Both answers run against a fresh disc of 20 blocks with three copies wanted, so the prompt
    // has to come once in each run, and neither run may go on to a second disc.
    for (const int answer : {IDCANCEL, IDOK}) {
        SCOPED_TRACE(answer);
        ferrow::DriveTestControl::instance().reset();
        ferrow::DriveTestControl::instance().setJournal(true);
        ASSERT_EQ(ferrowex::VirtualRecorderOf(burner)->InsertBlank(ferrowex::Medium::CdR, small), 0u);
        overburn.answer = answer;
        overburn.asked = 0;
        // Queued for the declined run alone: there the routine tells the user, while after an
        // accepted overburn the report speaks.
        if (answer == IDCANCEL) boxes.expect(platform::ports::MsgIcon::None, "User cancelled.");
        blanks.asked.clear();
        desktop.report.shown.clear();
        const RecordOutcome outcome = RecordDataCD(app(), &doc, ports);
        EXPECT_EQ(overburn.asked, 1);
        if (answer == IDOK) {
            EXPECT_EQ(outcome.status, 1010u);
            // One burn was begun and refused, and the other two copies were dropped with it.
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
    // 1 MiB is 512 sectors of file data, which takes the track well past block 200, where the
    // failure is set.
    WriteFile(dir_ / "src" / "big.bin", std::string(1 << 20, 'x'));
    scenario();
    app().m_settings.TryLowerSpeed = 1;
    writeCd.answer.writeMode = 1;
    // The failure strikes once. The first test ends with 1012 at block 200, and the repeated one
    // runs through, so the routine ends with 0.
    ferrowex::RecorderTestControl::instance().failAtBlock(burner->Id(), 200, 1012);
    RecordOutcome outcome = RecordDataCD(app(), &doc, ports);
    EXPECT_EQ(outcome.status, 0u);
    const std::vector<std::string> tests = begun();
    ASSERT_EQ(tests.size(), 2u);
    EXPECT_EQ(tests[0], "1, 8");
    // The lower speed stays in m_writeSpeed, which is why the second entry is built from it; the
    // next check holds it below 8.
    EXPECT_EQ(tests[1], "1, " + std::to_string(app().m_writeSpeed));
    EXPECT_LT(app().m_writeSpeed, 8u);
    EXPECT_FALSE(journalOf("OpenCloseTrayToRefreshDiscTOC").empty());
    EXPECT_EQ(desktop.report.shown, std::vector<std::string>{"result 102"});

    ferrow::DriveTestControl::instance().reset();
    ferrow::DriveTestControl::instance().setJournal(true);
    desktop.report.shown.clear();
    writeCd.answer.writeMode = 3;
    // The same failure with the same setting, but in a real write. The disc is spoilt by then, so
    // a second try at a lower speed has nothing to write on, and the single entry in begun() shows
    // that none was made.
    ferrowex::RecorderTestControl::instance().failAtBlock(burner->Id(), 200, 1012);
    outcome = RecordDataCD(app(), &doc, ports);
    // Taken back before the checks, so that no failure set here can reach a later burn.
    ferrowex::RecorderTestControl::instance().reset();
    EXPECT_NE(outcome.status, 0u);
    EXPECT_EQ(begun().size(), 1u);
    ASSERT_EQ(desktop.report.shown.size(), 1u);
    EXPECT_EQ(desktop.report.shown[0].rfind("error ", 0), 0u) << desktop.report.shown[0];
}

// Walks through the refusals in turn. Each expected message is queued before its call, and the
// unset "reported" flag tells the caller that the routine did not get as far as a report.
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
    // The layout was emptied for the case before, so it is built anew; what is refused next is the
    // imported session and not an empty layout.
    scenario();
    use(imageRecorder());
    doc.m_sessionImported = 1;
    boxes.expect(MsgIcon::None, LoadString(IDS_NO_IMAGE_MULTISESSION));
    EXPECT_FALSE(RecordDataCD(app(), &doc, ports).reported);
    // The refusal came before the save chooser, so the user is not asked for a file name that
    // would go unused.
    EXPECT_TRUE(desktop.chooser.fileRequests.empty());
    // The Write CD dialog cancelled.
    doc.m_sessionImported = 0;
    use(burner);
    writeCd.answer.result = IDCANCEL;
    EXPECT_FALSE(RecordDataCD(app(), &doc, ports).reported);
    // One request in total: the cases above all ended before the dialog, and this one was
    // cancelled in it.
    EXPECT_EQ(writeCd.requests.size(), 1u);
    EXPECT_TRUE(journalOf("CreateCD").empty());
    EXPECT_TRUE(desktop.report.shown.empty());
    boxes.verifyAllShown();
}

TEST_F(RecordRoutines, AnAudioLayoutGoesOntoTheVirtualRecorderWithItsCdText) {
    if (FindProgram("sox").empty()) GTEST_SKIP() << "sox is not installed";
    savedAudioLayout();
    use(burner);
    // Gives the prompt's fake the recorder into which it puts the blank for the second copy.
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
        // The samples begin after the wave header of 44 bytes, so both headers are skipped before
        // comparing.
        const std::string cut = ReadFile(track).substr(44);
        const std::string wave = ReadFile(dir_ / (std::string(name) + ".wav")).substr(44);
        // A track fills whole sectors of 2352 bytes, so the cut may be longer than its wave. What
        // follows the wave's samples must be zeros, which is silence.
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
    // The script writes a TOC file that describes the image's first session, and cdrdao then reads
    // the tracks through it.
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
    // The track now names the recorder's own drive letter, and that alone makes it count as one to
    // be copied first.
    track->m_sourceFileName = std::string(1, burner->DriveLetter()) + ":\\Track01.cda";
    // A lower bound and not an exact value, because 10 MiB more are wanted when the temporary
    // folder shares the root's file system.
    EXPECT_GE(AudioTempSpaceNeeded(app(), doc), uint64_t(track->GetSectors()) * 2352 + 1048576);
    EXPECT_TRUE(journalOf("CreateCD").empty());
    EXPECT_TRUE(desktop.report.shown.empty());
    // A refusal must also give up the hold that keeps the computer awake during a recording.
    EXPECT_FALSE(desktop.inhibitor.awake);
    boxes.verifyAllShown();
}

TEST_F(RecordRoutines, ATrackShorterThan300BlocksIsNamedBeforeTheImageNameIsAsked) {
    if (FindProgram("sox").empty()) GTEST_SKIP() << "sox is not installed";
    savedAudioLayout();
    const fs::path wave = dir_ / "short.wav";
    // 3.5 s at 75 blocks a second are about 262 blocks, under the limit of 300; the 4 s used in
    // other tests are exactly 300 and pass.
    run({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wave.string(), "synth", "3.5", "sine",
         "440"});
    WIN32_FIND_DATAA data;
    ASSERT_TRUE(platform::findfile::FillFindData(wave.c_str(), &data));
    CAudioNode* track = doc.AddAudioFile(&data, wave.c_str(), 2);
    ASSERT_NE(track, nullptr);
    ASSERT_LT(track->GetSectors(), 300u);
    use(imageRecorder());
    boxes.expect(platform::ports::MsgIcon::None,
                 "Track " + std::to_string(track->GetNodeNum()) + ": " +
                     std::string(track->GetTrackName()) +
                     "\nTrack size less than 300 blocks is too small.");
    const RecordOutcome outcome = RecordAudioCD(app(), &doc, ports);
    EXPECT_FALSE(outcome.reported);
    // The tracks are checked before the save chooser opens, so an impossible layout costs the user
    // no file name.
    EXPECT_TRUE(desktop.chooser.fileRequests.empty());
    EXPECT_TRUE(desktop.report.shown.empty());
    EXPECT_FALSE(desktop.inhibitor.awake);
    boxes.verifyAllShown();
}


TEST_F(RecordRoutines, ABusyDriveEndsEitherRoutineAtOnce) {
    using platform::ports::MsgIcon;
    scenario();
    desktop.drives.letters = "XR";
    // R is the burner's letter, so the busy drive is the recorder itself, and X stays idle.
    desktop.drives.busy = {'R'};
    boxes.expect(MsgIcon::None, LoadString(IDS_CD_PLAYER_RUNNING));
    EXPECT_FALSE(RecordDataCD(app(), &doc, ports).reported);
    CBrislexDoc audio;
    audio.SetApplication(&app());
    // This layout has no tracks, yet the message is the one about the running player, which shows
    // that the drive is checked before the layout's contents.
    audio.InitNewLayout(kLayoutAudio);
    boxes.expect(MsgIcon::None, LoadString(IDS_CD_PLAYER_RUNNING));
    EXPECT_FALSE(RecordAudioCD(app(), &audio, ports).reported);
    boxes.verifyAllShown();
    EXPECT_TRUE(writeCd.requests.empty());
    EXPECT_TRUE(insertDisc.asked.empty());
    EXPECT_TRUE(journalOf("CreateCD").empty());
    EXPECT_TRUE(desktop.report.shown.empty());
}

// The smart decision never writes disc-at-once on a disc that holds tracks
// (the recorder refuses it, as real drives do): a further data session goes
// track-at-once, a further audio session session-at-once.
TEST_F(RecordRoutines, TheSmartDecisionWritesAFurtherSessionWithoutDiscAtOnce) {
    using platform::ports::MsgIcon;
    using platform::ports::MsgResult;
    scenario();
    // The disc stays in the recorder for the next session.
    app().m_checkPorts.insertDisc = &insertDisc;
    // What the form's polling timer keeps: the application's copy of the
    // disc information.
    const auto poll = [this] {
        int changed = 0;
        EXPECT_EQ(burner->GetDiscSessionTrackInfo(&app().m_recorderDiscInfo, nullptr, nullptr,
                                                  changed, 1),
                  0u);
        return int(app().m_recorderDiscInfo.SessionCount());
    };
    ASSERT_EQ(RecordDataCD(app(), &doc, ports).status, 0u);
    WriteFile(src / "added later.txt", "second session\n");
    CBrislexDoc second;
    second.SetApplication(&app());
    second.InitNewLayout(kLayoutData);
    addTree(second, &second.m_root, src / "added later.txt");
    EXPECT_EQ(poll(), 1);
    // The import is declined, so the second session stands alone; the choice of the method is the
    // same question either way.
    boxes.expect(MsgIcon::Question, LoadString(IDS_IMPORT_SESSION), MsgResult::No);
    writeCd.answer.smartDecision = true;
    writeCd.answer.writeMethod = kDiscAtOnce;  // not taken
    EXPECT_EQ(RecordDataCD(app(), &second, ports).status, 0u);
    boxes.verifyAllShown();
    // The dialog's disc-at-once was overruled: the disc holds one session, so the data goes
    // track-at-once, and the journal below shows it as method 0.
    EXPECT_EQ(app().m_writeMethod, kTrackAtOnce);
    auto creates = journalOf("CreateCD");
    ASSERT_EQ(creates.size(), 2u);
    EXPECT_EQ(creates[1].rfind("0, 8, 0, ", 0), 0u) << creates[1];
    EXPECT_EQ(poll(), 2);

    // The data half has been checked by now; only the audio half needs sox.
    if (FindProgram("sox").empty()) GTEST_SKIP() << "sox is not installed";
    ASSERT_EQ(ferrowex::VirtualRecorderOf(burner)->InsertBlank(ferrowex::Medium::CdR, 359849), 0u);
    savedAudioLayout();
    EXPECT_EQ(poll(), 0);
    // The first audio session goes onto an empty disc with the dialog's own method, so that the
    // second one finds a disc with tracks on it.
    writeCd.answer.smartDecision = false;
    ASSERT_EQ(RecordAudioCD(app(), &doc, ports).status, 0u);
    EXPECT_EQ(poll(), 1);
    writeCd.answer.smartDecision = true;
    EXPECT_EQ(RecordAudioCD(app(), &doc, ports).status, 0u);
    EXPECT_EQ(app().m_writeMethod, kSessionAtOnce);
    creates = journalOf("CreateCD");
    // The journal has run through the whole test: two data burns and two audio burns. Index 3 is
    // the further audio session, with method 4.
    ASSERT_EQ(creates.size(), 4u);
    EXPECT_EQ(creates[3].rfind("0, 8, 4, ", 0), 0u) << creates[3];
    EXPECT_EQ(poll(), 2);
    EXPECT_EQ(desktop.report.shown, std::vector<std::string>(4, "result 101"));
}

// The source speed is measured before a write of at least 5,000 new
// sectors, unless the recorder guards against underruns and BurnProof asks
// to rely on that.
TEST_F(RecordRoutines, TheSourceSpeedIsMeasuredFromFiveThousandNewSectors) {
    scenario();
    // Measuring runs on the test's clock and sleeper, so the test does not wait for real time to
    // pass.
    ports.sourceSpeed.clock = &clock;
    ports.sourceSpeed.sleeper = &sleeper;
    app().m_settings.MeasureSourceSpeed = 1;
    // One file sized so that the layout holds `sectors` sectors.
    const auto layoutOf = [&](uint32_t sectors) {
        doc.InitNewLayout(kLayoutData);
        const fs::path file = dir_ / "sized" / "payload.bin";
        fs::create_directories(file.parent_path());
        const auto build = [&](size_t bytes) {
            // Started anew in each build, or the second would add its file next to the first.
            doc.InitNewLayout(kLayoutData);
            WriteFile(file, std::string(bytes, 'p'));
            addTree(doc, &doc.m_root, file);
        };
        build(2048);
        const uint32_t overhead = doc.m_dataSize - 1;
        build(size_t(sectors - overhead) * 2048);
        ASSERT_EQ(doc.m_dataSize, sectors);
    };
    struct Case {
        uint32_t sectors;
        uint32_t burnProof;
        bool guardedRecorder;
        bool measured;
    };
    // 4999 against 5000 fixes the limit. The other rows show that both conditions are needed to
    // skip the measuring: BurnProof on an unguarded recorder still measures, and so does a guarded
    // recorder without BurnProof.
    const Case cases[] = {
        {4999, 0, false, false},
        {5000, 0, false, true},
        {5000, 1, false, true},
        {5000, 1, true, false},
        {5000, 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.sectors << " sectors, BurnProof " << c.burnProof
                                        << (c.guardedRecorder ? ", guarded" : ""));
        layoutOf(c.sectors);
        ASSERT_EQ(ferrowex::VirtualRecorderOf(burner)->InsertBlank(ferrowex::Medium::CdR, 359849), 0u);
        app().m_settings.BurnProof = c.burnProof;
        // The flag is set in the drive's stored information, the place from which the decision
        // reads it, so one virtual recorder serves as both kinds.
        burner->m_DriveInfo.setU8(DRIVE_INFO::kUnderrunProtection, c.guardedRecorder ? 1 : 0);
        desktop.dialogs.shown.clear();
        desktop.report.shown.clear();
        EXPECT_EQ(RecordDataCD(app(), &doc, ports).status, 0u);
        const auto& shown = desktop.dialogs.shown;
        // Counted by the measuring dialog's id, since other dialogs may have been shown in the
        // same run.
        EXPECT_EQ(std::count(shown.begin(), shown.end(), IDD_SOURCE_SPEED_MEASURE), c.measured ? 1 : 0);
        EXPECT_EQ(desktop.report.shown, std::vector<std::string>{"result 101"});
    }
}

// A floppy copied by the boot port: its image becomes the disc's El Torito
// floppy image and is deleted afterwards; a cancelled floppy choice ends
// with 201 before anything is written.
TEST_F(RecordRoutines, ABootableLayoutCarriesTheFloppyImageWhichIsDeletedAfter) {
    using platform::ports::MsgIcon;
    class CopyingFloppy : public FakeBootFloppy {
      public:
        // Writes real contents first and then lets the base class note the call, so that copiedTo
        // names the file afterwards.
        uint32_t CopyFloppyImage(int drive, const fs::path& image) override {
            WriteFile(image, floppy);
            return FakeBootFloppy::CopyFloppyImage(drive, image);
        }
        std::string floppy;
    } bootFloppy;
    // 1,474,560 bytes are a 1.44 MB floppy, 2880 sectors of 512. The pattern repeats after 23
    // bytes, which does not divide 512, so a block that landed in the wrong place would differ.
    for (size_t i = 0; i < 1474560; ++i) bootFloppy.floppy += char('A' + i % 23);
    scenario();
    ASSERT_EQ(doc.SetVolumeId(_CDVolumeInfo::kVolumeId, "BOOT_DISC"), 0u);
    doc.m_bootable = 1;
    app().m_checkPorts.bootFloppy = &bootFloppy;

    // Cancelled: reported, nothing written, no image left.
    boxes.expect(MsgIcon::None, "User cancelled.");
    RecordOutcome outcome = RecordDataCD(app(), &doc, ports);
    boxes.verifyAllShown();
    EXPECT_EQ(outcome.status, kStatusCancelled);
    EXPECT_TRUE(journalOf("CreateCD").empty());
    EXPECT_TRUE(writeCd.requests.empty());

    bootFloppy.choice = 0;
    outcome = RecordDataCD(app(), &doc, ports);
    EXPECT_EQ(outcome.status, 0u);
    EXPECT_EQ(desktop.report.shown, std::vector<std::string>{"result 101"});
    ASSERT_FALSE(bootFloppy.copiedTo.empty());
    // The image file is gone after the burn, and the document's path to it is cleared too, so a
    // later recording cannot pick up a file that no longer exists.
    EXPECT_FALSE(fs::exists(bootFloppy.copiedTo));
    EXPECT_TRUE(doc.m_bootImagePath.empty());

    const fs::path burnt = dir_ / "burner";
    const std::string base = (dir_ / "boot-").string();
    run({"bchunk", (burnt / "session-1.bin").string(), (burnt / "session-1.cue").string(), base});
    const std::string iso = base + "01.iso";
    const std::string report = run({"xorriso", "-indev", iso, "-report_el_torito", "plain"});
    // "El Torito boot img :   1  BIOS  y   fd1.4  0x0000  0x00      1      <lba>"
    const size_t at = report.find("El Torito boot img :");
    ASSERT_NE(at, std::string::npos) << report;
    const std::string line = report.substr(at, report.find('\n', at) - at);
    EXPECT_NE(line.find("fd1.4"), std::string::npos) << line;
    // The block address is the last column of the line, so it is whatever follows the last space.
    const uint64_t lba = std::stoull(line.substr(line.find_last_of(' ') + 1));
    const std::string disc = ReadFile(iso);
    ASSERT_GE(disc.size(), lba * 2048 + bootFloppy.floppy.size());
    // The address counts blocks of 2048 bytes. Comparing to a bool keeps a failure from printing
    // more than a megabyte of data.
    EXPECT_TRUE(disc.compare(lba * 2048, bootFloppy.floppy.size(), bootFloppy.floppy) == 0);
    checkIso(iso, "BOOT_DISC");
}


// A track under the recorder's own folder is copied into the temporary
// folder while writing: the routine wants its raw bytes and 1 MiB free
// there (10 MiB more on the root folder's file system), and refuses with
// 458 before the writer starts when the room is short by a byte.
TEST_F(RecordRoutines, ATrackOnTheRecorderNeedsRoomInTheTemporaryFolder) {
    if (FindProgram("sox").empty()) GTEST_SKIP() << "sox is not installed";
    using platform::ports::MsgIcon;
    use(burner);
    app().m_checkPorts.insertDisc = &insertDisc;
    const fs::path onRecorder = dir_ / "recorder files";
    fs::create_directories(onRecorder);
    // Ties the burner's drive to this folder, so that a file under it counts as lying on the
    // recorder.
    ferrow::DriveList::instance().SetDriveFolder(burner, onRecorder);
    const fs::path wave = onRecorder / "on the disc.wav";
    run({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wave.string(), "synth", "4", "sine", "330"});
    doc.InitNewLayout(kLayoutAudio);
    WIN32_FIND_DATAA data;
    ASSERT_TRUE(platform::findfile::FillFindData(wave.c_str(), &data));
    ASSERT_NE(doc.AddAudioFile(&data, wave.c_str(), 2), nullptr);

    struct stat temp {}, root {};
    ASSERT_EQ(::stat(app().m_settings.TempDir.c_str(), &temp), 0);
    ASSERT_EQ(::stat("/", &root), 0);
    // 4 s are 300 sectors: 300 * 2352 = 705,600 bytes, and with 1 MiB 1,754,176. Where the
    // temporary folder shares the root's file system, 10,485,760 more make it 12,239,936. The
    // device numbers from stat tell which holds on this machine.
    const uint64_t needed = uint64_t(4 * 75) * 2352 + 1048576 +
                            (temp.st_dev == root.st_dev ? 10485760 : 0);
    EXPECT_EQ(AudioTempSpaceNeeded(app(), doc), needed);
    std::vector<fs::path> asked;
    uint64_t room = 0;
    // The port captures by reference, so changing "room" between the two runs changes its answer,
    // and "asked" records which folder was looked at.
    app().m_checkPorts.freeSpace = [&](const fs::path& folder) {
        asked.push_back(folder);
        return room;
    };

    room = needed - 1;
    boxes.expect(MsgIcon::Error, LoadString(IDS_NO_TEMP_SPACE));
    RecordOutcome outcome = RecordAudioCD(app(), &doc, ports);
    boxes.verifyAllShown();
    EXPECT_FALSE(outcome.reported);
    EXPECT_TRUE(journalOf("CreateCD").empty());
    EXPECT_TRUE(desktop.report.shown.empty());
    EXPECT_FALSE(desktop.inhibitor.awake);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(fs::equivalent(asked[0], app().m_settings.TempDir));

    // Exactly the needed room is enough; one byte less was refused above.
    room = needed;
    outcome = RecordAudioCD(app(), &doc, ports);
    EXPECT_EQ(outcome.status, 0u);
    EXPECT_EQ(journalOf("CreateCD").size(), 1u);
    EXPECT_EQ(desktop.report.shown, std::vector<std::string>{"result 101"});
}


// Each burn sets the size to write to the writer's total: 450 blocks for
// the small tree (a 300-block track and its pre-gap), which the first of
// three discs of 400 free blocks did not yet know. The second disc asks for
// overburn; accepted, the raised capacity reaches the writer (its log shows
// the free blocks it was given) for that disc and, unasked, the third.
TEST_F(RecordRoutines, OverburnAcceptedOnceHoldsForEveryFurtherCopy) {
    scenario();
    writeCd.answer.copies = 3;
    // 80 minutes are 80 * 60 * 75 = 360,000 blocks, the figure that the writer's log shows once
    // overburn has been accepted.
    app().m_settings.OverburnMin = 80;
    app().m_settings.OverburnSec = 0;
    app().m_settings.OverburnFrm = 0;
    blanks.capacity = 400;
    const fs::path sessionLog = app().m_settings.LogFileName;
    for (const uint32_t enabled : {0u, 1u}) {
        SCOPED_TRACE(enabled);
        ASSERT_EQ(ferrowex::VirtualRecorderOf(burner)->InsertBlank(ferrowex::Medium::CdR, 400), 0u);
        // The log would otherwise still hold the first run's lines, and the list read from it
        // would mix both runs.
        fs::remove(sessionLog);
        app().m_settings.OverburnEnable = enabled;
        overburn.asked = 0;
        blanks.asked.clear();
        desktop.report.shown.clear();
        EXPECT_EQ(RecordDataCD(app(), &doc, ports).status, 0u);
        EXPECT_EQ(doc.m_sizeToWrite, 450u);
        // The first disc is measured against the layout's smaller size and passes. The second is
        // measured against 450 blocks with 400 free and asks. The third relies on that answer.
        EXPECT_EQ(overburn.asked, enabled ? 1 : 0);
        EXPECT_EQ(blanks.asked.size(), 2u);
        EXPECT_EQ(desktop.report.shown, std::vector<std::string>{"result 101"});
        const std::string written = ReadFile(sessionLog);
        const std::string key = "Free Disc Blocks: ";
        std::vector<std::string> given;
        // Collects the number after each "Free Disc Blocks: " up to the carriage return, one for
        // each disc written.
        for (size_t at = written.find(key); at != std::string::npos; at = written.find(key, at + 1))
            given.push_back(written.substr(at + key.size(), written.find('\r', at) - at - key.size()));
        EXPECT_EQ(given, (enabled ? std::vector<std::string>{"400", "360000", "360000"}
                                  : std::vector<std::string>{"400", "400", "400"}));
    }
}


// A wave, an MP3 and a WMA, decoded while writing: cd-info reads the
// disc's three tracks, and each track cut out of it holds what the outside
// decoders make of its source.
TEST_F(RecordRoutines, MpegAndWmaTracksAreDecodedOntoTheDisc) {
    for (const char* tool : {"sox", "lame", "ffmpeg", "mpg123", "cd-info"})
        if (FindProgram(tool).empty()) GTEST_SKIP() << tool << " is not installed";
    const fs::path wave = dir_ / "tone.wav", mp3 = dir_ / "song.mp3", wma = dir_ / "speech.wma";
    const fs::path toEncode = dir_ / "to encode.wav";
    run({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wave.string(), "synth", "4", "sine", "440"});
    // 4.3 s do not fill a whole number of sectors, and the two tones differ between left and
    // right, so swapped channels would show.
    run({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", toEncode.string(), "synth", "4.3",
         "sine", "300", "sine", "500"});
    run({"lame", "--quiet", "-b", "192", toEncode.string(), mp3.string()});
    run({"ffmpeg", "-nostdin", "-v", "error", "-i", toEncode.string(), "-c:a", "wmav2", "-b:a",
         "128k", wma.string()});
    struct Track {
        fs::path source;
        uint8_t type;
        std::string reference;  // 16-bit stereo samples
    };
    // Each reference holds bare samples: the wave without its 44 header bytes, and the raw output
    // of an outside decoder for the other two. The type numbers 2, 5 and 7 are the ones the
    // document stores for wave, MP3 and WMA.
    Track tracks[] = {
        {wave, 2, ReadFile(wave).substr(44)},
        {mp3, 5, run({"mpg123", "-q", "-s", mp3.string()})},
        {wma, 7, run({"ffmpeg", "-nostdin", "-v", "error", "-i", wma.string(), "-f", "s16le", "-ac",
                      "2", "-ar", "44100", "-"})},
    };
    {
        // The layout is built in a document of its own, saved and dropped, so that the recording
        // works from what the project file holds.
        CBrislexDoc built;
        built.SetApplication(&app());
        built.InitNewLayout(kLayoutAudio);
        for (const Track& t : tracks) {
            WIN32_FIND_DATAA data;
            ASSERT_TRUE(platform::findfile::FillFindData(t.source.c_str(), &data));
            ASSERT_NE(built.AddAudioFile(&data, t.source.c_str(), t.type), nullptr) << t.source;
        }
        ASSERT_TRUE(built.OnSaveDocument(dir_ / "decoded.brl"));
    }
    doc.SetApplication(&app());
    ASSERT_TRUE(doc.OnOpenDocument(dir_ / "decoded.brl"));
    use(burner);
    EXPECT_EQ(RecordAudioCD(app(), &doc, ports).status, 0u);
    EXPECT_EQ(desktop.report.shown, std::vector<std::string>{"result 101"});
    for (const auto& e : fs::recursive_directory_iterator(app().m_settings.TempDir))
        EXPECT_NE(e.path().extension(), ".wav") << e.path();

    const fs::path burnt = dir_ / "burner";
    const std::string cue = (burnt / "session-1.cue").string();
    const std::string info = run({"cd-info", "--no-device-info", "--no-cddb", "--cue-file", cue});
    // "  1: 00:02:00  000000 audio ...": the first track after its 150-block
    // pause, the others straight after the track before.
    std::vector<std::pair<std::string, uint32_t>> listed;  // MSF, LSN
    std::istringstream lines(info);
    for (std::string line; std::getline(lines, line);) {
        unsigned number = 0, lsn = 0;
        char msf[9] = {}, type[16] = {};
        // A line counts when all four fields could be read and the type is audio, which leaves out
        // the lead-out and the headings. The widths %8s and %15s leave room for the closing zero
        // in the two buffers.
        if (std::sscanf(line.c_str(), " %u: %8s %u %15s", &number, msf, &lsn, type) == 4 &&
            std::string(type) == "audio")
            listed.push_back({msf, lsn});
    }
    ASSERT_EQ(listed.size(), std::size(tracks)) << info;
    EXPECT_EQ(listed[0], (std::pair<std::string, uint32_t>{"00:02:00", 0}));
    const auto nodes = doc.m_audioList.Nodes();
    // The wave of 4 s is 300 sectors, so the second track has to start at 300, with no pause in
    // between.
    for (size_t i = 1; i < listed.size(); ++i)
        EXPECT_EQ(listed[i].second, listed[i - 1].second + nodes[i - 1]->GetSectors()) << info;
    const std::string base = (dir_ / "d-").string();
    run({"bchunk", "-w", (burnt / "session-1.bin").string(), cue, base});
    for (size_t i = 0; i < std::size(tracks); ++i) {
        SCOPED_TRACE(tracks[i].source.filename().string());
        // Track numbers have two digits in bchunk's names; the fixed "0" holds for fewer than ten
        // tracks.
        const std::string cut = ReadFile(base + "0" + std::to_string(i + 1) + ".wav").substr(44);
        const std::string& reference = tracks[i].reference;
        ASSERT_GE(cut.size(), reference.size());
        EXPECT_TRUE(cut.compare(0, reference.size(), reference) == 0);
        // The rest of the last sector has to be silence, not left-over samples.
        EXPECT_EQ(cut.find_first_not_of('\0', reference.size()), std::string::npos);
    }
}


// The Converting audio window as the program runs it for the checks: the
// track's source converted into a wave.
class WindowConversion : public ConversionPort {
  public:
    explicit WindowConversion(CBrislexApp& app) : app_(app) {}
    // Runs the window without a desktop: opening prepares it, and the one timer call does the
    // conversion, so the status is final on return. The target is noted for the test, which checks
    // later that the file was removed.
    uint32_t ConvertToWave(const CAudioNode& track, const fs::path& target) override {
        CDlgConvertAudio dialog(track.GetSourceFileName(), target.string(), 0, 0, track.GetType(),
                                AudioSourceKind::Wave, ApplicationBuffer(app_));
        FakeDialogView view;
        dialog.OnInitDialog(view);
        dialog.OnTimer(CDlgConvertAudio::kTimer);
        targets.push_back(target);
        return dialog.Status();
    }
    std::vector<fs::path> targets;

  private:
    // Kept by reference, so the application has to outlive this port.
    CBrislexApp& app_;
};

// Tracks of the disc in the recorder itself are copied into temporary
// waves by the layout check, before the blank goes in; the writer writes
// and removes each, and the closing steps remove those a failed write
// left. The copy on the new disc holds the first disc's samples.
TEST_F(RecordRoutines, TracksReadFromTheRecorderGoThroughTemporaryWaves) {
    if (FindProgram("sox").empty()) GTEST_SKIP() << "sox is not installed";
    // The source: an audio disc written from two waves, kept aside.
    savedAudioLayout();
    use(burner);
    blanks.recorder = burner;
    writeCd.answer.closeDisc = 1;
    ASSERT_EQ(RecordAudioCD(app(), &doc, ports).status, 0u);
    const fs::path sourceDisc = dir_ / "source disc";
    // The burner's folder is about to be written again, so the finished disc is copied aside and
    // can be put in afresh for both cases.
    fs::copy(dir_ / "burner", sourceDisc, fs::copy_options::recursive);

    WindowConversion conversionWindow(app());
    app().m_checkPorts.conversion = &conversionWindow;
    app().m_checkPorts.insertDisc = &blanks;
    // 1 TiB of room, so that the free space on the test machine cannot stop the recording.
    app().m_checkPorts.freeSpace = [](const fs::path&) { return uint64_t(1) << 40; };
    const char* sources[] = {"R:\\Track01.cda", "R:\\Track02.cda"};
    struct Case {
        uint32_t failAt;  // 0: none
        uint32_t status;
    };
    // The first case burns through; the second fails with 1012 at block 10, while the first track
    // is being written and the second wave has not been used.
    for (const Case& c : {Case{0, 0}, Case{10, 1012}}) {
        SCOPED_TRACE(c.failAt);
        ASSERT_EQ(ferrowex::VirtualRecorderOf(burner)->Insert(sourceDisc), 0u);
        CBrislexDoc copy;
        copy.SetApplication(&app());
        copy.InitNewLayout(kLayoutAudio);
        for (int i = 0; i < 2; ++i) {
            CCdaFile cda;
            cdaformat_tag info;
            // The track's start, length and disc serial come from the disc in the drive, so the
            // source disc must be in before this loop runs.
            ASSERT_EQ(cda.GetCdaInfo(sources[i], &info), 0) << sources[i];
            ASSERT_NE(copy.AddAudioTrack(i ? "second" : "first", sources[i], info.discSerial,
                                         uint8_t(i + 1), info.startSector, 0, info.lengthSectors, 0,
                                         audiotype::CdaTrack),
                      nullptr);
        }
        conversionWindow.targets.clear();
        desktop.report.shown.clear();
        if (c.failAt) ferrowex::RecorderTestControl::instance().failAtBlock(burner->Id(), c.failAt, c.status);
        const RecordOutcome outcome = RecordAudioCD(app(), &copy, ports);
        ferrowex::RecorderTestControl::instance().reset();
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_TRUE(outcome.reported);
        // Both waves were made even when the burn failed at block 10, which shows that the
        // converting is finished before the writing starts.
        ASSERT_EQ(conversionWindow.targets.size(), 2u);
        // In the failing case the writer did not reach the second wave, so its removal here is the
        // work of the closing steps.
        for (const fs::path& wave : conversionWindow.targets) EXPECT_FALSE(fs::exists(wave)) << wave;
        for (const CAudioNode* track : copy.m_audioList.Nodes()) EXPECT_TRUE(track->m_tempWavePath.empty());
        for (const auto& e : fs::recursive_directory_iterator(app().m_settings.TempDir))
            EXPECT_NE(e.path().extension(), ".wav") << e.path();
        // A failed burn leaves no complete disc to compare.
        if (c.status != 0) continue;
        // The copy, cut out, holds the waves' samples.
        const fs::path burnt = dir_ / "burner";
        const std::string base = (dir_ / "copy-").string();
        run({"bchunk", "-w", (burnt / "session-1.bin").string(), (burnt / "session-1.cue").string(),
             base});
        for (const char* name : {"first", "second"}) {
            const std::string cut = ReadFile(base + (name[0] == 'f' ? "01.wav" : "02.wav")).substr(44);
            const std::string wave = ReadFile(dir_ / (std::string(name) + ".wav")).substr(44);
            ASSERT_GE(cut.size(), wave.size()) << name;
            EXPECT_TRUE(cut.compare(0, wave.size(), wave) == 0) << name;
            EXPECT_EQ(cut.find_first_not_of('\0', wave.size()), std::string::npos) << name;
        }
    }
}

}  // namespace
}  // namespace brislex::testing
