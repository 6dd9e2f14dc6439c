#include "platform/eventsound/event_sound.h"

#include <alsa/asoundlib.h>
#include <canberra.h>

namespace platform::eventsound {

namespace {

// The sound library's ALSA output writes its own lines to standard error
// when a machine has no sound card; the callers report the failure once.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

EventSound::~EventSound() {
    if (context_) ca_context_destroy(context_);
}

bool EventSound::Play(const std::string& eventId, const std::string& description,
                      std::string& why) {
    std::lock_guard lock(mutex_);
    if (!context_) {
        snd_lib_error_set_handler(quietAlsa);
        ca_context* context = nullptr;
        if (const int rc = ca_context_create(&context); rc != CA_SUCCESS) {
            why = ca_strerror(rc);
            return false;
        }
        context_ = context;
    }
    const int rc = ca_context_play(context_, 0, CA_PROP_EVENT_ID, eventId.c_str(),
                                   CA_PROP_EVENT_DESCRIPTION, description.c_str(), nullptr);
    if (rc != CA_SUCCESS) {
        why = ca_strerror(rc);
        return false;
    }
    return true;
}

}  // namespace platform::eventsound
