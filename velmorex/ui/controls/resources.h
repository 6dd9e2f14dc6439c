#pragma once
// Velmorex's icons and pictures, compiled in as Qt resources and found by
// their resource numbers (resources/velmorex/<number>.png). Icons are 32 x 32
// logical pixels.
#include <QPixmap>

namespace velmorex::controls {

inline constexpr int kIconSize = 32;

// The picture of that number, or a null pixmap when there is none.
QPixmap ResourcePixmap(int id);

}  // namespace velmorex::controls
