/*
 * Runs one polling thread per erase: Start launches follow, which polls until the drive is idle,
 * publishes the result and then calls back, and Join collects the thread.
 */
#include "disclibs/ferrowex/erase_watch.h"

namespace ferrowex {

std::array<uint8_t, kBlankRecordBytes> BlankRecord(bool failed) {
    std::array<uint8_t, kBlankRecordBytes> record{};
    record[kBlankStatusByte] = failed ? kBlankFailed : kBlankDone;
    return record;
}

EraseWatch::~EraseWatch() {
    Join();
}

bool EraseWatch::Start(Drive drive, BlankProgressProc progress, ferrow::Sleeper& sleeper,
                       std::chrono::milliseconds interval) {
    if (running_) return false;
    Join();
    std::lock_guard<std::mutex> lock(mutex_);
    polls_ = 0;
    result_ = 0;
    // Set before the thread exists, since otherwise follow could clear the flag first and this
    // line would leave it true for good.
    running_ = true;
    thread_ = std::thread(&EraseWatch::follow, this, std::move(drive), progress, &sleeper, interval);
    return true;
}

void EraseWatch::Join() {
    std::thread finished;
    {
        // The thread is moved out under the lock but joined after its release, so the mutex is not
        // held during the wait.
        std::lock_guard<std::mutex> lock(mutex_);
        finished = std::move(thread_);
    }
    if (finished.joinable()) finished.join();
}

void EraseWatch::follow(Drive drive, BlankProgressProc progress, ferrow::Sleeper* sleeper,
                        std::chrono::milliseconds interval) {
    for (;;) {
        ++polls_;
        if (!drive.busy()) break;
        sleeper->sleepFor(interval);
    }
    const uint32_t result = drive.result();
    result_ = result;
    // The drive is free for other calls from here on, the callback's
    // included (the erase dialog checks the disc from inside it).
    running_ = false;
    auto record = BlankRecord(result != 0);
    if (progress) progress(record.data());
}

}  // namespace ferrowex
