#pragma once
// Discs for the session explorer's tests, written onto the virtual recorder
// through the recording calls: data sessions from genisoimage images and
// audio sessions of a sox tone.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "disclibs/ferrowex/tests/virtual_fixture.h"
#include "platform/testing/testing.h"

namespace brislex::testing {

class ExplorerDiscFixture : public ferrowex::testing::VirtualFixture {
  protected:
    // The outside tools the discs and the comparisons need.
    static bool ToolsPresent(std::string* missing) {
        for (const char* tool : {"genisoimage", "sox", "osirrox", "cmp"})
            if (platform::testing::FindProgram(tool).empty()) {
                *missing = tool;
                return false;
            }
        return true;
    }
    // Files compared with `cmp`.
    static bool SameBytes(const std::filesystem::path& a, const std::filesystem::path& b) {
        return platform::testing::RunProgram({"cmp", a.string(), b.string()}) == 0;
    }
    void writeSession(int format, int mode, uint32_t blockSize, std::vector<uint8_t> data) {
        ASSERT_EQ(recorder_->CreateCD(0, 8, 0, 1, 0, 0, 0, &ferrowex::testing::IgnoreStatus, nullptr, nullptr,
                                      nullptr, 0, 1),
                  0u);
        ASSERT_EQ(createSession(format, 0), 0u);
        data.resize(std::max<size_t>((data.size() + blockSize - 1) / blockSize * blockSize, 300 * blockSize), 0);
        track(mode, blockSize, 150, data);
        ASSERT_EQ(recorder_->CloseSession(), 0u);
        ASSERT_EQ(recorder_->CloseCD(), 0u);
    }
    void writeData(const std::string& image) {
        writeSession(1, 1, 2048, std::vector<uint8_t>(image.begin(), image.end()));
    }
    // Three seconds of a tone from sox as CD audio.
    void writeAudio() {
        const std::filesystem::path raw = dir_.path() / "tone.raw";
        ASSERT_EQ(platform::testing::RunProgram({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", "-e",
                                                 "signed-integer", "-L", raw.string(), "synth", "3", "sine", "440"}),
                  0);
        const std::string pcm = platform::testing::ReadFile(raw);
        writeSession(0, 0, 2352, std::vector<uint8_t>(pcm.begin(), pcm.end()));
    }
    // A folder of files: two folders, an empty file, a name holding
    // "Audio" and a file of many blocks.
    std::filesystem::path makeSources() {
        using platform::testing::WriteFile;
        const std::filesystem::path s = dir_.path() / "src";
        std::filesystem::create_directories(s / "Docs" / "deeper");
        WriteFile(s / "Docs" / "Read me.txt", std::string(3000, 'r'));
        WriteFile(s / "Docs" / "deeper" / "blocks.bin", std::string(2048 * 40 + 17, 'b'));
        WriteFile(s / "Audio notes.txt", "notes on the audio session");
        WriteFile(s / "empty.txt", "");
        std::string big(200000, '\0');
        for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 131 % 253);
        WriteFile(s / "big.bin", big);
        return s;
    }
    std::filesystem::path genisoimage(const std::filesystem::path& src, const std::string& volume) {
        const std::filesystem::path iso = dir_.path() / "data.iso";
        std::string out;
        EXPECT_EQ(platform::testing::RunProgram(
                      {"genisoimage", "-quiet", "-J", "-V", volume, "-o", iso.string(), src.string()}, &out),
                  0)
            << out;
        return iso;
    }
};

}  // namespace brislex::testing
