/*
 * Tests the message box recorder, the fake clock and the random sources directly, without the
 * programs that use them.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/ports/ports.h"

using namespace platform::ports;

TEST(MessageBoxes, RecordsAndAnswersFromQueueThenDefaults) {
    RecordingMessageBoxes boxes;
    boxes.queueAnswer(MsgResult::No);
    // The queued No wins over Yes, the default for this button set.
    EXPECT_EQ(boxes.show({"Delete?", "Quorvane", MsgButtons::YesNo, MsgIcon::Question}),
              MsgResult::No);
    // The queue is empty from here on, so the defaults answer.
    EXPECT_EQ(boxes.show({"Again?", "Quorvane", MsgButtons::YesNo}), MsgResult::Yes);
    EXPECT_EQ(boxes.show({"Done", "Quorvane"}), MsgResult::Ok);
    ASSERT_EQ(boxes.shown().size(), 3u);
    EXPECT_EQ(boxes.shown()[0].text, "Delete?");
    EXPECT_EQ(boxes.shown()[0].icon, MsgIcon::Question);
}

TEST(Clock, FakeClockMovesOnlyWhenTold) {
    FakeClock clock(std::chrono::system_clock::time_point(std::chrono::seconds(1000)), 60);
    auto t0 = clock.now();
    auto m0 = clock.monotonic();
    clock.advance(std::chrono::seconds(5));
    EXPECT_EQ(clock.now() - t0, std::chrono::seconds(5));
    EXPECT_EQ(clock.monotonic() - m0, std::chrono::seconds(5));
    EXPECT_EQ(clock.utcOffsetMinutes(clock.now()), 60);
}

TEST(Random, BelowStaysInRangeAndVaries) {
    std::set<uint32_t> seen;
    for (int i = 0; i < 200; ++i) {
        uint32_t v = SystemRandom::instance().below(7);
        ASSERT_LT(v, 7u);
        seen.insert(v);
    }
    // A loose bound: 200 draws from seven values practically always show more than three, so
    // chance does not fail the test.
    EXPECT_GT(seen.size(), 3u);
    EXPECT_EQ(SystemRandom::instance().below(0), 0u);
    FakeRandom a(42), b(42);
    // Equal seeds must give equal sequences, which tests using FakeRandom rely on.
    EXPECT_EQ(a.below(1000000), b.below(1000000));
}
