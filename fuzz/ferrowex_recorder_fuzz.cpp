// Cue sheets and CD-Text handed to a recorder: the first byte gives the
// number of 8-byte cue entries that follow, the rest is CD-Text in the
// 6-bit form. Both go through the parsers and through a test write of one
// 300-block audio track under disc-at-once on the image-file recorder.
#include <cstdint>
#include <vector>

#include "disclibs/ferrow/drive_list.h"
#include "disclibs/ferrowex/image_recorder.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t cueBytes = std::min<size_t>(size_t{data[0]} * 8, size - 1);
    const uint8_t* cue = data + 1;
    const uint8_t* text = cue + cueBytes;
    const size_t textBytes = size - 1 - cueBytes;

    std::vector<ferrowex::CueEntry> entries;
    if (ferrowex::ParseCueSheet(cue, uint32_t(cueBytes), &entries)) {
        FUZZ_CHECK(entries.size() * 8 == cueBytes, "one entry per 8 bytes");
        FUZZ_CHECK(entries.front().track == 0 && entries.back().track == 0xAA,
                   "from a lead-in to a lead-out");
    }
    std::vector<uint8_t> packs;
    if (ferrowex::DecodeCdText(text, uint32_t(textBytes), &packs))
        FUZZ_CHECK(packs.size() % 18 == 0 && packs.size() * 4 == textBytes * 3, "whole packs");

    static bool configured = [] {
        ferrow::DriveList::instance().SetConfigurationPath("/nonexistent/drives.ini");
        return true;
    }();
    (void)configured;
    ferrowex::ImageFileRecorder recorder;
    FUZZ_CHECK(recorder.SetCDImageFileName("fuzz.qzd") == 0, "a name");
    if (recorder.CreateCD(1, 255, 3, 1, 450, 1, 0, nullptr, nullptr, nullptr, cue,
                          uint32_t(cueBytes), 1) != 0)
        return 0;
    if (recorder.CreateSession(0, 0, 2352, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, 0, nullptr, 0,
                               text, uint32_t(textBytes), 1) == 0 &&
        recorder.CreateTrack(0, 0, 2352, 0, 0, 0, 0, 150, nullptr, nullptr, nullptr) == 0) {
        static const std::vector<uint8_t> audio(300 * 2352);
        FUZZ_CHECK(recorder.AddCurWrittenBlks(150) == 0, "pre-gap counted");
        FUZZ_CHECK(recorder.WriteCD(audio.data(), 300, 2352) == 0, "the track written");
        FUZZ_CHECK(recorder.CloseTrack() == 0, "the track closed");
        const uint32_t r = recorder.CloseSession();
        FUZZ_CHECK(r == 0 || r == ferrowex::kTocMismatch, "the sheet matches or not");
    }
    recorder.StopCD(0);
    FUZZ_CHECK(recorder.CloseCD() == 0, "a stopped recording closes");
    FUZZ_CHECK(recorder.WriteState() == 0, "no recording left");
    return 0;
}
