#pragma once
// The disc tools' windows over their controllers: Disc Info & Tools (244)
// with its Close Session question (127), the CD Text list (319) and the
// compare progress windows (269, 32544); Compare Files in Two Folders
// (32548); Erase CD-RW Disc (239). Each window maps the controller's
// control numbers to widgets, shows what the controller keeps besides the
// controls (the drives of its box, the rows of its list) and forwards
// clicks, the list's selection and the box's choice. Every text comes from
// the controller; the windows only place it.
#include <cstdint>

namespace brislex::ui {

// The host makes these windows for their dialog numbers from now on.
void RegisterDiscToolWindows();

// The help context of a dialog's F1 (the dialog's own help id).
uint32_t DialogHelpContext(int dialogId);

}  // namespace brislex::ui
