/*
 * Checks track classification and free-space queries against independent sources: images from
 * genisoimage and sox, raw sectors from the ferrow encoder, and the figures of df. These programs
 * have to be installed, or the tests that run them fail. Each image goes through track(), which
 * builds a CTrackNode from the file's find data, and the node then reports mode, block size and
 * length. The drive-letter test works on the process-wide drive list and has to reset it before
 * and after.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "disclibs/ferrow/cd_sector.h"
#include "disclibs/ferrow/drive_list.h"
#include "disclibs/ferrow/scripted_drive.h"
#include "disclibs/quillan/quillan.h"
#include "platform/testing/testing.h"

namespace {

namespace fs = std::filesystem;
using platform::testing::RunProgram;

// Raw sectors from the encoder: kinds in order.
void writeRaw(const fs::path& file, const std::vector<ferrow::SectorKind>& kinds) {
    std::ofstream out(file, std::ios::binary);
    // 2324 bytes cover the user data of the largest kind used, so one buffer serves them all.
    std::vector<uint8_t> data(2324, 0x5A), sector(2352);
    uint32_t address = 0;
    for (ferrow::SectorKind k : kinds) {
        ferrow::EncodeSector(k, address++, data.data(), sector.data());
        out.write(reinterpret_cast<const char*>(sector.data()), std::streamsize(sector.size()));
    }
}

// Passes 150 as the start address, which the tests expect back from GetLBA. The check is an EXPECT
// because ASSERT cannot be used in a function that returns a value.
CTrackNode track(const fs::path& file) {
    WIN32_FIND_DATAA e;
    EXPECT_TRUE(platform::findfile::FillFindData(file.c_str(), &e)) << file;
    return CTrackNode(&e, 150, file.c_str());
}

TEST(TrackNodes, ImageFilesAreClassifiedByTheirContent) {
    platform::testing::TempDir dir;
    fs::create_directories(dir / "tree");
    platform::testing::WriteFile(dir / "tree" / "hello.txt", "hello");
    ASSERT_EQ(RunProgram({"genisoimage", "-quiet", "-o", (dir / "made.img").string(), (dir / "tree").string()}), 0);
    using K = ferrow::SectorKind;
    writeRaw(dir / "mode1.bin", {K::Mode1, K::Mode1});
    writeRaw(dir / "form1.bin", {K::Mode2Form1, K::Mode2Form1, K::Mode2Form1});
    writeRaw(dir / "form2.bin", {K::Mode2Form2});
    writeRaw(dir / "mixed.bin", {K::Mode2Form1, K::Mode2Form2, K::Mode2Form1});
    ASSERT_EQ(RunProgram({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", "-e", "signed-integer", "-t", "raw",
                          (dir / "tone.raw").string(), "synth", "0.5", "sine", "440"}),
              0);
    {
        // Seeking to the last byte and writing it makes a file of 10000000 bytes without writing
        // the rest. The enclosing block closes the stream, so the full size is in place before the
        // file is examined.
        std::ofstream big(dir / "big.iso", std::ios::binary);
        big.seekp(10000000 - 1);
        big.put('\0');
    }
    platform::testing::WriteFile(dir / "odd.dat", std::string(1000, 'x'));

    struct Case {
        const char* file;
        uint16_t mode, block;
        uint32_t length;
    };
    // The image size is up to genisoimage, so the expected length is taken from the file instead
    // of being fixed.
    const uint32_t isoBlocks = uint32_t(fs::file_size(dir / "made.img") / 2048);
    // Mode 0 is audio, 1 is mode 1, 3 and 4 are mode 2 form 1 and form 2, and 5 is a mix of both
    // forms. Lengths round up to whole blocks: half a second of tone is 0.5 * 44100 * 4 = 88200
    // bytes, or 37.5 blocks of 2352, giving 38; 10000000 / 2048 is 4882.8, giving 4883.
    const Case cases[] = {
        {"made.img", 1, 2048, isoBlocks}, {"mode1.bin", 1, 2352, 2}, {"form1.bin", 3, 2352, 3},
        {"form2.bin", 4, 2352, 1},        {"mixed.bin", 5, 2352, 3}, {"tone.raw", 0, 2352, 38},
        {"big.iso", 1, 2048, 4883},       {"odd.dat", 0, 2352, 1},
    };
    for (const Case& c : cases) {
        CTrackNode t = track(dir / c.file);
        EXPECT_EQ(t.GetTrackMode(), c.mode) << c.file;
        EXPECT_EQ(t.GetBlockSize(), c.block) << c.file;
        EXPECT_EQ(t.GetLength(), c.length) << c.file;
        EXPECT_EQ(t.GetPregap(), 150) << c.file;
        EXPECT_EQ(t.GetLBA(), 150u);
        EXPECT_EQ(t.GetFileName(), c.file);
    }

    // UpdateFileInfo has to classify the file again, not just measure it: at 1000 bytes it was
    // audio, at 4096 it is two 2048-byte blocks of mode 1.
    CTrackNode grows = track(dir / "odd.dat");
    platform::testing::WriteFile(dir / "odd.dat", std::string(4096, 'x'));
    EXPECT_TRUE(grows.UpdateFileInfo());
    EXPECT_EQ(grows.GetTrackMode(), 1);
    EXPECT_EQ(grows.GetLength(), 2u);
    fs::remove(dir / "odd.dat");
    EXPECT_FALSE(grows.UpdateFileInfo());
}

TEST(FreeSpace, AgreesWithDf) {
    platform::testing::TempDir dir;
    std::string out;
    ASSERT_EQ(RunProgram({"df", "--output=avail", "-B1", dir.path().string()}, &out), 0);
    // df prints a heading line first, so the number is read from after the first line break. With
    // -B1 it is in bytes, the unit of MyGetDiskFreeSpace.
    const uint64_t df = std::stoull(out.substr(out.find('\n') + 1));
    const uint64_t ours = MyGetDiskFreeSpace(dir.path().c_str());
    // Other processes write meanwhile: allow a few megabytes.
    EXPECT_NEAR(double(ours), double(df), 64.0 * 1024 * 1024);
    // On a nearly full disk the tolerance above would let a result of 0 pass, so it is ruled out
    // separately.
    EXPECT_GT(ours, 0u);
    // A path not made yet is measured at its nearest folder (same file
    // system; other processes may write between the two readings).
    EXPECT_NEAR(double(MyGetDiskFreeSpace((dir / "not" / "yet" / "made").c_str())),
                double(MyGetDiskFreeSpace(dir.path().c_str())), 64.0 * 1024 * 1024);
    EXPECT_EQ(MyGetDiskFreeSpace(""), 0u);
}

TEST(FreeSpace, ADriveLetterRootIsItsDrivesFolder) {
    platform::testing::TempDir dir;
    fs::create_directories(dir / "cd0");
    platform::testing::WriteFile(dir / "drives.ini", "[Disc]\nKind=reader\nLetter=R\nFolder=cd0\n");
    // One list serves the whole process, so entries from elsewhere are cleared first. The path and
    // the kind have to be set before InitCDDrives, and the kind name has to match the Kind line in
    // the file.
    auto& list = ferrow::DriveList::instance();
    list.ResetForTesting();
    list.SetConfigurationPath(dir / "drives.ini");
    list.RegisterKind("reader", {true, false, [](const ferrow::ConfiguredDrive&) {
                                     return std::make_unique<ferrow::ScriptedDriveBackend>();
                                 }});
    InitCDDrives(0x80);
    const uint64_t direct = MyGetDiskFreeSpace((dir / "cd0").c_str());
    EXPECT_NEAR(double(MyGetDiskFreeSpace("R:\\")), double(direct), 64.0 * 1024 * 1024);
    // The letter is matched without regard to case, and the backslash may be missing.
    EXPECT_NEAR(double(MyGetDiskFreeSpace("r:")), double(direct), 64.0 * 1024 * 1024);
    // Unlike a folder not made yet, an unknown letter has no nearest folder to fall back on and
    // gives 0.
    EXPECT_EQ(MyGetDiskFreeSpace("Q:\\"), 0u);  // no such drive
    // The checks above are EXPECTs, so a failed one does not skip this cleanup, and later tests
    // find the list empty.
    ReleaseCDDrives();
    list.ResetForTesting();
}

}  // namespace
