#pragma once
// The edges and the disabled look of Velmorex's owner-drawn controls, in the
// system colours: two-pixel raised, sunken and etched edges, their one-pixel
// halves, thin frames, and the embossed look of disabled captions and icons
// (highlight one pixel right and down, then shadow at the place).
#include <QColor>
#include <QPixmap>
#include <QRect>
#include <QString>

class QPainter;

namespace velmorex::controls {

// The edge kinds: an outer and an inner one-pixel ring, or one of them.
enum class Edge {
    Raised,       // EDGE_RAISED
    Sunken,       // EDGE_SUNKEN
    Etched,       // EDGE_ETCHED
    RaisedInner,  // BDR_RAISEDINNER
    SunkenOuter,  // BDR_SUNKENOUTER
};

// Sides an edge is drawn on.
enum EdgeSide { EdgeLeft = 1, EdgeTop = 2, EdgeRight = 4, EdgeBottom = 8, EdgeAll = 15 };

// Draws the edge inside `r` on the given sides.
void DrawEdge(QPainter& p, const QRect& r, Edge edge, int sides = EdgeAll);
// A one-pixel frame: top and left in one colour, bottom and right in the other.
void Draw3dRect(QPainter& p, const QRect& r, const QColor& topLeft, const QColor& bottomRight);

// A caption drawn disabled: in the highlight colour moved one pixel right
// and down, then in the grey text colour at its place. `flags` are Qt's text
// flags (mnemonics shown with Qt::TextShowMnemonic).
void DrawDisabledText(QPainter& p, const QRect& r, int flags, const QString& text);
// The icon's silhouette embossed the same way, from its alpha.
void DrawDisabledPixmap(QPainter& p, const QRect& r, const QPixmap& pixmap);

}  // namespace velmorex::controls
