#pragma once
// Playing an MP3 file in the background for the media-player command: the
// MP3 decoder's audio (44,100 Hz, stereo, 16-bit) streamed to a sound
// output on a thread of its own. A new file or the end of the file stops
// the one before.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/audio/wave_player.h"

namespace brislex {

class Mp3Player {
  public:
    // `output` outlives the player.
    explicit Mp3Player(platform::audio::SoundOutput& output) : output_(output) {}
    // Stops playing and waits for the thread.
    ~Mp3Player();
    Mp3Player(const Mp3Player&) = delete;
    Mp3Player& operator=(const Mp3Player&) = delete;

    // Stops what is playing and starts `path`; returns at once. A file the
    // decoder cannot open or an output that cannot play gives a log line.
    void play(const std::string& path);
    // Stops what is playing (the rest is dropped) and waits for the thread.
    void stop();
    // Waits until what is playing has been played to its end.
    void waitForEnd();

  private:
    void run(std::string path, std::stop_token stop);

    platform::audio::SoundOutput& output_;
    std::mutex mutex_;
    std::jthread thread_;
};

// The player of the program: on ALSA's default device unless a test has
// given another output (null goes back to ALSA; what was playing stops).
void SetMp3SoundOutput(platform::audio::SoundOutput* output);

// Plays `path` and returns at once; `option` is passed by the callers and
// not used. Returns 0.
int Mp3Play(const char* path, int option);
// Stops the program's playback (at exit).
void Mp3Stop();

}  // namespace brislex
