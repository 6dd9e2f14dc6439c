/*
 * Checks that media and drive changes reach a subscriber with the right fields and on the right
 * thread. The fixture registers its own hub for the free broadcast functions and records whatever
 * arrives. Broadcasts made on the test's thread are seen at once, whereas posts from a worker wait
 * until the invoker's queue is pumped.
 */
#include "brislex/document/device_events.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "brislex/document/system_utils.h"

namespace brislex {
namespace {

using namespace std::chrono_literals;

// Keeps the delivering thread beside the event, so a test can tell where the callback ran.
struct Received {
    DeviceEvent event;
    std::thread::id thread;
};

class DeviceEventsTest : public ::testing::Test {
  protected:
    DeviceEventsTest() : hub_(invoker_) {
        SetDeviceEventHub(&hub_);
        id_ = hub_.subscribe([this](const DeviceEvent& e) {
            received_.push_back({e, std::this_thread::get_id()});
        });
    }
    // The registered pointer is cleared first, because hub_ is destroyed right after this body.
    ~DeviceEventsTest() override {
        SetDeviceEventHub(nullptr);
        invoker_.shutdown();
    }

    // Must stay declared before hub_, which is constructed from it and destroyed before it.
    platform::threads::TestUiInvoker invoker_;
    DeviceEventHub hub_;
    int id_ = 0;
    std::vector<Received> received_;
};

TEST_F(DeviceEventsTest, MediaArrivalNamesItsDriveInTheUnitMask) {
    BroadcastMediaArrival('E');
    ASSERT_EQ(received_.size(), 1u);
    const DeviceEvent& e = received_[0].event;
    EXPECT_EQ(e.kind, DeviceEvent::Kind::Volume);
    EXPECT_EQ(e.event, DBT_DEVICEARRIVAL);
    EXPECT_EQ(e.deviceType, DBT_DEVTYP_VOLUME);
    // Bit 0 is drive A, so E is 'E' - 'A' = 4. Lower-case letters get no bit, as the 'e' check
    // below shows.
    EXPECT_EQ(e.unitMask, 1u << 4);
    EXPECT_EQ(e.flags, DBTF_MEDIA);

    ValidateMyComputer();
    ASSERT_EQ(received_.size(), 2u);
    EXPECT_EQ(received_[1].event.kind, DeviceEvent::Kind::DrivesChanged);

    EXPECT_EQ(UnitMaskOf('A'), 1u);
    EXPECT_EQ(UnitMaskOf('Z'), 1u << 25);
    EXPECT_EQ(UnitMaskOf('e'), 0u);
    hub_.unsubscribe(id_);
    BroadcastMediaArrival('F');
    EXPECT_EQ(received_.size(), 2u);
}

TEST_F(DeviceEventsTest, DiscChangesFromAnotherThreadArriveOnTheUserInterfaceThread) {
    std::thread worker([this] {
        EXPECT_TRUE(hub_.postDiscChange('E', true));
        EXPECT_TRUE(hub_.postDiscChange('E', false));
        // A character that is no drive letter is refused at the call and queues nothing, so
        // exactly two events are awaited.
        EXPECT_FALSE(hub_.postDiscChange('?', true));
    });
    // Nothing is delivered until the user-interface thread runs its queue.
    ASSERT_TRUE(invoker_.pumpUntil([&] { return received_.size() == 2; },
                                   std::chrono::steady_clock::now() + 30s));
    worker.join();
    for (const auto& r : received_) {
        EXPECT_EQ(r.thread, std::this_thread::get_id());
        EXPECT_EQ(r.event.unitMask, 1u << 4);
        EXPECT_EQ(r.event.flags, DBTF_MEDIA);
    }
    // Events arrive in the order in which they were posted.
    EXPECT_EQ(received_[0].event.event, DBT_DEVICEARRIVAL);
    EXPECT_EQ(received_[1].event.event, DBT_DEVICEREMOVECOMPLETE);
}

}  // namespace
}  // namespace brislex
