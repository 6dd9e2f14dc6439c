// Definition files as the engine loads them: the INI text, the scrambled
// FTP field split into boxes, and the integer keys.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/inifile/inifile.h"
#include "traytools/common/app.h"
#include "traytools/tarnwick/engine.h"
#include "traytools/tarnwick/tests/null_ports.h"

namespace {

using traytools::tarnwick::testing::NoFtp;
using traytools::tarnwick::testing::NoLoop;
using traytools::tarnwick::testing::NoSound;
using traytools::tarnwick::testing::NullView;

struct World {
    // The static instance in the entry point builds this once, on the first input, so later inputs
    // share one directory and one app identity. Both XDG variables are set before SetAppIdentity
    // and before an engine exists, which keeps settings lookups through them out of the user's
    // home.
    std::filesystem::path dir;
    World() {
        // mkdtemp overwrites the six X characters in place, so this must be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/tarnwick-fuzz-XXXXXX";
        dir = ::mkdtemp(pattern);
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        traytools::SetAppIdentity("Tarnwick", {1, 0, 0});
        platform::inifile::setLogHandler([](const std::string&) {});
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    const auto file = world.dir / "def.Tarnw";
    // The unnamed stream closes at the end of this statement, so the bytes are in the file before
    // the engine opens it. Truncating removes the tail of a longer earlier input.
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    NullView view;
    NoFtp ftp;
    NoSound sound;
    NoLoop loop;
    traytools::tarnwick::MirrorEngine engine({view, ftp, sound, loop, platform::ports::SystemClock::instance(),
                                   traytools::tarnwick::RealFileSystem::instance()});
    engine.setDefinitionFile(file.string());
    engine.LoadSaveFtpDefinitions(1);
    const auto& s = engine.settings();
    // Both ends are valid, which makes 19 possible indexes.
    if (s.intervalIndex < 0 || s.intervalIndex > 18) std::abort();
    if (static_cast<int>(s.nameCase) < 0 || static_cast<int>(s.nameCase) > 2) std::abort();
    return 0;
}
