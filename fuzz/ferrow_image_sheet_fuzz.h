#pragma once
// Reads arbitrary bytes as a CUE sheet or a TOC file whose folder holds a
// small BIN ("disc.bin", 4 blocks), a wave file ("tone.wav") and an ISO
// ("data.iso", 3 blocks). Whatever loads must map into the track records,
// lie within the disc, and read block by block without error.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "disclibs/ferrow/drive.h"
#include "disclibs/ferrow/image_disc.h"
#include "fuzz/fuzz_check.h"
#include "platform/audio/riff.h"

inline const std::filesystem::path& SheetFuzzFolder() {
    static const std::filesystem::path folder = [] {
        const std::filesystem::path f = std::filesystem::temp_directory_path() /
                                        ("image-sheet-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(f);
        std::ofstream(f / "disc.bin", std::ios::binary) << std::string(4 * 2352, '\x5A');
        std::ofstream(f / "data.iso", std::ios::binary) << std::string(3 * 2048, '\x11');
        std::vector<uint8_t> fmt(16);
        platform::audio::PcmWaveFormat{}.toBytes(fmt.data());
        const std::vector<uint8_t> wave = platform::audio::buildRiff(
            "WAVE", {{"fmt ", fmt}, {"data", std::vector<uint8_t>(2 * 2352, 0x33)}});
        std::ofstream(f / "tone.wav", std::ios::binary)
            .write(reinterpret_cast<const char*>(wave.data()),
                   static_cast<std::streamsize>(wave.size()));
        return f;
    }();
    return folder;
}

inline int FuzzImageSheet(const uint8_t* data, size_t size, bool toc) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ferrow::ImageDisc disc;
    std::string why;
    const uint32_t r = toc ? ferrow::LoadTocFile(text, SheetFuzzFolder(), &disc, &why)
                           : ferrow::LoadCueSheet(text, SheetFuzzFolder(), &disc, &why);
    if (r != 0) {
        FUZZ_CHECK(r == kMediumError || r == ferrow::kFormatNotSupported, "unexpected result");
        FUZZ_CHECK(disc.tracks.empty(), "a refused sheet left tracks");
        return 0;
    }
    FUZZ_CHECK(!disc.tracks.empty() && disc.tracks.size() <= 99, "track count");
    auto info = std::make_unique<DISC_SESSION_TRACK_INFO>();
    FUZZ_CHECK(ferrow::FillDiscSessionTrackInfo(disc.Toc(), info.get()), "records refused");
    FUZZ_CHECK(info->TrackCount() == disc.tracks.size(), "record track count");
    // A track ends where the next one's pre-gap begins.
    for (size_t e = 0; e + 1 < disc.tracks.size(); ++e)
        FUZZ_CHECK(uint64_t{info->TrackStart(e)} + info->TrackLength(e) + info->TrackPregap(e + 1) ==
                       info->TrackStart(e + 1),
                   "track length");
    uint32_t end = 0;
    for (const ferrow::ImageTrack& t : disc.tracks) {
        FUZZ_CHECK(t.start == end && t.pregap < t.blocks, "track placement");
        for (const ferrow::ImageRun& run : t.runs) {
            if (run.file < 0) continue;
            const ferrow::ImageFile& f = disc.files[run.file];
            FUZZ_CHECK(run.offset < f.dataSize, "data outside its file");
        }
        end = t.start + t.blocks;
    }
    FUZZ_CHECK(end == disc.leadOut, "lead-out");
    // Read the first and last block of every track at its own size.
    std::vector<uint8_t> block(2352);
    for (const ferrow::ImageTrack& t : disc.tracks)
        for (uint32_t a : {t.start, t.start + t.blocks - 1})
            FUZZ_CHECK(ferrow::ReadImageBlocks(disc, a, 1, t.blockSize, block.data()) == 0,
                       "a block of the disc cannot be read");
    return 0;
}
