#include "brislex/ui/audio_dialogs.h"

namespace brislex::ui {

namespace {

using K = ControlTemplate::Kind;

}  // namespace

const std::vector<DialogTemplate>& AudioDialogTemplates() {
    static const std::vector<DialogTemplate> table = {
        {131, "Converting to MP3",
         {{-1, K::Fixed, "From file:"}, {1175, K::Text, ""}, {-2, K::Fixed, "To file:"}, {1176, K::Text, ""},
          {1000, K::Progress, ""}, {1121, K::Text, "0%"}, {1269, K::Text, ""}, {2, K::Button, "Cancel"}}},
        {177, "CD Player",
         {{1058, K::Text, ""}, {1112, K::Canvas, "200x64"}, {32804, K::Button, ""},
          {32796, K::DefaultButton, ""}, {1060, K::Button, ""}}},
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
