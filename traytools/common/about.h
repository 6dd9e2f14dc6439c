#pragma once
// What the About box of the tray programs shows and opens: its caption,
// its text, its button captions, where it goes on the screen, and the
// support mail and update search links. The window library shows it.
#include <array>
#include <string>

#include "traytools/common/settings.h"

namespace traytools {

// Oskadel and Tarnwick share the freeware box; Ambrel has its own text.
enum class AboutVariant { Freeware, SpecialAmbrel };
AboutVariant AboutVariantOf(const std::string& productName);

// The one-line description of a program ("" for an unknown one).
std::string ProgramDescription(const std::string& productName);

// "Info über " + product name.
std::string AboutBoxCaption();
// The label's lines, separated by CR.
std::string AboutBoxText();

// Captions of buttons 0 (support mail), 1 (update search), 3 (close).
struct AboutButtonCaptions {
    std::string mail, update, close;
};
AboutButtonCaptions AboutButtons(AboutVariant variant);

// Top left corner on a screen at most 480 high or 640 wide, else centred;
// all values in the same unit.
FormPlacement AboutBoxPosition(FormPlacement box, ScreenArea screen);

// "mailto:" + support address + "?subject=" + the subject, percent-encoded.
std::string SupportMailUrl();
// The maker's update search for this program and version, lower case.
std::string UpdateSearchUrl();

}  // namespace traytools
