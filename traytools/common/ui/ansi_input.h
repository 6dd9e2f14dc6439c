#pragma once
// Boxes whose text goes into a Windows-1252 file or a scrambled value: a
// character that cannot be stored there is refused as it is typed or
// pasted (the box keeps its text) and named in an information box, rather
// than turning into "?" in the file.
#include <QLineEdit>

namespace traytools {

// Installs the refusal on the box (its validator). A text set by the
// program is never refused, and removing such characters stays possible.
void RefuseCharactersOutsideAnsi(QLineEdit* edit);

}  // namespace traytools
