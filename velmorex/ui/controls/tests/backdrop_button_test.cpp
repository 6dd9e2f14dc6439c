/*
 * Paints a CBackdropButton into an image and judges it by single pixels and by the box around a
 * colour. The fixture puts the button on a parent filled with one flat colour, so any pixel in
 * that colour shows through from behind. The tests then change one state at a time (parent colour,
 * pushed, focused, disabled) and grab again. The last test uses a button without a parent and
 * looks only at the icons it loaded.
 */
#include "velmorex/ui/controls/backdrop_button.h"

#include <QImage>
#include <QTest>

#include "velmorex/ui/controls/tests/qt_app.h"

namespace velmorex::controls {
namespace {

// The three colours differ from each other, so finding one in a grab tells which layer painted
// that pixel.
constexpr QRgb kBehind = 0xFFB03020, kLater = 0xFF2040B0, kIcon = 0xFF00C000;
constexpr int kW = 90, kH = 40;

class BackdropButton : public testing::QtControlTest {
  protected:
    void SetUp() override {
        testing::QtControlTest::SetUp();
        parent_ = std::make_unique<QWidget>();
        parent_->resize(300, 200);
        paintParent(kBehind);
        // The parent owns the button, so button_ is a plain pointer that is valid only while
        // parent_ lives.
        button_ = new CBackdropButton("O&K", parent_.get());
        button_->setGeometry(10, 10, kW, kH);
        QPixmap icon(4, 4);
        icon.fill(QColor::fromRgb(kIcon));
        button_->SetIcons(icon, icon);
    }
    void TearDown() override {
        // Deletes the button along with the parent while the base fixture is still set up.
        parent_.reset();
        testing::QtControlTest::TearDown();
    }
    void paintParent(QRgb colour) {
        QPalette p = parent_->palette();
        p.setColor(QPalette::Window, QColor::fromRgb(colour));
        parent_->setPalette(p);
        parent_->setAutoFillBackground(true);
    }
    QImage face() { return button_->grab().toImage(); }
    // Forces the alpha byte to opaque so that pixels compare equal to the 0xFF constants whatever
    // the grab left there.
    static QRgb at(const QImage& image, int x, int y) { return image.pixel(x, y) | 0xFF000000; }
    // The box around every pixel of this colour.
    static QRect boxOf(const QImage& image, QRgb colour) {
        // Starts as a null rectangle, and uniting with that yields the other operand. A colour
        // that never occurs therefore gives an empty box.
        QRect box;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (at(image, x, y) == colour) box |= QRect(x, y, 1, 1);
        return box;
    }

    std::unique_ptr<QWidget> parent_;
    CBackdropButton* button_ = nullptr;
};

TEST_F(BackdropButton, CapturesTheBackdropOnceAndKeepsIt) {
    // Construction, geometry and icons do not capture; the grab on the next line paints the
    // button, and that does.
    EXPECT_FALSE(button_->IsCaptured());
    QImage image = face();
    EXPECT_TRUE(button_->IsCaptured());
    // The capture has its own size, neither the button's 90 by 40 nor the parent's 300 by 200.
    EXPECT_EQ(button_->Backdrop().size(), QSize(200, 100));
    EXPECT_EQ(at(image, kW / 2, 5), kBehind);
    // A sibling over the parent is not part of the parent's background.
    paintParent(kLater);
    image = face();
    EXPECT_EQ(at(image, kW / 2, 5), kBehind);
    EXPECT_EQ(at(image, kW - 5, kH / 2), kBehind);
}

TEST_F(BackdropButton, PushingMovesIconAndCaptionAndSwapsTheBorderForTheShadowFrame) {
    const QImage up = face();
    // The raised border: highlight and light top and left, dark shadow and
    // shadow bottom and right.
    EXPECT_EQ(at(up, kW / 2, 0), testing::kLight);
    EXPECT_EQ(at(up, kW / 2, 1), testing::kMidlight);
    EXPECT_EQ(at(up, 0, kH / 2), testing::kLight);
    EXPECT_EQ(at(up, kW / 2, kH - 1), testing::kShadow);
    EXPECT_EQ(at(up, kW / 2, kH - 2), testing::kDark);
    EXPECT_EQ(at(up, kW - 1, kH / 2), testing::kShadow);
    EXPECT_EQ(at(up, kW - 2, kH / 2), testing::kDark);
    // The icon's box begins at (0, 0), so it is painted over the border's corner. The border is
    // therefore sampled at the middle of each side.
    EXPECT_EQ(boxOf(up, kIcon), QRect(0, 0, 4, 4));
    const QRect caption = boxOf(up, testing::kText);
    ASSERT_FALSE(caption.isEmpty());
    EXPECT_NEAR(caption.center().x(), kW / 2, 2);
    EXPECT_NEAR(caption.center().y(), kH / 2, 3);

    // Sets the pushed look directly, without a mouse event.
    button_->setDown(true);
    const QImage down = face();
    for (QPoint p : {QPoint(kW / 2, 0), QPoint(0, kH / 2), QPoint(kW / 2, kH - 1), QPoint(kW - 1, kH / 2)})
        EXPECT_EQ(at(down, p.x(), p.y()), testing::kDark) << p.x() << "," << p.y();
    // One pixel in, the backdrop shows again: the pushed frame is a single pixel wide where the
    // raised border took two.
    EXPECT_EQ(at(down, kW / 2, 1), kBehind);
    EXPECT_EQ(at(down, kW - 2, kH / 2), kBehind);
    EXPECT_EQ(boxOf(down, kIcon), QRect(1, 1, 4, 4));
    EXPECT_EQ(boxOf(down, testing::kText), caption.translated(1, 1));
}

TEST_F(BackdropButton, FocusAddsTheBlackFrameAndTheFocusRectangle) {
    parent_->show();
    parent_->activateWindow();
    button_->setFocus();
    // The window system may deliver focus later, so this polls instead of checking once.
    QTRY_VERIFY(button_->hasFocus());
    const QImage image = face();
    EXPECT_EQ(at(image, kW / 2, 0), 0xFF000000u);
    EXPECT_EQ(at(image, 0, kH / 2), 0xFF000000u);
    EXPECT_EQ(at(image, kW - 1, kH / 2), 0xFF000000u);
    // The border moves in by one pixel.
    EXPECT_EQ(at(image, kW / 2, 1), testing::kLight);
    EXPECT_EQ(at(image, kW / 2, kH - 2), testing::kShadow);
    // The dotted rectangle 3 pixels inside the shrunk face: (4, 4) on.
    const int y = 4;
    // Dots fall where x + y is even: 14 + 4 = 18 is drawn, 15 + 4 = 19 is left open.
    EXPECT_EQ(at(image, 4 + 10, y), testing::kText);
    EXPECT_EQ(at(image, 4 + 11, y), kBehind);
    // Picks a row at an even distance from 4 so that a dot is due there: 20 - (20 - 4) % 2 = 20,
    // and 4 + 20 is even.
    EXPECT_EQ(at(image, 4, kH / 2 - (kH / 2 - 4) % 2), testing::kText);
    EXPECT_EQ(at(image, kW / 2, 5), kBehind);
}

TEST_F(BackdropButton, ADisabledButtonEmbossesItsIconAndCaption) {
    button_->setEnabled(false);
    const QImage image = face();
    EXPECT_TRUE(boxOf(image, kIcon).isEmpty());
    EXPECT_EQ(at(image, 0, 0), testing::kDark);   // the icon's silhouette in shadow
    // The 4 by 4 icon covers 0 to 3, so only the copy shifted by one pixel reaches (4, 4).
    EXPECT_EQ(at(image, 4, 4), testing::kLight);  // and in highlight one pixel down
    EXPECT_TRUE(boxOf(image, testing::kText).isEmpty());
    EXPECT_FALSE(boxOf(image, testing::kGray).isEmpty());
}

TEST_F(BackdropButton, SetIconsLoadsResourcesAndUsesThePushedIconForBoth) {
    CBackdropButton b("OK");
    // With 0 as the second id, the normal and the pushed icon must come out as the same picture.
    b.SetIcons(151, 0, 32, 32);
    ASSERT_FALSE(b.PushedIcon().isNull());
    EXPECT_EQ(b.PushedIcon().size(), QSize(32, 32));
    EXPECT_EQ(b.NormalIcon().toImage(), b.PushedIcon().toImage());
}

}  // namespace
}  // namespace velmorex::controls
