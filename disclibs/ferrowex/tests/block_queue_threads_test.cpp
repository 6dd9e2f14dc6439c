// The hand-over from pushed writes to a pulling writer thread: bounded
// memory, the consumer's failure at the next push, a stop from another
// thread; runs under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <thread>
#include <vector>

#include "disclibs/ferrowex/block_queue.h"
#include "disclibs/ferrowex/burn_recorder.h"

namespace {

using ferrowex::BlockQueue;

constexpr size_t kBlock = 2352;

std::vector<uint8_t> Pattern(size_t blocks) {
    std::vector<uint8_t> v(blocks * kBlock);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(i * 7 + i / kBlock);
    return v;
}

TEST(BlockQueue, ALibburnSourceReceivesEveryByteInOrderWithinTheBound) {
    auto queue = std::make_shared<BlockQueue>(8 * kBlock);
    burn::burn_source* source = ferrowex::QueueSource(queue, 0);
    const std::vector<uint8_t> data = Pattern(200);
    std::vector<uint8_t> received;
    // The consumer reads one block per call, as libburn's writer does.
    std::thread consumer([&] {
        std::vector<uint8_t> block(kBlock);
        for (;;) {
            const int n = source->read(source, block.data(), int(kBlock));
            if (n <= 0) break;
            received.insert(received.end(), block.begin(), block.begin() + n);
        }
    });
    // Pushed in uneven chunks larger than the queue.
    size_t at = 0;
    for (size_t chunk : {1u, 27u, 3u, 100u, 69u}) {
        ASSERT_EQ(queue->Push(data.data() + at * kBlock, chunk * kBlock), 0u);
        at += chunk;
    }
    queue->Finish();
    consumer.join();
    burn::burn_source_free(source);
    EXPECT_EQ(received, data);
    EXPECT_LE(queue->HighWater(), queue->Capacity());
}

TEST(BlockQueue, TheConsumersFailureIsTheNextPushsStatus) {
    BlockQueue queue(4 * kBlock);
    const std::vector<uint8_t> data = Pattern(16);
    std::thread consumer([&] {
        std::vector<uint8_t> block(kBlock);
        for (int i = 0; i < 3; ++i) ASSERT_EQ(queue.Pull(block.data(), kBlock), long(kBlock));
        queue.Fail(1014);
        queue.Fail(1012);  // the first failure is the one kept
    });
    // More than the queue holds: this push waits for the consumer, which
    // fails after three blocks.
    EXPECT_EQ(queue.Push(data.data(), data.size()), 1014u);
    consumer.join();
    EXPECT_EQ(queue.Push(data.data(), kBlock), 1014u);
    std::vector<uint8_t> block(kBlock);
    EXPECT_EQ(queue.Pull(block.data(), kBlock), -1);
}

TEST(BlockQueue, AStopFromAnotherThreadReleasesABlockedPush) {
    BlockQueue queue(2 * kBlock);
    const std::vector<uint8_t> data = Pattern(10);
    std::atomic<bool> returned{false};
    uint32_t result = 0;
    std::thread writer([&] {
        result = queue.Push(data.data(), data.size());  // no one reads: it blocks
        returned = true;
    });
    while (queue.HighWater() < queue.Capacity()) std::this_thread::yield();
    EXPECT_FALSE(returned);
    queue.Stop(201);
    writer.join();
    EXPECT_EQ(result, 201u);
}

TEST(BlockQueue, AnEndedStreamGivesWhatIsLeftThenTheEnd) {
    BlockQueue queue(4 * kBlock);
    const std::vector<uint8_t> data = Pattern(1);
    ASSERT_EQ(queue.Push(data.data(), 1000), 0u);
    queue.Finish();
    std::vector<uint8_t> block(kBlock);
    EXPECT_EQ(queue.Pull(block.data(), kBlock), 1000);
    EXPECT_EQ(queue.Pull(block.data(), kBlock), 0);
}

}  // namespace
