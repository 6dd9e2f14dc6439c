// A layout of every source type burnt onto the image-file recorder, track
// at once and disc at once with CD-Text; the image is read back through a
// script of its own and cdrdao, and each track compared with a reference
// decoded by an outside tool.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "disclibs/ferrow/drive_list.h"
#include "disclibs/ferrow/drive_test_control.h"
#include "disclibs/ferrowex/image_recorder.h"
#include "platform/testing/testing.h"
#include "sonwick/sonwick.h"
#include "sonwick/tests/test_util.h"

namespace {

using testutil::sh;

std::vector<uint16_t> gCodes;
uint32_t Status(uint16_t code, void*, uint32_t, uint32_t) {
    gCodes.push_back(code);
    return 0;
}

struct Layout : CAudioNodeList {
    ~Layout() override { RemoveFreeAll(); }
};

class AudioBurnTools : public ::testing::Test {
  protected:
    void SetUp() override {
        auto& list = ferrow::DriveList::instance();
        list.ResetForTesting();
        ferrow::SetLogHandler([](const std::string&) {});
        list.SetConfigurationPath(dir_.path() / "drives.ini");
        Sonwick_SetCdaOpenRetry(std::chrono::milliseconds(0), std::chrono::milliseconds(1));
        // Sources, 4 to 5 seconds each.
        const std::string d = dir_.path().string() + "/";
        ASSERT_EQ(sh("sox -n -r 44100 -c 2 -b 16 " + d + "w.wav synth 4.3 sine 300"), 0);
        ASSERT_EQ(sh("sox " + d + "w.wav -t raw " + d + "w.ref"), 0);
        ASSERT_EQ(sh("sox -n -r 44100 -c 2 -b 16 -e signed -t raw " + d +
                     "r.raw synth 4.1 sine 500"),
                  0);
        ASSERT_EQ(sh("sox -n -r 44100 -c 2 -b 16 " + d + "m.wav synth 4.5 sine 700"), 0);
        ASSERT_EQ(sh("lame --quiet -b 128 " + d + "m.wav " + d + "m.mp3"), 0);
        ASSERT_EQ(sh("(mpg123 -q -s -r 44100 --stereo " + d + "m.mp3 > " + d + "m.ref)"), 0);
        ASSERT_EQ(sh("ffmpeg -nostdin -loglevel error -i " + d + "m.wav -c:a wmav2 -b:a 128k " +
                     d + "a.wma"),
                  0);
        ASSERT_EQ(sh("ffmpeg -nostdin -loglevel error -i " + d + "a.wma -f s16le -ac 2 -ar 44100 " +
                     d + "a.ref"),
                  0);
        // A source disc: one track of 320 sectors in a BIN/CUE.
        ASSERT_EQ(sh("sox -r 44100 -c 2 -n -r 44100 -c 2 -b 16 -e signed -t raw " + d +
                     "disc.bin synth 188160s sine 900"),
                  0);
        write("disc.cue", "FILE \"disc.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
        write("drives.ini", "[Virtual]\nKind=ImageReader\nLetter=X\nHolds=disc.cue\n");
        ferrowex::RegisterImageFileRecorder(list);
        list.Acquire();
        ASSERT_EQ(list.WriterCount(), 1);
        gCodes.clear();
    }
    void TearDown() override {
        CDWriter_AudioCDDeinit();
        while (ferrow::DriveList::instance().References() > 0) ReleaseCDDrives();
        ferrow::DriveList::instance().ResetForTesting();
        ferrow::SetLogHandler(nullptr);
        Sonwick_SetCdaOpenRetry(std::chrono::milliseconds(2000), std::chrono::milliseconds(50));
    }
    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir_.path() / name, std::ios::binary) << bytes;
    }
    std::string path(const std::string& name) const { return (dir_.path() / name).string(); }
    void add(Layout& layout, const std::string& name, uint8_t type, const std::string& title) {
        WIN32_FIND_DATAA entry;
        ASSERT_TRUE(Sonwick_FindFileData(path(name).c_str(), &entry));
        auto* node = new CAudioNode(&entry, 0, path(name).c_str(), type);
        node->m_cdTextTitle = title;
        node->m_cdTextPerformer = "Player " + title;
        layout.AddTail(node);
    }
    void buildLayout(Layout& layout) {
        add(layout, "w.wav", audiotype::Wave, "Wave");
        add(layout, "r.raw", audiotype::Raw, "Raw");
        add(layout, "m.mp3", audiotype::Mp3, "Mpeg");
        add(layout, "a.wma", audiotype::Wma, "Wma");
        CDrive* x = CDReader_GetDriveFromDriveLetter('X');
        ASSERT_NE(x, nullptr);
        uint32_t serial = 0;
        x->GetDiscID(&serial);
        auto* disc = new CAudioNode("Disc", "", serial, 1, 0, 0, 320, 0, audiotype::DiscTrack);
        disc->m_sourceFileName = "X:\\Track01.cda";
        disc->m_cdTextTitle = "Disc";
        layout.AddTail(disc);
        layout.RenumberNodeNum();
        uint32_t lba = 0;
        for (CAudioNode* n : layout.Nodes()) {
            lba += n->GetPauseLength();
            n->SetLBA(lba);
            lba += n->GetSectors();
        }
    }
    std::string script(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"python3", IMAGE_TOC_SCRIPT};
        argv.insert(argv.end(), args.begin(), args.end());
        std::string out;
        EXPECT_EQ(platform::testing::RunProgram(argv, &out), 0) << out;
        return out;
    }
    // The stored track equals the reference, then only zero bytes.
    void expectTrack(const std::string& image, int track, const std::string& reference) {
        const std::string out = path("cut" + std::to_string(track));
        script({"cut", image, std::to_string(track), out});
        const std::string got = platform::testing::ReadFile(out);
        const std::string ref = platform::testing::ReadFile(reference);
        ASSERT_GE(got.size(), ref.size()) << track;
        EXPECT_EQ(got.compare(0, ref.size(), ref), 0) << "track " << track;
        EXPECT_EQ(got.find_first_not_of('\0', ref.size()), std::string::npos) << "track " << track;
    }
    uint32_t burn(Layout& layout, int method, const std::string& image) {
        return CDWriter_AudioCDBurnProcess(0, 0, method, 4, 0, 0, 1, 0, 1, 9, (char*)"Album",
                                           (char*)"Band", (char*)"Writer", (char*)"Composer",
                                           (char*)"Arranger", &layout, (char*)"/tmp", &Status,
                                           nullptr, 0, 1, 0, 333000,
                                           const_cast<char*>(image.c_str()));
    }

    testutil::TempDir dir_;
};

TEST_F(AudioBurnTools, EverySourceTypeReadsBackBitForBit) {
    ASSERT_EQ(CDWriter_AudioCDInit(nullptr, nullptr, nullptr, nullptr, 0), 0u);
    for (int method : {0, 3}) {
        SCOPED_TRACE(method);
        Layout layout;
        buildLayout(layout);
        const std::string image = path("disc" + std::to_string(method) + ".qzd");
        ferrow::DriveTestControl::instance().setJournal(true);
        const uint32_t burnt = burn(layout, method, image);
        // A failure names the drive calls that failed.
        for (const auto& e : ferrow::DriveTestControl::instance().journal())
            if (burnt && e.result)
                ADD_FAILURE() << e.drive << " " << e.operation << "(" << e.arguments << ") "
                              << e.result;
        ferrow::DriveTestControl::instance().reset();
        ASSERT_EQ(burnt, 0u);
        EXPECT_EQ(gCodes.front(), cdwr::StatusStart);

        const std::string toc = path("disc" + std::to_string(method) + ".toc");
        script({"toc", image, toc});
        std::string out;
        ASSERT_EQ(platform::testing::RunProgram({"cdrdao", "show-toc", toc}, &out), 0) << out;
        EXPECT_NE(out.find("TRACK  5  Mode"), std::string::npos) << out;
        EXPECT_EQ(out.find("TRACK  6  Mode"), std::string::npos) << out;
        ASSERT_EQ(platform::testing::RunProgram({"cdrdao", "read-test", toc}, &out), 0) << out;

        expectTrack(image, 1, path("w.ref"));
        expectTrack(image, 2, path("r.raw"));
        expectTrack(image, 3, path("m.ref"));
        expectTrack(image, 4, path("a.ref"));
        expectTrack(image, 5, path("disc.bin"));
        if (method == 3) {
            // Disc at once: 150 before the first track, none after.
            const auto nodes = layout.Nodes();
            EXPECT_EQ(nodes[0]->GetPauseLength(), 150);
            for (size_t i = 1; i < nodes.size(); ++i) EXPECT_EQ(nodes[i]->GetPauseLength(), 0);
            EXPECT_TRUE(std::filesystem::exists(image + ".cdt"));
        }
    }
}

}  // namespace
