#pragma once
// Writing small disc images in tests: tracks of patterned blocks written
// through CCDImageFile, with their records as a copy from disc builds them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "disclibs/discimage/image_file.h"

namespace discimage::testing {

struct ImageTrack {
    uint16_t number = 1;
    uint16_t mode = CD_IMAGE_TRACK_RECORD::kMode1;
    uint16_t blockSize = 2048;
    uint16_t pregap = 0;
    uint32_t start = 0;
    std::string isrc;
    std::string data;  // whole blocks
};

// `blocks` blocks whose bytes name the track and the block.
inline std::string PatternBlocks(uint16_t track, uint32_t blocks, uint16_t blockSize) {
    std::string data(size_t{blocks} * blockSize, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>((i / blockSize) * 7 + track * 31 + i % 251);
    return data;
}

inline CD_IMAGE_TRACK_RECORD RecordOf(const ImageTrack& t) {
    CD_IMAGE_TRACK_RECORD r;
    r.SetNumber(t.number);
    r.SetMode(t.mode);
    r.SetBlockSize(t.blockSize);
    r.SetPregap(t.pregap);
    r.SetStart(t.start);
    r.SetIsrc(t.isrc);
    return r;
}

// Writes the image in chunks of up to 3 blocks; fails the test on any error.
inline void WriteImage(const std::filesystem::path& file, const DISC_SESSION_TRACK_INFO* info,
                       const std::vector<ImageTrack>& tracks) {
    CCDImageFile image;
    CFileException error;
    ASSERT_TRUE(image.Open(
        file, CCDImageFile::modeCreate | CCDImageFile::modeWrite | CCDImageFile::typeBinary, info,
        &error))
        << error.what();
    for (const ImageTrack& t : tracks) {
        CD_IMAGE_TRACK_RECORD r = RecordOf(t);
        ASSERT_EQ(image.BeginTrack(&r), 0u);
        const size_t chunk = size_t{3} * t.blockSize;
        for (size_t at = 0; at < t.data.size(); at += chunk) {
            size_t n = std::min(chunk, t.data.size() - at);
            ASSERT_EQ(image.WriteSectors(t.data.data() + at, static_cast<uint16_t>(n / t.blockSize),
                                         t.blockSize),
                      0u);
        }
        image.EndTrack();
    }
    image.Close();
}

}  // namespace discimage::testing
