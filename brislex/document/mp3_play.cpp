/*
 * Decodes an MP3 on a background thread and feeds it to a sound output piece by piece, with one
 * player shared by the whole program. Mp3Play and Mp3Stop reach that player under the program
 * lock, while Mp3Player has a lock of its own for its thread handle. Starting a file first stops
 * and joins the previous thread, so two runs of one player never overlap.
 */
#include "brislex/document/mp3_play.h"

#include <vector>

#include "brislex/document/log.h"
#include "disclibs/corvel/mp3_decoder.h"
#include "platform/scope/scope_guard.h"

namespace brislex {
namespace {

// A tenth of a second of CD audio: a stop is heard within that.
constexpr uint32_t kPieceBytes = 17'640;

// alsa is declared before player and so destroyed after it, which keeps the player's output
// reference valid while its thread is joined.
struct ProgramPlayer {
    std::mutex mutex;
    platform::audio::AlsaSoundOutput alsa;
    std::unique_ptr<Mp3Player> player;

    Mp3Player& get(platform::audio::SoundOutput* output) {
        if (!player) player = std::make_unique<Mp3Player>(output ? *output : alsa);
        return *player;
    }
};
ProgramPlayer& programPlayer() {
    static ProgramPlayer p;
    return p;
}
platform::audio::SoundOutput* chosenOutput = nullptr;

}  // namespace

Mp3Player::~Mp3Player() {
    stop();
}

void Mp3Player::stop() {
    std::lock_guard lock(mutex_);
    if (thread_.joinable()) {
        thread_.request_stop();
        thread_.join();
    }
}

void Mp3Player::waitForEnd() {
    std::lock_guard lock(mutex_);
    if (thread_.joinable()) thread_.join();
}

void Mp3Player::play(const std::string& path) {
    std::lock_guard lock(mutex_);
    if (thread_.joinable()) {
        thread_.request_stop();
        thread_.join();
    }
    thread_ = std::jthread([this, path](std::stop_token stop) { run(path, stop); });
}

void Mp3Player::run(std::string path, std::stop_token stop) {
    corvel::Mp3Handle decoder = corvel::Mp3Open(path.c_str());
    if (!decoder) {
        LogLine("cannot play " + path + ": not an MP3 file");
        return;
    }
    auto closeDecoder = platform::scope::ScopeGuard([&] { corvel::Mp3Close(decoder); });
    std::string why;
    auto stream = output_.open(platform::audio::PcmWaveFormat{}, why);
    if (!stream) {
        LogLine("cannot play " + path + ": " + why);
        return;
    }
    std::vector<uint8_t> piece(kPieceBytes);
    while (!stop.stop_requested()) {
        uint32_t got = corvel::GetNextBuffer(decoder, piece.data(), kPieceBytes);
        // No more data means the end of the file: drain lets what is queued play out, whereas a
        // requested stop leaves the loop and drops it.
        if (got == 0) {
            stream->drain();
            return;
        }
        if (!stream->write(piece.data(), got, why)) {
            LogLine("playing " + path + " failed: " + why);
            return;
        }
    }
    stream->drop();
}

void SetMp3SoundOutput(platform::audio::SoundOutput* output) {
    auto& p = programPlayer();
    std::lock_guard lock(p.mutex);
    // Destroying the player joins its thread, so the old output is no longer used by it
    // afterwards. The output is picked only when a player is created, so the next Mp3Play takes
    // the new one.
    p.player.reset();
    chosenOutput = output;
}

int Mp3Play(const char* path, int /*option*/) {
    auto& p = programPlayer();
    std::lock_guard lock(p.mutex);
    p.get(chosenOutput).play(path ? path : "");
    return 0;
}

void Mp3Stop() {
    auto& p = programPlayer();
    std::lock_guard lock(p.mutex);
    if (p.player) p.player->stop();
}

}  // namespace brislex
