#pragma once
// The dialog tables of the audio windows: Converting (131), the CD Player
// (177) with its clock, Record Live Audio (206) with its clock, the Live
// Audio Notice (32562) and the Audio Track Extraction question (32569).
// The dialog host builds them like its own tables.
#include <vector>

#include "brislex/ui/qt_dialogs.h"

namespace brislex::ui {

const std::vector<DialogTemplate>& AudioDialogTemplates();

}  // namespace brislex::ui
