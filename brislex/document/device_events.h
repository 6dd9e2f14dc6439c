#pragma once
// The program's device events: the drives changed, or a disc arrived in or
// left a drive. The main frame and the Explorer panes subscribe; the
// system utilities and the drive library post. Subscribers are called on
// the user-interface thread, whichever thread posts.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "platform/threads/ui_invoker.h"

namespace brislex {

// The device-change message's values.
inline constexpr uint32_t DBT_DEVICEARRIVAL = 0x8000;
inline constexpr uint32_t DBT_DEVICEREMOVECOMPLETE = 0x8004;
inline constexpr uint32_t DBT_DEVTYP_VOLUME = 2;
inline constexpr uint16_t DBTF_MEDIA = 0x0001;

struct DeviceEvent {
    enum class Kind {
        DrivesChanged,  // refresh what is known of every drive
        Volume,         // a volume event: `event`, `unitMask`, `flags`
    };
    Kind kind = Kind::DrivesChanged;
    uint32_t event = 0;       // DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE
    uint32_t deviceType = 0;  // DBT_DEVTYP_VOLUME
    uint32_t unitMask = 0;    // bit n: drive 'A' + n
    uint16_t flags = 0;       // DBTF_MEDIA for a disc
};

// The unit mask of a drive letter (0 for anything but 'A'..'Z').
uint32_t UnitMaskOf(char driveLetter);

class DeviceEventHub {
  public:
    using Subscriber = std::function<void(const DeviceEvent&)>;

    // `invoker` is the user-interface thread's; it outlives the hub.
    explicit DeviceEventHub(platform::threads::UiInvoker& invoker)
        : invoker_(invoker), self_(std::make_shared<DeviceEventHub*>(this)) {}
    // On the user-interface thread: events still queued are dropped.
    ~DeviceEventHub() { *self_ = nullptr; }
    DeviceEventHub(const DeviceEventHub&) = delete;
    DeviceEventHub& operator=(const DeviceEventHub&) = delete;

    // On the user-interface thread. The id unsubscribes.
    int subscribe(Subscriber subscriber);
    void unsubscribe(int id);

    // From any thread: every subscriber receives the event on the
    // user-interface thread, at once when posted there. False after the
    // invoker was shut down.
    bool post(const DeviceEvent& event);

    // The drive library's report that the disc of a drive arrived or left
    // (from its own thread): a volume event with the media flag.
    bool postDiscChange(char driveLetter, bool discPresent);

  private:
    void deliver(const DeviceEvent& event);

    platform::threads::UiInvoker& invoker_;
    std::mutex mutex_;
    std::map<int, Subscriber> subscribers_;
    int next_ = 1;
    std::shared_ptr<DeviceEventHub*> self_;  // cleared when the hub goes
};

// The hub the system utilities post to (none until the program sets it).
DeviceEventHub* CurrentDeviceEventHub();
void SetDeviceEventHub(DeviceEventHub* hub);

}  // namespace brislex
