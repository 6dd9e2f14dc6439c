/*
 * Implements the real ports on the system's clocks, the thread sleep and OpenSSL's random
 * generator, and the fakes whose answers and time a test sets. The message box recorder and the
 * fake clock each guard their state with a mutex that their methods take, so a test may drive them
 * from one thread while the code under test uses them on another. The two generators meet in
 * FastRandom::process, which draws its seed from SystemRandom once.
 */
#include "platform/ports/ports.h"

#include <openssl/rand.h>

#include <ctime>
#include <stdexcept>
#include <thread>

namespace platform::ports {

MsgResult RecordingMessageBoxes::show(const MessageBoxRequest& request) {
    std::lock_guard lock(mutex_);
    shown_.push_back(request);
    // Queued answers go first, in the order they were queued, and are not checked against the
    // request's buttons. With an empty queue the first button of the set answers, so YesNoCancel
    // gives Yes.
    if (!answers_.empty()) {
        auto a = answers_.front();
        answers_.pop_front();
        return a;
    }
    switch (request.buttons) {
        case MsgButtons::AbortRetryIgnore:
            return MsgResult::Abort;
        case MsgButtons::YesNo:
        case MsgButtons::YesNoCancel:
            return MsgResult::Yes;
        case MsgButtons::RetryCancel:
            return MsgResult::Retry;
        default:
            return MsgResult::Ok;
    }
}

void RecordingMessageBoxes::queueAnswer(MsgResult answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(answer);
}

std::vector<MessageBoxRequest> RecordingMessageBoxes::shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
}

void RecordingMessageBoxes::clear() {
    std::lock_guard lock(mutex_);
    shown_.clear();
    answers_.clear();
}

std::chrono::system_clock::time_point SystemClock::now() const {
    return std::chrono::system_clock::now();
}

std::chrono::steady_clock::time_point SystemClock::monotonic() const {
    return std::chrono::steady_clock::now();
}

int SystemClock::utcOffsetMinutes(std::chrono::system_clock::time_point when) const {
    std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&t, &local);
    // tm_gmtoff holds seconds east of UTC: 7200 becomes 120, and -12600 becomes -210. It belongs
    // to the moment asked about, so summer time is included.
    return static_cast<int>(local.tm_gmtoff / 60);
}

SystemClock& SystemClock::instance() {
    static SystemClock clock;
    return clock;
}

FakeClock::FakeClock(std::chrono::system_clock::time_point start, int utcOffsetMinutes)
    : now_(start), mono_(), offset_(utcOffsetMinutes) {}

std::chrono::system_clock::time_point FakeClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

std::chrono::steady_clock::time_point FakeClock::monotonic() const {
    std::lock_guard lock(mutex_);
    return mono_;
}

int FakeClock::utcOffsetMinutes(std::chrono::system_clock::time_point) const {
    std::lock_guard lock(mutex_);
    return offset_;
}

void SystemSleeper::sleepFor(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

SystemSleeper& SystemSleeper::instance() {
    static SystemSleeper s;
    return s;
}

// Moves both clocks together, as passing time does, whereas set() changes the wall clock alone and
// leaves the monotonic one where it was.
void FakeClock::advance(std::chrono::milliseconds by) {
    std::lock_guard lock(mutex_);
    now_ += by;
    mono_ += by;
}

void FakeClock::set(std::chrono::system_clock::time_point to) {
    std::lock_guard lock(mutex_);
    now_ = to;
}

void FakeClock::setUtcOffset(int minutes) {
    std::lock_guard lock(mutex_);
    offset_ = minutes;
}

uint32_t SystemRandom::below(uint32_t bound) {
    if (bound == 0) return 0;
    // Rejection sampling keeps the result uniform.
    const uint32_t limit = UINT32_MAX - UINT32_MAX % bound;
    // For bound 7 the limit is 4294967292, a multiple of 7. The four values from there up are
    // drawn again, since they would favour the remainders 0 to 3.
    uint32_t v;
    do fill(&v, sizeof v);
    while (v >= limit);
    return v % bound;
}

void SystemRandom::fill(void* buffer, size_t size) {
    // RAND_bytes reports success as 1. Anything else throws, so callers never go on with a buffer
    // that was not filled.
    if (size > 0 && RAND_bytes(static_cast<unsigned char*>(buffer), static_cast<int>(size)) != 1)
        throw std::runtime_error("system random generator failed");
}

SystemRandom& SystemRandom::instance() {
    static SystemRandom random;
    return random;
}

// One xorshift step; from state 1 it gives 1082269761. A state of 0 would stay 0 for good, which
// is why the constructor replaces a zero seed with 1.
uint64_t FastRandom::next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
}

uint32_t FastRandom::below(uint32_t bound) {
    return bound == 0 ? 0 : static_cast<uint32_t>(next() % bound);
}

void FastRandom::fill(void* buffer, size_t size) {
    auto* p = static_cast<unsigned char*>(buffer);
    // Takes one full step per byte and keeps its low 8 bits, so filling 8 bytes advances the state
    // eight times.
    for (size_t i = 0; i < size; ++i) p[i] = static_cast<unsigned char>(next());
}

uint64_t FastRandom::SystemSeed() {
    uint64_t seed = 0;
    SystemRandom::instance().fill(&seed, sizeof seed);
    return seed;
}

FastRandom& FastRandom::process() {
    static FastRandom random(SystemSeed());
    return random;
}

}  // namespace platform::ports
