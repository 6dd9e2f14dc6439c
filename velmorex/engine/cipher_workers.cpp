/*
 * Splits a run of sectors into pieces that the calling thread and the helper threads take from one
 * atomic counter. encrypt and decrypt build a Job on their own stack and give it to run, which
 * publishes it through job_ and generation_ under mutex_; helperLoop picks it up there, and both
 * sides work through doPiece. Because the Job and the buffer belong to the caller, run returns
 * only once active_ is back at 0. Where both locks are needed, callMutex_ is taken before mutex_.
 */
#include "velmorex/engine/cipher_workers.h"

#include <sched.h>

#include <algorithm>
#include <system_error>

namespace velmorex {

// One run as the threads share it. Only next, stop and the ready flags change once it is
// published; the rest is read without a lock.
struct CipherWorkers::Job {
    const CipherContext& context;
    uint8_t* data;
    uint32_t first;
    uint32_t count;
    uint32_t piece;
    uint32_t pieces;
    bool decrypt;
    const Range* prepare;
    std::atomic<uint32_t> next{0};
    std::atomic<bool> stop{false};
    std::unique_ptr<std::atomic<bool>[]> ready;

    // The piece count rounds up: 100 sectors in pieces of 16 make 7, the last of 4. Members are
    // initialised in the order of their declaration, so pieces must stay declared before ready,
    // which it sizes.
    Job(const CipherContext& c, uint8_t* d, uint32_t f, uint32_t n, uint32_t p, bool dec,
        const Range* prep)
        : context(c), data(d), first(f), count(n), piece(p), pieces((n + p - 1) / p),
          decrypt(dec), prepare(prep), ready(new std::atomic<bool>[pieces]) {
        for (uint32_t i = 0; i < pieces; ++i) ready[i].store(false, std::memory_order_relaxed);
    }
};

CipherWorkers::CipherWorkers(unsigned helpers) : helpers_(helpers) {}

CipherWorkers::~CipherWorkers() {
    {
        // quit_ changes under the mutex so that no helper can check it, find it false and then
        // sleep through the wake-up.
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
}

unsigned CipherWorkers::DefaultHelpers() {
    cpu_set_t set;
    CPU_ZERO(&set);
    int cpus = 1;
    // When the affinity cannot be read, cpus stays 1 and there are no helpers.
    if (::sched_getaffinity(0, sizeof set, &set) == 0) cpus = CPU_COUNT(&set);
    return static_cast<unsigned>(std::clamp(cpus - 1, 0, 7));
}

void CipherWorkers::doPiece(Job& job, uint32_t index) {
    const uint32_t offset = index * job.piece;
    const uint32_t n = std::min(job.piece, job.count - offset);
    if (job.prepare && *job.prepare) (*job.prepare)(offset, n);
    uint8_t* at = job.data + size_t{offset} * kSectorSize;
    if (job.decrypt)
        job.context.DecryptSectors(at, job.first + offset, n);
    else
        job.context.EncryptSectors(at, job.first + offset, n);
    // The release pairs with the acquire loads in run: whoever sees the flag also sees the
    // finished bytes.
    job.ready[index].store(true, std::memory_order_release);
}

void CipherWorkers::startHelpers() {
    // Threads that cannot be started leave the work to fewer of them.
    try {
        while (threads_.size() < helpers_) threads_.emplace_back([this] { helperLoop(); });
    } catch (const std::system_error&) {
    }
}

void CipherWorkers::helperLoop() {
    uint64_t seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        // seen keeps a helper that ran out of pieces from joining the same job again while job_ is
        // still set.
        wake_.wait(lock, [&] { return quit_ || (job_ && generation_ != seen); });
        if (quit_) return;
        seen = generation_;
        Job& job = *job_;
        // Counted in before the lock is let go, so that run cannot find 0 and return while this
        // helper still uses the job.
        ++active_;
        lock.unlock();
        while (!job.stop.load(std::memory_order_relaxed)) {
            const uint32_t i = job.next.fetch_add(1);
            if (i >= job.pieces) break;
            doPiece(job, i);
            // Taken and left so that a caller about to wait sees the piece.
            { std::lock_guard note(mutex_); }
            ready_.notify_all();
        }
        lock.lock();
        --active_;
        ready_.notify_all();
    }
}

bool CipherWorkers::run(Job& job, const Done& done) {
    // A second caller does not wait for the helpers: when try_lock fails it goes through the loop
    // below alone.
    bool shared = helpers_ > 0 && job.pieces > 1 && callMutex_.try_lock();
    if (shared) {
        startHelpers();
        if (threads_.empty()) {
            callMutex_.unlock();  // alone after all: no thread could start
            shared = false;
        }
    }
    if (shared) {
        {
            std::lock_guard lock(mutex_);
            job_ = &job;
            ++generation_;
        }
        wake_.notify_all();
    }
    // The caller enciphers pieces while any are left to take, then hands on
    // what is ready in order (a few long ranges rather than many short
    // ones) while the helpers finish theirs.
    bool ok = true;
    uint32_t handed = 0;
    while (handed < job.pieces) {
        if (!job.stop.load(std::memory_order_relaxed)) {
            const uint32_t i = job.next.fetch_add(1);
            if (i < job.pieces) {
                doPiece(job, i);
                continue;
            }
        }
        uint32_t end = handed;
        while (end < job.pieces && job.ready[end].load(std::memory_order_acquire)) ++end;
        if (end > handed) {
            const uint32_t offset = handed * job.piece;
            // The last piece may be short: for 100 sectors in pieces of 16, pieces 5 and 6 give
            // offset 80 and n = min(112, 100) - 80 = 20.
            const uint32_t n = std::min(end * job.piece, job.count) - offset;
            if (done && !done(offset, n)) {
                ok = false;
                job.stop = true;
                break;
            }
            handed = end;
            continue;
        }
        // Every piece is taken: wait for the next one in order.
        std::unique_lock lock(mutex_);
        // Only a helper can still hold this piece, since the caller finishes each one it takes
        // before it gets here; a run without helpers never waits.
        ready_.wait(lock, [&] { return job.ready[handed].load(std::memory_order_acquire); });
    }
    if (shared) {
        {
            std::unique_lock lock(mutex_);
            // Cleared first so that no further helper can join, then those already inside are
            // waited for.
            job_ = nullptr;
            ready_.wait(lock, [&] { return active_ == 0; });
        }
        callMutex_.unlock();
    }
    return ok;
}

bool CipherWorkers::encrypt(const CipherContext& context, uint8_t* data, uint32_t first,
                            uint32_t count, uint32_t piece, const Range& prepare,
                            const Done& done) {
    if (count == 0) return true;
    piece = std::max<uint32_t>(piece, 1);
    if (helpers_ == 0 || count <= piece) {
        // One piece: no job to share.
        if (prepare) prepare(0, count);
        context.EncryptSectors(data, first, count);
        return !done || done(0, count);
    }
    Job job(context, data, first, count, piece, false, &prepare);
    return run(job, done);
}

void CipherWorkers::decrypt(const CipherContext& context, uint8_t* data, uint32_t first,
                            uint32_t count, uint32_t piece) {
    piece = std::max<uint32_t>(piece, 1);
    if (helpers_ == 0 || count <= piece) {
        context.DecryptSectors(data, first, count);
        return;
    }
    Job job(context, data, first, count, piece, true, nullptr);
    run(job, {});
}

}  // namespace velmorex
