/*
 * Checks a 256-byte pool that adds input bytes at a write index, stirs itself with SHA-1 and hands
 * out random data. Most tests use NoEntropySources, so the pool starts as zeros and its contents
 * can be computed exactly, with the Compress helper or a second pool. The tests on
 * SystemEntropySources can check only counts, flags and that draws differ. Each test builds its
 * own pool and needs init() to return 0 before going on.
 */
#include "velmorex/engine/random_pool.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstring>

#include "platform/bytes/byte_order.h"

using platform::bytes::GetLe32;
using platform::bytes::PutLe32;

using namespace velmorex;

namespace {

// SHA-1 compression via libcrypto with the state taken as little-endian
// pool words, as the pool stirs.
std::vector<uint8_t> Compress(const uint8_t stateBytes[20], const uint8_t block[64]) {
    // SHA1_Transform works on h0 to h4 alone, so SHA1_Init is not needed; its standard start
    // values would be overwritten here anyway. The result already has the input state added back
    // in, as SHA-1 compression defines it.
    SHA_CTX ctx{};
    SHA_LONG* h[5] = {&ctx.h0, &ctx.h1, &ctx.h2, &ctx.h3, &ctx.h4};
    for (int k = 0; k < 5; ++k) *h[k] = GetLe32(stateBytes + 4 * k);
    SHA1_Transform(&ctx, block);
    std::vector<uint8_t> out(20);
    for (int k = 0; k < 5; ++k) PutLe32(out.data() + 4 * k, *h[k]);
    return out;
}

}  // namespace

TEST(RandomPool, StirringAZeroPoolChainsSha1OverOverlappingBlocks) {
    RandomPool pool(std::make_unique<NoEntropySources>());
    ASSERT_EQ(pool.init(), 0);
    pool.mix();
    const auto bytes = pool.contents();
    const uint8_t zeros[64] = {};
    // The state is zero at every one of these steps, so a step's output does not serve as the next
    // step's state. The same 20 bytes therefore appear ten times, at offsets 0 to 199.
    const auto fromZeros = Compress(zeros, zeros);
    // Steps 0 to 180 see only untouched zero bytes; step 200's block wraps
    // round to the already stirred start of the pool.
    for (int i = 0; i <= 180; i += 20)
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + i, bytes.begin() + i + 20), fromZeros) << i;
    // A step reads 64 bytes from its own offset. At 200 that is 56 bytes up to the end, still
    // zero, then pool bytes 0 to 7, which step 0 has rewritten.
    uint8_t block200[64] = {};
    std::memcpy(block200 + 56, bytes.data(), 8);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 200, bytes.begin() + 220),
              Compress(zeros, block200));
    EXPECT_EQ(pool.writeIndex(), 0u);
}

TEST(RandomPool, AddingPastTheEndStirsOnceBeforeTheNextByte) {
    RandomPool pool(std::make_unique<NoEntropySources>());
    ASSERT_EQ(pool.init(), 0);
    std::vector<uint8_t> data(300);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
    pool.addRandomBytes(data.data(), 256);
    EXPECT_EQ(pool.writeIndex(), 256u);
    EXPECT_EQ(pool.contents(), std::vector<uint8_t>(data.begin(), data.begin() + 256));
    // An exact fill leaves the index at 256 with the pool unstirred. The next byte triggers the
    // stir and goes in at index 0, so 44 bytes end at 44.
    pool.addRandomBytes(data.data() + 256, 44);
    EXPECT_EQ(pool.writeIndex(), 44u);

    // The same as: fill 256, stir, then add the other 44 bytes to the start.
    RandomPool reference(std::make_unique<NoEntropySources>());
    ASSERT_EQ(reference.init(), 0);
    reference.addRandomBytes(data.data(), 256);
    reference.mix();
    auto expected = reference.contents();
    // Input is added modulo 256 to what the stir left, not stored over it.
    for (size_t i = 0; i < 44; ++i) expected[i] = static_cast<uint8_t>(expected[i] + data[256 + i]);
    EXPECT_EQ(pool.contents(), expected);
}

TEST(RandomPool, LongsGoInLowestByteFirst) {
    RandomPool pool(std::make_unique<NoEntropySources>());
    ASSERT_EQ(pool.init(), 0);
    pool.addRandomLong(0x11223344);
    const auto bytes = pool.contents();
    EXPECT_EQ(bytes[0], 0x44);
    EXPECT_EQ(bytes[3], 0x11);
    EXPECT_EQ(pool.writeIndex(), 4u);
}

TEST(RandomPool, DrawsAreCappedAndNeverRepeatWithoutNewInput) {
    RandomPool pool(std::make_unique<NoEntropySources>());
    ASSERT_EQ(pool.init(), 0);
    uint8_t big[288] = {};
    // A request for 288 bytes yields 256, so callers must go by the returned count.
    EXPECT_EQ(pool.getRandomData(big, sizeof big), 256u);
    uint8_t a[20], b[20];
    EXPECT_EQ(pool.getRandomData(a, sizeof a), 20u);
    EXPECT_EQ(pool.getRandomData(b, sizeof b), 20u);
    EXPECT_NE(std::memcmp(a, b, 20), 0);
    // What was handed out is no longer in the pool.
    const auto after = pool.contents();
    EXPECT_NE(std::memcmp(after.data(), b, 20), 0);
}

TEST(RandomPool, SystemSourcesFillThePoolAndSlowPollRunsOnceBeforeTheFirstDraw) {
    RandomPool pool(std::make_unique<SystemEntropySources>());
    ASSERT_EQ(pool.init(), 0);
    EXPECT_TRUE(pool.isSetUp());
    EXPECT_FALSE(pool.slowPollDone());
    // init() has already gathered some input, while the slow poll waits for the first draw.
    EXPECT_GT(pool.writeIndex(), 0u);

    uint8_t first[32], second[32];
    pool.getRandomData(first, sizeof first);
    EXPECT_TRUE(pool.slowPollDone());
    pool.getRandomData(second, sizeof second);
    EXPECT_NE(std::memcmp(first, second, sizeof first), 0);

    // A second pool in the same process draws other bytes.
    RandomPool other(std::make_unique<SystemEntropySources>());
    ASSERT_EQ(other.init(), 0);
    uint8_t third[32];
    other.getRandomData(third, sizeof third);
    EXPECT_NE(std::memcmp(first, third, sizeof first), 0);
}

TEST(RandomPool, MissingStatisticsAreSkipped) {
    // A /proc without any of the files still gives a working pool.
    RandomPool pool(std::make_unique<SystemEntropySources>("/nonexistent-proc"));
    ASSERT_EQ(pool.init(), 0);
    uint8_t bytes[16];
    EXPECT_EQ(pool.getRandomData(bytes, sizeof bytes), 16u);
}

TEST(RandomPool, EndThenDrawSetsThePoolUpAgain) {
    RandomPool pool(std::make_unique<NoEntropySources>());
    ASSERT_EQ(pool.init(), 0);
    pool.end();
    EXPECT_FALSE(pool.isSetUp());
    EXPECT_TRUE(pool.contents().empty());
    uint8_t bytes[8];
    // A draw on an ended pool needs no second init() from the caller.
    EXPECT_EQ(pool.getRandomData(bytes, sizeof bytes), 8u);
    EXPECT_TRUE(pool.isSetUp());
}
