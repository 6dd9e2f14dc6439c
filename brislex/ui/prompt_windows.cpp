/*
 * Holds the window tables for a set of recording prompts and tells which dialogs lock the main
 * window while they are up. The dialog host looks a table up by dialog number and builds the
 * window from its controls. The two answers are separate: a dialog can have a table without
 * blocking, as 286 does, or block without a table here, as 180 does.
 */
#include "brislex/ui/prompt_windows.h"

#include <algorithm>
#include <array>

namespace brislex::ui {

namespace {

using PromptKind = ControlTemplate::Kind;

// Built on the first call and kept for the life of the program, so pointers into it stay valid.
// Buttons 1, 2, 6 and 7 carry the usual Windows numbers for OK, Cancel, Yes and No; negative
// numbers mark fixed texts.
const std::vector<DialogTemplate>& promptTemplates() {
    static const std::vector<DialogTemplate> table = {
        {240, "Validating CD Layout...",
         {{1062, PromptKind::Text, ""}, {1101, PromptKind::Progress, ""}, {1102, PromptKind::Text, "0%"},
          {2, PromptKind::Button, "Cancel"}}},
        {286, "File Not Found",
         {{1097, PromptKind::Text, ""}, {1031, PromptKind::Button, "&Browse..."},
          {1254, PromptKind::DefaultButton, "&Delete"}, {2, PromptKind::Button, "Cancel"}}},
        {325, "Invalid Source",
         {{1310, PromptKind::Text, ""}, {1309, PromptKind::Text, ""}, {1312, PromptKind::Text, ""},
          {6, PromptKind::Button, "Yes"}, {7, PromptKind::DefaultButton, "No"}}},
        {119, "Please wait", {{-1, PromptKind::Fixed, "Please wait..."}}},
        {223, "Source Speed Measurement",
         {{1077, PromptKind::Animation, ""}, {1099, PromptKind::Text, "Checking the source speed..."},
          {1101, PromptKind::Progress, ""}, {1102, PromptKind::Text, "0%"},
          {1276, PromptKind::Text, "Speed measurement:"}, {1275, PromptKind::Text, "Spinning up..."},
          {2, PromptKind::Button, "Cancel"}}},
        {289, "Source Speed",
         {{-1, PromptKind::Fixed,
           "The source speed is not fast enough to support the selected writing speed.\n\nPlease choose one the "
           "following options:"},
          {1277, PromptKind::Radio,
           "&Temporarily copy to an image file on the hard disk first, and then copy to CD Recorder from there."},
          {1278, PromptKind::Radio, "&Let the program choose a lower writing speed."},
          {-2, PromptKind::Fixed, "Remaining Time to Start:"}, {1283, PromptKind::Text, "0 sec."},
          {1, PromptKind::DefaultButton, "OK"}, {2, PromptKind::Button, "Cancel"}}},
        {32558, "Verifying recorded data in progress...",
         {{1033, PromptKind::Text, "Verifying:"}, {1062, PromptKind::Text, "Please wait..."},
          {1101, PromptKind::Progress, ""}, {1102, PromptKind::Text, "0 %"}, {2, PromptKind::Button, "Cancel"}}},
    };
    return table;
}

constexpr std::array kBlockingModeless = {119, 180, 223, 240, 32554, 32558, 32563};

}  // namespace

// Gives null for a number without a table; the pointer refers to the shared table and is not the
// caller's to free.
const DialogTemplate* PromptTemplateOf(int dialogId) {
    for (const DialogTemplate& t : promptTemplates())
        if (t.id == dialogId) return &t;
    return nullptr;
}

bool BlocksMainWindow(int dialogId) {
    return std::find(kBlockingModeless.begin(), kBlockingModeless.end(), dialogId) != kBlockingModeless.end();
}

}  // namespace brislex::ui
