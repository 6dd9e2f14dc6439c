#pragma once
// The main window's rules that need no window: the state display, the
// remote name offered for a chosen template, the start switch and the
// texts of its questions.
#include <string>

namespace traytools::oskadel {

// The state display: 1 off ("deaktiviert"), 2 on ("aktiviert"), 3 busy
// ("IP im Update").
enum PublisherState { StateOff = 1, StateOn = 2, StateBusy = 3 };
PublisherState PublisherStateOf(int busy, bool publisherOn);
// "Oskadel (aktiviert)" and the like.
std::string PublisherStateTip(PublisherState state);
// The picture of a state among the program's resources.
std::string PublisherStatePicture(PublisherState state);

// The name after the last "/"; a name with exactly one "(" and a "." after
// it loses its "(n)": "ip(1).htm" gives "ip.htm".
std::string AdoptedWrapperName(const std::string& templatePath);
// The question whether that name becomes the remote name.
std::string AdoptWrapperQuestion(const std::string& name);

// The command line, trimmed and in upper case, is "/AUTOSTART".
bool IsAutostartCommandLine(const std::string& commandLine);

std::string ExitQuestion();
inline constexpr const char* AbortQuestion =
    "Die Anwendung ist noch aktiv! Wollen Sie wirklich jetzt abbrechen?";
inline constexpr const char* IntervalCorrection = "Bitte korrigieren Sie den Update-Intervall.";

}  // namespace traytools::oskadel
