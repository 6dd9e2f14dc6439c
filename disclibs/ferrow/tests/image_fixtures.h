/*
 * Lets a test write image files into a temporary folder, put one into a virtual drive and read it
 * back through the public drive calls. Drive() writes the configuration and enumerates; Info() and
 * ReadBlocks() then work on the drive it returned. The drive list is shared by the whole process,
 * so the fixture empties it around each test.
 */
#pragma once
// Image files for the reader tests, and a drive that holds one, declared in
// a drive configuration of a temporary folder.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "disclibs/ferrow/drive_list.h"
#include "disclibs/ferrow/drive_test_control.h"
#include "disclibs/ferrow/image_reader.h"
#include "platform/testing/testing.h"

namespace image_test {

namespace fs = std::filesystem;

inline std::vector<uint8_t> Bytes(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Deterministic bytes that differ from block to block.
inline std::string Pattern(size_t size, uint32_t seed) {
    // The arithmetic wraps at 32 bits, so one seed gives the same bytes everywhere. Bits 16 to 23
    // are used because the low bits of such a generator repeat after a few steps.
    std::string s(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (char& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return s;
}

// A drive list whose configuration lives in a temporary folder.
class ImageDriveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ferrow::DriveList::instance().ResetForTesting();
        ferrow::DriveTestControl::instance().reset();
        ferrow::SetLogHandler([](const std::string&) {});
        ferrow::DriveList::instance().SetConfigurationPath(dir_ / "drives.ini");
    }
    void TearDown() override {
        while (ferrow::DriveList::instance().References() > 0) ReleaseCDDrives();
        ferrow::DriveList::instance().ResetForTesting();
        ferrow::SetLogHandler(nullptr);
    }

    // Declares reader `letter` holding `image` (empty: no disc) and
    // enumerates the drives.
    CDrive* Drive(const std::string& image, char letter = 'R') {
        platform::testing::WriteFile(dir_ / "drives.ini",
                                     std::string("[Virtual]\nKind=ImageReader\nLetter=") + letter +
                                         "\nCdText=1\nHolds=" + image + "\n");
        InitCDDrives(0x80);
        CDrive* d = CDReader_GetDriveFromDriveLetter(letter);
        EXPECT_NE(d, nullptr);
        return d;
    }
    // Works for virtual readers only, since the result of ImageReaderOf is dereferenced unchecked.
    ferrow::ImageReaderBackend& Reader(CDrive* d) { return *ferrow::ImageReaderOf(d); }

    DISC_SESSION_TRACK_INFO Info(CDrive* d) {
        DISC_SESSION_TRACK_INFO info;
        int changed = 0;
        EXPECT_EQ(d->GetDiscSessionTrackInfo(&info, nullptr, nullptr, changed, 1), 0u);
        return info;
    }

    // Without `result` the read has to succeed. With it the caller judges the code, and after a
    // failure the returned bytes mean nothing.
    std::string ReadBlocks(CDrive* d, uint32_t address, uint32_t count, uint32_t size,
                           bool audio = false, uint32_t* result = nullptr) {
        // The product is formed in size_t, as 32 bits could overflow for a large image.
        std::string out(size_t{count} * size, '\0');
        const uint32_t r = audio ? d->ReadCDDA(address, out.data(), count, size, 0, nullptr)
                                 : d->Read(address, out.data(), count, size, nullptr);
        if (result) {
            *result = r;
        } else {
            EXPECT_EQ(r, 0u) << "reading " << count << " blocks at " << address;
        }
        return out;
    }

    void Write(const std::string& name, const std::string& bytes) {
        platform::testing::WriteFile(dir_ / name, bytes);
    }

    platform::testing::TempDir dir_{"image-reader"};
};

}  // namespace image_test
