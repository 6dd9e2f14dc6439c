// Write rate of the image-file recorder: a long audio recording (ten
// tracks of five minutes) written in 27-block pieces to an image in a
// temporary folder, in MB/s of audio.
#include <benchmark/benchmark.h>

#include <vector>

#include "disclibs/ferrow/drive_list.h"
#include "disclibs/ferrowex/image_recorder.h"
#include "platform/testing/testing.h"

namespace {

constexpr uint32_t kTracks = 10;
// At 75 blocks a second, five minutes come to 5 * 60 * 75 = 22,500 blocks per track.
constexpr uint32_t kTrackBlocks = 5 * 60 * 75;
constexpr uint32_t kPiece = 27;
constexpr uint32_t kBlock = 2352;

void ImageRecorderAudioWrite(benchmark::State& state) {
    platform::testing::TempDir dir("recorder-bench");
    auto& list = ferrow::DriveList::instance();
    list.ResetForTesting();
    list.SetConfigurationPath(dir.path() / "drives.ini");
    ferrowex::RegisterImageFileRecorder(list);
    list.Acquire();
    CDriveEx* recorder = list.Writer(0);
    const std::string image = (dir.path() / "bench.qzd").string();
    std::vector<uint8_t> piece(size_t{kPiece} * kBlock);
    for (size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<uint8_t>(i * 7);
    // The ten tracks hold 225,000 blocks; the 150 on top are the first track's pregap, so CreateCD
    // is given 225,150.
    const uint32_t total = kTracks * kTrackBlocks + 150;

    for (auto _ : state) {
        // The && chain keeps the calls in order and stops at the first that returns other than 0,
        // which leaves ok false for the branch at the end of the loop body.
        bool ok = recorder->SetCDImageFileName(image.c_str()) == 0 &&
                  recorder->CreateCD(0, 255, 0, 1, total, 1, 0, nullptr, nullptr, nullptr, nullptr,
                                     0, 1) == 0 &&
                  recorder->CreateSession(0, 0, kBlock, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, 0,
                                          nullptr, 0, nullptr, 0, 1) == 0;
        for (uint32_t t = 0; ok && t < kTracks; ++t) {
            // Only the first track has a pregap. Its 150 blocks are just added to the written
            // count, with no audio passed to WriteCD.
            const uint32_t pregap = t == 0 ? 150 : 0;
            ok = recorder->CreateTrack(0, 0, kBlock, 0, 0, 0, 0, pregap, nullptr, nullptr,
                                       nullptr) == 0 &&
                 (pregap == 0 || recorder->AddCurWrittenBlks(pregap) == 0);
            // 22,500 is not a multiple of 27: 833 full pieces cover 22,491 blocks, and std::min
            // cuts the last piece to 9.
            for (uint32_t b = 0; ok && b < kTrackBlocks; b += kPiece)
                ok = recorder->WriteCD(piece.data(), std::min(kPiece, kTrackBlocks - b), kBlock) ==
                     0;
            ok = ok && recorder->CloseTrack() == 0;
        }
        ok = ok && recorder->CloseSession() == 0 && recorder->CloseCD() == 0;
        if (!ok) {
            recorder->StopCD();
            recorder->CloseCD();
            state.SkipWithError("the recording failed");
            break;
        }
    }
    // Counts audio without the pregap: 10 * 22,500 * 2352 = 529,200,000 bytes per iteration. The
    // cast comes first so that the whole product is 64-bit.
    state.SetBytesProcessed(int64_t(state.iterations()) * kTracks * kTrackBlocks * kBlock);
    list.ResetForTesting();
}
BENCHMARK(ImageRecorderAudioWrite)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
