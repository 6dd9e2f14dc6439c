#pragma once
// CIconButton: Velmorex's push button of its own look. An icon beside or
// above the caption, faces painted from 256-colour bitmaps the button builds
// from the system colours (SetShade), a lighter face while the mouse is over
// it, an optional flat look and a tool tip. Without SetShade every state is a
// plain button-face fill.
//
// The mouse acts as on any push button: while the left button is held the
// button shows pushed only while the pointer is over it, and releasing
// outside does not click; a press ends the hover look; a double click is a
// second press; losing the focus ends a press.
#include <QPixmap>
#include <QPushButton>
#include <QRect>
#include <cstdint>

#include "platform/ports/ports.h"
#include "velmorex/ui/controls/packed_dib.h"

namespace velmorex::controls {

class CIconButton : public QPushButton {
    Q_OBJECT
  public:
    // Icon alignments.
    static constexpr int kIconLeft = 256;
    static constexpr int kIconRight = 512;
    static constexpr int kIconAbove = 768;
    static constexpr int kFocusMargin = 4;

    explicit CIconButton(QWidget* parent = nullptr);
    CIconButton(const QString& text, QWidget* parent = nullptr);

    // Loads the icon of that resource number and places its box for the
    // alignment (256 left, 512 right, anything else above the caption),
    // for the button's current size. A missing icon changes nothing.
    void SetIcon(int iconId, int alignment);
    // The same with a picture in hand.
    void SetIcon(const QPixmap& icon, int alignment);
    // Builds the faces and focus lines for the button's current size:
    // a 256-entry ramp from shadow over face to highlight, coloured toward
    // `colouringRgb` (0xRRGGBB) by `colouringPercent`, noise of the given
    // granularity drawn from `random` (0 to 32767), the hover face blended
    // toward the highlight by `highlightPercent`.
    void SetShade(int granularity, int highlightPercent, int colouringPercent, uint32_t colouringRgb,
                  platform::ports::RandomSource& random = platform::ports::FastRandom::process());
    void SetTooltipText(const QString& text);
    // 256 left, 512 right, anything else centred.
    void SetTextAlign(int alignment);
    // Any non-zero value gives the flat look.
    void SetFlat(int flat);

    // What the button holds, for its users and tests.
    QRect IconBox() const { return iconBox_; }
    bool IsHover() const { return hover_; }
    bool IsFlatLook() const { return flat_; }
    Qt::Alignment TextAlignment() const { return textAlign_; }
    const CPackedDib& NormalFace() const { return normalFace_; }
    const CPackedDib& PressedFace() const { return pressedFace_; }
    const CPackedDib& DisabledFace() const { return disabledFace_; }
    const CPackedDib& HoverFace() const { return hoverFace_; }
    const CPackedDib& HorizontalFocusLine() const { return hLine_; }
    const CPackedDib& VerticalFocusLine() const { return vLine_; }

    // The colour-table entry k of the shade ramp between shadow `lo`, face
    // and highlight `hi` (0xRRGGBB each).
    static uint32_t RampEntry(int k, uint32_t lo, uint32_t face, uint32_t hi);
    // The divisor of the noise: 32767 / max(1, 2g), g taken as 0 to 255.
    static int NoiseStep(int granularity);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    void placeIcon(int alignment);
    void drawFace(QPainter& p, const CPackedDib& face, int x, int y);

    CPackedDib normalFace_, pressedFace_, disabledFace_, hoverFace_;
    CPackedDib hLine_, vLine_;
    bool hover_ = false;
    bool pressed_ = false;
    QColor textColour_;
    QPixmap icon_;
    QRect iconBox_;
    Qt::Alignment textAlign_ = Qt::AlignHCenter;
    int iconAlign_ = kIconAbove;
    bool flat_ = false;
};

}  // namespace velmorex::controls
