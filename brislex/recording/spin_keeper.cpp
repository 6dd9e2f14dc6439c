/*
 * Runs the background loop that ticks a window and seeks the source drives, and manages the life
 * of its thread. Start filters the drives, resets the shared flags and launches the loop;
 * RequestStop sets a flag the loop tests between cycles; WaitForEnd pumps the user-interface
 * thread until the loop has set its done flag, then joins. Keeper and thread hold the parameter
 * block through shared pointers, so either may go first.
 */
#include "brislex/recording/spin_keeper.h"

#include <string>

#include "brislex/document/log.h"
#include "disclibs/ferrow/drive.h"

namespace brislex {

void SpinKeeperThread(std::shared_ptr<SpinThreadParams> params, SpinDrives drives,
                      platform::threads::UiInvoker& invoker, platform::ports::Sleeper& sleeper) {
    uint32_t cycle = 0;
    while (!params->stop.load()) {
        sleeper.sleepFor(kSpinCycle);
        ++cycle;
        // The count runs from the thread's start, not from the moment seeking is asked for: a
        // request at cycle 41 gets its first seek at cycle 80.
        if (params->spinSources.load() != 0 && cycle % kSpinSeekEvery == 0) {
            const uint32_t block = params->seekBlock.load();
            for (CDrive* reader : drives.readers)
                if (reader->Seek(block, kNoLog) != 0)
                    LogLine("spin keeper: a seek on drive " + reader->Id() + " failed");
        }
        if (!params->window.load()) break;
        // The window is read again on the user-interface thread: one that
        // has gone in the meantime gets nothing.
        invoker.invoke([&params] {
            if (SpinKeeperWindow* w = params->window.load()) w->OnTick(kSpinTickParam, kSpinTickParam);
        });
        if (params->window.load() && params->bufferGauge.load() != 0 && cycle >= kSpinBufferFromCycle)
            invoker.invoke([&params] {
                if (SpinKeeperWindow* w = params->window.load())
                    w->OnBufferTick(kSpinTickParam, kSpinTickParam);
            });
    }
    params->done.store(true);
}

SpinKeeper::~SpinKeeper() {
    if (!thread_.joinable()) return;
    RequestStop();
    if (params_ && params_->done.load()) {
        thread_.join();
        return;
    }
    // Still running (its window never waited for it): it owns its
    // parameters and ends at its next check.
    LogLine("spin keeper: the thread did not end in time and is left to end on its own");
    // A jthread still joinable at its own destruction would be joined there, blocking this thread
    // for as long as the worker runs.
    thread_.detach();
}

bool SpinKeeper::Start(std::shared_ptr<SpinThreadParams> params, SpinDrives drives,
                       platform::threads::UiInvoker& invoker, platform::ports::Sleeper* sleeper) {
    // A thread that has ended still counts until WaitForEnd has joined it.
    if (thread_.joinable()) return false;
    // The drives the seeks must never reach are left out once, here.
    const CDrive* recorder = drives.recorder;
    const char letter = recorder ? recorder->DriveLetter() : 0;
    std::vector<CDrive*> others;
    for (CDrive* d : drives.readers) {
        if (!d || d == recorder) continue;
        if (d->m_DriveInfo.DriveType() == DRIVE_INFO::kImageFileRecorder) continue;
        if (letter && d->DriveLetter() == letter) continue;
        others.push_back(d);
    }
    drives.readers = std::move(others);
    // Cleared before the launch: a done flag left from an earlier run would send WaitForEnd
    // straight to the join.
    params->stop = false;
    params->done = false;
    params_ = params;
    invoker_ = &invoker;
    platform::ports::Sleeper& wait = sleeper ? *sleeper : platform::ports::SystemSleeper::instance();
    thread_ = std::jthread([params, drives = std::move(drives), &invoker, &wait] {
        SpinKeeperThread(params, drives, invoker, wait);
    });
    return true;
}

void SpinKeeper::RequestStop() {
    if (params_ && thread_.joinable() && !params_->done.load()) params_->stop = true;
}

bool SpinKeeper::WaitForEnd(std::chrono::milliseconds bound) {
    if (!thread_.joinable()) return true;
    auto params = params_;
    // The worker's ticks run on this thread, so it pumps them while it waits instead of joining
    // outright.
    const bool ended = invoker_->pumpUntil([&params] { return params->done.load(); },
                                           platform::threads::UiInvoker::Clock::now() + bound);
    if (!ended) return false;
    thread_.join();
    return true;
}

}  // namespace brislex
