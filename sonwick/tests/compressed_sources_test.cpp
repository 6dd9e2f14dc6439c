// Peer tests: MP3 files made by lame and WMA files made by ffmpeg go
// through the source checks and the node constructor.
#include <gtest/gtest.h>

#include "sonwick/sonwick.h"
#include "sonwick/tests/test_util.h"

using namespace testutil;

namespace {

class CompressedSources : public ::testing::Test {
  protected:
    void SetUp() override {
        Sonwick_SetMessageBoxPort(&boxes);
        ASSERT_EQ(sh("sox -n -r 44100 -c 2 -b 16 '" + wav() + "' synth 2 sine 440"), 0);
    }
    void TearDown() override { Sonwick_SetMessageBoxPort(nullptr); }
    std::string wav() const { return testutil::FileIn(dir, "in.wav"); }
    std::string lame(const std::string& name, const std::string& args = "") {
        const std::string p = testutil::FileIn(dir, name);
        EXPECT_EQ(sh("lame --quiet " + args + " '" + wav() + "' '" + p + "'"), 0);
        return p;
    }
    std::string wma(const std::string& name) {
        const std::string p = testutil::FileIn(dir, name);
        EXPECT_EQ(sh("ffmpeg -nostdin -i '" + wav() + "' -c:a wmav2 -b:a 128k -f asf '" + p + "'"),
                  0);
        return p;
    }
    CAudioNode node(const std::string& p, uint8_t type) {
        WIN32_FIND_DATAA entry;
        EXPECT_TRUE(Sonwick_FindFileData(p.c_str(), &entry));
        return CAudioNode(&entry, 0, p.c_str(), type);
    }
    TempDir dir;
    platform::ports::RecordingMessageBoxes boxes;
};

}  // namespace

TEST_F(CompressedSources, Mp3FilesAreClassifiedAndMeasured) {
    struct Case {
        std::string name, lameArgs;
        uint32_t result;
    };
    const Case cases[] = {
        {"plain.MP3", "", 0},
        {"tagged.mp3", "--add-id3v2 --tt Title", 0},  // no frame sync at the start
        {"low.mp3", "--resample 22.05", 0},           // MPEG2
        {"lowest.mp3", "--resample 8", 212},          // MPEG2.5
    };
    for (const auto& c : cases) {
        const std::string p = lame(c.name, c.lameArgs);
        uint8_t type = 99;
        EXPECT_EQ(Sonwick_ValidateAudioFile(p.c_str(), &type), c.result) << c.name;
        EXPECT_EQ(type, c.result == 0 ? audiotype::Mp3 : 0) << c.name;
        if (c.result != 0) continue;
        const CAudioNode n = node(p, audiotype::Mp3);
        // Two seconds: 150 sectors, perhaps one more for the encoder's padding.
        EXPECT_GE(n.GetSectors(), 150u) << c.name;
        EXPECT_LE(n.GetSectors(), 152u) << c.name;
        EXPECT_EQ(n.GetLengthInSeconds(), 2u) << c.name;
    }
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(CompressedSources, NonMp3ContentUnderAnMp3Name) {
    // Text and wave data fail the quick test and the decoder's header.
    const std::string text = testutil::FileIn(dir, "text.mp3");
    writeFile(text, std::vector<uint8_t>(3000, 'a'));
    EXPECT_EQ(Sonwick_ValidateMP3Format(text.c_str()), 212u);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "Error getting header");
    EXPECT_EQ(Sonwick_ValidateMP3Format(testutil::FileIn(dir, "missing.mp3").c_str()), 9u);

    // A node of an MP3 without a header has no length.
    const CAudioNode n = node(text, audiotype::Mp3);
    EXPECT_EQ(n.GetSectors(), 0u);
}

TEST_F(CompressedSources, WmaFilesAreClassifiedAndMeasured) {
    const std::string p = wma("song.WMA");
    uint8_t type = 0;
    EXPECT_EQ(Sonwick_ValidateAudioFile(p.c_str(), &type), 0u);
    EXPECT_EQ(type, audiotype::Wma);
    const CAudioNode n = node(p, audiotype::Wma);
    EXPECT_GE(n.GetSectors(), 149u);
    EXPECT_LE(n.GetSectors(), 155u);
    EXPECT_EQ(n.m_sourceWaveFormat[0] | n.m_sourceWaveFormat[1] << 8, 0x0161);
    EXPECT_EQ(n.m_sourceWaveFormat[2], 2);

    // MP3 and wave data under a WMA name are refused; so is a WMA under an
    // MP3 name, whose check is the MP3 one.
    std::filesystem::copy_file(lame("a.mp3"), testutil::FileIn(dir, "mp3.wma"));
    std::filesystem::copy_file(wav(), testutil::FileIn(dir, "wave.wma"));
    std::filesystem::copy_file(p, testutil::FileIn(dir, "wma.mp3"));
    for (const char* name : {"mp3.wma", "wave.wma", "wma.mp3"}) {
        type = 99;
        EXPECT_EQ(Sonwick_ValidateAudioFile(testutil::FileIn(dir, name).c_str(), &type), 212u) << name;
        EXPECT_EQ(type, 0) << name;
    }
    const CAudioNode refused = node(testutil::FileIn(dir, "mp3.wma"), audiotype::Wma);
    EXPECT_EQ(refused.GetSectors(), 0u);
    EXPECT_EQ(refused.m_sourceWaveFormat[0], 0);
}
