#pragma once
// CBackdropButton: a push button whose face is what lay under it when it was
// first painted. It keeps that backdrop (200 x 100 pixels, whatever its own
// size) for its life, draws a raised four-line border (a flat shadow frame
// while pushed), an icon in its top-left corner and its caption centred;
// icon and caption move one pixel right and down while pushed and take the
// embossed look when disabled. Focus adds a black frame and a dotted focus
// rectangle.
#include <QColor>
#include <QPixmap>
#include <QPushButton>

namespace velmorex::controls {

class CBackdropButton : public QPushButton {
    Q_OBJECT
  public:
    static constexpr QSize kBackdropSize{200, 100};
    // The focus rectangle's inset from the (focus-shrunk) face.
    static constexpr int kFocusInset = 3;

    explicit CBackdropButton(const QString& text, QWidget* parent = nullptr);

    // The icons of the pushed and the normal state by resource number; a
    // normal id of 0 uses the pushed icon for both. Width and height are
    // kept, not used for drawing.
    void SetIcons(int pushedId, int normalId, int width, int height);
    void SetIcons(const QPixmap& pushed, const QPixmap& normal);

    bool IsCaptured() const { return captured_; }
    const QPixmap& Backdrop() const { return backdrop_; }
    const QPixmap& PushedIcon() const { return pushedIcon_; }
    const QPixmap& NormalIcon() const { return normalIcon_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void captureBackdrop();
    void drawBorder(QPainter& p, const QRect& r, bool pushed) const;

    bool captured_ = false;
    QPixmap backdrop_;
    QPixmap pushedIcon_, normalIcon_;
    int iconWidth_ = 0, iconHeight_ = 0;
    QColor captionColour_;
};

}  // namespace velmorex::controls
