// Burning ten minutes of wave audio onto the image-file recorder.
#include <benchmark/benchmark.h>

#include <fstream>
#include <vector>

#include "disclibs/ferrow/drive_list.h"
#include "disclibs/ferrowex/image_recorder.h"
#include "platform/audio/riff.h"
#include "platform/testing/testing.h"
#include "sonwick/sonwick.h"

// Prepares a wave file, a one-track layout and an image recorder, then times the burn call alone.
// The drive list is a process-wide singleton, so it is reset before the recorder is registered and
// again at the end. The burn calls must lie between CDWriter_AudioCDInit and
// CDWriter_AudioCDDeinit.
static void BM_BurnTenMinutesOfWave(benchmark::State& state) {
    platform::testing::TempDir dir;
    auto& list = ferrow::DriveList::instance();
    list.ResetForTesting();
    // Kept in the temporary directory, so the run uses its own drive settings.
    list.SetConfigurationPath(dir.path() / "drives.ini");
    ferrowex::RegisterImageFileRecorder(list);
    list.Acquire();
    // 176,400 bytes are one second of 44.1 kHz 16-bit stereo, so this is 105,840,000 bytes of
    // samples; the wave header is not counted.
    const size_t bytes = size_t{600} * 176400;  // ten minutes
    platform::audio::WaveWriter writer;
    const auto wave = dir.path() / "ten.wav";
    writer.create(wave, platform::audio::PcmWaveFormat{});
    std::vector<uint8_t> second(176400, 0x21);
    for (int s = 0; s < 600; ++s) writer.write(second.data(), second.size());
    writer.finish();
    CAudioNodeList layout;
    WIN32_FIND_DATAA entry;
    Sonwick_FindFileData(wave.c_str(), &entry);
    layout.AddTail(new CAudioNode(&entry, 0, wave.c_str(), 2));
    layout.RenumberNodeNum();
    CDWriter_AudioCDInit(nullptr, nullptr, nullptr, nullptr, 0);
    // Not const, since the burn call is given image.data() as a writable buffer.
    std::string image = (dir.path() / "out.qzd").string();
    for (auto _ : state) {
        const uint32_t r = CDWriter_AudioCDBurnProcess(
            0, 0, 0, 4, 0, 0, 1, 0, 0, 9, nullptr, nullptr, nullptr, nullptr, nullptr, &layout,
            nullptr, nullptr, nullptr, 0, 1, 0, 333000, image.data());
        if (r) state.SkipWithError("burn failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    CDWriter_AudioCDDeinit();
    layout.RemoveFreeAll();
    list.ResetForTesting();
}
BENCHMARK(BM_BurnTenMinutesOfWave)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
