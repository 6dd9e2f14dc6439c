/*
 * Stands in for the window, the FTP server, the sound player and the message loop, so that an
 * engine can run passes with no screen or network. The engine drives a pass and calls these
 * objects, which keep no state, so one set can serve repeated runs.
 */
#pragma once
// Ports of the engine that do nothing and always succeed: for runs that
// measure or fuzz the engine itself.
#include <cstdint>
#include <string>

#include "traytools/tarnwick/engine.h"

namespace traytools::tarnwick::testing {

class NullView : public MirrorView {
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
class NoFtp : public FtpPort {
  public:
    // The arguments are not looked at, so a local file that has vanished meanwhile still counts as
    // sent. Success is 0 together with the text in s.
    int16_t upload(const std::string&, const std::string&, const std::string&, bool, bool,
                   const std::string&, const std::string&, const std::string&, size_t,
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
class NoSound : public SoundPort {
  public:
    bool play(const std::string&, std::string&) override { return true; }
};
class NoLoop : public MessageLoop {
  public:
    // Handles no events, so nothing can call back into the engine during a pass.
    void yield() override {}
};

}  // namespace traytools::tarnwick::testing
