#pragma once
// Outside audio tools for tests: fixtures made by sox, lame and ffmpeg, and
// targets measured by ffprobe, soxi, sox and mpg123, none of which share
// code with ours.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/testing/testing.h"

namespace audio_tools {

// Runs a tool; its standard output and error, or a test failure.
inline std::string Tool(const std::vector<std::string>& argv) {
    std::string out;
    const int rc = platform::testing::RunProgram(argv, &out);
    std::string line;
    for (const auto& a : argv) line += a + " ";
    EXPECT_EQ(rc, 0) << line << "\n" << out;
    return out;
}

// A 16-bit stereo 44.1 kHz wave: 440 Hz at 0.8 on the left, 1000 Hz at 0.2
// on the right, `seconds` long.
inline void TwoToneWave(const std::filesystem::path& wav, const std::string& seconds) {
    Tool({"sox", "-n", "-r", "44100", "-b", "16", wav.string(), "synth", seconds, "sine", "440",
          "sine", "1000", "remix", "1v0.8", "2v0.2"});
}

struct Probe {
    std::string codec;
    int rate = 0;
    int channels = 0;
    double duration = 0;
};

// The first audio stream as ffprobe sees it.
inline Probe ProbeAudio(const std::filesystem::path& file) {
    const std::string out =
        Tool({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
              "stream=codec_name,sample_rate,channels:format=duration", "-of",
              "default=noprint_wrappers=1", file.string()});
    Probe p;
    size_t pos = 0;
    while (pos < out.size()) {
        size_t end = out.find('\n', pos);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(pos, end - pos);
        pos = end + 1;
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "codec_name") p.codec = value;
        if (key == "sample_rate") p.rate = std::atoi(value.c_str());
        if (key == "channels") p.channels = std::atoi(value.c_str());
        if (key == "duration") p.duration = std::atof(value.c_str());
    }
    return p;
}

// The RMS amplitude of one channel (1-based) of a file sox reads.
inline double ChannelRms(const std::filesystem::path& file, int channel) {
    const std::string out =
        Tool({"sox", file.string(), "-n", "remix", std::to_string(channel), "stat"});
    const auto at = out.find("RMS     amplitude:");
    EXPECT_NE(at, std::string::npos) << out;
    if (at == std::string::npos) return -1;
    return std::atof(out.c_str() + at + 18);
}

// An MP3 decoded by mpg123 into a wave file.
inline void Mpg123ToWave(const std::filesystem::path& mp3, const std::filesystem::path& wav) {
    Tool({"mpg123", "-q", "-w", wav.string(), mp3.string()});
}

}  // namespace audio_tools
