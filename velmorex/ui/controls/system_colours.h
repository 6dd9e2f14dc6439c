#pragma once
// The system colours Velmorex's controls are drawn in, each one role of the
// application's palette (menu colours from the menu's palette). A control
// reads them when it is built.
#include <QColor>
#include <QFont>
#include <QPalette>

namespace velmorex::controls {

enum class SysColour {
    BtnFace,        // COLOR_BTNFACE
    BtnHighlight,   // COLOR_BTNHIGHLIGHT
    Light3D,        // COLOR_3DLIGHT
    BtnShadow,      // COLOR_BTNSHADOW
    DkShadow3D,     // COLOR_3DDKSHADOW
    BtnText,        // COLOR_BTNTEXT
    GrayText,       // COLOR_GRAYTEXT
    Highlight,      // COLOR_HIGHLIGHT
    HighlightText,  // COLOR_HIGHLIGHTTEXT
    Menu,           // COLOR_MENU
    MenuText,       // COLOR_MENUTEXT
};

// The palette role and colour group each system colour is read from.
struct PaletteSource {
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
    bool menuPalette;
};
PaletteSource SourceOf(SysColour colour);

// The colour as the application's palette (or the menu palette) has it now.
QColor SystemColour(SysColour colour);

// A font a control is drawn in: the application's default family (the menu's
// for the menu font) at the given pixel size and weight. The fonts the
// controls name ("MS Sans Serif", "Arial", the system's menu font) all come
// from here.
QFont ControlFont(int pixelSize, QFont::Weight weight = QFont::Normal, bool menuFont = false);

}  // namespace velmorex::controls
