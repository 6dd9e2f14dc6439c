// MP3 and WMA sources decoded to CD audio, compared with outside decoders,
// and the MP3 track writer's padding to the node's length.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disclibs/corvel/mp3_decoder.h"
#include "disclibs/ferrow/drive_list.h"
#include "disclibs/ferrow/drive_test_control.h"
#include "disclibs/ferrowex/image_recorder.h"
#include "disclibs/osgood/wma_player.h"
#include "platform/testing/testing.h"
#include "sonwick/sonwick.h"
#include "sonwick/tests/test_util.h"

namespace {

// Makes a 4.2 second mono tone and encodes it as MP3 and WMA, so sox, lame and ffmpeg must be
// installed. The files live in dir_ and are made anew for each test.
class DecodedSourcesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        wav_ = testutil::FileIn(dir_, "tone.wav");
        ASSERT_EQ(testutil::sh("sox -n -r 44100 -c 1 -b 16 " + wav_ + " synth 4.2 sine 440"), 0);
        mp3_ = testutil::FileIn(dir_, "tone.mp3");
        ASSERT_EQ(testutil::sh("lame --quiet -b 128 " + wav_ + " " + mp3_), 0);
        wma_ = testutil::FileIn(dir_, "tone.wma");
        ASSERT_EQ(testutil::sh("ffmpeg -nostdin -loglevel error -i " + wav_ +
                               " -c:a wmav2 -b:a 128k " + wma_),
                  0);
    }

    testutil::TempDir dir_;
    std::string wav_, mp3_, wma_;
};

// Calls read until it returns 0, the end of the audio. A return of 1 means nothing was delivered
// this time and the call is repeated; other values are the number of bytes to keep. The bound on
// rounds stops a decoder that would answer 1 forever.
template <typename Read>
std::vector<uint8_t> DecodeAll(Read read) {
    std::vector<uint8_t> out;
    std::vector<uint8_t> buf(10 * 2352);
    for (int rounds = 0; rounds < 100000; ++rounds) {
        const uint32_t got = read(buf.data(), uint32_t(buf.size()));
        if (got == 0) break;
        if (got == 1) continue;
        out.insert(out.end(), buf.begin(), buf.begin() + got);
    }
    return out;
}

TEST_F(DecodedSourcesTest, DecodersMatchOutsideToolsAndTheNodeLength) {
    // At the CD rate and away from it (the audio is resampled), mono and
    // stereo: the decoders give what the outside tools give, and the node's
    // length is that audio to the sector.
    const struct {
        const char* rate;
        const char* channels;
    } cases[] = {{"44100", "1"}, {"48000", "2"}, {"22050", "1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.rate) + " Hz, " + c.channels + " channel(s)");
        // The names are the same for each case, so the files of the previous case are overwritten.
        // The ffmpeg calls need -y for that, as with -nostdin they can't ask.
        const std::string wav = testutil::FileIn(dir_, "src.wav");
        const std::string mp3 = testutil::FileIn(dir_, "src.mp3");
        const std::string wma = testutil::FileIn(dir_, "src.wma");
        const std::string mp3Ref = testutil::FileIn(dir_, "mp3.raw");
        const std::string wmaRef = testutil::FileIn(dir_, "wma.raw");
        ASSERT_EQ(testutil::sh(std::string("sox -n -r ") + c.rate + " -c " + c.channels +
                               " -b 16 " + wav + " synth 4.2 sine 440"),
                  0);
        ASSERT_EQ(testutil::sh("lame --quiet -b 128 " + wav + " " + mp3), 0);
        ASSERT_EQ(testutil::sh("ffmpeg -y -nostdin -loglevel error -i " + wav +
                               " -c:a wmav2 -b:a 128k " + wma),
                  0);
        // Both references are forced to 44100 Hz stereo, the layout the decoders deliver for
        // whatever rate and channel count the source has.
        ASSERT_EQ(testutil::sh("(mpg123 -q -s -r 44100 --stereo " + mp3 + " > " + mp3Ref + ")"),
                  0);
        ASSERT_EQ(testutil::sh("ffmpeg -y -nostdin -loglevel error -i " + wma +
                               " -f s16le -ac 2 -ar 44100 " + wmaRef),
                  0);

        corvel::Mp3Handle h = corvel::Mp3Open(mp3.c_str());
        ASSERT_NE(h, nullptr);
        const auto mp3Audio =
            DecodeAll([&](void* b, uint32_t n) { return corvel::GetNextBuffer(h, b, n); });
        corvel::Mp3Close(h);
        // The vectors hold hundreds of thousands of bytes, so they are compared inside
        // EXPECT_TRUE, which reports a mismatch without printing their contents.
        EXPECT_TRUE(mp3Audio == testutil::readFile(mp3Ref));

        osgood::CWmaPlayer player;
        ASSERT_EQ(player.OpenWmaFile(wma), 1);
        const auto wmaAudio =
            DecodeAll([&](void* b, uint32_t n) { return player.GetNextBuffer(b, n); });
        player.Close();
        EXPECT_TRUE(wmaAudio == testutil::readFile(wmaRef));

        for (auto [path, type, audio] : {std::tuple{mp3, audiotype::Mp3, &mp3Audio},
                                         std::tuple{wma, audiotype::Wma, &wmaAudio}}) {
            WIN32_FIND_DATAA entry;
            ASSERT_TRUE(Sonwick_FindFileData(path.c_str(), &entry));
            CAudioNode node(&entry, 0, path.c_str(), type);
            // Rounds up to whole sectors: 740880 bytes are exactly 315 sectors, and one byte more
            // makes 316.
            EXPECT_EQ(node.GetSectors(), (audio->size() + 2351) / 2352) << path;
        }
    }
}

TEST_F(DecodedSourcesTest, Mp3TrackIsPaddedToTheNodeLength) {
    platform::testing::TempDir conf;
    auto& list = ferrow::DriveList::instance();
    // The drive list is one object shared by the whole process. It is reset before use and again
    // at the end, and the configuration path and the image recorder are set before Acquire so that
    // Writer(0) can find the recorder.
    list.ResetForTesting();
    list.SetConfigurationPath(conf.path() / "drives.ini");
    ferrowex::RegisterImageFileRecorder(list);
    list.Acquire();
    CDriveEx* recorder = list.Writer(0);
    auto& control = ferrow::DriveTestControl::instance();
    control.reset();
    control.setJournal(true);

    WIN32_FIND_DATAA entry;
    ASSERT_TRUE(Sonwick_FindFileData(mp3_.c_str(), &entry));
    CAudioNode node(&entry, 0, mp3_.c_str(), audiotype::Mp3);
    const uint32_t audio = node.GetSectors();
    // The node now claims ten sectors more than the file decodes to, which forces the writer to
    // supply the difference. CreateCD below is given the same total.
    node.SetSectors(audio + 10);
    // With no pause, the count returned in written covers the track's audio and padding alone.
    node.SetPauseLength(0);
    const std::string image = (conf.path() / "d.qzd").string();
    ASSERT_EQ(recorder->SetCDImageFileName(image.c_str()), 0u);
    ASSERT_EQ(recorder->CreateCD(1, 4, 0, 1, audio + 10, 1, 0, nullptr, nullptr, nullptr, nullptr,
                                 0, 1),
              0u);
    ASSERT_EQ(recorder->CreateSession(0, 0, 2352, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, 0,
                                      nullptr, 0, nullptr, 0, 1),
              0u);
    std::vector<char> buffer(27 * 2352);
    uint32_t written = 0;
    EXPECT_EQ(WriteMP3File(&node, buffer.data(), uint32_t(buffer.size()), 27, recorder, 0, 0, 0,
                           written, 0, nullptr, nullptr),
              0u);
    // The last decoded round is zero-filled to whole rounds; whatever is
    // still due then follows as silence, so the track has its full length.
    EXPECT_EQ(written, audio + 10);
    // Adds up what reached the recorder, independently of the count WriteMP3File reports. Both
    // operations carry the number of sectors as the last argument but one.
    uint32_t sectors = 0;
    for (const char* op : {"WriteCD", "WriteCDEmptySectors"})
        for (const auto& e : control.journal(op)) {
            const std::string& a = e.arguments;
            // Cuts out the text between the last two separators. For arguments ending in ", 27, 0"
            // that is "27".
            const size_t end = a.rfind(", ");
            const size_t begin = a.rfind(", ", end - 1) + 2;
            sectors += uint32_t(std::stoul(a.substr(begin, end - begin)));
        }
    EXPECT_EQ(sectors, audio + 10);
    // The missing sectors go out in a single call, not one call for each round.
    EXPECT_EQ(control.journal("WriteCDEmptySectors").size(), 1u);
    // The recorder belongs to the drive list, so the recording is closed before the list is reset.
    recorder->StopCD();
    recorder->CloseCD();
    control.reset();
    list.ResetForTesting();
}

TEST_F(DecodedSourcesTest, WmaPauseFollowsTheCommonRule) {
    platform::testing::TempDir conf;
    auto& list = ferrow::DriveList::instance();
    list.ResetForTesting();
    list.SetConfigurationPath(conf.path() / "drives.ini");
    ferrowex::RegisterImageFileRecorder(list);
    list.Acquire();
    CDriveEx* recorder = list.Writer(0);
    auto& control = ferrow::DriveTestControl::instance();
    const std::string image = (conf.path() / "d.qzd").string();

    WIN32_FIND_DATAA entry;
    ASSERT_TRUE(Sonwick_FindFileData(wma_.c_str(), &entry));
    CAudioNode node(&entry, 0, wma_.c_str(), audiotype::Wma);
    // The constructor's default pause is what the cases below expect to see handled.
    ASSERT_EQ(node.GetPauseLength(), 150);
    const struct {
        int method;
        uint8_t driveType;
        bool rawDiscAtOnce;
        const char* pause;  // the call that makes the pause
    } cases[] = {
        {0, 1, false, "AddCurWrittenBlks"},    // track at once: counted
        {3, 10, false, "AddCurWrittenBlks"},   // the image-file recorder fills it
        {3, 1, false, "WriteCDEmptySectors"},  // disc at once on a drive: silence
        {3, 1, true, "AddCurWrittenBlks"},     // ... that fills the first pause itself
    };
    // The cases change the recorder's own drive information in place. This copy is put back after
    // each one, so that the next starts from the real values.
    const DRIVE_INFO original = recorder->m_DriveInfo;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.method << " " << int(c.driveType) << " "
                                        << c.rawDiscAtOnce);
        DRIVE_INFO& info = recorder->m_DriveInfo;
        info.bytes[DRIVE_INFO::kDriveType] = c.driveType;
        info.bytes[DRIVE_INFO::kRawDiscAtOnce] = c.rawDiscAtOnce;
        info.bytes[DRIVE_INFO::kSessionAtOnce] = 0;
        ASSERT_EQ(recorder->SetCDImageFileName(image.c_str()), 0u);
        // The disc total includes the 150 sectors of pause, since they count as written whichever
        // way they are made.
        ASSERT_EQ(recorder->CreateCD(1, 4, 0, 1, 150 + node.GetSectors(), 1, 0, nullptr, nullptr,
                                     nullptr, nullptr, 0, 1),
                  0u);
        ASSERT_EQ(recorder->CreateSession(0, 0, 2352, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, 0,
                                          nullptr, 0, nullptr, 0, 1),
                  0u);
        // Cleared only after the disc and session are open, so the journal holds just the calls
        // made by WriteWmaFile.
        control.reset();
        control.setJournal(true);
        std::vector<char> buffer(27 * 2352);
        uint32_t written = 0;
        EXPECT_EQ(WriteWmaFile(&node, buffer.data(), uint32_t(buffer.size()), 27, recorder,
                               c.method, 0, 0, written, 0, nullptr, nullptr),
                  0u);
        // The total is the same in all four cases; only the call that accounts for the pause
        // differs.
        EXPECT_EQ(written, 150 + node.GetSectors());
        const auto silence = control.journal("WriteCDEmptySectors");
        const auto counted = control.journal("AddCurWrittenBlks");
        const bool asSilence = std::string(c.pause) == "WriteCDEmptySectors";
        // Exactly one of the two operations may occur, and only once. Checking that the other is
        // absent catches a pause that is both counted and written as silence, which would put the
        // following audio 150 sectors off.
        ASSERT_EQ(silence.size(), asSilence ? 1u : 0u);
        ASSERT_EQ(counted.size(), asSilence ? 0u : 1u);
        EXPECT_NE((asSilence ? silence : counted)[0].arguments.find("150"), std::string::npos);
        recorder->StopCD();
        recorder->CloseCD();
        info = original;
    }
    control.reset();
    list.ResetForTesting();
}

// A measurement ends when the sectors done exceed the given percentage of the layout's length. The
// buffer holds 100 sectors, so the count moves in steps of 100.
TEST_F(DecodedSourcesTest, MeasuringAnMp3StopsOnSectorsDoneAgainstTheWholeLength) {
    const std::string wav = testutil::FileIn(dir_, "long.wav"), mp3 = testutil::FileIn(dir_, "long.mp3");
    ASSERT_EQ(testutil::sh("sox -n -r 44100 -c 2 -b 16 " + wav + " synth 14 sine 440"), 0);
    ASSERT_EQ(testutil::sh("lame --quiet -b 128 " + wav + " " + mp3), 0);
    CAudioNodeList layout;
    WIN32_FIND_DATAA entry;
    ASSERT_TRUE(Sonwick_FindFileData(mp3.c_str(), &entry));
    auto* node = new CAudioNode(&entry, 0, mp3.c_str(), audiotype::Mp3);
    ASSERT_GE(node->GetSectors(), 1000u);
    // Fourteen seconds are 1050 sectors or slightly more with the encoder's padding. Setting 1000
    // makes the percentages exact, and the file still has enough audio to reach the stopping
    // point.
    node->SetSectors(1000);
    layout.AddTail(node);
    std::vector<char> buffer(100 * 2352);
    uint32_t sectors = 0, speed = 0;
    // 500 x 100 / 1000 is not above 50, 600 is.
    EXPECT_EQ(MeasureSourceSpeedAudioTracks(0, &layout, buffer.data(), uint32_t(buffer.size()), 0,
                                            sectors, nullptr, 50, &speed),
              0u);
    EXPECT_EQ(sectors, 600u);
    // The WMA decoder on the same path.
    const std::string wma = testutil::FileIn(dir_, "long.wma");
    ASSERT_EQ(testutil::sh("ffmpeg -nostdin -loglevel error -i " + wav + " -c:a wmav2 " + wma), 0);
    // The node stays in the list and keeps its length of 1000; only its source and type change, so
    // the same stopping point of 600 is expected.
    node->m_sourceFileName = wma;
    node->SetType(audiotype::Wma);
    // Cleared so that the second check can't pass on the value left by the first run.
    sectors = 0;
    EXPECT_EQ(MeasureSourceSpeedAudioTracks(0, &layout, buffer.data(), uint32_t(buffer.size()), 0,
                                            sectors, nullptr, 50, &speed),
              0u);
    EXPECT_EQ(sectors, 600u);
    layout.RemoveFreeAll();
}

}  // namespace
