// The Mixed-Mode, CD Extra, Video CD and Custom CD Record routines taking
// layouts saved as project files and opened again onto the virtual
// recorder and into image files, read back by tools no one here wrote:
// cd-info and bchunk over the virtual disc's sessions, isoinfo, osirrox and
// diff over the data, libburn over the CD-Text packs, vcd-info over a Video
// CD, the image format's TOC script with cdrdao over image files. Beside
// them the routines' refusals with scripted prompts, the measurements of
// the four families on an injected clock, and the conversion of a disc
// track through the Converting audio dialog.
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

#include "brislex/document/string_table.h"
#include "brislex/recording/audio_conversion.h"
#include "brislex/recording/convert_audio.h"
#include "brislex/recording/mpeg_parse_callback.h"
#include "brislex/recording/source_speed.h"
#include "brislex/recording/tests/record_fixture.h"
#include "brislex/recording/writer_families.h"
#include "disclibs/ferrow/image_reader.h"
#include "disclibs/ferrowex/tests/disc_tool_output.h"
#include "disclibs/vantry/video_writer.h"

namespace brislex::testing {
namespace {

using platform::ports::MsgIcon;
using platform::ports::MsgResult;

// The Verifying file format window, recording what the callback does.
class RecordingVerifyWindow : public VerifyFileFormatPort {
  public:
    bool Create() override {
        events.push_back("create");
        return true;
    }
    void Destroy() override { events.push_back("destroy"); }
    void SetFileText(const std::string& text) override { events.push_back("file " + text); }
    void SetProgressRange(uint32_t done, uint32_t total) override {
        events.push_back("range " + std::to_string(done) + " " + std::to_string(total));
    }
    // Each value is kept in `progress`, but a run of calls leaves a single "progress" event, so
    // the expected event list does not depend on how many blocks a file is read in.
    void SetProgress(uint32_t done) override {
        progress.push_back(done);
        if (events.empty() || events.back() != "progress") events.push_back("progress");
    }
    // Gives true at one pump, the one whose number, counted from 1 over the whole test, equals
    // cancelAtPump. The default of -1 is not reached, so nothing is cancelled.
    bool PumpMessages() override { return ++pumps == cancelAtPump; }
    std::vector<std::string> events;
    std::vector<uint32_t> progress;
    int pumps = 0;
    int cancelAtPump = -1;
};

// Adds a scripted file format window to the record fixture, and the shutdown of the four writers
// used here.
class RecordForms : public RecordRoutines {
  protected:
    void SetUp() override {
        for (const char* tool : {"cd-info", "sox", "cdrdao"})
            if (FindProgram(tool).empty()) GTEST_SKIP() << tool << " is not installed";
        RecordRoutines::SetUp();
        // The port installed before is kept, because verifyWindow dies with the fixture and must
        // not stay installed.
        previousVerify_ = InstallVerifyFileFormatPort(&verifyWindow);
    }
    // The earlier port goes back first. All four writers are then shut down whichever of them the
    // test used, so a Deinit has to cope with a writer that was not initialised.
    void TearDown() override {
        InstallVerifyFileFormatPort(previousVerify_);
        CDWriter_MixedModeCDDeinit();
        CDWriter_CDExtraDeinit();
        CDWriter_CustomCDDeinit();
        CDWriter_VideoCDDeinit();
        RecordRoutines::TearDown();
    }

    // Two waves of whole sectors (4.2 s and 5 s).
    void addWaves(CBrislexDoc& layout) {
        // The lengths are 315 and 375 sectors, both above the 300 that make four seconds. The
        // tones differ, 440 and 660 Hz, so two swapped tracks would fail the comparison of
        // samples.
        for (const auto& [name, seconds] : {std::pair{"first", "4.2"}, std::pair{"second", "5"}}) {
            const fs::path wave = dir_ / (std::string(name) + ".wav");
            // A wave already there is used again, so a test that saves two layouts makes the waves
            // once.
            if (!fs::exists(wave))
                run({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wave.string(), "synth",
                     seconds, "sine", name[0] == 'f' ? "440" : "660"});
            WIN32_FIND_DATAA data;
            ASSERT_TRUE(platform::findfile::FillFindData(wave.c_str(), &data));
            CAudioNode* node = layout.AddAudioFile(&data, wave.c_str(), audiotype::Wave);
            ASSERT_NE(node, nullptr);
            node->m_cdTextTitle = name;
        }
    }
    // A layout of `type` built by `fill`, saved and opened into `doc`.
    template <typename Fill>
    void saved(uint8_t type, const std::string& label, Fill fill) {
        // `fill` works on a document that is dropped at the end, so what `doc` holds has passed
        // through saving and opening. A fatal assertion inside `fill` ends only `fill`; the saving
        // still follows.
        CBrislexDoc built;
        built.SetApplication(&app());
        built.InitNewLayout(type);
        ASSERT_EQ(built.SetVolumeId(_CDVolumeInfo::kVolumeId, label), 0u);
        fill(built);
        const fs::path project = dir_ / (label + ".brl");
        ASSERT_TRUE(built.OnSaveDocument(project));
        doc.SetApplication(&app());
        ASSERT_TRUE(doc.OnOpenDocument(project));
        // The type must have come from the project file.
        ASSERT_EQ(doc.m_layoutType, type);
    }
    // The tree and the two waves in a layout of `type`.
    void savedTwoParts(uint8_t type, const std::string& label) {
        makeTree();
        saved(type, label, [this](CBrislexDoc& built) {
            for (const auto& e : fs::directory_iterator(src)) addTree(built, &built.m_root, e.path());
            addWaves(built);
            // Kept as title, songwriter, performer, composer, arranger.
            built.m_discCdText = {"Album", "Writer", "Band", "Composer", "Arranger"};
        });
        ASSERT_EQ(doc.m_audioList.Nodes().size(), 2u);
    }
    // Like journalOf, but for a drive the caller names, which the image-file recorder needs.
    std::vector<std::string> journalFor(const CDriveEx* drive, const std::string& operation) {
        std::vector<std::string> out;
        for (const auto& e : ferrow::DriveTestControl::instance().journal(operation))
            if (e.drive == drive->Id()) out.push_back(e.arguments);
        return out;
    }
    // Every recorder operation that writes.
    size_t writingCalls() {
        // Counts over all drives, so a zero also rules out writing by the image-file recorder and
        // by the other virtual recorders.
        size_t n = 0;
        for (const auto& e : ferrow::DriveTestControl::instance().journal())
            if (e.operation == "CreateCD" || e.operation == "CreateSession" ||
                e.operation == "WriteCD" || e.operation == "CreateTrack")
                ++n;
        return n;
    }
    // bchunk's wave of a track holds the wave's samples, then silence.
    void expectTrackHolds(const std::string& cutWave, const char* name) {
        // Both files begin with a 44-byte WAV header, which is cut off so that samples are
        // compared with samples.
        const std::string cut = ReadFile(cutWave).substr(44);
        const std::string wave = ReadFile(dir_ / (std::string(name) + ".wav")).substr(44);
        ASSERT_GE(cut.size(), wave.size()) << name;
        EXPECT_EQ(cut.substr(0, wave.size()), wave) << name;
        // The search begins after the wave's own samples. It finds nothing when the rest is zeros,
        // and also when both are equally long and there is no rest.
        EXPECT_EQ(cut.find_first_not_of('\0', wave.size()), std::string::npos) << name;
    }
    // Called after the preparations, so that writingCalls() counts what the step under test did.
    // The journal is switched on again after the reset, as in SetUp.
    static void restartJournal() {
        ferrow::DriveTestControl::instance().reset();
        ferrow::DriveTestControl::instance().setJournal(true);
    }
    // The kind cd-info gives track `n` ("data" or "audio"), empty when not
    // listed.
    static std::string trackKind(const std::string& info, int n) {
        // cd-info sets track numbers right-aligned in three columns, so track 2 is looked for as "
        // 2: " and track 10 as " 10: ". The newline before it ties the match to the start of a
        // line.
        const std::string key = (n < 10 ? "  " : " ") + std::to_string(n) + ": ";
        const size_t at = info.find("\n" + key);
        if (at == std::string::npos) return "";
        // `at` is the newline before the track's line, hence the + 1. On a last line without a
        // newline the length becomes huge, and substr stops at the end of the text.
        const std::string line = info.substr(at + 1, info.find('\n', at + 1) - at - 1);
        if (line.find(" data ") != std::string::npos) return "data";
        if (line.find(" audio ") != std::string::npos) return "audio";
        // A line of neither kind is returned whole, so that the failed comparison shows it.
        return line;
    }
    // --no-cddb keeps cd-info from looking the disc up on the network.
    std::string cdInfo(const fs::path& cue) {
        return run({"cd-info", "--no-device-info", "--no-cddb", "--cue-file", cue.string()});
    }
    std::string verification() {
        return ReadFile(fs::path(app().m_settings.TempDir) / "VerifyCD.txt");
    }
    // Nothing stands between the result line and the end line. A difference would be listed there,
    // so comparing the whole text also proves that the verification ran to its end.
    static std::string cleanVerification() {
        return "\r\n==== BEGIN OF VERIFICATION ====\r\n"
               "\r\nResult: (only differences, if any, are listed)\r\n\r\n"
               "\r\n\r\n==== END OF VERIFICATION ====\r\n";
    }
    // The image file's TOC, as cdrdao shows it.
    std::string shownToc(const fs::path& image, const std::string& session = "") {
        // The session is part of the name, so the two sessions of extra.qzd go to extra1.toc and
        // extra2.toc and do not overwrite each other.
        const fs::path toc = dir_ / (image.stem().string() + session + ".toc");
        std::vector<std::string> argv{"python3", IMAGE_TOC_SCRIPT, "toc", image.string(),
                                      toc.string()};
        if (!session.empty()) argv.insert(argv.end(), {"--session", session});
        run(argv);
        return run({"cdrdao", "show-toc", toc.string()});
    }

    RecordingVerifyWindow verifyWindow;

  private:
    VerifyFileFormatPort* previousVerify_ = nullptr;
};

// --- Mixed-Mode ----------------------------------------------------------------------

TEST_F(RecordForms, AMixedModeLayoutGoesOntoTheVirtualRecorderAndIsVerified) {
    savedTwoParts(kLayoutMixedMode, "MIXED_DISC");
    use(burner);
    writeCd.answer.writeCdText = 1;  // the Mixed-Mode form does not take it
    const RecordOutcome outcome = RecordMixedModeCD(app(), &doc, ports);
    EXPECT_EQ(outcome.status, 0u);
    EXPECT_EQ(desktop.report.shown, std::vector<std::string>{"result 101"});
    // The dialog answered 1, yet the flag ends as 0: the routine drops the choice itself and does
    // not rely on the dialog to leave it out.
    EXPECT_EQ(app().m_writeCdText, 0u);
    const auto creates = journalOf("CreateCD");
    ASSERT_EQ(creates.size(), 1u);
    // rfind from position 0 is a test for the beginning: the test flag 0 and the speed 8 of the
    // dialog's answer, with the later arguments left open.
    EXPECT_EQ(creates[0].rfind("0, 8, 3, ", 0), 0u) << creates[0];
    EXPECT_EQ(verification(), cleanVerification());

    const fs::path burnt = dir_ / "burner";
    const std::string info = cdInfo(burnt / "session-1.cue");
    const auto tracks = ferrowex::testing::CdInfoTracks(info);
    // One data track and two waves make three; the count is asserted with the whole listing as
    // message before the kinds are checked.
    ASSERT_EQ(tracks.size(), 3u) << info;
    EXPECT_EQ(trackKind(info, 1), "data") << info;
    EXPECT_EQ(trackKind(info, 2), "audio") << info;
    EXPECT_EQ(trackKind(info, 3), "audio") << info;
    const std::string base = (dir_ / "m-").string();
    // bchunk numbers its files after the base name, giving m-01.iso, m-02.wav and m-03.wav. With
    // -w the audio tracks get the WAV header that expectTrackHolds cuts off.
    run({"bchunk", "-w", (burnt / "session-1.bin").string(), (burnt / "session-1.cue").string(),
         base});
    checkIso(base + "01.iso", "MIXED_DISC");
    expectTrackHolds(base + "02.wav", "first");
    expectTrackHolds(base + "03.wav", "second");
}

TEST_F(RecordForms, AMixedModeLayoutGoesIntoAnImageFileDiscAtOnce) {
    savedTwoParts(kLayoutMixedMode, "MIXED_IMAGE");
    CDriveEx* images = imageRecorder();
    use(images);
    const fs::path image = dir_ / "mixed.qzd";
    // The file chooser takes its answer from this queue, so the path has to be there before the
    // routine runs.
    desktop.chooser.fileAnswers.push_back(image);
    EXPECT_EQ(RecordMixedModeCD(app(), &doc, ports).status, 0u);
    EXPECT_EQ(desktop.report.shown, std::vector<std::string>{"result 101"});
    ASSERT_EQ(desktop.chooser.fileRequests.size(), 1u);
    EXPECT_EQ(desktop.chooser.fileRequests[0].fileName, "MyMixedMode.qzd");
    // An image file is recorded without the Write CD dialog. The 8 scripted there therefore has no
    // effect, and CreateCD below gets 255 in the speed's place.
    EXPECT_TRUE(writeCd.requests.empty());
    const auto creates = journalFor(images, "CreateCD");
    ASSERT_EQ(creates.size(), 1u);
    EXPECT_EQ(creates[0].rfind("0, 255, 3, ", 0), 0u) << creates[0];
    const auto shown = ferrowex::testing::CdrdaoTracks(shownToc(image));
    ASSERT_EQ(shown.size(), 3u);
}

// --- CD Extra ------------------------------------------------------------------------

TEST_F(RecordForms, ACDExtraLayoutGoesOntoTheVirtualRecorderWithCdTextAndIsVerified) {
    savedTwoParts(kLayoutCDExtra, "EXTRA_DISC");
    use(burner);
    writeCd.answer.writeCdText = 1;
    // The disc gets two sessions, first the audio and then the data, so the fixture's disc-at-once
    // answer is replaced.
    writeCd.answer.writeMethod = kSessionAtOnce;
    EXPECT_EQ(RecordCDExtra(app(), &doc, ports).status, 0u);
    EXPECT_EQ(desktop.report.shown, std::vector<std::string>{"result 101"});
    // The data session read back is the one verified.
    EXPECT_EQ(verification(), cleanVerification());
    // The disc information has to show both sessions by now, because the start of the second one
    // is taken from it below.
    ASSERT_EQ(app().m_recorderDiscInfo.SessionCount(), 2);

    const fs::path burnt = dir_ / "burner";
    const std::string one = cdInfo(burnt / "session-1.cue");
    EXPECT_NE(one.find("Disc mode is listed as: CD-DA"), std::string::npos) << one;
    const std::string two = cdInfo(burnt / "session-2.cue");
    EXPECT_NE(two.find(" XA "), std::string::npos) << two;
    // The data session's file system, laid at its place on the disc.
    const uint32_t start = app().m_recorderDiscInfo.SessionStart(1);
    const std::string raw = ReadFile(burnt / "session-2.bin");
    const fs::path whole = dir_ / "whole.iso";
    {
        std::ofstream out(whole, std::ios::binary | std::ios::trunc);
        // The addresses in this file system count from the start of the disc, not of the session.
        // The data is therefore put at block `start` of the file, and the blocks before it stay an
        // empty gap.
        out.seekp(std::streamoff(start) * 2048);
        // A raw sector has 2,352 bytes: 12 of sync, 4 of header and 8 of subheader, then 2,048 of
        // data from byte 24. The loop condition leaves out an incomplete sector at the end.
        for (size_t at = 0; at + 2352 <= raw.size(); at += 2352) out.write(raw.data() + at + 24, 2048);
    }
    // -T tells isoinfo at which sector the session begins, so that it looks for the volume
    // descriptors there and not near sector 0.
    const std::string listed = run({"isoinfo", "-l", "-J", "-i", whole.string(), "-T",
                                    std::to_string(start)});
    EXPECT_NE(listed.find("a rather long file name.text"), std::string::npos) << listed;
    // The disc CD-Text in the writer's order: the performer in the 0x81
    // packs ("Artist"), the songwriter in the 0x82 packs.
    const std::string sheet = ferrowex::testing::CdTextSheet((burnt / "session-1.cdt").string());
    using ferrowex::testing::SheetValue;
    EXPECT_EQ(SheetValue(sheet, "Album Title"), "Album") << sheet;
    // The layout holds "Writer" before "Band", so passing its strings on without the swap would
    // exchange these two values.
    EXPECT_EQ(SheetValue(sheet, "Artist Name"), "Band") << sheet;
    EXPECT_EQ(SheetValue(sheet, "Songwriter"), "Writer") << sheet;
    // The track titles were set to the names of the waves, so this one also shows that the second
    // wave is track 2.
    EXPECT_EQ(SheetValue(sheet, "Track 02 Title"), "second") << sheet;
}

TEST_F(RecordForms, ACDExtraLayoutGoesIntoAnImageFileSessionAtOnceInTwoSessions) {
    savedTwoParts(kLayoutCDExtra, "EXTRA_IMAGE");
    CDriveEx* images = imageRecorder();
    use(images);
    const fs::path image = dir_ / "extra.qzd";
    desktop.chooser.fileAnswers.push_back(image);
    EXPECT_EQ(RecordCDExtra(app(), &doc, ports).status, 0u);
    EXPECT_EQ(desktop.report.shown, std::vector<std::string>{"result 101"});
    EXPECT_EQ(desktop.chooser.fileRequests.at(0).fileName, "MyCDExtra.qzd");
    const auto creates = journalFor(images, "CreateCD");
    ASSERT_EQ(creates.size(), 1u);
    // The third argument is 4 here, where the disc-at-once image of the Mixed-Mode layout has 3.
    EXPECT_EQ(creates[0].rfind("0, 255, 4, ", 0), 0u) << creates[0];
    // Both sessions are opened on the one disc begun above; a second CreateCD would have meant two
    // discs.
    EXPECT_EQ(journalFor(images, "CreateSession").size(), 2u);
    const std::string second = shownToc(image, "2");
    EXPECT_NE(second.find("CD_ROM_XA"), std::string::npos) << second;
    const std::string first = shownToc(image, "1");
    EXPECT_NE(first.find("AUDIO"), std::string::npos) << first;
}

// --- Refusals and further copies ------------------------------------------------------

TEST_F(RecordForms, EmptyPartsAndMissingThingsEndBeforeAnyPrompt) {
    // A recorder is chosen first, so the refusals that follow come from the layout and not from a
    // missing recorder.
    use(burner);
    // Files but no tracks: 211, no Write CD dialog.
    makeTree();
    doc.InitNewLayout(kLayoutMixedMode);
    for (const auto& e : fs::directory_iterator(src)) addTree(doc, &doc.m_root, e.path());
    boxes.expect(MsgIcon::None, LoadString(IDS_AUDIO_LAYOUT_EMPTY));
    EXPECT_FALSE(RecordMixedModeCD(app(), &doc, ports).reported);
    // The CD Extra routine gets the same Mixed-Mode document; what it refuses is the empty track
    // list, with the same text.
    boxes.expect(MsgIcon::None, LoadString(IDS_AUDIO_LAYOUT_EMPTY));
    EXPECT_FALSE(RecordCDExtra(app(), &doc, ports).reported);
    // An empty video layout and an empty track layout.
    doc.InitNewLayout(kLayoutVideo);
    boxes.expect(MsgIcon::None, LoadString(IDS_VIDEO_LAYOUT_EMPTY));
    EXPECT_FALSE(RecordVideoCD(app(), &doc, ports).reported);
    doc.InitNewLayout(kLayoutCustom);
    boxes.expect(MsgIcon::None, LoadString(IDS_TRACK_LAYOUT_EMPTY));
    EXPECT_FALSE(RecordCustomCD(app(), &doc, ports).reported);
    // Without recorder and document the Video CD form names the recorder
    // first, the Custom CD form the document.
    app().m_currentWriter = nullptr;
    // Recorder and document are both missing in these two calls, so the text of the box tells
    // which one the routine looks at first.
    boxes.expect(MsgIcon::None, LoadString(IDS_NO_RECORDER));
    EXPECT_FALSE(RecordVideoCD(app(), nullptr, ports).reported);
    boxes.expect(MsgIcon::None, LoadString(IDS_NO_LAYOUT_OPEN));
    EXPECT_FALSE(RecordCustomCD(app(), nullptr, ports).reported);
    boxes.verifyAllShown();
    // Checked once for all the refusals above: no dialog, no writing and no report, and the
    // computer is not being kept awake.
    EXPECT_TRUE(writeCd.requests.empty());
    EXPECT_EQ(writingCalls(), 0u);
    EXPECT_TRUE(desktop.report.shown.empty());
    EXPECT_FALSE(desktop.inhibitor.awake);
}

TEST_F(RecordForms, AMixedModeCopyFromTheRecorderIsStillVerifiedAndFurtherCopiesWantBlanks) {
    savedTwoParts(kLayoutMixedMode, "MIXED_COPIES");
    use(burner);
    blanks.recorder = burner;
    blanks.oks = 1;
    app().m_checkPorts.insertDisc = &blanks;
    // The source counts as lying in the recorder itself, and the verification below has to take
    // place all the same.
    app().m_sourceOnRecorder = 1;
    writeCd.answer.copies = 3;
    EXPECT_EQ(RecordMixedModeCD(app(), &doc, ports).status, 0u);
    // Two copies written, each verified; the third asked for and cancelled.
    EXPECT_EQ(journalOf("CreateCD").size(), 2u);
    EXPECT_EQ(blanks.asked, (std::vector<std::pair<uint32_t, uint32_t>>{{10, 1}, {10, 2}}));
    // Two verifications ran, yet the text is that of a single one, so the file holds the last
    // verification and not a growing list.
    EXPECT_EQ(verification(), cleanVerification());
}

// --- Video CD --------------------------------------------------------------------------

class VideoForms : public RecordForms {
  protected:
    // Encoding takes time, so the two videos are made once for all the tests of this class. If a
    // tool is missing or the encoding fails, ready_ stays false and SetUp skips the tests.
    static void SetUpTestSuite() {
        for (const char* tool : {"ffmpeg", "vcd-info", "cd-info", "sox", "cdrdao"})
            if (FindProgram(tool).empty()) return;
        sources_ = new platform::testing::TempDir("record-video");
        for (const auto& [name, tone] : {std::pair{"one.mpg", "440"}, std::pair{"two.mpg", "660"}}) {
            std::string out;
            // The pal-vcd target makes ffmpeg write streams of the Video CD kind. Both last two
            // seconds and differ in their tone.
            if (RunProgram({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                            "testsrc=duration=2:size=352x288", "-f", "lavfi", "-i",
                            std::string("sine=frequency=") + tone + ":duration=2", "-target",
                            "pal-vcd", (sources_->path() / name).string()},
                           &out) != 0) {
                ADD_FAILURE() << out;
                return;
            }
        }
        ready_ = true;
    }
    static void TearDownTestSuite() {
        // After an early return sources_ is still null, which delete accepts.
        delete sources_;
        sources_ = nullptr;
    }
    void SetUp() override {
        // Skips before the base SetUp, so no application is started for a test that has no videos.
        if (!ready_) GTEST_SKIP() << "ffmpeg or vcdimager is not installed";
        RecordForms::SetUp();
        (void)CreateVideoObject(vantry::kVideoCD);
    }
    // The two items, copied here, with the album text.
    void savedVideo(const std::string& label) {
        // Tests work on copies, because one of them replaces an item by a folder; the shared
        // originals stay whole for the next test.
        for (const char* name : {"one.mpg", "two.mpg"})
            fs::copy_file(sources_->path() / name, dir_ / name, fs::copy_options::overwrite_existing);
        saved(kLayoutVideo, label, [this](CBrislexDoc& built) {
            for (const char* name : {"one.mpg", "two.mpg"}) {
                const fs::path path = dir_ / name;
                WIN32_FIND_DATAA data;
                ASSERT_TRUE(platform::findfile::FillFindData(path.c_str(), &data));
                VIDEO_FILE_INFO info;
                // Fills the stream information that AddVideoItem takes. This call does not go
                // through the file format window, otherwise the exact event list in the first test
                // below would be longer.
                ASSERT_EQ(Validate_MpegFileFormat(path.c_str(), &info), 0u);
                ASSERT_NE(built.AddVideoItem(&data, path.c_str(), &info), nullptr);
            }
            ASSERT_EQ(built.SetAlbumText("Summer Holiday"), 0u);
        });
        ASSERT_EQ(doc.m_videoList.GetCount(), 2u);
    }
    static inline platform::testing::TempDir* sources_ = nullptr;
    static inline bool ready_ = false;
};

TEST_F(VideoForms, AVideoCdGoesOntoTheVirtualRecorderAndVcdInfoReadsItsAlbum) {
    savedVideo("VCD_DISC");
    use(burner);
    EXPECT_EQ(RecordVideoCD(app(), &doc, ports).status, 0u);
    EXPECT_EQ(desktop.report.shown, std::vector<std::string>{"result 101"});
    // No verification of a Video CD.
    EXPECT_FALSE(fs::exists(fs::path(app().m_settings.TempDir) / "VerifyCD.txt"));
    const std::string info = run({"vcd-info", "--no-banner", "--cue-file",
                                  (dir_ / "burner" / "session-1.cue").string(), "-f", "-P", "-I", "-E"});
    EXPECT_NE(info.find("VCD 2.0 detected"), std::string::npos) << info;
    EXPECT_NE(info.find("album id: `Summer Holiday'"), std::string::npos) << info;
    // Each of the two items is an entry of its own.
    EXPECT_NE(info.find("entries: 2"), std::string::npos) << info;

    // The routine's check and the writer's parse each open the window per
    // item: the file and its range at done 0, then rising progress, and
    // the window gone at the end of the item.
    const std::string one = (dir_ / "one.mpg").string();
    const std::string two = (dir_ / "two.mpg").string();
    std::vector<std::string> perItem;
    // Both items are gone through twice, first by the routine's check and then by the writer, so
    // the same five events are expected four times.
    for (const std::string& path : {one, two, one, two})
        for (const std::string& e : {std::string("create"), "file " + path,
                                     "range 0 " + std::to_string(fs::file_size(path)),
                                     std::string("progress"), std::string("destroy")})
            perItem.push_back(e);
    // The window's events are compared from the start of the test, so an additional opening or a
    // missing destroy fails as well.
    EXPECT_EQ(verifyWindow.events, perItem);
    // Progress starts again with each pass, so the whole list is not sorted. A quarter of it is
    // the first pass, provided that the four passes report equally often.
    EXPECT_TRUE(std::is_sorted(verifyWindow.progress.begin(),
                               verifyWindow.progress.begin() +
                                   std::ptrdiff_t(verifyWindow.progress.size() / 4)));
}

TEST_F(VideoForms, AVideoCdGoesIntoAnImageFileThatCdrdaoReads) {
    savedVideo("VCD_IMAGE");
    CDriveEx* images = imageRecorder();
    use(images);
    const fs::path image = dir_ / "video.qzd";
    desktop.chooser.fileAnswers.push_back(image);
    EXPECT_EQ(RecordVideoCD(app(), &doc, ports).status, 0u);
    EXPECT_EQ(desktop.chooser.fileRequests.at(0).fileName, "MyVCD.qzd");
    const auto creates = journalFor(images, "CreateCD");
    ASSERT_EQ(creates.size(), 1u);
    EXPECT_EQ(creates[0].rfind("0, 255, 3, ", 0), 0u) << creates[0];
    const std::string shown = shownToc(image);
    EXPECT_NE(shown.find("CD_ROM_XA"), std::string::npos) << shown;
    // A Video CD begins with a data track holding its file system, so two items make 1 + 2 = 3
    // tracks.
    EXPECT_EQ(ferrowex::testing::CdrdaoTracks(shown).size(), 3u) << shown;
}

TEST_F(VideoForms, AnItemThatCannotBeOpenedIsWarnedOfAndReportedBeforeTheWriter) {
    savedVideo("VCD_BROKEN");
    use(burner);
    // The second item's file is now a folder: found, but no file to open.
    const fs::path two = dir_ / "two.mpg";
    fs::remove(two);
    fs::create_directory(two);
    // What the preparations did is dropped, so that the zero below speaks for the routine alone.
    restartJournal();
    // Warned of, then reported with its status.
    boxes.expect(MsgIcon::Warning, "Can't open " + two.string() + " file");
    boxes.expect(MsgIcon::None, "Failed to open file.");
    const RecordOutcome outcome = RecordVideoCD(app(), &doc, ports);
    boxes.verifyAllShown();
    EXPECT_EQ(outcome.status, kMpegCannotOpen);
    // Unlike the refusals of an empty layout, this failure carries a status and counts as
    // reported.
    EXPECT_TRUE(outcome.reported);
    EXPECT_EQ(writingCalls(), 0u);
    // The journal cannot show whether the writer was initialised, so the burn function is called
    // directly as a probe: 412 is its answer without a preceding Init.
    EXPECT_EQ(CDWriter_VideoCDBurnProcess(0, 0, 3, 8, 0, 1, &doc.m_videoList, "", nullptr, nullptr,
                                          nullptr, 1, 1, 0, 359849, ""),
              412u)
        << "the writer was never initialised";
}

TEST_F(VideoForms, ACancelInTheFileFormatWindowEnds201WithoutTheWriter) {
    savedVideo("VCD_CANCEL");
    use(burner);
    // The second pump falls into the routine's own check of the items, before the writer has any
    // part in it.
    verifyWindow.cancelAtPump = 2;
    restartJournal();
    boxes.expect(MsgIcon::None, "User cancelled.");
    const RecordOutcome outcome = RecordVideoCD(app(), &doc, ports);
    boxes.verifyAllShown();
    EXPECT_EQ(outcome.status, kStatusCancelled);
    // The window has to be closed on the way out of a cancel too, not just at the end of an item.
    EXPECT_EQ(verifyWindow.events.back(), "destroy");
    EXPECT_EQ(writingCalls(), 0u);
    // The same probe as in the test before: 412 shows that the cancel came ahead of the writer's
    // Init.
    EXPECT_EQ(CDWriter_VideoCDBurnProcess(0, 0, 3, 8, 0, 1, &doc.m_videoList, "", nullptr, nullptr,
                                          nullptr, 1, 1, 0, 359849, ""),
              412u);
}

TEST_F(VideoForms, FurtherVideoCopiesWantBlankDiscs) {
    savedVideo("VCD_COPIES");
    use(burner);
    blanks.recorder = burner;
    // The prompt for the second copy is cancelled at once. The first copy is already written, so
    // the status is still 0, and one request is noted.
    blanks.oks = 0;
    app().m_checkPorts.insertDisc = &blanks;
    writeCd.answer.copies = 2;
    EXPECT_EQ(RecordVideoCD(app(), &doc, ports).status, 0u);
    EXPECT_EQ(blanks.asked, (std::vector<std::pair<uint32_t, uint32_t>>{{10, 1}}));
}

TEST_F(VideoForms, TheVideoMeasurementGivesTheRateOfTheInjectedClockAndParsesThroughTheWindow) {
    savedVideo("VCD_MEASURED");
    use(burner);
    // The measurement is called without the Record routine, so the writer is initialised by hand.
    // TearDown shuts it down again.
    ASSERT_EQ(CDWriter_VideoCDInit(&doc.m_album, &doc.m_volume, nullptr, nullptr, nullptr, nullptr, 0),
              0u);
    // The clock is a member of the fixture. It is taken out again right after the measurement, so
    // that no pointer to it outlives the test.
    quillanex::SetMeasurementClock(&clock);
    restartJournal();
    CDlgSourceSpeedMeasure measure(app());
    ASSERT_TRUE(measure.Create());
    uint32_t kbs = 0;
    EXPECT_EQ(measure.MeasureVideoCD(doc, DiscArgs{}, &kbs, 100), 0u);
    measure.DestroyWindow();
    quillanex::SetMeasurementClock(nullptr);
    // The clock stands still and the elapsed time counts as one second, so the rate is the KB
    // read. The sizes are added before the division, so the remainders of both files count
    // together.
    EXPECT_EQ(kbs, (fs::file_size(dir_ / "one.mpg") + fs::file_size(dir_ / "two.mpg")) / 1024);
    EXPECT_EQ(writingCalls(), 0u);
}

// --- Custom CD -------------------------------------------------------------------------

TEST_F(RecordForms, AnIsoImageAsTheOnlyCustomTrackReadsBackEqual) {
    // Only this test needs genisoimage, so the others of the class still run without it.
    if (FindProgram("genisoimage").empty()) GTEST_SKIP() << "genisoimage is not installed";
    makeTree();
    WriteFile(src / "filler.bin", std::string(320 * 2048, 'f'));  // a track of 300 blocks at least
    const fs::path iso = dir_ / "made.iso";
    run({"genisoimage", "-quiet", "-J", "-V", "CUSTOM_DISC", "-o", iso.string(), src.string()});
    saved(kLayoutCustom, "CUSTOM", [&iso](CBrislexDoc& built) {
        WIN32_FIND_DATAA data;
        ASSERT_TRUE(platform::findfile::FillFindData(iso.c_str(), &data));
        ASSERT_NE(built.AddCustomTrack(&data, iso.c_str()), nullptr);
    });
    use(burner);
    blanks.recorder = burner;
    blanks.oks = 0;
    app().m_checkPorts.insertDisc = &blanks;
    // Two copies are asked for so that the prompt between them can be seen; with `oks` at 0 it is
    // cancelled and one disc is written.
    writeCd.answer.copies = 2;
    EXPECT_EQ(RecordCustomCD(app(), &doc, ports).status, 0u);
    EXPECT_EQ(desktop.report.shown, std::vector<std::string>{"result 101"});
    // A further copy wants a blank disc (kind 1).
    EXPECT_EQ(blanks.asked, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 1}}));

    const fs::path burnt = dir_ / "burner";
    const std::string info = cdInfo(burnt / "session-1.cue");
    const auto tracks = ferrowex::testing::CdInfoTracks(info);
    ASSERT_EQ(tracks.size(), 1u) << info;
    EXPECT_EQ(trackKind(info, 1), "data") << info;
    const std::string base = (dir_ / "c-").string();
    // The disc has a single data track, so -w is left out and bchunk writes c-01.iso.
    run({"bchunk", (burnt / "session-1.bin").string(), (burnt / "session-1.cue").string(), base});
    const std::string back = ReadFile(base + "01.iso");
    const std::string made = ReadFile(iso);
    // The track may be longer than the image, for it is filled up to whole blocks or to a minimum
    // length. The image must come back unchanged at the front, and what follows it must be zeros.
    ASSERT_GE(back.size(), made.size());
    EXPECT_EQ(back.substr(0, made.size()), made);
    EXPECT_EQ(back.find_first_not_of('\0', made.size()), std::string::npos);
    const std::string d = run({"isoinfo", "-d", "-i", (base + "01.iso")});
    EXPECT_NE(d.find("Volume id: CUSTOM_DISC"), std::string::npos) << d;
}

// --- Drivers and measurements -------------------------------------------------------

TEST(WriterFamilies, EveryLayoutKindHasItsDriverAndMeasurement) {
    struct Row {
        uint8_t type;
        uint16_t preparing;
        uint16_t base;
    };
    for (const Row r : {Row{kLayoutMixedMode, 2, 120}, Row{kLayoutCDExtra, 3, 240},
                        Row{kLayoutVideo, 4, 120}, Row{kLayoutCustom, 2, 120}}) {
        const WriterFamily* family = FindWriterFamily(r.type);
        // Asserted, because the lines below read through the pointer; a kind without a family ends
        // the test here.
        ASSERT_NE(family, nullptr) << int(r.type);
        EXPECT_EQ(family->preparingCode, r.preparing) << family->name;
        EXPECT_EQ(family->remainingBase, r.base) << family->name;
        EXPECT_EQ(family->sectorsPerExtraSecond, 0u) << family->name;
        // The driver and the measurement are function pointers, so an entry left empty would show
        // only when that kind is recorded or measured.
        EXPECT_NE(family->burn, nullptr) << family->name;
        EXPECT_NE(family->measure, nullptr) << family->name;
    }
}

TEST(WriterFamilies, TheMixedModeDriverSpinsTheSourcesOnlyForTracksReadFromACd) {
    struct Row {
        uint8_t type;
        bool spins;
    };
    for (const Row r : {Row{audiotype::Wave, false}, Row{audiotype::Mp3, false},
                        Row{audiotype::Wma, false}, Row{audiotype::CdaTrack, true},
                        Row{audiotype::DiscTrack, true}}) {
        // The list begins with a plain wave and the row's type comes second, so one disc track
        // anywhere has to be enough and the first node alone must not decide.
        CAudioNodeList list;
        CAudioNode* wave = new CAudioNode("w", "", 0, 1, 0, 0, 300, 0, audiotype::Wave);
        CAudioNode* other = new CAudioNode("t", "", 0, 2, 0, 0, 300, 0, r.type);
        list.AddTail(wave);
        list.AddTail(other);
        EXPECT_EQ(AudioListReadsFromDisc(list), r.spins) << int(r.type);
        // The nodes were made with new; the list frees them here before the next row builds its
        // own.
        list.RemoveFreeAll();
    }
}

TEST_F(RecordForms, DriverArgumentsFollowTheWritersOrder) {
    savedTwoParts(kLayoutCDExtra, "ARGS");
    // The values differ from those set in SetUp where they can, such as a speed of 16 and not 8,
    // so an argument taken from the wrong place is noticed.
    app().m_writeMethod = kSessionAtOnce;
    app().m_writeSpeed = 16;
    app().m_closeDisc = 1;
    app().m_writeCdText = 1;
    app().m_imagePath = "/nowhere/x.qzd";
    doc.m_dataMode = 2;
    // The third value is read back below as discValue, 4500, and the fourth as freeBlocks, 300000.
    const DiscArgs disc{0, 3, 4500, 300000};
    const CDExtraBurnArgs e = MarshalCDExtraBurn(app(), doc, "/tmp/t", true, disc);
    // Comes from the `true` in the call; the other three calls pass false.
    EXPECT_EQ(e.test, 1);
    EXPECT_EQ(e.writeMethod, kSessionAtOnce);
    EXPECT_EQ(e.writeSpeed, 16);
    EXPECT_EQ(e.burnProof, 1);
    EXPECT_EQ(e.dataMode, 2);
    EXPECT_EQ(e.closeDisc, 1);
    EXPECT_EQ(e.writeCdText, 1);
    EXPECT_EQ(e.cdTextByte, 9);
    // The document has "Writer" second and "Band" third. The writer wants the performer before the
    // songwriter, so the two change places here.
    EXPECT_EQ(e.cdText, (std::array<std::string, 5>{"Album", "Band", "Writer", "Composer", "Arranger"}));
    // The lists and the root are passed by address and not copied, so the document has to live as
    // long as the arguments are in use.
    EXPECT_EQ(e.audio, &doc.m_audioList);
    EXPECT_EQ(e.root, &doc.m_root);
    EXPECT_EQ(e.list, &doc.m_orderedNodes);
    EXPECT_EQ(e.tempDir, "/tmp/t");
    EXPECT_EQ(e.disc.discValue, 4500u);
    EXPECT_EQ(e.imagePath, "/nowhere/x.qzd");
    const MixedModeBurnArgs m = MarshalMixedModeBurn(app(), doc, "/tmp/t", false, disc);
    EXPECT_EQ(m.audio, &doc.m_audioList);
    EXPECT_EQ(m.list, &doc.m_orderedNodes);
    EXPECT_EQ(m.dataMode, 2);
    const VideoBurnArgs v = MarshalVideoBurn(app(), doc, "/tmp/t", false, disc);
    EXPECT_EQ(v.items, &doc.m_videoList);
    // The writer parses the items through this callback, which is how its pass reaches the file
    // format window.
    EXPECT_EQ(v.parse, &MpegParseCallback);
    const CustomBurnArgs c = MarshalCustomBurn(app(), doc, "/tmp/t", false, disc);
    EXPECT_EQ(c.tracks, &doc.m_customList);
    EXPECT_EQ(c.dataMode, 2);
    EXPECT_EQ(c.disc.freeBlocks, 300000u);
}

// The custom measurement reads every byte of its track at 100 %; with the
// measurement clock standing still the rate is the KB read in one second.
TEST_F(RecordForms, TheCustomMeasurementGivesTheRateOfTheInjectedClockAndWritesNothing) {
    const fs::path track = dir_ / "track.iso";
    WriteFile(track, std::string(300 * 2048, 'i'));
    doc.InitNewLayout(kLayoutCustom);
    WIN32_FIND_DATAA data;
    ASSERT_TRUE(platform::findfile::FillFindData(track.c_str(), &data));
    ASSERT_NE(doc.AddCustomTrack(&data, track.c_str()), nullptr);
    use(burner);
    // As with the Video CD, the writer has to be initialised before it can measure; TearDown shuts
    // it down.
    ASSERT_EQ(CDWriter_CustomCDInit(0, nullptr, nullptr, nullptr, nullptr, 0), 0u);
    quillanex::SetMeasurementClock(&clock);
    restartJournal();
    CDlgSourceSpeedMeasure measure(app());
    ASSERT_TRUE(measure.Create());
    uint32_t kbs = 0;
    EXPECT_EQ(measure.MeasureCustomCD(doc, DiscArgs{}, &kbs, 100), 0u);
    measure.DestroyWindow();
    quillanex::SetMeasurementClock(nullptr);
    // 300 blocks of 2,048 bytes are 614,400 bytes, so 600 KB in the one second.
    EXPECT_EQ(kbs, 300u * 2048 / 1024);
    EXPECT_EQ(writingCalls(), 0u);
}

TEST_F(RecordForms, ADvdTakesACustomLayoutOnlyWhenItIsMadeForADvd) {
    const fs::path track = dir_ / "track.iso";
    WriteFile(track, std::string(300 * 2048, 'i'));
    doc.InitNewLayout(kLayoutCustom);
    WIN32_FIND_DATAA data;
    ASSERT_TRUE(platform::findfile::FillFindData(track.c_str(), &data));
    ASSERT_NE(doc.AddCustomTrack(&data, track.c_str()), nullptr);
    use(burner);
    // The type is set in the application's disc information alone; the disc in the virtual
    // recorder is still a CD.
    app().m_recorderDiscInfo.setU8(DISC_SESSION_TRACK_INFO::kDiscType, kDiscTypeDvd);
    // Data mode 1: refused before the Write CD dialog.
    doc.m_dataMode = 1;
    boxes.expect(MsgIcon::None, LoadString(IDS_INCOMPATIBLE_DISC));
    EXPECT_FALSE(RecordCustomCD(app(), &doc, ports).reported);
    boxes.verifyAllShown();
    EXPECT_TRUE(writeCd.requests.empty());
    // Data mode 10: the Write CD dialog comes (and is cancelled here).
    doc.m_dataMode = kDataModeDvdLayout;
    // The cancel keeps the test from writing a DVD; that the dialog was asked for at all is proof
    // enough that the layout was accepted.
    writeCd.answer.result = IDCANCEL;
    EXPECT_FALSE(RecordCustomCD(app(), &doc, ports).reported);
    EXPECT_EQ(writeCd.requests.size(), 1u);
    EXPECT_EQ(writingCalls(), 0u);
}

// The measurements of Mixed-Mode and CD Extra read every data file and
// every wave at 100 %; with the measurement clock standing still each
// part's rate is its KB in one second, and the lower rate stands.
TEST_F(RecordForms, TwoPartMeasurementsGiveTheLowerRateOfTheInjectedClock) {
    for (const uint8_t type : {kLayoutMixedMode, kLayoutCDExtra}) {
        SCOPED_TRACE(int(type));
        savedTwoParts(type, "MEASURED");
        use(burner);
        ASSERT_EQ(doc.ValidateLayout(), 0u);
        // Both Init functions have the same signature, so one pointer serves either layout.
        const auto init = type == kLayoutMixedMode ? &CDWriter_MixedModeCDInit : &CDWriter_CDExtraInit;
        ASSERT_EQ(init(&doc.m_volume, 0, 0, nullptr, nullptr, nullptr, nullptr, 0), 0u);
        quillanex::SetMeasurementClock(&clock);
        restartJournal();
        CDlgSourceSpeedMeasure measure(app());
        ASSERT_TRUE(measure.Create());
        uint32_t kbs = 0;
        EXPECT_EQ(measure.MeasureLayout(doc, DiscArgs{}, &kbs, 100), 0u);
        measure.DestroyWindow();
        quillanex::SetMeasurementClock(nullptr);
        uint64_t dataBytes = 0;
        for (const auto& e : fs::recursive_directory_iterator(src))
            if (e.is_regular_file()) dataBytes += e.file_size();
        // The tree holds 0 + 2,048 + 2,049 + 5 = 4,102 bytes, which gives 4 KB. The waves come to
        // some 1,580 KB, so the data part has the lower rate and is the result.
        EXPECT_EQ(kbs, dataBytes / 1024);
        EXPECT_EQ(writingCalls(), 0u);
        (void)(type == kLayoutMixedMode ? CDWriter_MixedModeCDDeinit() : CDWriter_CDExtraDeinit());
        // The tree is built again by the next pass. The waves lie outside it and are used a second
        // time.
        fs::remove_all(src);
    }
}

// --- The conversion ---------------------------------------------------------------------

// An audio layout with a track of each of two CDs: the check finds the
// second disc in the reader and reads its track into a wave through the
// converter, asks for the first disc and reads its track too; the recorded
// disc carries both.
TEST_F(RecordForms, TracksOfTwoDiscsAreConvertedByTheCheckAndRecorded) {
    // Two discs of one track each, with samples of their own.
    auto makeDisc = [this](const std::string& name, uint32_t sectors, int salt) {
        std::string blocks(size_t(sectors) * 2352, '\0');
        // The salt gives each disc samples of its own, and i / 2352 changes the pattern from
        // sector to sector, so a track read one sector off would not compare equal.
        for (size_t i = 0; i < blocks.size(); ++i) blocks[i] = char((i * salt + i / 2352) & 0xFF);
        WriteFile(dir_ / (name + ".bin"), blocks);
        WriteFile(dir_ / (name + ".cue"),
                  "FILE \"" + name + ".bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
        return blocks;
    };
    const std::string first = makeDisc("disc-a", 320, 7);
    const std::string second = makeDisc("disc-b", 350, 11);
    // Inserts the disc and reads the serial from its track file. The disc stays in the reader, so
    // the order of the two calls below decides which one the check finds there.
    auto serialOf = [this](const std::string& name) {
        EXPECT_EQ(readerBackend().Insert(dir_ / (name + ".cue")), 0u);
        CCdaFile cda;
        cdaformat_tag info;
        EXPECT_EQ(cda.GetCdaInfo("X:\\Track01.cda", &info), 0);
        return info.discSerial;
    };
    const uint32_t serialA = serialOf("disc-a");
    const uint32_t serialB = serialOf("disc-b");
    // Both tracks have the same path, X:\Track01.cda, so the serial is all that tells the discs
    // apart.
    ASSERT_NE(serialA, serialB);
    saved(kLayoutAudio, "TWO_DISCS", [&](CBrislexDoc& built) {
        ASSERT_NE(built.AddAudioTrack("Song A", "X:\\Track01.cda", serialA, 1, 0, 0, 320, 0,
                                      audiotype::CdaTrack),
                  nullptr);
        ASSERT_NE(built.AddAudioTrack("Song B", "X:\\Track01.cda", serialB, 1, 0, 0, 350, 0,
                                      audiotype::CdaTrack),
                  nullptr);
    });
    // The second disc is in; the user puts the first in when asked.
    app().m_checkPorts.conversion = nullptr;
    // The fake sleeper advances the fake clock, so waiting for a disc takes no real time.
    app().m_checkPorts.sleeper = &sleeper;
    for (int i = 0; i < 2; ++i)
        desktop.dialogs.expect(CDlgConvertAudio::IDD, [](DialogController& c, FakeDialogView&) {
            // The dialog does its work on a timer, and nothing fires it here by itself; one tick
            // converts the track. Two dialogs are expected, one for each track.
            c.onTimer(CDlgConvertAudio::kTimer);
        });
    // Only the disc of Song A is asked for, because the disc of Song B is already in the reader.
    boxes.expect(MsgIcon::Information, FormatString(IDS_INSERT_SOURCE_DISC, {"Song A", "X"}),
                 MsgResult::Retry);
    // onShow runs before the box is answered, so the right disc is in by the time Retry is
    // returned.
    boxes.onShow = [this](int) { (void)readerBackend().Insert(dir_ / "disc-a.cue"); };
    use(burner);
    EXPECT_EQ(RecordAudioCD(app(), &doc, ports).status, 0u);
    boxes.verifyAllShown();
    desktop.dialogs.verifyAllShown();
    EXPECT_EQ(desktop.report.shown, std::vector<std::string>{"result 101"});
    // The nodes still name the discs.
    EXPECT_EQ(doc.m_audioList.Nodes()[0]->GetSourceFileName(), "X:\\Track01.cda");

    const fs::path burnt = dir_ / "burner";
    const std::string base = (dir_ / "t-").string();
    run({"bchunk", "-w", (burnt / "session-1.bin").string(), (burnt / "session-1.cue").string(),
         base});
    // The tracks keep the order of the layout although Song B was converted first. The comparison
    // is made inside EXPECT_TRUE so that a failure does not print some 750,000 bytes of samples.
    EXPECT_TRUE(ReadFile(base + "01.wav").substr(44, first.size()) == first);
    EXPECT_TRUE(ReadFile(base + "02.wav").substr(44, second.size()) == second);
}

TEST_F(RecordForms, ADiscTrackBecomesAWaveOfItsBlocksThroughTheConverter) {
    // A disc of two tracks of distinct samples in the reader.
    const fs::path bin = dir_ / "two.bin";
    std::string blocks;
    for (uint32_t i = 0; i < 500 * 2352; ++i) blocks.push_back(char((i * 7 + i / 2352) & 0xFF));
    WriteFile(bin, blocks);
    const fs::path cue = dir_ / "two.cue";
    // Index 00:04:00 is 4 x 75 = 300 sectors, so of the 500 sectors the second track has the last
    // 200, the numbers given to the node below.
    WriteFile(cue, "FILE \"two.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                   "  TRACK 02 AUDIO\n    INDEX 01 00:04:00\n");
    ASSERT_EQ(readerBackend().Insert(cue), 0u);
    app().m_checkPorts.conversion = nullptr;
    // The fake conversion has been taken out, so this puts in the one that works through the
    // Converting audio dialog.
    PlugInAudioConversion(app());
    CAudioNode track("Track 2", "", 0, 2, 300, 0, 200, 0, audiotype::DiscTrack);
    track.m_sourceFileName = "X:\\Track02.cda";
    desktop.dialogs.expect(CDlgConvertAudio::IDD, [](DialogController& c, FakeDialogView&) {
        c.onTimer(CDlgConvertAudio::kTimer);
    });
    const fs::path target = dir_ / "track2.wav";
    // The target already exists and is empty, so the converter has to write over a file that is
    // there.
    WriteFile(target, "");
    EXPECT_EQ(app().Conversion().ConvertToWave(track, target), 0u);
    desktop.dialogs.verifyAllShown();
    const std::string wave = ReadFile(target);
    ASSERT_EQ(wave.size(), 44u + 200 * 2352);
    // The second track begins 300 sectors into the disc. The samples prove that reading starts at
    // the node's first block and not at the start of the disc.
    EXPECT_EQ(wave.substr(44), blocks.substr(300 * 2352, 200 * 2352));
    if (!FindProgram("soxi").empty()) {
        // 200 sectors of 588 samples are 117,600, the count that soxi gives per channel.
        EXPECT_EQ(run({"soxi", "-s", target.string()}), "117600\n");
    }
    // A dialog that never ran converted nothing and says so.
    desktop.dialogs.expect(CDlgConvertAudio::IDD, [](DialogController&, FakeDialogView& v) {
        // The dialog is ended without a timer tick, so no block is read. The wave of the first
        // conversion is still in place, which is why the status, and not the file, has to tell
        // that this one was cancelled.
        v.endDialog(IDCANCEL);
    });
    EXPECT_EQ(app().Conversion().ConvertToWave(track, target), kStatusCancelled);
}

}  // namespace
}  // namespace brislex::testing
