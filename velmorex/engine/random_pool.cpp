/*
 * Gathers changing system values into a 256-byte pool and hands out bytes from it after stirring.
 * Values enter through addRandomBytes, which adds them at a running position and stirs when the
 * pool is full; a draw polls the sources, stirs, copies and stirs again. The polls hold the pool's
 * lock while the sources call back into addRandomBytes, so the mutex has to be recursive. Bytes
 * added while no pool is allocated are dropped, whereas a draw sets the pool up by itself.
 */
#include "velmorex/engine/random_pool.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <pthread.h>
#include <sched.h>
#include <sys/auxv.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <sys/times.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "platform/bytes/byte_order.h"
#include "velmorex/engine/hashes.h"

using platform::bytes::GetLe32;
using platform::bytes::PutLe32;

namespace velmorex {

namespace {

void AddClock(RandomPool& pool, clockid_t id) {
    timespec ts{};
    // A clock that cannot be read adds nothing, not even the zeroed structure.
    if (clock_gettime(id, &ts) == 0) pool.addRandomBytes(&ts, sizeof ts);
}

void AddGetrandom(RandomPool& pool, size_t count) {
    uint8_t bytes[64];
    if (count > sizeof bytes) count = sizeof bytes;
    // GRND_NONBLOCK makes the call fail rather than wait while the kernel's generator is not yet
    // seeded; the poll then goes on without these bytes.
    const ssize_t got = getrandom(bytes, count, GRND_NONBLOCK);
    if (got > 0) pool.addRandomBytes(bytes, static_cast<size_t>(got));
    OPENSSL_cleanse(bytes, sizeof bytes);
}

}  // namespace

// --- System sources --------------------------------------------------------

SystemEntropySources::SystemEntropySources(std::filesystem::path procRoot)
    : procRoot_(std::move(procRoot)) {}

// The path must be relative, since an absolute one would replace procRoot_ when joined. A file
// that cannot be opened is skipped, so a poll works with whatever the system offers.
void SystemEntropySources::addFile(RandomPool& pool, const std::filesystem::path& relative) {
    const int fd = ::open((procRoot_ / relative).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    std::vector<uint8_t> buffer(bufferSize_);
    size_t used = 0;
    for (;;) {
        if (used == buffer.size()) {
            // Grow in 4 KB steps, as far as a sane bound.
            if (buffer.size() >= (size_t{1} << 20)) break;
            // The grown size is kept in the member, so the next file starts with a buffer this
            // large. From 65536 bytes it can reach 1 MB; what a file holds beyond that is not
            // read.
            bufferSize_ = buffer.size() + 4096;
            buffer.resize(bufferSize_);
        }
        const ssize_t got = ::read(fd, buffer.data() + used, buffer.size() - used);
        // End of file and a read error both end the loop, and the bytes read so far are still
        // used.
        if (got <= 0) break;
        used += static_cast<size_t>(got);
    }
    ::close(fd);
    if (used) pool.addRandomBytes(buffer.data(), used);
}

void SystemEntropySources::fastPoll(RandomPool& pool, bool firstPoll) {
    // Process and thread identities and the cheap clocks.
    pool.addRandomLong(static_cast<uint32_t>(getpid()));
    pool.addRandomLong(static_cast<uint32_t>(gettid()));
    pool.addRandomLong(static_cast<uint32_t>(getppid()));
    // The thread handle is added as two 32-bit halves, because addRandomLong takes only 32 bits.
    const auto self = reinterpret_cast<uintptr_t>(reinterpret_cast<void*>(pthread_self()));
    pool.addRandomLong(static_cast<uint32_t>(self));
    pool.addRandomLong(static_cast<uint32_t>(static_cast<uint64_t>(self) >> 32));
    pool.addRandomLong(static_cast<uint32_t>(sched_getcpu()));
    tms t{};
    pool.addRandomLong(static_cast<uint32_t>(times(&t)));
    pool.addRandomBytes(&t, sizeof t);
    int stackProbe = 0;
    // Only the address of the local counts, as it differs between threads and, with address
    // randomisation, between runs.
    const auto stackAddress = reinterpret_cast<uintptr_t>(&stackProbe);
    pool.addRandomLong(static_cast<uint32_t>(stackAddress));
    AddClock(pool, CLOCK_REALTIME);
    AddClock(pool, CLOCK_BOOTTIME);

    // Memory status.
    struct sysinfo info {};
    if (sysinfo(&info) == 0) pool.addRandomBytes(&info, sizeof info);

    // Thread and process times.
    AddClock(pool, CLOCK_THREAD_CPUTIME_ID);
    rusage usage{};
    if (getrusage(RUSAGE_THREAD, &usage) == 0) pool.addRandomBytes(&usage, sizeof usage);
    AddClock(pool, CLOCK_PROCESS_CPUTIME_ID);
    if (getrusage(RUSAGE_SELF, &usage) == 0) pool.addRandomBytes(&usage, sizeof usage);

    // Working-set sizes.
    addFile(pool, "self/statm");

    // Once: the start-up information of the process.
    if (firstPoll) {
        // AT_RANDOM is the address of 16 random bytes the kernel gives each new process; getauxval
        // returns 0 when there is no such entry.
        if (const auto* atRandom = reinterpret_cast<const uint8_t*>(getauxval(AT_RANDOM)))
            pool.addRandomBytes(atRandom, 16);
        addFile(pool, "self/stat");
    }

    AddGetrandom(pool, 32);

    // The high-resolution counter, last.
    timespec counter{};
    if (clock_gettime(CLOCK_MONOTONIC_RAW, &counter) == 0) {
        uint8_t bytes[8];
        // Seconds and nanoseconds become one count: 2 s and 5 ns give 2000000005, added lowest
        // byte first.
        const uint64_t ns = static_cast<uint64_t>(counter.tv_sec) * 1000000000u +
                            static_cast<uint64_t>(counter.tv_nsec);
        for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(ns >> (8 * i));
        pool.addRandomBytes(bytes, sizeof bytes);
    } else {
        AddClock(pool, CLOCK_MONOTONIC);
    }
}

void SystemEntropySources::slowPoll(RandomPool& pool) {
    // Network statistics.
    addFile(pool, "net/dev");
    addFile(pool, "net/snmp");
    addFile(pool, "net/netstat");
    // Disk performance records.
    addFile(pool, "diskstats");
    // System performance data.
    addFile(pool, "stat");
    addFile(pool, "meminfo");
    addFile(pool, "vmstat");
    addFile(pool, "interrupts");
    addFile(pool, "softirqs");
    addFile(pool, "loadavg");
    AddGetrandom(pool, 64);
}

// --- Pool ------------------------------------------------------------------

RandomPool::RandomPool(std::unique_ptr<EntropySources> sources) : sources_(std::move(sources)) {}

RandomPool::~RandomPool() {
    end();
}

int RandomPool::init() {
    std::lock_guard lock(mutex_);
    // Set before the allocation, because end() returns at once when setUp_ is false and could not
    // undo a failed set-up.
    setUp_ = true;
    pool_.reset(new (std::nothrow) std::array<uint8_t, kAllocSize>{});
    if (!pool_) {
        end();
        return 1;
    }
    writeIndex_ = 0;
    fastPoll();
    return 0;
}

void RandomPool::end() {
    std::lock_guard lock(mutex_);
    // Makes a second call harmless, such as the destructor's after an explicit end().
    if (!setUp_) return;
    if (pool_) OPENSSL_cleanse(pool_->data(), pool_->size());
    pool_.reset();
    writeIndex_ = 0;
    setUp_ = false;
}

void RandomPool::addByteLocked(uint8_t byte) {
    // Stirring is put off until the next byte needs room. 300 bytes added from index 0 fill the
    // pool, the 257th causes a stir and goes to index 0, and the index ends at 44.
    if (writeIndex_ >= kPoolSize) mixLocked();
    auto& p = *pool_;
    // Added modulo 256 rather than stored, so what the pool already holds at this place still
    // counts: 200 plus 100 gives 44.
    p[writeIndex_] = static_cast<uint8_t>(p[writeIndex_] + byte);
    ++writeIndex_;
}

void RandomPool::addRandomBytes(const void* data, size_t length) {
    std::lock_guard lock(mutex_);
    if (!pool_) return;
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < length; ++i) addByteLocked(bytes[i]);
}

void RandomPool::addRandomLong(uint32_t value) {
    uint8_t bytes[4];
    PutLe32(bytes, value);
    addRandomBytes(bytes, sizeof bytes);
}

void RandomPool::mixLocked() {
    auto& p = *pool_;
    uint8_t block[64];
    // Thirteen steps, with i from 0 to 240. The last one keeps its state in bytes 240 to 259,
    // which is why the array has 4 bytes more than the pool.
    for (size_t i = 0; i < kPoolSize; i += 20) {
        // The 64 input bytes wrap round at the pool's end: for i = 240 they are bytes 240 to 255
        // and then 0 to 47, which earlier steps have already changed.
        for (size_t j = 0; j < 64; ++j) block[j] = p[(i + j) % kPoolSize];
        // Pool bytes i to i+19 are the state, as words in the machine's
        // (little-endian) order.
        uint32_t state[5];
        for (int k = 0; k < 5; ++k) state[k] = GetLe32(&p[i + 4 * k]);
        Sha1Compress(state, block);
        for (int k = 0; k < 5; ++k) PutLe32(&p[i + 4 * k], state[k]);
        OPENSSL_cleanse(state, sizeof state);
    }
    OPENSSL_cleanse(block, sizeof block);
    writeIndex_ = 0;
}

void RandomPool::mix() {
    std::lock_guard lock(mutex_);
    if (pool_) mixLocked();
}

void RandomPool::fastPoll() {
    std::lock_guard lock(mutex_);
    if (!pool_) return;
    // The flag is set before the sources run and end() does not reset it, so a pool that is set up
    // again does not add the start-up values twice.
    const bool first = !startupInfoAdded_;
    startupInfoAdded_ = true;
    sources_->fastPoll(*this, first);
}

void RandomPool::slowPoll() {
    std::lock_guard lock(mutex_);
    if (!pool_) return;
    sources_->slowPoll(*this);
}

size_t RandomPool::getRandomData(uint8_t* buffer, size_t length) {
    std::lock_guard lock(mutex_);
    // init() locks the mutex again, which the recursive mutex allows. A count of 0 means that the
    // buffer was not written.
    if (!pool_ && init() != 0) return 0;
    fastPoll();
    if (!slowPollDone_) {
        // Set only here, so a direct slowPoll() call does not stop the first draw from making its
        // own.
        slowPollDone_ = true;
        slowPoll();
    }
    // Stirs in the bytes just polled before anything is copied out, even if they did not fill the
    // pool.
    mixLocked();
    const size_t count = length < kPoolSize ? length : kPoolSize;
    std::memcpy(buffer, pool_->data(), count);
    // The pool still equals the bytes handed out, so it is inverted and stirred; the next draw
    // then starts from other contents.
    for (size_t i = 0; i < kPoolSize; ++i) (*pool_)[i] = static_cast<uint8_t>(~(*pool_)[i]);
    mixLocked();
    return count;
}

bool RandomPool::isSetUp() const {
    std::lock_guard lock(mutex_);
    return setUp_;
}

bool RandomPool::slowPollDone() const {
    std::lock_guard lock(mutex_);
    return slowPollDone_;
}

size_t RandomPool::writeIndex() const {
    std::lock_guard lock(mutex_);
    return writeIndex_;
}

std::vector<uint8_t> RandomPool::contents() const {
    std::lock_guard lock(mutex_);
    if (!pool_) return {};
    // Leaves out the 4 spare bytes behind the pool.
    return std::vector<uint8_t>(pool_->begin(), pool_->begin() + kPoolSize);
}

// --- Process-wide pool -----------------------------------------------------

RandomPool& TheRandomPool() {
    // Lives for the whole run and is not freed at exit.
    static RandomPool* const pool = new RandomPool(std::make_unique<SystemEntropySources>());
    return *pool;
}

// This call may be left out before GetRandomData, but not before AddRandomBytes or AddRandomLong,
// whose values would be dropped.
int InitRandomPool() {
    return TheRandomPool().init();
}
void EndRandomPool() {
    TheRandomPool().end();
}
size_t GetRandomData(uint8_t* buffer, size_t length) {
    return TheRandomPool().getRandomData(buffer, length);
}
void AddRandomBytes(const void* data, size_t length) {
    TheRandomPool().addRandomBytes(data, length);
}
void AddRandomLong(uint32_t value) {
    TheRandomPool().addRandomLong(value);
}
void MixRandomPool() {
    TheRandomPool().mix();
}
void FastPoll() {
    TheRandomPool().fastPoll();
}
void SlowPoll() {
    TheRandomPool().slowPoll();
}

}  // namespace velmorex
