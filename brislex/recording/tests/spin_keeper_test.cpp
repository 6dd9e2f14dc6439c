// The spin keeper's thread with the recording progress window: ticks on the
// user-interface thread only, seeks every 40th cycle to the right drives,
// the buffer gauge, and a window that goes while a tick is on its way.
// The keeper's cycles pass through a gate the test opens cycle by cycle.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "brislex/recording/record_progress.h"
#include "brislex/recording/tests/progress_fixture.h"
#include "disclibs/ferrow/drive_test_control.h"

namespace brislex::testing {
namespace {

using namespace std::chrono_literals;

// Lets the keeper through a given number of cycles, then holds it.
class GateSleeper : public platform::ports::Sleeper {
  public:
    void sleepFor(std::chrono::milliseconds) override {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return open_ || cycles_ < allowed_; });
        ++cycles_;
        changed_.notify_all();
    }
    void allow(uint32_t cycles) {
        std::lock_guard lock(mutex_);
        allowed_ = cycles;
        changed_.notify_all();
    }
    void openAll() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Waits (bounded) until the keeper has begun `n` cycles.
    bool reached(uint32_t n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] { return cycles_ >= n; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    uint32_t allowed_ = 0;
    uint32_t cycles_ = 0;
    bool open_ = false;
};

// The host's "run pending events once" runs what workers queued.
class InvokerUiHost : public FakeUiHost {
  public:
    explicit InvokerUiHost(platform::threads::UiInvoker& invoker) : invoker_(invoker) {}
    void runPendingEvents() override {
        FakeUiHost::runPendingEvents();
        invoker_.pumpUntil([] { return false; }, platform::threads::UiInvoker::Clock::now());
    }

  private:
    platform::threads::UiInvoker& invoker_;
};

// What reached the window, kept by the test so that it outlives the window.
struct Seen {
    int ticks = 0;
    int bufferTicks = 0;
    int ticksAtFirstBufferTick = -1;
    std::set<std::thread::id> threads;
};

class WatchedProgress : public CDlgRecordProgress {
  public:
    WatchedProgress(CBrislexApp& app, CBrislexDoc& doc, const RecordProgressPorts& ports,
                    Seen& seen)
        : CDlgRecordProgress(app, doc, 1, ports), seen_(seen) {}
    void OnTick(uint32_t w, uint32_t l) override {
        ++seen_.ticks;
        seen_.threads.insert(std::this_thread::get_id());
        CDlgRecordProgress::OnTick(w, l);
    }
    void OnBufferTick(uint32_t w, uint32_t l) override {
        if (seen_.bufferTicks++ == 0) seen_.ticksAtFirstBufferTick = seen_.ticks;
        seen_.threads.insert(std::this_thread::get_id());
        CDlgRecordProgress::OnBufferTick(w, l);
    }

  private:
    Seen& seen_;
};

class SpinKeeperRun : public ProgressFixture {
  protected:
    void SetUp() override {
        ProgressFixture::SetUp();
        Ports ports = CurrentPorts();
        ports.ui = &host;
        InstallPorts(ports);
        ports_.invoker = &invoker;
        ports_.spinSleeper = &gate;
        auto backend = std::make_unique<TestRecorderBackend>();
        backend_ = backend.get();
        recorder_ = std::make_unique<LetteredRecorder>("recorder-r", 'R', std::move(backend));
        sameLetter_ = std::make_unique<LetteredRecorder>(
            "reader-r", 'R', std::make_unique<ferrow::ScriptedDriveBackend>());
        other_ = std::make_unique<LetteredRecorder>(
            "reader-q", 'Q', std::make_unique<ferrow::ScriptedDriveBackend>());
        app().m_currentWriter = recorder_.get();
        app().m_readers = {reader(), recorder_.get(), imageRecorder(), sameLetter_.get(),
                           other_.get()};
        ferrow::DriveTestControl::instance().setJournal(true);
    }
    void TearDown() override {
        gate.openAll();
        dialog.reset();
        app().m_readers.clear();
        app().m_currentWriter = nullptr;
        recorder_.reset();
        sameLetter_.reset();
        other_.reset();
        ProgressFixture::TearDown();
    }
    WatchedProgress& openWatched() {
        doc.m_layoutType = kLayoutData;
        auto d = std::make_unique<WatchedProgress>(app(), doc, ports_, seen);
        WatchedProgress& ref = *d;
        dialog = std::move(d);
        EXPECT_TRUE(dialog->Create());
        seen.ticks = 0;  // the window's own first tick
        seen.threads.clear();
        return ref;
    }
    bool pumpUntil(const std::function<bool()>& pred) {
        return invoker.pumpUntil(pred, platform::threads::UiInvoker::Clock::now() + 30s);
    }
    std::map<std::string, int> seeks() {
        std::map<std::string, int> count;
        for (const auto& e : ferrow::DriveTestControl::instance().journal("Seek")) {
            EXPECT_EQ(e.arguments, "1234, -1");
            ++count[e.drive];
        }
        return count;
    }

    platform::threads::TestUiInvoker invoker;
    InvokerUiHost host{invoker};
    GateSleeper gate;
    Seen seen;
    TestRecorderBackend* backend_ = nullptr;
    std::unique_ptr<LetteredRecorder> recorder_, sameLetter_, other_;
};

TEST_F(SpinKeeperRun, TicksArriveOnTheUserInterfaceThreadOnly) {
    openWatched();
    gate.allow(10);
    ASSERT_TRUE(pumpUntil([&] { return seen.ticks >= 10; }));
    EXPECT_EQ(seen.threads, std::set<std::thread::id>{std::this_thread::get_id()});
    EXPECT_EQ(seen.ticks, 10);
}

TEST_F(SpinKeeperRun, SeeksGoEveryFortiethCycleToTheOtherReaders) {
    openWatched();
    backend_->bufferTotal = 1000;
    backend_->bufferFree = 1000;
    ASSERT_EQ(BurnStatusCallback(40, nullptr, 1, 0), 0u);
    dialog->SpinParams().seekBlock = 1234;
    gate.allow(39);
    ASSERT_TRUE(pumpUntil([&] { return seen.ticks >= 39; }));
    EXPECT_TRUE(seeks().empty());
    gate.allow(80);
    ASSERT_TRUE(pumpUntil([&] { return seen.ticks >= 80; }));
    // Never the image-file recorder, the recorder itself or a drive on its
    // letter.
    EXPECT_EQ(seeks(), (std::map<std::string, int>{{reader()->Id(), 2}, {"reader-q", 2}}));
    // Off again: no more seeks.
    ASSERT_EQ(BurnStatusCallback(40, nullptr, 0, 0), 0u);
    gate.allow(120);
    ASSERT_TRUE(pumpUntil([&] { return seen.ticks >= 120; }));
    EXPECT_EQ(seeks().size(), 2u);
    EXPECT_EQ(seeks()["reader-q"], 2);
}

TEST_F(SpinKeeperRun, TheBufferGaugeStartsAtTheFourthCycle) {
    backend_->bufferTotal = 1000;
    backend_->bufferFree = 995;  // hardly anything buffered
    openWatched();
    gate.allow(3);
    ASSERT_TRUE(pumpUntil([&] { return seen.ticks >= 3; }));
    EXPECT_EQ(seen.bufferTicks, 0);
    gate.allow(4);
    ASSERT_TRUE(pumpUntil([&] { return seen.bufferTicks >= 1; }));
    EXPECT_EQ(seen.ticksAtFirstBufferTick, 4);
    EXPECT_EQ(view().controls[IDC_CACHE_GAUGE].upper, 100);
    EXPECT_EQ(view().controls[IDC_CACHE_GAUGE].position, 15);
    struct Case {
        uint32_t free;
        int shown;
    };
    // Empty shows 0; more free than there is counts as empty; half full.
    uint32_t cycle = 4;
    for (const Case c : {Case{1000, 0}, Case{5000, 0}, Case{500, 50}, Case{0, 100}}) {
        backend_->bufferFree = c.free;
        const int before = seen.bufferTicks;
        gate.allow(++cycle);
        ASSERT_TRUE(pumpUntil([&] { return seen.bufferTicks > before; }));
        EXPECT_EQ(view().controls[IDC_CACHE_GAUGE].position, c.shown) << c.free;
    }
    EXPECT_EQ(seen.threads, std::set<std::thread::id>{std::this_thread::get_id()});
}

TEST_F(SpinKeeperRun, AWindowThatGoesWhileATickIsOnItsWayGetsNoMore) {
    openWatched();
    gate.allow(2);
    ASSERT_TRUE(pumpUntil([&] { return seen.ticks >= 2; }));
    // The third cycle begins; its tick cannot be delivered while nobody
    // pumps, so it is on its way (or about to be) when the window goes.
    gate.allow(3);
    ASSERT_TRUE(gate.reached(3));
    std::this_thread::sleep_for(20ms);
    dialog->DestroyWindow();
    for (const std::string& line : log) EXPECT_EQ(line.find("spin keeper"), std::string::npos) << line;
    dialog.reset();
    gate.openAll();
    invoker.pumpFor(50ms);
    EXPECT_EQ(seen.ticks, 2);
}

}  // namespace
}  // namespace brislex::testing
