// The source speed measurement without its widgets: the decision rule, the
// Source Speed choice's countdown, the measurement window's progress and
// Cancel, and the measurement callback's texts.
#include <gtest/gtest.h>

#include "brislex/document/string_table.h"
#include "brislex/recording/source_speed.h"
#include "brislex/recording/tests/progress_fixture.h"
#include "brislex/recording/writer_families.h"

namespace brislex::testing {
namespace {

using platform::ports::MsgIcon;
using platform::ports::MsgResult;

// Gives the measurement the fixture's clock and sleeper, so that neither the rate nor a wait
// depends on real time.
class SourceSpeed : public ProgressFixture {
  protected:
    void SetUp() override {
        ProgressFixture::SetUp();
        measurePorts.clock = &clock;
        measurePorts.sleeper = &sleeper;
    }
    SourceSpeedPorts measurePorts;
};

// Speeds of the recorder's mask bits: 1, 2, 4, 6, 8.
constexpr uint32_t kMaskUpTo8 = 0x1F;
// The highest of the five bits alone: a recorder with 8x and nothing slower to step down to.
constexpr uint32_t kMaskOnly8 = 0x10;

TEST_F(SourceSpeed, TheDecisionRule) {
    // What the test does in the choice dialog; NoDialog means that the dialog is not expected to
    // appear.
    enum Answer { NoDialog, Lower, Image, Cancel };
    struct Row {
        const char* name;
        uint32_t sectors;
        uint32_t writeMode;
        uint32_t burnProof;
        bool underrun;
        SourceKind source;
        bool dataCd;
        uint32_t kbs;
        uint32_t mask;
        Answer answer;
        bool measured;
        // Compared only in rows that measure, just as `speed` below counts only when the outcome
        // is to write.
        int percentage;
        SourceSpeedNext next;
        int speed;
        bool tooSlowMessage;
    };
    using N = SourceSpeedNext;
    const auto L = SourceKind::Layout;
    // The rows come in pairs around each limit. 8x needs 1,800 KB/s, which is 225 for each 1x, but
    // a copy from a drive gets by with 1,440, or 180 for each 1x. At 1,700 the lower choice lands
    // on 6x; at 100 even 1x is out of reach, so the run ends with the warning. Choosing the image
    // in a copy that already comes from one falls back to the lower speed.
    const Row rows[] = {
        {"4,999 sectors are not measured", 4999, 3, 0, false, L, false, 0, kMaskUpTo8, NoDialog,
         false, 0, N::Write, 8, false},
        {"5,000 sectors are", 5000, 3, 0, false, L, false, 1800, kMaskUpTo8, NoDialog, true, 25,
         N::Write, 8, false},
        {"new data of 9,999 sectors: all of it", 9999, 3, 0, false, L, true, 1800, kMaskUpTo8,
         NoDialog, true, 100, N::Write, 8, false},
        {"new data of 10,000 sectors: the setting", 10000, 3, 0, false, L, true, 1800, kMaskUpTo8,
         NoDialog, true, 25, N::Write, 8, false},
        {"BurnProof on a capable recorder", 6000, 3, 1, true, L, false, 0, kMaskUpTo8, NoDialog,
         false, 0, N::Write, 8, false},
        {"BurnProof on an incapable recorder", 6000, 3, 1, false, L, false, 1800, kMaskUpTo8,
         NoDialog, true, 25, N::Write, 8, false},
        {"test mode 2", 6000, 2, 0, false, L, false, 0, kMaskUpTo8, NoDialog, false, 0, N::Write,
         8, false},
        {"8x at exactly 1,800 KB/s", 6000, 3, 0, false, L, false, 1800, kMaskUpTo8, NoDialog,
         true, 25, N::Write, 8, false},
        {"8x at 1,700 KB/s steps down to 6x", 6000, 3, 0, false, L, false, 1700, kMaskUpTo8,
         Lower, true, 25, N::Write, 6, false},
        {"no slower speed", 6000, 3, 0, false, L, false, 1700, kMaskOnly8, Lower, true, 25,
         N::EndWithoutReport, 8, true},
        {"too slow for 1x", 6000, 3, 0, false, L, false, 100, kMaskUpTo8, Lower, true, 25,
         N::EndWithoutReport, 8, true},
        {"Cancel", 6000, 3, 0, false, L, false, 1700, kMaskUpTo8, Cancel, true, 25,
         N::EndWithoutReport, 8, false},
        {"a copy from a drive: 8x at 1,440 KB/s is enough", 6000, 3, 0, false,
         SourceKind::CopyFromDrive, false, 1440, kMaskUpTo8, NoDialog, true, 25, N::Write, 8,
         false},
        {"a copy from a drive choosing the image", 6000, 3, 0, false, SourceKind::CopyFromDrive,
         false, 1439, kMaskUpTo8, Image, true, 25, N::ThroughImage, 8, false},
        {"a copy from an image cannot choose the image", 6000, 3, 0, false,
         SourceKind::CopyFromImage, false, 1700, kMaskUpTo8, Image, true, 25, N::Write, 6, false},
    };
    CDriveEx* recorder = recorderNamed("Keeps");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Set anew for each row, because the application and the recorder are shared by the whole
        // table.
        app().m_settings.MeasureSourceSpeed = 1;
        app().m_settings.MeasurePercentage = 25;
        app().m_settings.BurnProof = r.burnProof;
        recorder->m_DriveInfo.setU8(DRIVE_INFO::kUnderrunProtection, r.underrun ? 1 : 0);
        recorder->m_DriveInfo.setU32(DRIVE_INFO::kCdrSpeedMask, r.mask);
        // The expectation must be in place before the decision runs, since the dialog is opened
        // and answered inside that call.
        if (r.answer != NoDialog)
            desktop.dialogs.expect(IDD_SOURCE_SPEED, [&](DialogController& c, FakeDialogView&) {
                // A choice is made by its button first and then confirmed with OK; Cancel ends the
                // dialog without a choice.
                if (r.answer == Lower) c.onCommand(IDC_CHOICE_LOWER, 0);
                if (r.answer == Image) c.onCommand(IDC_CHOICE_IMAGE, 0);
                if (r.answer == Cancel)
                    c.onCancel();
                else
                    c.onOk();
            });
        if (r.tooSlowMessage) boxes.expect(MsgIcon::Warning, LoadString(IDS_SOURCE_TOO_SLOW));
        // -1 is no percentage, so a callback that never ran cannot be taken for one that got a
        // valid value.
        int calls = 0, passed = -1;
        SourceSpeedPlan plan;
        plan.writeMode = r.writeMode;
        plan.sectors = r.sectors;
        plan.dataCdNewData = r.dataCd;
        plan.source = r.source;
        plan.speed = 8;
        // The lambda takes the place of a real measurement: it reports the row's rate at once and
        // notes the percentage it was given. That leaves only the rule under test, with no disc or
        // writer involved.
        const SourceSpeedOutcome out = DecideSourceSpeed(
            app(), recorder, plan,
            [&](CDlgSourceSpeedMeasure& w, int percentage, uint32_t* kbs) {
                ++calls;
                passed = percentage;
                EXPECT_EQ(CurrentPorts().dialogs, &desktop.dialogs);
                // The measurement window is already created when the callback starts, so a
                // callback may update it straight away.
                EXPECT_NE(desktop.dialogs.modelessView(w), nullptr);
                *kbs = r.kbs;
                return 0u;
            },
            measurePorts);
        EXPECT_EQ(out.measured, r.measured);
        EXPECT_EQ(calls, r.measured ? 1 : 0);
        if (r.measured) {
            EXPECT_EQ(passed, r.percentage);
            EXPECT_EQ(out.percentage, r.percentage);
        }
        EXPECT_EQ(out.next, r.next);
        if (r.next == N::Write) {
            EXPECT_EQ(out.speed, r.speed);
            // `lowered` must be set exactly when the speed differs from the planned 8.
            EXPECT_EQ(out.lowered, r.speed != 8);
        }
        // Checked within the loop, so that a dialog or message which did not appear is reported
        // under its own row.
        desktop.dialogs.verifyAllShown();
        boxes.verifyAllShown();
    }
}

TEST_F(SourceSpeed, AFailingMeasurementEndsWithItsResult) {
    app().m_settings.MeasureSourceSpeed = 1;
    app().m_settings.BurnProof = 0;
    SourceSpeedPlan plan;
    plan.sectors = 6000;
    plan.speed = 8;
    // The callback fails without touching the rate; its result must come back unchanged and no
    // choice dialog is prepared.
    const SourceSpeedOutcome out = DecideSourceSpeed(
        app(), recorderNamed("Keeps"), plan,
        [](CDlgSourceSpeedMeasure&, int, uint32_t*) { return kResultCancelled; }, measurePorts);
    EXPECT_EQ(out.next, SourceSpeedNext::EndWithResult);
    EXPECT_EQ(out.result, kResultCancelled);
}

TEST_F(SourceSpeed, TheChoiceCountsDownAndTakesTheLowerSpeed) {
    struct Case {
        bool imageDisabled;
        int clicked;  // 0: none
        bool useImage, lower;
    };
    // Without a click the lower speed wins. A click on the image counts only while that button is
    // enabled; in the fourth case it is disabled, and the outcome is again the lower speed.
    for (const Case c : {Case{false, 0, false, true}, Case{true, 0, false, true},
                         Case{false, IDC_CHOICE_IMAGE, true, false},
                         Case{true, IDC_CHOICE_IMAGE, false, true},
                         Case{false, IDC_CHOICE_LOWER, false, true}}) {
        SCOPED_TRACE(std::to_string(c.imageDisabled) + " " + std::to_string(c.clicked));
        CDlgSourceSpeed choice(c.imageDisabled);
        FakeDialogView v;
        v.setCheck(IDC_CHOICE_IMAGE, 1);  // as a stale check would be
        // The view is attached before onInitDialog, as it would be for a dialog that is really
        // shown.
        choice.attach(&v);
        choice.onInitDialog(v);
        EXPECT_EQ(v.isEnabled(IDC_CHOICE_IMAGE), !c.imageDisabled);
        // The stale check stays when the image is allowed, yet the first case still ends with the
        // lower speed: the check alone does not decide, the click does.
        EXPECT_EQ(v.check(IDC_CHOICE_IMAGE), c.imageDisabled ? 0 : 1);
        EXPECT_EQ(v.check(IDC_CHOICE_LOWER), 1);
        EXPECT_EQ(v.text(IDC_CHOICE_SECONDS), "30 second(s)");
        EXPECT_EQ(v.timers[kChoiceTimer], 1000);
        // A click does not stop the countdown; the dialog still runs through all its ticks.
        if (c.clicked) choice.onCommand(c.clicked, 0);
        // 29 ticks take the count from 30 to 1 and must not end the dialog. The thirtieth, below,
        // brings it to 0, removes the timer and ends with OK.
        for (int tick = 1; tick < 30; ++tick) {
            choice.onTimer(kChoiceTimer);
            ASSERT_FALSE(v.ended.has_value()) << tick;
        }
        EXPECT_EQ(v.text(IDC_CHOICE_SECONDS), "1 second(s)");
        choice.onTimer(kChoiceTimer);
        EXPECT_EQ(v.ended, IDOK);
        EXPECT_EQ(v.text(IDC_CHOICE_SECONDS), "0 second(s)");
        EXPECT_EQ(v.timers.count(kChoiceTimer), 0u);
        EXPECT_EQ(choice.m_useImage, c.useImage);
        EXPECT_EQ(choice.m_lowerSpeed, c.lower);
    }
}

TEST_F(SourceSpeed, TheWindowsProgressAndCancel) {
    app().m_settings.MeasureSourceSpeed = 0;
    CDlgSourceSpeedMeasure w(app(), measurePorts);
    ASSERT_TRUE(w.Create());
    FakeDialogView& v = *desktop.dialogs.modelessView(w);
    // Measuring off hides the speed lines.
    EXPECT_FALSE(v.isVisible(IDC_MEASURE_SPEED_LABEL));
    EXPECT_FALSE(v.isVisible(IDC_MEASURE_SPEED));

    // Taken after the window was created, so only the pumps of the updates below are counted.
    const int pumps = desktop.ui.pumps;
    EXPECT_EQ(w.UpdateProgress(0, 200), 0u);
    EXPECT_EQ(v.controls[IDC_MEASURE_PROGRESS].upper, 100);
    EXPECT_EQ(v.text(IDC_MEASURE_PERCENT), "0%");
    // 101 of 200 is 50.5 and is cut to 50, not rounded up.
    EXPECT_EQ(w.UpdateProgress(101, 200), 0u);
    EXPECT_EQ(v.text(IDC_MEASURE_PERCENT), "50%");
    EXPECT_EQ(v.controls[IDC_MEASURE_PROGRESS].position, 50);
    // The same percentage is not written again.
    v.setText(IDC_MEASURE_PERCENT, "-");
    // Also 50 %, so the marker text must survive: the window compares with the last percentage it
    // showed and leaves the control alone.
    EXPECT_EQ(w.UpdateProgress(100, 200), 0u);
    EXPECT_EQ(v.text(IDC_MEASURE_PERCENT), "-");
    // 500 of 200 would be 250 %; the value is held at 100.
    EXPECT_EQ(w.UpdateProgress(500, 200), 0u);
    EXPECT_EQ(v.text(IDC_MEASURE_PERCENT), "100%");
    // A total of zero must not lead to a division. The call still pumps events, which makes it the
    // fifth pump counted below, so Cancel stays responsive before a total is known.
    EXPECT_EQ(w.UpdateProgress(5, 0), 0u);
    EXPECT_EQ(desktop.ui.pumps, pumps + 5);

    // Cancel answered No goes on; Yes gives 201 at the next update.
    boxes.expect(MsgIcon::Question, LoadString(IDS_CONFIRM_CANCEL), MsgResult::No);
    // onCancel only asks and remembers the answer; the measurement learns of it from the return
    // value of its next update.
    w.onCancel();
    EXPECT_EQ(w.UpdateProgress(1, 2), 0u);
    boxes.expect(MsgIcon::Question, LoadString(IDS_CONFIRM_CANCEL), MsgResult::Yes);
    w.onCancel();
    EXPECT_EQ(w.UpdateProgress(1, 2), kResultCancelled);
    // The cancelled state stays once it is set, and it is returned even when the total is zero.
    EXPECT_EQ(w.UpdateProgress(0, 0), kResultCancelled);
    boxes.verifyAllShown();
}

TEST_F(SourceSpeed, TheCallbacksTextsByCode) {
    addFile(doc, "a.txt");
    CFileNode* file = static_cast<CFileNode*>(doc.m_root.GetChildListPtr()->GetHead());
    CAudioNode track("Song", "", 7, 1, 0, 0, 75, 0, 1);
    // Without a current window nothing is shown.
    EXPECT_EQ(SourceSpeedCallback(1, nullptr, 0, 0), 0u);

    struct Case {
        uint16_t code;
        // A node for codes 2, 3 and 4, or null; for code 20 the pointer itself carries the rate as
        // a number and must not be dereferenced.
        void* value;
        const char* text;   // 1099, "-" unchanged
        const char* speed;  // 1275, "-" unchanged
    };
    // Codes 2, 3 and 4 with a node change only the upper text, and without one only the lower. For
    // code 20 the factor is the rate divided by 150: 1,234,567 / 150 = 8,230.4. A rate of zero is
    // shown as such and not taken for a missing value.
    const Case cases[] = {
        {1, nullptr, "Checking the source speed...", "Initializing..."},
        {2, file, "Processing \"a.txt\"...", "-"},
        {2, nullptr, "-", "Preparing data..."},
        {4, file, "Processing \"a.txt\"...", "-"},
        {4, nullptr, "-", "Preparing data..."},
        {3, &track, "Processing \"Song\"...", "-"},
        {3, nullptr, "-", "Preparing data..."},
        {20, reinterpret_cast<void*>(uintptr_t(1234567)), "Checking the source speed...",
         "1,234,567 KB/sec. ( 8230.4x )"},
        {20, reinterpret_cast<void*>(uintptr_t(0)), "Checking the source speed...",
         "0 KB/sec. ( 0.0x )"},
    };
    CDlgSourceSpeedMeasure w(app(), measurePorts);
    ASSERT_TRUE(w.Create());
    FakeDialogView& v = *desktop.dialogs.modelessView(w);
    // The layout measurement makes the window current; here the test does,
    // through a family-less layout type (402, no writer called).
    doc.m_layoutType = 0xEE;
    uint32_t kbs = 7;
    EXPECT_EQ(w.MeasureLayout(doc, DiscArgs{}, &kbs, 25), kStatusInvalidMode);
    // A failed measurement must also give up its place as the current window, or later callbacks
    // would go on writing to it.
    EXPECT_EQ(CurrentSourceSpeedWindow(), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        v.setText(IDC_MEASURE_TEXT, "-");
        v.setText(IDC_MEASURE_SPEED, "-");
        // Puts the percentage back to 0 %. Otherwise the 25 % left by the previous case would meet
        // the last check even if the callback had reported no progress.
        EXPECT_EQ(w.UpdateProgress(0, 4), 0u);
        // The callback has no window argument and finds its target only through the current
        // window, so each call is enclosed by BecomeCurrent and LeaveCurrent.
        w.BecomeCurrent();
        EXPECT_EQ(SourceSpeedCallback(c.code, c.value, 1, 4), 0u);
        w.LeaveCurrent();
        EXPECT_EQ(v.text(IDC_MEASURE_TEXT), c.text);
        EXPECT_EQ(v.text(IDC_MEASURE_SPEED), c.speed);
        EXPECT_EQ(v.text(IDC_MEASURE_PERCENT), "25%");
    }
}

}  // namespace
}  // namespace brislex::testing

namespace brislex::testing {
namespace {

namespace fs = std::filesystem;

// A 16-bit stereo 44.1 kHz wave file of `frames` sample frames.
void writeWave(const fs::path& path, uint32_t frames) {
    // Two channels of two bytes make 4 bytes a frame; the product has to fit in 32 bits, as the
    // header stores it in that width.
    const uint32_t dataBytes = frames * 4;
    std::string out = "RIFF";
    // RIFF numbers are little-endian, so the low byte goes out first whatever the byte order of
    // the host.
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
    };
    auto u16 = [&](uint16_t v) {
        out.push_back(char(v & 0xFF));
        out.push_back(char(v >> 8));
    };
    // The RIFF size leaves out its own 8 leading bytes: the header has 44 bytes, so 36 of them are
    // counted along with the samples.
    u32(36 + dataBytes);
    out += "WAVEfmt ";
    u32(16);
    // PCM, 2 channels, 44,100 frames a second, 44100 * 4 = 176,400 bytes a second, 4 bytes a
    // frame, 16 bits a sample. The values depend on one another and have to be changed together.
    u16(1), u16(2), u32(44100), u32(176400), u16(4), u16(16);
    out += "data";
    u32(dataBytes);
    for (uint32_t i = 0; i < dataBytes; ++i) out.push_back(char(i * 7));
    platform::testing::WriteFile(path, out);
}

// The data and audio measurements through their writers' own entries.
class LayoutMeasurement : public ProgressFixture {
  protected:
    void SetUp() override {
        ProgressFixture::SetUp();
        measurePorts.clock = &clock;
        // Both writer modules keep a measurement clock of their own besides the one in the
        // window's ports; all must be the same clock for the rates to be predictable.
        Sonwick_SetMeasurementClock(&clock);
        quillanex::SetMeasurementClock(&clock);
        CDriveEx* burner = recorderNamed("Keeps");
        // The setting holds a position in the list of writers, not a drive, so the recorder's
        // index has to be looked up.
        for (size_t i = 0; i < app().m_writers.size(); ++i)
            if (app().m_writers[i] == burner) app().m_settings.DefaultCDWriter = uint32_t(i);
        app().m_settings.UseSystemTemp = 0;
        app().m_settings.TempDir = (dir_ / "tmp").string();
        fs::create_directories(dir_ / "tmp");
        ferrow::DriveTestControl::instance().setJournal(true);
    }
    void TearDown() override {
        // Both writers are shut down after each test, whichever of the two it had started.
        CDWriter_DataCDDeinit();
        CDWriter_AudioCDDeinit();
        // The clock belongs to the fixture and goes away with it, so the modules must not keep its
        // address.
        Sonwick_SetMeasurementClock(nullptr);
        quillanex::SetMeasurementClock(nullptr);
        ProgressFixture::TearDown();
    }
    CFileNode* add(CFileNode* parent, const fs::path& path) {
        WIN32_FIND_DATAA data;
        EXPECT_TRUE(platform::findfile::FillFindData(path.c_str(), &data));
        return doc.AddFileNode(&data, path.c_str(), parent, 0);
    }
    // Calls the recorder saw that write.
    std::vector<std::string> writingCalls() {
        // Needs a current writer, whose id picks the entries. An empty result means that the
        // recorder got none of the listed calls; reads and status queries do not count.
        std::vector<std::string> out;
        for (const auto& e : ferrow::DriveTestControl::instance().journal())
            if (e.drive == app().m_currentWriter->Id())
                for (const char* op : {"CreateCD", "CreateSession", "CreateTrack", "WriteCD",
                                       "WriteCDEmptySectors", "CloseTrack", "CloseSession",
                                       "CloseCD", "StartWriteCD"})
                    if (e.operation == op) out.push_back(e.operation);
        return out;
    }
    SourceSpeedPorts measurePorts;
};

TEST_F(LayoutMeasurement, TheDataLayoutThroughTheDataWriter) {
    const fs::path src = dir_ / "src";
    fs::create_directories(src);
    platform::testing::WriteFile(src / "README.TXT", std::string(8, 'r'));
    platform::testing::WriteFile(src / "DATA.BIN", std::string(300000, 'd'));
    doc.InitNewLayout(kLayoutData);
    add(&doc.m_root, src / "README.TXT");
    add(&doc.m_root, src / "DATA.BIN");
    // The files are added first and the layout is validated before the writer receives its volume.
    ASSERT_EQ(doc.ValidateLayout(), 0u);
    // The writer works in the application's two write buffers, so they have to stay allocated
    // until the Deinit call in TearDown.
    ASSERT_EQ(CDWriter_DataCDInit(&doc.m_volume, 0, 0, nullptr, nullptr,
                                  reinterpret_cast<char*>(app().m_writeBuffer1),
                                  reinterpret_cast<char*>(app().m_writeBuffer2),
                                  app().m_bufferSize),
              0u);
    CDlgSourceSpeedMeasure w(app(), measurePorts);
    ASSERT_TRUE(w.Create());
    FakeDialogView& v = *desktop.dialogs.modelessView(w);
    uint32_t kbs = 0;
    EXPECT_EQ(w.MeasureDataCD(doc, DiscArgs{1, 1, 0, 359849}, &kbs, 100), 0u);
    // Every byte in one second of the standing clock.
    EXPECT_EQ(kbs, 300008u / 1024);
    EXPECT_EQ(v.text(IDC_MEASURE_TEXT), "Checking the source speed...");
    // 300,008 bytes are 292 whole KB, and 292 / 150 is 1.9 when shown with one decimal.
    EXPECT_EQ(v.text(IDC_MEASURE_SPEED), "292 KB/sec. ( 1.9x )");
    EXPECT_TRUE(v.isVisible(IDC_MEASURE_SPEED));
    EXPECT_EQ(v.text(IDC_MEASURE_PERCENT), "100%");
    EXPECT_EQ(CurrentSourceSpeedWindow(), nullptr);
    EXPECT_TRUE(writingCalls().empty());

    // A measurement that the user cancels.
    boxes.expect(platform::ports::MsgIcon::Question, LoadString(IDS_CONFIRM_CANCEL),
                 platform::ports::MsgResult::Yes);
    // The answer is given before the measurement starts. The window keeps it, so the next run on
    // the same window ends as cancelled.
    w.onCancel();
    EXPECT_EQ(w.MeasureDataCD(doc, DiscArgs{1, 1, 0, 359849}, &kbs, 100), kResultCancelled);
}

TEST_F(LayoutMeasurement, TheAudioLayoutThroughSonwickAndTheAdapter) {
    doc.InitNewLayout(kLayoutAudio);
    for (const char* name : {"one", "two"}) {
        const fs::path wave = dir_ / (std::string(name) + ".wav");
        // Three seconds of sound; at 75 sectors a second that is 225 sectors for each track.
        writeWave(wave, 44100 * 3);
        WIN32_FIND_DATAA data;
        ASSERT_TRUE(platform::findfile::FillFindData(wave.c_str(), &data));
        ASSERT_NE(doc.AddAudioFile(&data, wave.c_str(), 2), nullptr);
    }
    ASSERT_EQ(CDWriter_AudioCDInit(nullptr, nullptr, reinterpret_cast<char*>(app().m_writeBuffer1),
                                   reinterpret_cast<char*>(app().m_writeBuffer2),
                                   app().m_bufferSize),
              0u);
    CDlgSourceSpeedMeasure w(app(), measurePorts);
    ASSERT_TRUE(w.Create());
    FakeDialogView& v = *desktop.dialogs.modelessView(w);
    uint32_t kbs = 0;
    // The two tracks make 450 sectors, at 2 KB each 900 KB in the one second; 900 / 150 gives the
    // 6.0x in the window.
    EXPECT_EQ(w.MeasureAudioCD(doc, DiscArgs{1, 1, 0, 359849}, &kbs, 100), 0u);
    // Two tracks of 225 sectors, a sector counting as 2 KB, in one second.
    EXPECT_EQ(kbs, 900u);
    // Code 20's first value reached the window as the rate.
    EXPECT_EQ(v.text(IDC_MEASURE_SPEED), "900 KB/sec. ( 6.0x )");
    EXPECT_EQ(v.text(IDC_MEASURE_TEXT), "Checking the source speed...");
    EXPECT_TRUE(writingCalls().empty());
}

TEST_F(LayoutMeasurement, AFamilyWithoutMeasurementGives402) {
    // A copy of the registered data family, so the changes below do not reach the entry that the
    // data layout uses.
    WriterFamily family = *FindWriterFamily(kLayoutData);
    // Differs from the 0xEE in TheCallbacksTextsByCode, which relies on that type having no family
    // at all.
    family.layoutType = 0xEF;
    family.measure = nullptr;
    RegisterWriterFamily(family);
    doc.m_layoutType = 0xEF;
    CDlgSourceSpeedMeasure w(app(), measurePorts);
    // Starts at 5 to show that the rate is set to zero even when the layout type is refused.
    uint32_t kbs = 5;
    EXPECT_EQ(w.MeasureLayout(doc, DiscArgs{}, &kbs, 25), kStatusInvalidMode);
    EXPECT_EQ(kbs, 0u);
    EXPECT_TRUE(writingCalls().empty());
}

}  // namespace
}  // namespace brislex::testing
