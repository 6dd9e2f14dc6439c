// The desktop's event sounds: a missing output gives a reason and nothing
// on standard error; no test needs a sound card.
#include "platform/eventsound/event_sound.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace {

using platform::eventsound::EventSound;

class EventSoundTest : public ::testing::Test {
  protected:
    void TearDown() override { ::unsetenv("CANBERRA_DRIVER"); }
};

TEST_F(EventSoundTest, AMissingOutputSaysWhyEveryTime) {
    ::setenv("CANBERRA_DRIVER", "no-such-output", 1);
    EventSound sound;
    for (int i = 0; i < 2; ++i) {
        std::string why;
        EXPECT_FALSE(sound.Play("message-new-email", "New mail", why));
        EXPECT_EQ(why, "No such driver");
    }
}

TEST_F(EventSoundTest, TheMachinesOwnOutputPlaysOrSaysWhyAndWritesNothingToStandardError) {
    // Without a sound card (CI) the ALSA library would write its own lines.
    EventSound sound;
    ::testing::internal::CaptureStderr();
    std::string why;
    const bool played = sound.Play("message-new-email", "New mail", why);
    const std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(played || !why.empty());
    EXPECT_EQ(written, "");
}

}  // namespace
