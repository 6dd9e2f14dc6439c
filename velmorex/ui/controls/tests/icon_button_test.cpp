/*
 * Checks CIconButton from its generated faces up to its mouse handling. SetShade builds packed
 * bitmaps with a palette for the normal, hover, pressed and disabled states, and SetIcon computes
 * where the icon sits. The border tests grab the button and compare pixels with those faces or
 * with the system colours. Mouse input is sent as synthetic events straight to the widget, so a
 * state can be checked on the next line. Buttons are resized before SetShade or SetIcon, because
 * both results depend on the size.
 */
#include "velmorex/ui/controls/icon_button.h"

#include <QEnterEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QSignalSpy>

#include "velmorex/ui/controls/tests/qt_app.h"

using namespace velmorex::controls;
using namespace velmorex::controls::testing;

namespace {

class IconButton : public QtControlTest {};

// Drops the alpha byte, since palette entries hold only red, green and blue.
uint32_t rgb(QRgb c) { return c & 0xFFFFFF; }

// The colour a face holds at (x, y), counted from the top.
QRgb facePixel(const CPackedDib& face, int x, int y) {
    // Rows are stored bottom up: in a face 60 high, y = 0 reads stored row 59 and y = 59 reads row
    // 0. The row step is the padded line width, not the pixel width.
    const uint8_t index = face.GetBits()[size_t(face.GetHeight() - 1 - y) * face.GetLineWidth() + x];
    // Adds opaque alpha so the result compares directly with a pixel of a grabbed image.
    return 0xFF000000u | face.PaletteEntry(index);
}

// The last argument is the set of buttons down after the event: the left one for a press or a
// drag, none for a release.
void sendMouse(QWidget& w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent e(type, at, w.mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
}

void enter(QWidget& w) {
    QEnterEvent e(QPointF(5, 5), QPointF(5, 5), w.mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(&w, &e);
}

TEST_F(IconButton, ShadeBuildsTheRampNoiseFocusLinesAndHoverFace) {
    CIconButton b;
    b.resize(74, 60);
    // The noise comes from a seeded generator, yet the checks below ask only for its range, not
    // for particular values.
    platform::ports::FakeRandom random(7);
    b.SetShade(33, 10, 0, 0, random);
    const CPackedDib& face = b.NormalFace();
    ASSERT_TRUE(face.IsValid());
    EXPECT_EQ(face.PaletteEntry(0), rgb(kDark));
    EXPECT_EQ(face.PaletteEntry(255), rgb(kLight));
    // 127: (1 x shadow + 127 x face) / 128; 128: (127 x face + 1 x highlight) / 128, per channel.
    EXPECT_EQ(face.PaletteEntry(127), 0xBFBFBFu);  // (128 + 127 x 192) / 128 = 191
    EXPECT_EQ(face.PaletteEntry(128), 0xC0C0C0u);  // (127 x 192 + 255) / 128 = 192
    EXPECT_EQ(CIconButton::NoiseStep(33), 496);
    for (int y = 0; y < face.GetHeight(); ++y)
        for (int x = 0; x < face.GetWidth(); ++x) {
            const uint8_t v = face.GetBits()[size_t(y) * face.GetLineWidth() + x];
            // The noise stays within 33, the first SetShade argument, of the middle index 128: 128
            // - 33 = 95 and 128 + 33 = 161.
            ASSERT_GE(v, 95);
            ASSERT_LE(v, 161);
        }
    EXPECT_EQ(b.HorizontalFocusLine().GetWidth(), 74 - 9);
    EXPECT_EQ(b.VerticalFocusLine().GetHeight(), 60 - 8);
    // The focus lines alternate between index 0 and 255, the two ends of the ramp. The vertical
    // one holds one pixel per row, so its index advances by a whole line width.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(b.HorizontalFocusLine().GetBits()[i], i % 2 ? 255 : 0);
        EXPECT_EQ(b.VerticalFocusLine().GetBits()[i * b.VerticalFocusLine().GetLineWidth()], i % 2 ? 255 : 0);
    }
    // Hover: the normal face 10 % toward the highlight; pressed as hover;
    // disabled as normal.
    for (int k : {0, 100, 255}) {
        const uint32_t n = face.PaletteEntry(k);
        // Each channel is blended on its own and truncated. A channel of 128 becomes (128 x 90 +
        // 255 x 10) / 100 = 140, while 255 stays 255.
        const uint32_t expected = (((n >> 16 & 0xFF) * 90 + 255 * 10) / 100) << 16 |
                                  (((n >> 8 & 0xFF) * 90 + 255 * 10) / 100) << 8 | (((n & 0xFF) * 90 + 255 * 10) / 100);
        EXPECT_EQ(b.HoverFace().PaletteEntry(k), expected) << k;
        EXPECT_EQ(b.PressedFace().PaletteEntry(k), expected) << k;
        EXPECT_EQ(b.DisabledFace().PaletteEntry(k), n) << k;
    }

    // A 9 pixel wide button would leave 9 - 9 = 0 for the horizontal line, but the length does not
    // drop below 1. The vertical one gets 9 - 8 = 1 anyway.
    CIconButton narrow;
    narrow.resize(9, 9);
    narrow.SetShade(33, 10, 0, 0, random);
    EXPECT_EQ(narrow.HorizontalFocusLine().GetWidth(), 1);
    EXPECT_EQ(narrow.VerticalFocusLine().GetHeight(), 1);
}

TEST_F(IconButton, TheIconBoxFollowsTheAlignment) {
    // The boxes follow from the sizes. Above: x = (74 - 32) / 2 = 21 and y = 80 / 2 - 32 = 8,
    // while height 60 gives -2 and so 0. For 256 the icon keeps 4 pixels from the left edge, for
    // 512 from the right: 74 - 32 - 4 = 38. Both are centred vertically: (60 - 32) / 2 = 14.
    const struct {
        QSize button;
        int alignment;
        QRect box;
    } cases[] = {
        {{74, 60}, 768, {21, 0, 32, 32}},  // above the middle
        {{74, 80}, 768, {21, 8, 32, 32}},
        {{74, 60}, 256, {4, 14, 32, 32}},
        {{74, 60}, 512, {38, 14, 32, 32}},
        {{74, 60}, 1, {21, 0, 32, 32}},  // any other value: above
        {{20, 20}, 768, {0, 0, 32, 32}},  // smaller than the icon: clamped at 0
        {{20, 20}, 256, {4, 0, 32, 32}},
    };
    QPixmap icon(32, 32);
    icon.fill(Qt::red);
    for (const auto& c : cases) {
        CIconButton b;
        b.resize(c.button);
        b.SetIcon(icon, c.alignment);
        EXPECT_EQ(b.IconBox(), c.box) << c.button.width() << "x" << c.button.height() << " " << c.alignment;
    }
    // A second icon is placed from scratch; a missing one changes nothing.
    CIconButton b;
    b.resize(74, 60);
    b.SetIcon(icon, 256);
    b.SetIcon(QPixmap(16, 16), 512);
    // Uses the new icon's own size: x = 74 - 16 - 4 = 54 and y = (60 - 16) / 2 = 22.
    EXPECT_EQ(b.IconBox(), QRect(54, 22, 16, 16));
    // No icon has this id, so both the earlier icon and its alignment must survive.
    b.SetIcon(99999, 256);
    EXPECT_EQ(b.IconBox(), QRect(54, 22, 16, 16));
    b.SetIcon(207, 768);  // one of the program's icons
    EXPECT_EQ(b.IconBox(), QRect(21, 0, 32, 32));
}

TEST_F(IconButton, BordersFollowStateFlatLookAndMouse) {
    platform::ports::FakeRandom random(3);
    CIconButton flat;
    flat.resize(74, 60);
    flat.SetShade(33, 10, 0, 0, random);
    flat.SetFlat(1);
    QImage idle = flat.grab().toImage();
    // An idle flat button has no border, so even its corner pixels show the noise of the face.
    EXPECT_EQ(idle.pixel(0, 0), facePixel(flat.NormalFace(), 0, 0));
    EXPECT_EQ(idle.pixel(73, 59), facePixel(flat.NormalFace(), 73, 59));

    enter(flat);
    ASSERT_TRUE(flat.IsHover());
    QImage hover = flat.grab().toImage();
    EXPECT_EQ(hover.pixel(0, 0), kLight);
    EXPECT_EQ(hover.pixel(73, 59), kDark);
    EXPECT_EQ(hover.pixel(30, 30), facePixel(flat.HoverFace(), 30, 30));

    sendMouse(flat, QEvent::MouseButtonPress, {30, 30}, Qt::LeftButton, Qt::LeftButton);
    // The press ends the hover state although the pointer has not left.
    EXPECT_FALSE(flat.IsHover());
    QImage pressed = flat.grab().toImage();
    EXPECT_EQ(pressed.pixel(0, 0), kDark);
    EXPECT_EQ(pressed.pixel(73, 59), kLight);
    sendMouse(flat, QEvent::MouseButtonRelease, {30, 30}, Qt::LeftButton, Qt::NoButton);

    CIconButton disabled("Wipe");
    disabled.resize(74, 60);
    disabled.SetShade(33, 10, 0, 0, random);
    disabled.SetFlat(1);
    // Hover is set before disabling, so the checks show that the disabled look wins: no raised
    // edge and no hover face.
    enter(disabled);
    disabled.setEnabled(false);
    QImage grey = disabled.grab().toImage();
    EXPECT_EQ(grey.pixel(0, 0), facePixel(disabled.DisabledFace(), 0, 0));
    EXPECT_EQ(grey.pixel(70, 3), facePixel(disabled.DisabledFace(), 70, 3));
    // The face cannot supply the light pixels, as its noise stops at index 161 and the highlight
    // is index 255. With no border either, they must come from the caption.
    bool light = false, gray = false;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 74; ++x) {
            light = light || grey.pixel(x, y) == kLight;
            gray = gray || grey.pixel(x, y) == kGray;
        }
    EXPECT_TRUE(light && gray);  // the embossed caption

    CIconButton plain;  // no faces: button face in every state
    plain.resize(40, 30);
    enter(plain);
    EXPECT_EQ(plain.grab().toImage().pixel(20, 15), kFace);
    sendMouse(plain, QEvent::MouseButtonPress, {20, 15}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(plain.grab().toImage().pixel(20, 15), kFace);
    sendMouse(plain, QEvent::MouseButtonRelease, {20, 15}, Qt::LeftButton, Qt::NoButton);
    plain.setEnabled(false);
    EXPECT_EQ(plain.grab().toImage().pixel(20, 15), kFace);

    CIconButton byDefault;
    byDefault.resize(74, 60);
    byDefault.SetShade(33, 10, 0, 0, random);
    byDefault.setDefault(true);
    QImage edge = byDefault.grab().toImage();
    // A sunken edge, then a raised one a pixel inside it.
    EXPECT_EQ(edge.pixel(0, 0), kDark);
    EXPECT_EQ(edge.pixel(73, 59), kLight);
    EXPECT_EQ(edge.pixel(1, 1), kMidlight);
    EXPECT_EQ(edge.pixel(2, 2), kLight);
    EXPECT_EQ(edge.pixel(72, 58), kShadow);
    EXPECT_EQ(edge.pixel(71, 57), kDark);
}

TEST_F(IconButton, APressFollowsThePointerAndAReleaseOutsideDoesNotClick) {
    CIconButton b("Mount");
    b.resize(74, 60);
    QSignalSpy clicks(&b, &QAbstractButton::clicked);
    QSignalSpy presses(&b, &QAbstractButton::pressed);
    sendMouse(b, QEvent::MouseButtonPress, {30, 30}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(b.isDown());
    // x = 200 lies outside the 74 pixel wide button. The left button is still held, so this is a
    // drag, and it lifts the button without ending the press.
    sendMouse(b, QEvent::MouseMove, {200, 30}, Qt::NoButton, Qt::LeftButton);
    EXPECT_FALSE(b.isDown());
    sendMouse(b, QEvent::MouseMove, {30, 30}, Qt::NoButton, Qt::LeftButton);
    EXPECT_TRUE(b.isDown());
    sendMouse(b, QEvent::MouseMove, {200, 30}, Qt::NoButton, Qt::LeftButton);
    sendMouse(b, QEvent::MouseButtonRelease, {200, 30}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(clicks.count(), 0);

    // Forgets the press of the aborted drag, so the counts below cover only the double click.
    presses.clear();
    sendMouse(b, QEvent::MouseButtonPress, {30, 30}, Qt::LeftButton, Qt::LeftButton);
    sendMouse(b, QEvent::MouseButtonRelease, {30, 30}, Qt::LeftButton, Qt::NoButton);
    // The second press of a double click arrives as this event type and must count as a full
    // press, giving two presses and two clicks.
    sendMouse(b, QEvent::MouseButtonDblClick, {30, 30}, Qt::LeftButton, Qt::LeftButton);
    sendMouse(b, QEvent::MouseButtonRelease, {30, 30}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(presses.count(), 2);
    EXPECT_EQ(clicks.count(), 2);
}

}  // namespace
