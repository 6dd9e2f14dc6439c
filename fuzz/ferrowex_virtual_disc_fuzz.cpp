// Reads arbitrary bytes as a virtual recorder's state file beside a BIN of
// two blocks. A disc that loads keeps to its limits, and its table of
// contents and CUE sheets can be made from it.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "disclibs/ferrow/disc_toc.h"
#include "disclibs/ferrowex/virtual_disc.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace fs = std::filesystem;
    static const fs::path folder = [] {
        const fs::path f =
            fs::temp_directory_path() / ("virtual-disc-fuzz-" + std::to_string(::getpid()));
        fs::create_directories(f);
        std::ofstream(f / "session-1.bin", std::ios::binary) << std::string(2 * 2352, '\0');
        return f;
    }();
    {
        std::ofstream out(folder / ferrowex::kDiscStateFile, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    ferrowex::VirtualDisc disc;
    std::string why;
    if (ferrowex::LoadVirtualDisc(folder, &disc, &why) != 0) return 0;
    FUZZ_CHECK(disc.tracks.size() <= 99, "too many tracks");
    FUZZ_CHECK(disc.sessions.size() <= disc.tracks.size() + 1, "sessions without tracks");
    for (const ferrowex::VirtualTrack& t : disc.tracks) {
        FUZZ_CHECK(t.session >= 1 && t.session <= disc.sessions.size(), "track outside sessions");
        FUZZ_CHECK(t.End() <= disc.capacity, "track past the capacity");
    }
    DISC_SESSION_TRACK_INFO info;
    FUZZ_CHECK(ferrow::FillDiscSessionTrackInfo(disc.Toc(), &info), "table refused");
    for (const ferrowex::VirtualSession& s : disc.sessions)
        FUZZ_CHECK(!ferrowex::SessionCueSheet(disc, s).empty(), "empty sheet");
    return 0;
}
