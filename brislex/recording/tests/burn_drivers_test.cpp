// The data and audio drivers running their real writers onto the virtual
// recorder from a progress window, and the written disc read back by tools
// no one here wrote: bchunk cuts the data track out of the session's BIN,
// isoinfo lists it, osirrox extracts it; libburn reads the CD-Text packs.
#include <gtest/gtest.h>

#include "brislex/recording/record_progress.h"
#include "brislex/recording/tests/progress_fixture.h"
#include "brislex/recording/writer_families.h"
#include "disclibs/ferrow/drive_test_control.h"
#include "disclibs/ferrowex/recorder_test_control.h"
#include "disclibs/ferrowex/tests/disc_tool_output.h"
#include "disclibs/ferrowex/virtual_recorder.h"

namespace brislex::testing {
namespace {

namespace fs = std::filesystem;
using platform::testing::FindProgram;
using platform::testing::RunProgram;
using platform::testing::WriteFile;

class BurnDrivers : public ProgressFixture {
  protected:
    void SetUp() override {
        for (const char* tool : {"bchunk", "isoinfo", "osirrox", "diff", "sox"})
            if (FindProgram(tool).empty()) GTEST_SKIP() << tool << " is not installed";
        ProgressFixture::SetUp();
        CDriveEx* burner = recorderNamed("Keeps");
        app().m_currentWriter = burner;
        for (size_t i = 0; i < app().m_writers.size(); ++i)
            if (app().m_writers[i] == burner) app().m_settings.DefaultCDWriter = uint32_t(i);
        app().m_writeSpeed = 8;
        app().m_writeMethod = 0;
        app().m_closeDisc = 0;
        app().m_settings.BurnProof = 1;
        app().m_settings.UseSystemTemp = 0;
        app().m_settings.TempDir = (dir_ / "tmp").string();
        fs::create_directories(dir_ / "tmp");
        ASSERT_EQ(ferrowex::VirtualRecorderOf(burner)->InsertBlank(ferrowex::Medium::CdR, 359849),
                  0u);
        ferrow::DriveTestControl::instance().setJournal(true);
    }
    void TearDown() override {
        CDWriter_DataCDDeinit();
        CDWriter_AudioCDDeinit();
        ProgressFixture::TearDown();
    }
    std::string run(const std::vector<std::string>& argv) {
        std::string out;
        EXPECT_EQ(RunProgram(argv, &out), 0) << argv[0] << ": " << out;
        return out;
    }
    // A data layout of the files in `src`, checked as before a recording
    // (which orders the nodes for the writer).
    void dataLayout(size_t dataBytes = 5000) {
        const fs::path src = dir_ / "src";
        fs::create_directories(src / "SUB");
        WriteFile(src / "README.TXT", "read me\n");
        WriteFile(src / "SUB" / "DATA.BIN", std::string(dataBytes, 'd'));
        doc.InitNewLayout(kLayoutData);
        ASSERT_EQ(doc.SetVolumeId(_CDVolumeInfo::kVolumeId, "DRIVER_DISC"), 0u);
        add(&doc.m_root, src / "README.TXT");
        CFileNode* sub = add(&doc.m_root, src / "SUB");
        add(sub, src / "SUB" / "DATA.BIN");
        ASSERT_EQ(doc.ValidateLayout(), 0u);
        doc.m_sizeToWrite = doc.m_layoutSize;
        ASSERT_EQ(CDWriter_DataCDInit(&doc.m_volume, 0, 0, nullptr, nullptr,
                                      reinterpret_cast<char*>(app().m_writeBuffer1),
                                      reinterpret_cast<char*>(app().m_writeBuffer2),
                                      app().m_bufferSize),
                  0u);
    }
    CFileNode* add(CFileNode* parent, const fs::path& path) {
        WIN32_FIND_DATAA data;
        EXPECT_TRUE(platform::findfile::FillFindData(path.c_str(), &data));
        CFileNode* node = doc.AddFileNode(&data, path.c_str(), parent, 0);
        EXPECT_NE(node, nullptr) << path;
        return node;
    }
    std::vector<std::string> journalOf(const std::string& operation) {
        std::vector<std::string> out;
        for (const auto& e : ferrow::DriveTestControl::instance().journal(operation))
            if (e.drive == app().m_currentWriter->Id()) out.push_back(e.arguments);
        return out;
    }
    fs::path burnt() { return dir_ / "burner"; }
};

TEST_F(BurnDrivers, TheDataDriverWritesTheLayout) {
    dataLayout();
    CDlgRecordProgress& d = open(kLayoutData);
    EXPECT_EQ(d.BurnDataCD(false, 1, 1, 0, 359849), 0u);
    // The window followed the writer's progress.
    EXPECT_EQ(view().text(IDC_PROGRESS_STATUS).rfind("Total: ", 0), 0u);
    // A finished pass ends at 100 %, the padding the recorder adds included.
    EXPECT_EQ(view().controls[IDC_PROGRESS_BAR].position, 100);
    EXPECT_EQ(view().text(IDC_PROGRESS_PERCENT), "100%");
    EXPECT_GT(app().m_recordEndTime.time_since_epoch().count(), 0);
    // Speed, method, closing and buffer-underrun protection reached the
    // recorder as the table orders them.
    const auto creates = journalOf("CreateCD");
    ASSERT_EQ(creates.size(), 1u);
    EXPECT_EQ(creates[0].rfind("0, 8, 0, 1, ", 0), 0u) << creates[0];
    const auto sessions = journalOf("CreateSession");
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].rfind("1, 1, 2048", 0), 0u) << sessions[0];

    EXPECT_TRUE(journalOf("StopCD").empty());

    const std::string base = (dir_ / "s1-").string();
    run({"bchunk", (burnt() / "session-1.bin").string(), (burnt() / "session-1.cue").string(), base});
    const std::string image = base + "01.iso";
    const std::string d1 = run({"isoinfo", "-d", "-i", image});
    EXPECT_NE(d1.find("Volume id: DRIVER_DISC"), std::string::npos) << d1;
    const fs::path out = dir_ / "out";
    run({"osirrox", "-indev", image, "-extract", "/", out.string()});
    std::string diff;
    EXPECT_EQ(RunProgram({"diff", "-r", (dir_ / "src").string(), out.string()}, &diff), 0) << diff;
}

TEST_F(BurnDrivers, TheRecordersStopRequestStopsTheWrite) {
    // Several buffers of data, so that the writer reports again after the
    // recorder has asked for the stop.
    dataLayout(4 * app().m_bufferSize);
    ferrowex::RecorderTestControl::instance().notifyAtBlock(app().m_currentWriter->Id(), 200);
    CDlgRecordProgress& d = open(kLayoutData);
    const uint32_t result = d.BurnDataCD(false, 1, 1, 0, 359849);
    ferrowex::RecorderTestControl::instance().reset();
    // The window stopped the writing recorder (the writer may stop it again
    // as it gives up), and the write failed.
    EXPECT_NE(result, 0u);
    const auto stops = journalOf("StopCD");
    ASSERT_FALSE(stops.empty());
    EXPECT_EQ(stops[0], "0");
}

TEST_F(BurnDrivers, OnADvdTheDataModeIsTen) {
    dataLayout();
    app().m_recorderDiscInfo.setU8(DISC_SESSION_TRACK_INFO::kDiscType, kDiscTypeDvd);
    CDlgRecordProgress& d = open(kLayoutData);
    (void)d.BurnDataCD(false, 1, 1, 0, 359849);
    EXPECT_EQ(doc.m_dataMode, 10);
    const auto sessions = journalOf("CreateSession");
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].rfind("10, ", 0), 0u) << sessions[0];
}

TEST_F(BurnDrivers, TheInsertDiscCallbackOnlyAtTheFirstAttemptWithSourcesOnTheRecorder) {
    dataLayout();
    CDlgRecordProgress& d = open(kLayoutData);
    struct Case {
        bool onRecorder;
        int firstAttempt;
        bool callback;
    };
    for (const Case c : {Case{true, 1, true}, Case{true, 0, false}, Case{false, 1, false},
                         Case{false, 0, false}}) {
        app().m_sourceOnRecorder = c.onRecorder ? 1 : 0;
        const DataBurnArgs a = MarshalDataBurn(d, false, DiscArgs{c.firstAttempt, 1, 0, 359849});
        EXPECT_EQ(a.insertDisc != nullptr, c.callback) << c.onRecorder << c.firstAttempt;
    }
    // The writer asks: a layout that continues another disc wants that
    // disc back (kind 21 with its identifier); the blank one in the
    // recorder is not it, so the Insert Disc window is asked, and OK goes on.
    app().m_sourceOnRecorder = 1;
    doc.m_sessionImported = 1;
    doc.m_importedDiscId = 4242;
    insertDisc.answer = IDOK;
    EXPECT_EQ(d.BurnDataCD(false, 1, 1, 0, 359849), 0u);
    EXPECT_EQ(insertDisc.asked, (std::vector<std::pair<uint32_t, uint32_t>>{{21, 4242}}));
    // Not at a later attempt.
    insertDisc.asked.clear();
    ASSERT_EQ(ferrowex::VirtualRecorderOf(app().m_currentWriter)
                  ->InsertBlank(ferrowex::Medium::CdR, 359849),
              0u);
    EXPECT_EQ(d.BurnDataCD(false, 0, 1, 0, 359849), 0u);
    EXPECT_TRUE(insertDisc.asked.empty());
}

TEST_F(BurnDrivers, TheAudioDriverWritesTheDiscCdTextInTheWritersOrder) {
    doc.InitNewLayout(kLayoutAudio);
    for (const char* name : {"one", "two"}) {
        const fs::path wave = dir_ / (std::string(name) + ".wav");
        ASSERT_EQ(RunProgram({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wave.string(),
                              "synth", "4.5", "sine", "440"}),
                  0);
        WIN32_FIND_DATAA data;
        ASSERT_TRUE(platform::findfile::FillFindData(wave.c_str(), &data));
        CAudioNode* node = doc.AddAudioFile(&data, wave.c_str(), 2);
        ASSERT_NE(node, nullptr);
        node->m_cdTextTitle = name;
    }
    // The document keeps title, songwriter, performer, composer, arranger.
    doc.m_discCdText = {"Album", "Writer", "Band", "Composer", "Arranger"};
    doc.m_sizeToWrite = doc.m_layoutSize;
    app().m_writeMethod = 3;
    app().m_closeDisc = 1;
    app().m_writeCdText = 1;
    ASSERT_EQ(CDWriter_AudioCDInit(nullptr, nullptr, reinterpret_cast<char*>(app().m_writeBuffer1),
                                   reinterpret_cast<char*>(app().m_writeBuffer2),
                                   app().m_bufferSize),
              0u);
    CDlgRecordProgress& d = open(kLayoutAudio);
    const AudioBurnArgs a = MarshalAudioBurn(d, false, DiscArgs{1, 1, 0, 359849});
    EXPECT_EQ(a.cdText, (std::array<std::string, 5>{"Album", "Band", "Writer", "Composer", "Arranger"}));
    EXPECT_EQ(a.cdTextByte, 9);
    EXPECT_EQ(d.BurnAudioCD(false, 1, 1, 0, 359849), 0u);
    EXPECT_EQ(view().controls[IDC_PROGRESS_ANIMATION].animation, IDR_CLIP_AUDIO);

    const std::string sheet = ferrowex::testing::CdTextSheet((burnt() / "session-1.cdt").string());
    using ferrowex::testing::SheetValue;
    EXPECT_EQ(SheetValue(sheet, "Album Title"), "Album") << sheet;
    EXPECT_EQ(SheetValue(sheet, "Artist Name"), "Band") << sheet;  // the 0x81 packs
    EXPECT_EQ(SheetValue(sheet, "Songwriter"), "Writer") << sheet;
    EXPECT_EQ(SheetValue(sheet, "Track 01 Title"), "one") << sheet;
    EXPECT_EQ(SheetValue(sheet, "Track 02 Title"), "two") << sheet;
}

TEST_F(BurnDrivers, AnAudioLayoutWithoutAnyTextWritesNoCdText) {
    doc.InitNewLayout(kLayoutAudio);
    const fs::path wave = dir_ / "plain.wav";
    ASSERT_EQ(RunProgram({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wave.string(),
                          "synth", "4.5", "sine", "440"}),
              0);
    WIN32_FIND_DATAA data;
    ASSERT_TRUE(platform::findfile::FillFindData(wave.c_str(), &data));
    ASSERT_NE(doc.AddAudioFile(&data, wave.c_str(), 2), nullptr);
    doc.m_sizeToWrite = doc.m_layoutSize;
    app().m_writeMethod = 3;
    app().m_closeDisc = 1;
    app().m_writeCdText = 1;
    ASSERT_EQ(CDWriter_AudioCDInit(nullptr, nullptr, reinterpret_cast<char*>(app().m_writeBuffer1),
                                   reinterpret_cast<char*>(app().m_writeBuffer2),
                                   app().m_bufferSize),
              0u);
    CDlgRecordProgress& d = open(kLayoutAudio);
    EXPECT_EQ(d.BurnAudioCD(false, 1, 1, 0, 359849), 0u);
    EXPECT_TRUE(fs::exists(burnt() / "session-1.bin"));
    EXPECT_FALSE(fs::exists(burnt() / "session-1.cdt"));
    // One text, on a track, is enough for the packs.
    doc.m_audioList.Nodes()[0]->m_cdTextArranger = "Someone";
    EXPECT_EQ(MarshalAudioBurn(d, false, DiscArgs{1, 1, 0, 359849}).writeCdText, 1);
}

}  // namespace
}  // namespace brislex::testing
