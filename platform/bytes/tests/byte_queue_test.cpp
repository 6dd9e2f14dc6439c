/*
 * Drives the queue with unequal sizes in and out, and checks the order of the bytes and the limit
 * on giving back.
 */
#include "platform/bytes/byte_queue.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>

namespace {

using platform::bytes::ByteQueue;

TEST(ByteQueue, PiecesInComeOutInOrderInOtherSizes) {
    ByteQueue q;
    std::vector<uint8_t> all(3 << 20);
    std::iota(all.begin(), all.end(), uint8_t(0));
    // In: pieces of 4,099 bytes, some written in place with a part given
    // back; out: pieces of 65,536 bytes (the front is compacted on the way).
    std::vector<uint8_t> out, piece(65536);
    size_t in = 0;
    while (in < all.size() || !q.empty()) {
        // Up to 20 * 4,099 = 81,980 bytes go in for 65,536 taken, so bytes stay waiting and the
        // start index grows until the 17th Take carries it past 1 << 20, where the front is
        // erased.
        for (int k = 0; k < 20 && in < all.size(); ++k) {
            const size_t n = std::min<size_t>(4099, all.size() - in);
            if (k % 2) {
                uint8_t* room = q.Add(n + 10);
                std::copy_n(all.begin() + long(in), n, room);
                q.Unadd(10);
            } else {
                q.Add(all.data() + in, n);
            }
            in += n;
        }
        const size_t got = q.Take(piece.data(), piece.size());
        out.insert(out.end(), piece.begin(), piece.begin() + long(got));
    }
    EXPECT_TRUE(out == all);
    EXPECT_EQ(q.Take(piece.data(), piece.size()), 0u);
}

TEST(ByteQueue, GivingBackNeverReachesTakenBytes) {
    ByteQueue q;
    q.Add("abcdef", 6);
    char two[2];
    ASSERT_EQ(q.Take(two, 2), 2u);
    // Four bytes are waiting, so 100 is cut to 4 and the two taken ones stay in front; the next
    // Add goes in behind them.
    q.Unadd(100);
    EXPECT_TRUE(q.empty());
    q.Add("xy", 2);
    ASSERT_EQ(q.Take(two, 2), 2u);
    EXPECT_EQ(std::string(two, 2), "xy");
}

}  // namespace
