/*
 * Checks CPackedDib, a bitmap kept in one block: a 40 byte header, then the palette, then the
 * pixel rows. The tests read the raw bytes to confirm the layout, change and blend palette
 * entries, copy a block and draw one through QPainter. Create has to come before anything that
 * needs a palette or pixels; an empty bitmap ignores palette changes and refuses to draw.
 */
#include "velmorex/ui/controls/packed_dib.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cstring>

using velmorex::controls::CPackedDib;

namespace {

// Builds the value byte by byte, so it does not depend on alignment or on the machine's byte
// order. The top byte is widened first because shifting it as an int could overflow.
uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

TEST(PackedDib, LineWidthsSizesAndHeaderFollowTheLayout) {
    // Rows are padded to a multiple of 4 bytes: 33 pixels at 4 bits need 17 bytes and take 20. The
    // last line has depths that are not kept: 2 becomes 4, 5 becomes 8 and 32 becomes 24, so 3
    // pixels need 9 bytes and take 12.
    const struct {
        int width, bits;
        uint32_t lineWidth;
        uint16_t colours;
    } cases[] = {
        {1, 1, 4, 2},     {3, 1, 4, 2},     {33, 1, 8, 2},     {200, 1, 28, 2},
        {1, 4, 4, 16},    {3, 4, 4, 16},    {33, 4, 20, 16},   {200, 4, 100, 16},
        {1, 8, 4, 256},   {3, 8, 4, 256},   {33, 8, 36, 256},  {200, 8, 200, 256},
        {1, 24, 4, 0},    {3, 24, 12, 0},   {33, 24, 100, 0},  {200, 24, 600, 0},
        {3, 2, 4, 16},    {3, 5, 4, 256},   {3, 32, 12, 0},
    };
    for (const auto& c : cases) {
        CPackedDib dib;
        ASSERT_NE(dib.Create(c.width, 5, c.bits), nullptr);
        EXPECT_EQ(dib.GetLineWidth(), c.lineWidth) << c.width << "x" << c.bits;
        EXPECT_EQ(dib.GetColourCount(), c.colours) << c.width << "x" << c.bits;
        // For 33 pixels at 8 bits this is 40 + 256 x 4 + 36 x 5 = 1244 bytes.
        EXPECT_EQ(dib.GetSize(), 40u + c.colours * 4u + c.lineWidth * 5) << c.width << "x" << c.bits;
        const uint8_t* h = dib.Block();
        EXPECT_EQ(le32(h), 40u);
        EXPECT_EQ(le32(h + 4), uint32_t(c.width));
        EXPECT_EQ(le32(h + 8), 5u);
        EXPECT_EQ(h[12] | (h[13] << 8), 1);
        // Compared with the bitmap's own depth, because the requested one may have been changed.
        EXPECT_EQ(h[14] | (h[15] << 8), dib.GetBitsPerPixel());
        EXPECT_EQ(le32(h + 16), 0u);
        EXPECT_EQ(le32(h + 20), c.lineWidth * 5);
        EXPECT_EQ(dib.GetBits(), dib.Block() + 40 + c.colours * 4);
    }
}

TEST(PackedDib, PaletteEntriesAndBlending) {
    CPackedDib empty;
    empty.SetPaletteEntry(0, 1, 2, 3);  // nothing to change, no crash
    EXPECT_FALSE(empty.IsValid());

    CPackedDib four;
    four.Create(2, 2, 4);
    for (int i = 0; i < 16; ++i) four.SetPaletteEntry(i, 10, 10, 10);
    four.SetPaletteEntry(16, 99, 99, 99);   // beyond the 16 colours
    four.SetPaletteEntry(256 + 3, 7, 8, 9); // taken as 3
    EXPECT_EQ(four.PaletteEntry(15), 0x0A0A0Au);
    // Red is in the high byte and blue in the low one. Index 259 was reduced to its low byte, 3.
    EXPECT_EQ(four.PaletteEntry(3), 0x070809u);

    CPackedDib rgb;
    rgb.Create(2, 2, 24);
    rgb.SetPaletteEntry(0, 1, 1, 1);  // no table: nothing
    EXPECT_EQ(rgb.PaletteEntry(0), 0u);

    CPackedDib dib;
    dib.Create(1, 1, 8);
    dib.SetPaletteEntry(0, 200, 200, 200);
    dib.SetPaletteEntry(1, 200, 100, 0);
    dib.BlendPalette(0x000000, 10);
    EXPECT_EQ(dib.PaletteEntry(0), 0xB4B4B4u);  // 200 toward 0 by 10 % is 180
    dib.BlendPalette(0xFF8000, 150);            // counts as 100 %
    EXPECT_EQ(dib.PaletteEntry(0), 0xFF8000u);
    EXPECT_EQ(dib.PaletteEntry(1), 0xFF8000u);
}

TEST(PackedDib, CopyFromGivesIdenticalBytesAndDrawNeedsABitmap) {
    CPackedDib a;
    a.Create(3, 2, 8);
    // The palette lies directly before the pixels, so stepping back 256 entries of 4 bytes reaches
    // its start. The fill covers everything after the header, including the padding at the row
    // ends.
    std::memset(a.GetBits() - 256 * 4, 0x5A, a.GetSize() - 40);
    CPackedDib b;
    ASSERT_NE(b.CopyFrom(a), nullptr);
    ASSERT_EQ(b.GetSize(), a.GetSize());
    EXPECT_EQ(std::memcmp(a.Block(), b.Block(), a.GetSize()), 0);

    QImage target(10, 10, QImage::Format_RGB32);
    QPainter painter(&target);
    CPackedDib empty;
    EXPECT_FALSE(empty.Draw(&painter, 0, 0));
    EXPECT_FALSE(a.Draw(nullptr, 0, 0));
}

TEST(PackedDib, DrawPutsTheBottomRowLast) {
    CPackedDib dib;
    dib.Create(2, 2, 8);
    dib.SetPaletteEntry(0, 255, 0, 0);
    dib.SetPaletteEntry(1, 0, 0, 255);
    uint8_t* bits = dib.GetBits();
    // The first stored row is the bottom of the picture; the row after it, one line width further,
    // is the top.
    bits[0] = 0, bits[1] = 0;                          // bottom row: red
    bits[dib.GetLineWidth()] = 1, bits[dib.GetLineWidth() + 1] = 1;  // top row: blue
    QImage target(4, 4, QImage::Format_RGB32);
    target.fill(Qt::white);
    {
        // The inner block ends the painter before the image's pixels are read.
        QPainter painter(&target);
        EXPECT_TRUE(dib.Draw(&painter, 1, 1));
    }
    // The bitmap was drawn at (1, 1), so its top row lands at y = 1 and its bottom row at y = 2,
    // while (0, 0) keeps the white fill.
    EXPECT_EQ(target.pixel(1, 1), 0xFF0000FFu);
    EXPECT_EQ(target.pixel(2, 2), 0xFFFF0000u);
    EXPECT_EQ(target.pixel(0, 0), 0xFFFFFFFFu);
}

}  // namespace
