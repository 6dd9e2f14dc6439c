/*
 * Carries device events from the posting thread to the subscribers. post queues a call on the
 * invoker, and that call runs deliver, which hands the event to the subscribers. The mutex guards
 * the subscriber map and the id counter; the current hub is a separate atomic pointer that owns
 * nothing.
 */
#include "brislex/document/device_events.h"

#include <atomic>
#include <vector>

#include "brislex/document/log.h"

namespace brislex {
namespace {

std::atomic<DeviceEventHub*> currentHub{nullptr};

}  // namespace

uint32_t UnitMaskOf(char driveLetter) {
    if (driveLetter < 'A' || driveLetter > 'Z') return 0;
    // 'C' gives 1 shifted by 2, which is 4.
    return uint32_t{1} << (driveLetter - 'A');
}

int DeviceEventHub::subscribe(Subscriber subscriber) {
    std::lock_guard lock(mutex_);
    int id = next_++;
    subscribers_.emplace(id, std::move(subscriber));
    return id;
}

void DeviceEventHub::unsubscribe(int id) {
    std::lock_guard lock(mutex_);
    subscribers_.erase(id);
}

bool DeviceEventHub::post(const DeviceEvent& event) {
    // Each event is its own item: none replaces another.
    auto slot = std::make_shared<char>();
    // The slot's address is the item's key, and the captured copy keeps that address from being
    // reused while the item waits. The shared self pointer reads null once the hub is gone.
    return invoker_.post(slot.get(), [self = self_, event, slot] {
        if (*self) (*self)->deliver(event);
    });
}

bool DeviceEventHub::postDiscChange(char driveLetter, bool discPresent) {
    uint32_t mask = UnitMaskOf(driveLetter);
    if (!mask) {
        LogLine(std::string("disc change of an unknown drive '") + driveLetter + "'");
        return false;
    }
    DeviceEvent event;
    event.kind = DeviceEvent::Kind::Volume;
    event.event = discPresent ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE;
    event.deviceType = DBT_DEVTYP_VOLUME;
    event.unitMask = mask;
    event.flags = DBTF_MEDIA;
    return post(event);
}

void DeviceEventHub::deliver(const DeviceEvent& event) {
    // Subscribers may subscribe or unsubscribe while they are called.
    std::vector<Subscriber> copy;
    {
        std::lock_guard lock(mutex_);
        for (auto& [id, s] : subscribers_) copy.push_back(s);
    }
    // Called without the lock, since a subscriber that unsubscribes would otherwise block on the
    // mutex.
    for (auto& s : copy) s(event);
}

DeviceEventHub* CurrentDeviceEventHub() {
    return currentHub.load();
}

void SetDeviceEventHub(DeviceEventHub* hub) {
    currentHub.store(hub);
}

}  // namespace brislex
