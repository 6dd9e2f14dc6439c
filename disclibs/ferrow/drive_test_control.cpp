/*
 * Matches calls against a table of faults and keeps a journal of calls, all behind one mutex. The
 * same step of intercept() both counts a call and decides on it, so asking twice about one call
 * shifts the calls that later fail. The journal getters return copies, which stay valid while
 * other threads record.
 */
#include "disclibs/ferrow/drive_test_control.h"

namespace ferrow {

DriveTestControl& DriveTestControl::instance() {
    static DriveTestControl control;
    return control;
}

void DriveTestControl::failCalls(const std::string& drive, const std::string& operation,
                                 uint32_t code, uint32_t firstCall, uint32_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.push_back({drive, operation, code, firstCall, count});
}

bool DriveTestControl::intercept(const std::string& drive, const std::string& operation,
                                 uint32_t* code) {
    std::lock_guard<std::mutex> lock(mutex_);
    bool fail = false;
    for (Fault& f : faults_) {
        if (f.operation != operation || (!f.drive.empty() && f.drive != drive)) continue;
        const uint32_t n = ++f.seen;
        // With firstCall 3 and count 2, n = 3 and 4 fail and 5 passes. The earliest fault set
        // supplies the code; the loop still goes on, so that later faults count this call too.
        if (!fail && n >= f.from && (f.count == 0 || n - f.from < f.count)) {
            fail = true;
            *code = f.code;
        }
    }
    return fail;
}

void DriveTestControl::setJournal(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    journaling_ = on;
}

void DriveTestControl::record(JournalEntry entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (journaling_) journal_.push_back(std::move(entry));
}

std::vector<JournalEntry> DriveTestControl::journal() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return journal_;
}

std::vector<JournalEntry> DriveTestControl::journal(const std::string& operation) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<JournalEntry> out;
    for (const JournalEntry& e : journal_)
        if (e.operation == operation) out.push_back(e);
    return out;
}

void DriveTestControl::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    journaling_ = false;
    journal_.clear();
    faults_.clear();
}

}  // namespace ferrow
