#pragma once
// Helper threads that share the ciphering of long runs of sectors with the
// calling thread. Every sector is enciphered on its own under its number, so
// the pieces of a run may be done in any order on any thread: the bytes are
// those of one thread doing the run from start to end.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "velmorex/engine/sector_cipher.h"

namespace velmorex {

class CipherWorkers {
  public:
    // `helpers` threads besides the caller, started on the first run that
    // needs them; 0: the caller does everything.
    explicit CipherWorkers(unsigned helpers = DefaultHelpers());
    ~CipherWorkers();
    CipherWorkers(const CipherWorkers&) = delete;
    CipherWorkers& operator=(const CipherWorkers&) = delete;

    // One fewer than the processors this process may run on, at most 7.
    static unsigned DefaultHelpers();

    // Called with a range of sectors of the run: offset from its start and
    // count.
    using Range = std::function<void(uint32_t offset, uint32_t count)>;
    using Done = std::function<bool(uint32_t offset, uint32_t count)>;

    // Enciphers `count` sectors at `data` in place, the first under sector
    // number `first`, in pieces of `piece` sectors. `prepare`, when given,
    // runs for each piece on the thread that enciphers it, just before (to
    // put its plain bytes in place). `done` runs on the calling thread for
    // the enciphered run in order, a range at a time: once the caller finds
    // no piece left to take, it hands on each range that is done with
    // everything before it, so that it writes one range out while the
    // helpers still encipher later pieces. Once `done` answers
    // false no more pieces are started; the call returns false after every
    // thread has left the buffer. Calls from several threads at once are
    // allowed: a call that finds the helpers busy does its run alone.
    bool encrypt(const CipherContext& context, uint8_t* data, uint32_t first, uint32_t count,
                 uint32_t piece, const Range& prepare, const Done& done);
    // Deciphers a run in place; returns when it is done.
    void decrypt(const CipherContext& context, uint8_t* data, uint32_t first, uint32_t count,
                 uint32_t piece);

  private:
    struct Job;
    bool run(Job& job, const Done& done);
    void startHelpers();
    void helperLoop();
    static void doPiece(Job& job, uint32_t index);

    const unsigned helpers_;
    std::mutex callMutex_;  // one run with helpers at a time
    std::mutex mutex_;
    std::condition_variable wake_;   // a job for the helpers, or quitting
    std::condition_variable ready_;  // a piece done, or a helper left its job
    Job* job_ = nullptr;
    uint64_t generation_ = 0;
    unsigned active_ = 0;  // helpers inside the current job
    bool quit_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace velmorex
