/*
 * Maps each system colour to a palette group and role, then looks it up in the application's or
 * the menu's current palette. Nothing is cached, so a control that keeps a colour or font must ask
 * again after a palette or font change.
 */
#include "velmorex/ui/controls/system_colours.h"

#include <QApplication>

namespace velmorex::controls {

PaletteSource SourceOf(SysColour colour) {
    using P = QPalette;
    switch (colour) {
        case SysColour::BtnFace: return {P::Active, P::Button, false};
        case SysColour::BtnHighlight: return {P::Active, P::Light, false};
        case SysColour::Light3D: return {P::Active, P::Midlight, false};
        case SysColour::BtnShadow: return {P::Active, P::Dark, false};
        case SysColour::DkShadow3D: return {P::Active, P::Shadow, false};
        case SysColour::BtnText: return {P::Active, P::ButtonText, false};
        // The one colour taken from the Disabled group, so it follows the palette's own greyed
        // text.
        case SysColour::GrayText: return {P::Disabled, P::WindowText, false};
        case SysColour::Highlight: return {P::Active, P::Highlight, false};
        case SysColour::HighlightText: return {P::Active, P::HighlightedText, false};
        case SysColour::Menu: return {P::Active, P::Window, true};
        case SysColour::MenuText: return {P::Active, P::WindowText, true};
    }
    // Reached only by a value outside the enumeration, which gets the button face.
    return {P::Active, P::Button, false};
}

QColor SystemColour(SysColour colour) {
    const PaletteSource s = SourceOf(colour);
    const QPalette palette = s.menuPalette ? QApplication::palette("QMenu") : QApplication::palette();
    return palette.color(s.group, s.role);
}

QFont ControlFont(int pixelSize, QFont::Weight weight, bool menuFont) {
    QFont font = menuFont ? QApplication::font("QMenu") : QApplication::font();
    // A pixel size replaces the default font's own size, so only the family and other attributes
    // carry over.
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

}  // namespace velmorex::controls
