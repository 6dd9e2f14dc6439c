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

namespace {

class NullView : public tarnwick::MirrorView {
  public:
    void showBox(int, const std::string&) override {}
    void showSwitch(Switch, bool) override {}
    void showIntervalRow(int) override {}
    void showNameCaseRow(int) override {}
    void enableWatchSwitches(bool) override {}
    void focusWatchSwitch() override {}
    void setCaption(const std::string&) override {}
    void showMainWindow() override {}
    void hideMainWindow() override {}
    void setStatusText(const std::string&) override {}
    void showWatchState(int, const std::string&) override {}
    void setTimerEnabled(bool) override {}
};
class NoFtp : public tarnwick::FtpPort {
  public:
    int16_t upload(const std::string&, const std::string&, const std::string&, bool, bool,
                   const std::string&, const std::string&, const std::string&,
                   std::string& s) override {
        s = "OK";
        return 0;
    }
    int16_t remove(const std::string&, const std::string&, const std::string&, bool, bool,
                   const std::string&, const std::string&, std::string& s) override {
        s = "OK";
        return 0;
    }
};
class NoSound : public tarnwick::SoundPort {
  public:
    bool play(const std::string&, std::string&) override { return true; }
};
class NoLoop : public tarnwick::MessageLoop {
  public:
    void yield() override {}
};

struct World {
    std::filesystem::path dir;
    World() {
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
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    NullView view;
    NoFtp ftp;
    NoSound sound;
    NoLoop loop;
    tarnwick::MirrorEngine engine({view, ftp, sound, loop, platform::ports::SystemClock::instance(),
                                   tarnwick::RealFileSystem::instance()});
    engine.setDefinitionFile(file.string());
    engine.LoadSaveFtpDefinitions(1);
    const auto& s = engine.settings();
    if (s.intervalIndex < 0 || s.intervalIndex > 18) std::abort();
    if (static_cast<int>(s.nameCase) < 0 || static_cast<int>(s.nameCase) > 2) std::abort();
    return 0;
}
