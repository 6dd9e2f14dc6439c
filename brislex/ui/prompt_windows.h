#pragma once
// The windows of the recording prompts that the dialog host builds from
// tables: Validating CD Layout (240), File Not Found (286), Invalid Source
// (325), Please wait (119), Source Speed Measurement (223), Source Speed
// (289) and the verification progress (32558).
#include "brislex/ui/qt_dialogs.h"

namespace brislex::ui {

// The table of one of these dialogs, or null.
const DialogTemplate* PromptTemplateOf(int dialogId);

// Whether a modeless dialog keeps the main window from taking input while
// it exists (the progress windows of long operations).
bool BlocksMainWindow(int dialogId);

}  // namespace brislex::ui
