/*
 * Holds the layout of five dialogs as constant data and hands it out by reference. Each entry
 * joins a dialog number and a title to an ordered list of controls, and each control is a number,
 * a kind and a text. No widget is made and no handler is attached here, so what a button does is
 * decided by the code that reads the table.
 */
#include "brislex/ui/audio_dialogs.h"

namespace brislex::ui {

namespace {

using K = ControlTemplate::Kind;

}  // namespace

// Callers share one table and get no copy of their own; the reference stays valid until static
// objects are destroyed at program end.
const std::vector<DialogTemplate>& AudioDialogTemplates() {
    // Filled on the first call and reused afterwards. Fixed captions carry negative numbers that
    // start again at -1 in each dialog, so such a number identifies a caption only together with
    // its dialog. The other kinds carry positive numbers. A Canvas entry uses its text field for a
    // pair such as 200x64 instead of a caption.
    static const std::vector<DialogTemplate> table = {
        {131, "Converting to MP3",
         {{-1, K::Fixed, "From file:"}, {1175, K::Text, ""}, {-2, K::Fixed, "To file:"}, {1176, K::Text, ""},
          {1000, K::Progress, ""}, {1121, K::Text, "0%"}, {1269, K::Text, ""}, {2, K::Button, "Cancel"}}},
        {177, "CD Player",
         {{1058, K::Text, ""}, {1112, K::Canvas, "200x64"}, {32804, K::Button, ""},
          {32796, K::DefaultButton, ""}, {1060, K::Button, ""}}},
        {206, "Record Live Audio",
         {{1033, K::Text, "Ready"}, {1076, K::Canvas, "300x72"}, {1066, K::Button, "&Start"},
          {1054, K::Button, "S&top"}, {1, K::DefaultButton, "&Close"}}},
        {32562, "Live Audio Notice",
         {{-1, K::Fixed,
           "Before using Record Live Audio, please make sure the audio components (sound card, microphone, "
           "line-in, etc.) are installed and working properly in your system."},
          {-2, K::Fixed,
           "You can use Sound Recorder program to test (record and play back) whether the audio components are "
           "working. Click on the Test button to launch the Sound Recorder program."},
          {-3, K::Fixed,
           "If you encounter any problem with the audio components, please consult the manual of your operating "
           "system and the manuals from the audio component hardware manufacturers."},
          {1, K::DefaultButton, "OK"},
          {2, K::Button, "Cancel"},
          {1020, K::Button, "&Test..."}}},
        {32569, "Audio Track Extraction",
         {{-1, K::Fixed,
           "You can extract the selected audio tracks to Wave files in the specified directory below.  The audio "
           "tracks will be recorded from the Wave files instead of from the source CDs."},
          {-2, K::Fixed, "The CD recording performance should be better and the audio quality should be the same."},
          {-3, K::Fixed, "Would you like to extract now?"},
          {1262, K::Radio, "&Yes"},
          {1263, K::Radio, "&No"},
          {-4, K::Fixed, "&Save to directory: "},
          {1264, K::Edit, ""},
          {1259, K::SideButton, "&Browse..."},
          {1268, K::Check, "&Don't ask again"},
          {1, K::DefaultButton, "Continue"},
          {2, K::Button, "Cancel"}}},
    };
    return table;
}

}  // namespace brislex::ui
