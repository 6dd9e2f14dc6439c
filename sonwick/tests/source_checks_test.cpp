/*
 * Feeds good and damaged audio sources to the format checks and pins down their result codes, then
 * checks the playback calls and the boxes they show. Sources are waves made by sox, RIFF files
 * assembled byte by byte, and tracks of a fake disc reached through a drive letter. Playback runs
 * against a media port that records its calls and returns preset results. The ports and the retry
 * times are global to the library, so the fixture sets them back after each test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/audio/riff.h"
#include "sonwick/sonwick.h"
#include "sonwick/tests/fake_cda_disc_source.h"
#include "sonwick/tests/test_util.h"

using namespace testutil;
using platform::audio::buildRiff;

namespace {

// Needs the sox program on the machine. The format options stand before the output name and so
// apply to the output; without -t, sox picks the file type from the extension. EXPECT is used
// because ASSERT cannot be used in a function that returns a value.
std::string soxWave(const TempDir& dir, const std::string& name, const std::string& format) {
    const std::string p = testutil::FileIn(dir, name);
    EXPECT_EQ(sh("sox -n " + format + " '" + p + "' synth 0.2 sine 440"), 0) << format;
    return p;
}

// Assembles the 24-byte record of a .cda file: two bytes of value 1, the track number, then
// serial, start and length as little-endian 32-bit values, then four bytes of start time and four
// of length time. Only the low byte of the track is stored, so it must stay below 256.
std::vector<uint8_t> cdaRecord(uint16_t track, uint32_t serial, uint32_t start, uint32_t length,
                               std::vector<uint8_t> startMsf, size_t fmtBytes = 24) {
    std::vector<uint8_t> fmt = {1, 0, uint8_t(track), 0};
    for (auto v : {serial, start, length})
        for (auto b : le32(v)) fmt.push_back(b);
    // The four bytes are passed in file order: frame, second, minute, and a filler.
    fmt.insert(fmt.end(), startMsf.begin(), startMsf.end());
    fmt.insert(fmt.end(), {0, 0, 0, 0});
    // A fmtBytes below 24 cuts the record short; 20 drops the length time and makes the file
    // invalid.
    fmt.resize(fmtBytes);
    return buildRiff("CDDA", {{"fmt ", fmt}});
}

// Media control that answers as told and records the calls.
struct FakeMci : MciPort {
    uint32_t openResult = 0, playResult = 0, stopResult = 0;
    std::vector<std::string> calls;
    uint32_t Open(uint16_t type, const std::string& element, uint16_t& id) override {
        calls.push_back("open " + std::to_string(type) + " " + element);
        // The id is handed out whatever openResult says.
        id = 7;
        return openResult;
    }
    uint32_t Play(uint16_t id) override {
        calls.push_back("play " + std::to_string(id));
        return playResult;
    }
    uint32_t Stop(uint16_t id) override {
        calls.push_back("stop " + std::to_string(id));
        return stopResult;
    }
    // Always succeeds, so an error seen by a test comes from one of the other calls.
    uint32_t Close(uint16_t id) override {
        calls.push_back("close " + std::to_string(id));
        return 0;
    }
    // Covers three kinds of text: a normal one for code 0, one of 300 characters for 263 to
    // exercise the cutting, and an empty one for other codes to trigger the fallback text.
    std::string ErrorText(uint32_t code) override {
        return code == 0 ? "done" : code == 263 ? std::string(300, 'e') : "";
    }
};

class SourceChecks : public ::testing::Test {
  protected:
    void SetUp() override { Sonwick_SetMessageBoxPort(&boxes); }
    void TearDown() override {
        Sonwick_SetMessageBoxPort(nullptr);
        Sonwick_SetMciPort(nullptr);
        Sonwick_SetCdaDiscSource(nullptr);
        // One test shortens these times; without this line its values would carry over into later
        // tests.
        Sonwick_SetCdaOpenRetry(std::chrono::milliseconds(2000), std::chrono::milliseconds(50));
    }
    TempDir dir;
    platform::ports::RecordingMessageBoxes boxes;
};

}  // namespace

TEST_F(SourceChecks, SoxWavesThroughTheCdAudioCheck) {
    struct Case {
        const char* name;
        const char* format;
        uint32_t result;
        uint8_t type;
    };
    // A file passes only as 16-bit stereo PCM at 44.1 kHz. The first name shows that the case of
    // the extension does not matter. The last two hold a valid wave, forced by -t wav, under
    // another extension and are refused all the same.
    const Case cases[] = {
        {"cd.WAV", "-r 44100 -c 2 -b 16", 0, audiotype::Wave},
        {"mono.wav", "-r 44100 -c 1 -b 16", 212, 0},
        {"48k.wav", "-r 48000 -c 2 -b 16", 212, 0},
        {"8bit.wav", "-r 44100 -c 2 -b 8", 212, 0},
        {"quad.wav", "-r 44100 -c 4 -b 16", 212, 0},   // 4 channels are not CD audio
        {"44000.wav", "-r 44000 -c 2 -b 16", 212, 0},  // nor is 44.0 kHz
        {"float.wav", "-r 44100 -c 2 -e floating-point -b 32", 212, 0},
        {"wave.mp3", "-t wav -r 44100 -c 2 -b 16", 212, 0},  // the extension picks the check
        {"wave.raw", "-t wav -r 44100 -c 2 -b 16", 212, 0},
    };
    for (const auto& c : cases) {
        const std::string p = soxWave(dir, c.name, c.format);
        // The value 99 shows that the type is written on failure too, where it must become 0.
        uint8_t type = 99;
        EXPECT_EQ(Sonwick_ValidateAudioFile(p.c_str(), &type), c.result) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
    }
}

namespace {

// A wave form whose real chunks follow more empty chunks than any real
// file holds: damaged.
std::vector<uint8_t> emptyChunksFirst(const std::vector<uint8_t>& fmt,
                                      const std::vector<uint8_t>& data) {
    // Puts kMaxChunks empty chunks in front, so "fmt " is the first chunk past the number the
    // reader will go through.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> chunks(
        platform::audio::RiffReader::kMaxChunks, {"JUNK", {}});
    chunks.push_back({"fmt ", fmt});
    chunks.push_back({"data", data});
    return buildRiff("WAVE", chunks);
}

}  // namespace

TEST_F(SourceChecks, DamagedWaveHeadersGiveTheFirstFailingStep) {
    const auto fmt = pcmFormat(1, 2, 44100, 16);
    const std::vector<uint8_t> data(100, 0);
    // Works on its own copy and shortens only the bytes; the sizes stored in the headers keep
    // claiming the full length.
    auto cutAfter = [](std::vector<uint8_t> v, size_t n) {
        v.resize(n);
        return v;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int validate;  // ValidateCDDAFormat
        int info;      // GetWaveInfo
    };
    // 210 means the file is not a RIFF wave at all, 211 that a needed chunk is missing or too
    // short. The two functions differ in the "no data" case: ValidateCDDAFormat needs only "fmt ",
    // while GetWaveInfo also needs "data". In "fmt cut short", 12 bytes of file header and 8 of
    // chunk header leave 10 of the 16 format bytes.
    const Case cases[] = {
        {"good", buildRiff("WAVE", {{"fmt ", fmt}, {"data", data}}), 0, 0},
        {"not riff", {'R', 'I', 'F', 'X', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}, 210, 210},
        {"other form", buildRiff("AVI ", {{"fmt ", fmt}}), 210, 210},
        {"empty file", {}, 210, 210},
        {"no fmt", buildRiff("WAVE", {{"data", data}}), 211, 211},
        {"short fmt", buildRiff("WAVE", {{"fmt ", {1, 0, 2, 0, 0x44, 0xAC}}, {"data", data}}), 211,
         211},
        {"fmt cut short", cutAfter(buildRiff("WAVE", {{"fmt ", fmt}}), 12 + 8 + 10), 211, 211},
        {"no data", buildRiff("WAVE", {{"fmt ", fmt}, {"LIST", {1, 2}}}), 0, 211},
        {"fmt after countless empty chunks", emptyChunksFirst(fmt, data), 211, 211},
    };
    CWaveFile wave;
    for (const auto& c : cases) {
        const std::string p = testutil::FileIn(dir, "damaged.wav");
        writeFile(p, c.bytes);
        EXPECT_EQ(wave.ValidateCDDAFormat(p.c_str()), c.validate) << c.what;
        pcmwaveformat_tag f;
        // Starts at 77 so that the check below can tell a size reset to 0 from one left alone.
        uint32_t bytes = 77;
        EXPECT_EQ(wave.GetWaveInfo(p.c_str(), &f, bytes), c.info) << c.what;
        if (c.info != 0) {
            EXPECT_EQ(bytes, 0u) << c.what;
        }
    }
    uint32_t bytes = 77;
    pcmwaveformat_tag f;
    // A file that cannot be found gives 9 from both functions, ahead of any format code, and the
    // size is reset here as well.
    EXPECT_EQ(wave.ValidateCDDAFormat(testutil::FileIn(dir, "missing.wav").c_str()), 9);
    EXPECT_EQ(wave.GetWaveInfo(testutil::FileIn(dir, "missing.wav").c_str(), &f, bytes), 9);
    EXPECT_EQ(bytes, 0u);
}

TEST_F(SourceChecks, DataSizeNeverExceedsTheFile) {
    // A recording cut short: the data chunk claims 4 GB but holds 1000 bytes.
    auto bytes = buildRiff(
        "WAVE", {{"fmt ", pcmFormat(1, 2, 44100, 16)}, {"data", std::vector<uint8_t>(1000, 0)}});
    // The data chunk starts after 12 bytes of file header, 8 of chunk header and 16 of format, and
    // its size field lies 4 bytes further on. These four lines set bytes 40 to 43, making the size
    // 0xFFFFFFFF.
    bytes[12 + 8 + 16 + 4] = 0xFF;
    bytes[12 + 8 + 16 + 5] = 0xFF;
    bytes[12 + 8 + 16 + 6] = 0xFF;
    bytes[12 + 8 + 16 + 7] = 0xFF;
    const std::string p = testutil::FileIn(dir, "cut.wav");
    writeFile(p, bytes);
    CWaveFile wave;
    pcmwaveformat_tag f;
    uint32_t data = 0;
    ASSERT_EQ(wave.GetWaveInfo(p.c_str(), &f, data), 0);
    // The claimed size is limited to the bytes that are really in the file.
    EXPECT_EQ(data, 1000u);
    WIN32_FIND_DATAA entry;
    ASSERT_TRUE(Sonwick_FindFileData(p.c_str(), &entry));
    CAudioNode node(&entry, 0, p.c_str(), audiotype::Wave);
    // 1000 bytes fill less than one sector of 2352 and round up to 1. Taking the header at its
    // word would give about 1.8 million sectors.
    EXPECT_EQ(node.GetSectors(), 1u);
}

TEST_F(SourceChecks, WaveInfoStringAppends) {
    CWaveFile wave;
    CString text = "Info: ";
    ASSERT_EQ(wave.GetWaveInfoString(soxWave(dir, "cd.wav", "-r 44100 -c 2 -b 16").c_str(), text),
              0);
    EXPECT_EQ(text, "Info: 44.1 kHz, 16 bit, stereo, PCM");

    // With an empty string to append to, the text starts without a separator. The rate is rounded
    // to one decimal, so 22050 Hz shows as 22.1.
    text.clear();
    ASSERT_EQ(wave.GetWaveInfoString(soxWave(dir, "m.wav", "-r 22050 -c 1 -b 8").c_str(), text), 0);
    EXPECT_EQ(text, "22.1 kHz, 8 bit, mono, PCM");

    // A header that says 0 bits and another format tag.
    const std::string p = testutil::FileIn(dir, "zero.wav");
    // With 0 bits and format tag 3, only the channel part is left in the text, although the header
    // holds a rate of 44100. An empty data chunk is no error.
    writeFile(p, buildRiff("WAVE", {{"fmt ", pcmFormat(3, 2, 44100, 0)}, {"data", {}}}));
    text = "x";
    ASSERT_EQ(wave.GetWaveInfoString(p.c_str(), text), 0);
    EXPECT_EQ(text, "x, stereo");

    // On failure the caller's text must stay exactly as it was.
    text = "unchanged";
    EXPECT_EQ(wave.GetWaveInfoString(testutil::FileIn(dir, "missing.wav").c_str(), text), 9);
    EXPECT_EQ(text, "unchanged");
}

TEST_F(SourceChecks, CdaFilesAndTheirRecord) {
    CCdaFile cda;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int result;
    };
    // A RIFF file of another form gives 220, while a CDDA form whose "fmt " is missing or shorter
    // than 24 bytes gives 211. Both functions must agree in each case.
    const Case cases[] = {
        {"good", cdaRecord(3, 0xAABBCCDD, 1234, 5678, {32, 2, 0, 0}), 0},
        {"wave form", buildRiff("WAVE", {{"fmt ", std::vector<uint8_t>(24)}}), 220},
        {"short fmt", cdaRecord(3, 1, 2, 3, {0, 0, 0, 0}, 20), 211},
        {"no fmt", buildRiff("CDDA", {{"data", std::vector<uint8_t>(24)}}), 211},
    };
    for (const auto& c : cases) {
        const std::string p = testutil::FileIn(dir, "Track03.cda");
        writeFile(p, c.bytes);
        EXPECT_EQ(cda.ValidateCdaFormat(p.c_str()), c.result) << c.what;
        cdaformat_tag info;
        EXPECT_EQ(cda.GetCdaInfo(p.c_str(), &info), c.result) << c.what;
        // The fields are defined only after a success, so the failing cases end here.
        if (c.result) continue;
        EXPECT_EQ(info.trackNumber, 3);
        EXPECT_EQ(info.discSerial, 0xAABBCCDDu);
        EXPECT_EQ(info.startSector, 1234u);
        EXPECT_EQ(info.lengthSectors, 5678u);
        EXPECT_EQ(info.startMinute, 0);  // the file holds frame 32, second 2, minute 0
        EXPECT_EQ(info.startSecond, 2);
        EXPECT_EQ(info.startFrame, 32);
        uint8_t type = 0;
        EXPECT_EQ(Sonwick_ValidateAudioFile(p.c_str(), &type), 0u);
        EXPECT_EQ(type, audiotype::CdaTrack);
    }
}

TEST_F(SourceChecks, DiscTracksShowAsCdaRecords) {
    FakeCdaDiscSource discs;
    // Each track is given as number, first sector and length in sectors.
    discs.Insert('D', CdaDisc{0x0BADF00D, {{1, 0, 13000}, {2, 13000, 4574}}});
    Sonwick_SetCdaDiscSource(&discs);
    CCdaFile cda;
    cdaformat_tag info;
    // The three spellings vary the case, the slash and the leading zero, and all must reach track
    // 2 of the same disc.
    for (const char* p : {"D:\\Track02.cda", "d:/TRACK02.CDA", "D:\\track2.cda"}) {
        ASSERT_EQ(cda.GetCdaInfo(p, &info), 0) << p;
        EXPECT_EQ(info.trackNumber, 2);
        EXPECT_EQ(info.discSerial, 0x0BADF00Du);
        // The sector is reported as the disc has it; the 150 sectors of lead-in are added only for
        // the minute, second and frame fields below.
        EXPECT_EQ(info.startSector, 13000u);
        EXPECT_EQ(info.lengthSectors, 4574u);
        // 13000 + 150 sectors = 2:55:25; 4574 sectors = 1:00:74
        EXPECT_EQ(info.startMinute, 2);
        EXPECT_EQ(info.startSecond, 55);
        EXPECT_EQ(info.startFrame, 25);
        EXPECT_EQ(info.lengthMinute, 1);
        EXPECT_EQ(info.lengthSecond, 0);
        EXPECT_EQ(info.lengthFrame, 74);
    }
    EXPECT_EQ(cda.GetCdaInfo("D:\\Track03.cda", &info), 9);  // no such track
    EXPECT_EQ(cda.GetCdaInfo("E:\\Track01.cda", &info), 9);  // no disc in E:
    uint8_t type = 0;
    // No file exists under this name: the drive letter and the disc behind it are enough.
    EXPECT_EQ(Sonwick_ValidateAudioFile("D:\\Track01.cda", &type), 0u);
    EXPECT_EQ(type, audiotype::CdaTrack);
}

TEST_F(SourceChecks, CdaCheckRetriesForABoundedTime) {
    // Counts how often the drive is asked for its disc.
    struct CountingDiscs : FakeCdaDiscSource {
        std::atomic<int> asked{0};
        // Counts first and then defers to the fake, so failed looks are counted too.
        std::optional<CdaDisc> DiscIn(char driveLetter) override {
            ++asked;
            return FakeCdaDiscSource::DiscIn(driveLetter);
        }
    } discs;
    Sonwick_SetCdaDiscSource(&discs);
    Sonwick_SetCdaOpenRetry(std::chrono::milliseconds(300), std::chrono::milliseconds(20));
    CCdaFile cda;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(cda.ValidateCdaFormat("F:\\Track01.cda"), 9);
    // The lower bound shows that the check used its whole waiting time before giving up. A steady
    // clock is used so that a change of the system time cannot disturb the measurement.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(300));
    // Retried, at most once per interval (300 ms / 20 ms, plus the first try).
    EXPECT_GE(discs.asked.load(), 2);
    EXPECT_LE(discs.asked.load(), 16);
    // GetCdaInfo does not wait: one look at the drive.
    discs.asked = 0;
    cdaformat_tag info;
    EXPECT_EQ(cda.GetCdaInfo("F:\\Track01.cda", &info), 9);
    EXPECT_EQ(discs.asked.load(), 1);

    // A disc that arrives while the check waits is taken.
    Sonwick_SetCdaOpenRetry(std::chrono::milliseconds(5000), std::chrono::milliseconds(20));
    // The first looks find F: empty, and the disc arrives after about 100 ms from another thread.
    // The fake's mutex is what allows Insert and DiscIn to overlap here.
    std::thread inserter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        discs.Insert('F', CdaDisc{1, {{1, 0, 75}}});
    });
    EXPECT_EQ(cda.ValidateCdaFormat("F:\\Track01.cda"), 0);
    // The thread refers to discs, so it must be joined before that object goes out of scope.
    inserter.join();
}

TEST_F(SourceChecks, PlaybackWithoutADeviceIsReported) {
    NoDeviceMci none;
    Sonwick_SetMciPort(&none);
    CWaveFile wave;
    CString path = soxWave(dir, "cd.wav", "-r 44100 -c 2 -b 16");
    // The open fails, so the device id stays 0 and there is a single box.
    EXPECT_EQ(wave.PlayWaveFile(path), MciPort::ErrDeviceNotInstalled);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "No audio playback device is available.");
    EXPECT_EQ(wave.m_deviceId, 0);
}

TEST_F(SourceChecks, PlaybackThroughTheMediaPort) {
    FakeMci mci;
    Sonwick_SetMciPort(&mci);
    CString path = "/music/a.wav";

    CWaveFile wave;
    EXPECT_EQ(wave.PlayWaveFile(path), 0u);
    // Waves are opened with type 522, CD tracks further down with 516, and the id given by the
    // open is passed on to the play.
    EXPECT_EQ(mci.calls, (std::vector<std::string>{"open 522 /music/a.wav", "play 7"}));
    EXPECT_EQ(wave.m_deviceId, 7);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "done");  // the text of code 0 is shown too
    mci.stopResult = 5;
    // The result of the stop is returned, yet the device is closed all the same, so a failed stop
    // leaves nothing open.
    EXPECT_EQ(wave.StopWaveFile(), 5u);
    EXPECT_EQ(mci.calls.back(), "close 7");

    // Play fails: the error box (text cut to 256), the final box (cut to 128), then close.
    mci.calls.clear();
    boxes.clear();
    mci.playResult = 263;
    CCdaFile cda;
    CString track = "D:\\Track01.cda";
    // The code of the failed play is returned, and the opened device is closed without a stop.
    EXPECT_EQ(cda.PlayCDAudioFile(track), 263u);
    EXPECT_EQ(mci.calls,
              (std::vector<std::string>{"open 516 D:\\Track01.cda", "play 7", "close 7"}));
    EXPECT_EQ(cda.m_deviceId, 0);
    ASSERT_EQ(boxes.shown().size(), 2u);
    // The text has 300 characters, so each box shows where its own limit cuts it.
    EXPECT_EQ(boxes.shown()[0].text, std::string(256, 'e'));
    EXPECT_EQ(boxes.shown()[0].icon, platform::ports::MsgIcon::Warning);
    EXPECT_EQ(boxes.shown()[0].buttons, platform::ports::MsgButtons::OkCancel);
    EXPECT_EQ(boxes.shown()[1].text, std::string(128, 'e'));

    // A code without a text.
    boxes.clear();
    // FakeMci has an empty text for this code, which makes the library fall back to its own.
    mci.playResult = 999;
    wave.PlayWaveFile(path);
    // Only the first box matters here, so the number of boxes is left open.
    ASSERT_GE(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "Unknown error.");
}
