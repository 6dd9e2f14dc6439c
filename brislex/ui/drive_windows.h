#pragma once
// The windows of the drive and floppy dialogs over their controllers: CD
// Drive Properties (276) with its five pages on a tab control, Bootable
// Floppy Diskette (277) with its drive box, and the progress windows of the
// floppy copy (32554) and of an ISO image (32563). Every text and state
// comes from the controller; the windows place it and forward the drive
// box, the tabs, the radios, the check box and the buttons.

namespace brislex::ui {

// The host makes these windows for their dialog numbers from now on.
void RegisterDriveWindows();

}  // namespace brislex::ui
