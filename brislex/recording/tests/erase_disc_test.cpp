#include "brislex/recording/erase_disc.h"

#include <gtest/gtest.h>

#include <thread>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "brislex/document/device_events.h"
#include "brislex/document/log.h"
#include "brislex/document/status_texts.h"
#include "brislex/document/tests/app_fixture.h"
#include "disclibs/ferrow/drive_test_control.h"
#include "disclibs/ferrowex/virtual_recorder.h"
#include "brislex/recording/tests/virtual_discs.h"

namespace brislex::testing {
namespace {

using namespace std::chrono_literals;
using platform::ports::MsgIcon;
using platform::ports::MsgResult;

TEST(EraseEstimate, FollowsTheTypeTheSpeedAndTheChipset) {
    struct EstimateCase {
        uint8_t type;
        uint32_t quickBlocks;
        int speed;
        uint16_t chipset;
        uint8_t minutes;
    } cases[] = {
        {kEraseTypeQuick, 20000, 4, 0, 1},      // other recorders: 1 above 2x
        {kEraseTypeQuick, 20000, 2, 104, 2},    // 2 at 2x
        {kEraseTypeQuick, 20000, 1, 108, 4},    // 4 at 1x
        {kEraseTypeQuick, 33000, 4, 105, 3},    // 110 s: 1 minute + 2
        {kEraseTypeQuick, 0, 4, 107, 2},        // nothing recorded: the 2 minutes
        {kEraseTypeFull, 0, 2, 0, 39},          // 2,220 s: 37 minutes + 2
        {kEraseTypeFull, 0, 1, 106, 76},        // 74 + 2, the cap
        {kEraseTypeFull, 0, 0, 0, 76},          // no speed read: as 1x
    };
    for (const EstimateCase& c : cases) {
        EXPECT_EQ(EraseEstimateMinutes(c.type, c.quickBlocks, c.speed, c.chipset), c.minutes)
            << int(c.type) << " " << c.quickBlocks << " " << c.speed << " " << c.chipset;
    }
}

TEST(EraseEstimate, QuickBlocksComeFromTheRecordedValueOfADiscBelowAFullOne) {
    MMC_DISC_TOC_INFO toc;
    toc.setU32(MMC_DISC_TOC_INFO::kCapacityBlocks, 300000);
    toc.setU32(MMC_DISC_TOC_INFO::kRecordedBlocks, 12345);
    EXPECT_EQ(QuickEraseBlocks(toc), 12345u);
    toc.setU32(MMC_DISC_TOC_INFO::kCapacityBlocks, 333000);
    EXPECT_EQ(QuickEraseBlocks(toc), 0u);
}

// Holds a sleeper until the test opens it (bounded, so nothing hangs).
class Gate {
  public:
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 30s, [this] { return open_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// The drive's erase time: passes only once the gate is open.
class GatedSleeper : public platform::ports::Sleeper {
  public:
    void sleepFor(std::chrono::milliseconds) override { gate.wait(); }
    Gate gate;
};

// The keeper's half-second cycles on the fake clock, once let through.
// Each cycle also takes a few real milliseconds: the recorder stays busy
// until its erase callback has returned on its own thread, and a keeper
// racing through its cycles would reach the time-out before that thread
// ran again on a loaded machine.
class ClockStepper : public platform::ports::Sleeper {
  public:
    explicit ClockStepper(platform::ports::FakeClock& clock) : clock_(clock) {}
    void sleepFor(std::chrono::milliseconds step) override {
        gate.wait();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        clock_.advance(step);
        ++steps;
    }
    Gate gate;
    std::atomic<int> steps{0};  // the keeper's cycles so far

  private:
    platform::ports::FakeClock& clock_;
};

class EraseDialog : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        ferrow::DriveEnvironment environment;
        environment.sleeper = &blankTime;
        list().SetEnvironment(environment);
        platform::testing::WriteFile(dir_ / "drives.ini",
                                     "[Burner]\nKind=VirtualRecorder\nLetter=R\nName=Keeps\nDriveClass=1\n"
                                     "CdrSpeeds=0x0F\nCdrwSpeeds=0x0F\nWritesCdRw=1\nHolds=burner\n"
                                     "[Plain]\nKind=VirtualRecorder\nLetter=S\nName=Plain\nDriveClass=1\n"
                                     "CdrSpeeds=0x0F\nHolds=plain\n");
        ASSERT_TRUE(start());
        ferrow::DriveTestControl::instance().reset();
        ferrow::DriveTestControl::instance().setJournal(true);
        SetLogSink([this](const std::string& line) {
            std::lock_guard lock(logMutex);
            log.push_back(line);
        });
        SetDeviceEventHub(&hub);
        hub.subscribe([this](const DeviceEvent& e) { events.push_back(e); });
        for (CDriveEx* w : app().m_writers)
            if (w->DriveLetter() == 'R') recorder = w;
        ASSERT_NE(recorder, nullptr);
        ASSERT_EQ(backend().InsertBlank(ferrowex::Medium::CdRw, 333000), 0u);
        ports.clock = &clock;
        ports.invoker = &invoker;
        ports.spinSleeper = &stepper;
    }
    void TearDown() override {
        stepper.gate.open();
        blankTime.gate.open();
        dialog.reset();
        backend().WaitForBlank();
        SetDeviceEventHub(nullptr);
        SetLogSink(nullptr);
        ferrow::DriveTestControl::instance().reset();
        AppFixture::TearDown();
    }
    ferrowex::VirtualRecorderBackend& backend() {
        return dynamic_cast<ferrowex::VirtualRecorderBackend&>(recorder->Backend());
    }
    CDlgEraseDisc& open() {
        dialog = std::make_unique<CDlgEraseDisc>(
            app(), std::vector<CDrive*>(app().m_writers.begin(), app().m_writers.end()), recorder, ports);
        dialog->attach(&view);
        dialog->onInitDialog(view);
        return *dialog;
    }
    bool pumpUntil(const std::function<bool()>& done) {
        return invoker.pumpUntil(done, platform::threads::UiInvoker::Clock::now() + 60s);
    }
    size_t calls(const std::string& operation) {
        return ferrow::DriveTestControl::instance().journal(operation).size();
    }
    bool logged(const std::string& part) {
        std::lock_guard lock(logMutex);
        for (const std::string& line : log)
            if (line.find(part) != std::string::npos) return true;
        return false;
    }
    void expectQuestion() { desktop.boxes.expect(MsgIcon::None, LoadString(283), MsgResult::Yes); }

    platform::threads::UiInvoker invoker;
    platform::ports::FakeClock clock{std::chrono::system_clock::time_point(std::chrono::hours(24 * 20000))};
    ClockStepper stepper{clock};
    GatedSleeper blankTime;
    DeviceEventHub hub{invoker};
    std::vector<DeviceEvent> events;
    EraseDiscPorts ports;
    CDriveEx* recorder = nullptr;
    FakeDialogView view;
    std::unique_ptr<CDlgEraseDisc> dialog;
    std::mutex logMutex;
    std::vector<std::string> log;
};

TEST_F(EraseDialog, ListsTheCdRwRecordersAndANewDriveResetsTheTypeToQuick) {
    CDlgEraseDisc& erase = open();
    ASSERT_EQ(erase.RecorderItems().size(), 1u);
    EXPECT_EQ(erase.RecorderItems()[0], "Keeps (R:)");  // no firmware, no empty brackets
    EXPECT_EQ(erase.SelectedRecorder(), recorder);
    EXPECT_FALSE(view.isVisible(kEraseRemaining));
    EXPECT_EQ(view.check(kEraseQuick), 1);
    erase.onCommand(kEraseFull, 0);
    EXPECT_EQ(erase.m_eraseType, kEraseTypeFull);
    erase.SelectRecorder(0);
    EXPECT_EQ(erase.m_eraseType, kEraseTypeQuick);
    EXPECT_EQ(view.check(kEraseQuick), 1);
    EXPECT_EQ(view.check(kEraseFull), 0);
}

TEST_F(EraseDialog, ACdRIsNotErased) {
    ASSERT_EQ(backend().InsertBlank(ferrowex::Medium::CdR, 333000), 0u);
    CDlgEraseDisc& erase = open();
    desktop.boxes.expect(MsgIcon::Warning, LoadString(282));
    erase.OnStart();
    desktop.boxes.verifyAllShown();
    EXPECT_EQ(calls("Blank"), 0u);
    EXPECT_FALSE(view.ended.has_value());
}

TEST_F(EraseDialog, ADriveNotReadyShowsItsStatusInTheEraseContext) {
    CDlgEraseDisc& erase = open();
    ferrow::DriveTestControl::instance().failNext("", "TestUnitReady", kDriveNotReady, 1);
    desktop.boxes.expect(MsgIcon::None, GetStatusMessage(kDriveNotReady, kContextErase));
    erase.OnStart();
    desktop.boxes.verifyAllShown();
    EXPECT_EQ(calls("Blank"), 0u);
}

TEST_F(EraseDialog, AQuickEraseEndsWithABlankDiscTheTrayOpenAndTheMediaArrival) {
    WriteOneTrackDisc(dir_ / "written", ferrowex::Medium::CdRw, true);
    ASSERT_EQ(backend().Insert(dir_ / "written"), 0u);
    CDlgEraseDisc& erase = open();
    expectQuestion();
    desktop.boxes.expect(MsgIcon::Information, LoadString(280));
    blankTime.gate.open();
    erase.OnStart();
    EXPECT_EQ(erase.m_estimatedSeconds, 60u);
    EXPECT_TRUE(view.isVisible(kEraseRemaining));
    EXPECT_FALSE(view.isEnabled(kEraseStart));
    EXPECT_FALSE(view.isEnabled(kEraseFull));
    // The end record arrives from the library's thread before any tick.
    ASSERT_TRUE(pumpUntil([&] { return erase.m_notified; }));
    stepper.gate.open();
    ASSERT_TRUE(pumpUntil([&] { return view.ended.has_value(); }));
    invoker.pumpFor(0ms);  // the device event
    desktop.boxes.verifyAllShown();
    EXPECT_EQ(view.ended, IDOK);
    EXPECT_EQ(view.text(kEraseRemaining), "00:00:00");
    EXPECT_EQ(view.text(kErasePercent), "100%");
    EXPECT_EQ(calls("OpenTray"), 1u);
    EXPECT_GE(calls("CloseDevice"), 1u);
    MMC_DISC_INFO disc;
    ASSERT_EQ(recorder->ReadDiscInfo(&disc), 0u);
    EXPECT_EQ(disc.DiscState(), 0);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].unitMask, UnitMaskOf('R'));
    EXPECT_EQ(events[0].flags, DBTF_MEDIA);
}

TEST_F(EraseDialog, AFailureRecordShowsTheFailureAtOnce) {
    CDlgEraseDisc& erase = open();
    backend().FailNextBlank();
    expectQuestion();
    desktop.boxes.expect(MsgIcon::Error, LoadString(281));
    blankTime.gate.open();
    erase.OnStart();
    ASSERT_TRUE(pumpUntil([&] { return view.ended.has_value(); }));
    desktop.boxes.verifyAllShown();
    EXPECT_TRUE(erase.m_failed);
    EXPECT_EQ(clock.now(), std::chrono::system_clock::time_point(std::chrono::hours(24 * 20000)))
        << "no tick was needed";
}

// Message boxes that note how many keeper cycles had passed when each one
// showed.
class CountedBoxes : public platform::ports::testing::ScriptedMessageBoxes {
  public:
    explicit CountedBoxes(const ClockStepper& stepper) : stepper_(stepper) {}
    MsgResult show(const platform::ports::MessageBoxRequest& request) override {
        cycles.push_back(stepper_.steps.load());
        return ScriptedMessageBoxes::show(request);
    }
    std::vector<int> cycles;

  private:
    const ClockStepper& stepper_;
};

TEST_F(EraseDialog, NoEndFailsAfterFourTimesTheEstimateAndTheLateCallbackIsDropped) {
    CountedBoxes boxes(stepper);
    Ports timed = CurrentPorts();
    timed.messageBoxes = &boxes;
    PortsGuard guard(timed);
    CDlgEraseDisc& erase = open();
    const int started = stepper.steps.load();
    boxes.expect(MsgIcon::None, LoadString(283), MsgResult::Yes);
    boxes.expect(MsgIcon::Error, LoadString(281));
    erase.OnStart();
    stepper.gate.open();
    ASSERT_TRUE(pumpUntil([&] { return view.ended.has_value(); }));
    boxes.verifyAllShown();
    ASSERT_EQ(boxes.cycles.size(), 2u);
    // The first half-second keeper cycle past four times the 60-second
    // estimate (480 cycles) shows the box.
    const int cycles = boxes.cycles[1] - started;
    EXPECT_GT(cycles, 480);
    EXPECT_LE(cycles, 482);
    EXPECT_TRUE(erase.m_failed);
    // The window goes; the library ends later, on its own thread.
    dialog.reset();
    blankTime.gate.open();
    backend().WaitForBlank();
    EXPECT_TRUE(logged("after its window had gone"));
}

TEST_F(EraseDialog, AWindowDestroyedWhileTheEndIsQueuedDropsIt) {
    CDlgEraseDisc& erase = open();
    expectQuestion();
    erase.OnStart();
    blankTime.gate.open();
    // The library's thread now waits in invoke for this thread; the window
    // goes before the queue is run.
    ASSERT_TRUE(pumpUntil([&] { return calls("Blank") == 1; }));
    std::this_thread::sleep_for(50ms);
    stepper.gate.open();  // the keeper ends at its next check
    erase.OnDestroy();
    dialog.reset();
    invoker.pumpFor(100ms);
    backend().WaitForBlank();
    EXPECT_TRUE(logged("after its window had gone"));
}

TEST_F(EraseDialog, ADiscNotBlankAfterTheEndFails) {
    WriteOneTrackDisc(dir_ / "written", ferrowex::Medium::CdRw, true);
    CDlgEraseDisc& erase = open();
    const auto started = clock.now();
    expectQuestion();
    desktop.boxes.expect(MsgIcon::Error, LoadString(281));
    blankTime.gate.open();
    erase.OnStart();
    ASSERT_TRUE(pumpUntil([&] { return erase.m_notified; }));
    // The erase has ended; the drive now holds a written disc.
    backend().WaitForBlank();
    ASSERT_EQ(backend().Insert(dir_ / "written"), 0u);
    // The drive answers again once its erase has wound down, in real time;
    // the keeper's cycles run on the fake clock only after that.
    for (int i = 0; i < 6000 && recorder->TestUnitReady(0) != 0; ++i)
        std::this_thread::sleep_for(5ms);
    stepper.gate.open();
    ASSERT_TRUE(pumpUntil([&] { return view.ended.has_value(); }));
    desktop.boxes.verifyAllShown();
    // The time-out would end it after four times the estimate.
    EXPECT_LT(clock.now() - started, std::chrono::seconds(4 * erase.m_estimatedSeconds))
        << "ended by the check, not by the time-out";
    EXPECT_EQ(calls("OpenTray"), 0u);
    EXPECT_TRUE(events.empty());
}

}  // namespace
}  // namespace brislex::testing
