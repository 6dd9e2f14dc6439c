#pragma once
// The process-wide entropy pool that supplies the salt and key block of every
// new container: 256 bytes into which system values are added and which is
// stirred with the SHA-1 compression function.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

namespace velmorex {

class RandomPool;

// Where the polls get their values from.
class EntropySources {
  public:
    virtual ~EntropySources() = default;
    // Cheap values; `firstPoll` is true only for the first fast poll of the
    // pool (it adds the once-per-process start-up information).
    virtual void fastPoll(RandomPool& pool, bool firstPoll) = 0;
    // Expensive statistics; run at most once per pool.
    virtual void slowPoll(RandomPool& pool) = 0;
};

// The sources of a Linux system: process, thread, memory and timing values,
// the kernel's network, disk and performance statistics under `procRoot`,
// and bytes from getrandom.
class SystemEntropySources : public EntropySources {
  public:
    explicit SystemEntropySources(std::filesystem::path procRoot = "/proc");
    void fastPoll(RandomPool& pool, bool firstPoll) override;
    void slowPoll(RandomPool& pool) override;

  private:
    void addFile(RandomPool& pool, const std::filesystem::path& relative);
    std::filesystem::path procRoot_;
    size_t bufferSize_ = 65536;
};

// Adds nothing; for pools whose contents a test controls.
class NoEntropySources : public EntropySources {
  public:
    void fastPoll(RandomPool&, bool) override {}
    void slowPoll(RandomPool&) override {}
};

class RandomPool {
  public:
    static constexpr size_t kPoolSize = 256;
    // Room for the last stirring step, whose SHA-1 state runs 4 bytes past
    // the pool.
    static constexpr size_t kAllocSize = kPoolSize + 4;

    explicit RandomPool(std::unique_ptr<EntropySources> sources);
    ~RandomPool();
    RandomPool(const RandomPool&) = delete;
    RandomPool& operator=(const RandomPool&) = delete;

    // 0 on success, 1 when the pool cannot be allocated.
    int init();
    void end();
    // Fills min(length, 256) bytes and returns that count; sets the pool up
    // first when nobody has.
    size_t getRandomData(uint8_t* buffer, size_t length);
    void addRandomBytes(const void* data, size_t length);
    void addRandomLong(uint32_t value);
    void mix();
    void fastPoll();
    void slowPoll();

    bool isSetUp() const;
    bool slowPollDone() const;
    size_t writeIndex() const;
    // The 256 pool bytes (empty when not set up).
    std::vector<uint8_t> contents() const;

  private:
    void addByteLocked(uint8_t byte);
    void mixLocked();

    mutable std::recursive_mutex mutex_;
    std::unique_ptr<EntropySources> sources_;
    std::unique_ptr<std::array<uint8_t, kAllocSize>> pool_;
    size_t writeIndex_ = 0;
    bool setUp_ = false;
    bool slowPollDone_ = false;
    bool startupInfoAdded_ = false;
};

// The process-wide pool (system sources) and its functions.
RandomPool& TheRandomPool();
int InitRandomPool();
void EndRandomPool();
size_t GetRandomData(uint8_t* buffer, size_t length);
void AddRandomBytes(const void* data, size_t length);
void AddRandomLong(uint32_t value);
void MixRandomPool();
void FastPoll();
void SlowPoll();

}  // namespace velmorex
