#pragma once
// The desktop's event sounds ("message-new-email", "bell" ...) from the
// user's sound theme, played through libcanberra without waiting for them.
// Where no sound can be played (no sound device, no theme, sounds switched
// off by the desktop), Play says why; it never blocks and never shows
// anything.
#include <mutex>
#include <string>

struct ca_context;

namespace platform::eventsound {

class EventSound {
  public:
    EventSound() = default;
    ~EventSound();
    EventSound(const EventSound&) = delete;
    EventSound& operator=(const EventSound&) = delete;

    // Starts the theme's sound for the event id (the freedesktop sound
    // naming) with a description for the desktop's sound settings, and
    // returns at once; false with the reason when it cannot be started.
    // The output is opened on the first call. Callable from any thread.
    [[nodiscard]] bool Play(const std::string& eventId, const std::string& description,
                            std::string& why);

  private:
    std::mutex mutex_;
    ca_context* context_ = nullptr;
};

}  // namespace platform::eventsound
