/*
 * Builds a bitmap in one heap block, edits its colour table and paints it through a QImage. Create
 * has to succeed before the other methods have anything to work on, and CopyFrom goes through it
 * too. The size, depth and colour count kept beside the block must match it, since offsets are
 * computed from them and not read back from the header.
 */
#include "velmorex/ui/controls/packed_dib.h"

#include <QImage>
#include <QPainter>
#include <cstring>
#include <new>

#include "platform/bytes/byte_order.h"

namespace velmorex::controls {
namespace {

// Header fields (BITMAPINFOHEADER).
constexpr size_t kSizeField = 0, kWidthField = 4, kHeightField = 8, kPlanesField = 12, kBitsField = 14,
                 kImageSizeField = 20;

// Rounds up to a stored depth, so 2 becomes 4 and 16 becomes 24. Zero and negative values become
// 1, and 32 comes down to 24.
int depthOf(int bits) {
    if (bits <= 1) return 1;
    if (bits <= 4) return 4;
    if (bits <= 8) return 8;
    return 24;
}

uint16_t coloursOf(int bits) {
    switch (bits) {
        case 1: return 2;
        case 4: return 16;
        case 8: return 256;
        default: return 0;
    }
}

}  // namespace

uint8_t* CPackedDib::Create(int width, int height, int bitsPerPixel) {
    // The old block and fields go first, so each failure below leaves an empty bitmap.
    block_.reset();
    width_ = height_ = bits_ = 0;
    lineWidth_ = 0;
    colours_ = 0;
    if (width < 0 || height < 0) return nullptr;
    const int bits = depthOf(bitsPerPixel);
    // Rounds the row up to whole 32-bit words: 10 pixels at 24 bits are 240 bits, so 8 words or 32
    // bytes.
    const uint32_t lineWidth = ((uint32_t(bits) * uint32_t(width) + 31) / 32) * 4;
    const uint16_t colours = coloursOf(bits);
    // Summed in 64 bits so the limit check sees the full size; GetSize can then add the same parts
    // in 32 bits.
    const uint64_t size = kHeaderSize + uint64_t(colours) * 4 + uint64_t(lineWidth) * uint32_t(height);
    if (size > UINT32_MAX) return nullptr;
    block_.reset(new (std::nothrow) uint8_t[size]);
    if (!block_) return nullptr;
    width_ = width;
    height_ = height;
    bits_ = bits;
    lineWidth_ = lineWidth;
    colours_ = colours;
    using namespace platform::bytes;
    // Header fields not written below stay zero. The positive height marks the rows as stored
    // bottom first, the order Draw reads.
    std::memset(block_.get(), 0, kHeaderSize);
    PutLe32(block_.get() + kSizeField, kHeaderSize);
    PutLe32(block_.get() + kWidthField, uint32_t(width));
    PutLe32(block_.get() + kHeightField, uint32_t(height));
    PutLe16(block_.get() + kPlanesField, 1);
    PutLe16(block_.get() + kBitsField, uint16_t(bits));
    PutLe32(block_.get() + kImageSizeField, lineWidth * uint32_t(height));
    return block_.get();
}

uint8_t* CPackedDib::CopyFrom(const CPackedDib& other) {
    if (!other.IsValid()) {
        block_.reset();
        return nullptr;
    }
    if (!Create(other.width_, other.height_, other.bits_)) return nullptr;
    std::memcpy(block_.get(), other.block_.get(), other.GetSize());
    return block_.get();
}

uint32_t CPackedDib::GetSize() const {
    return kHeaderSize + uint32_t(colours_) * 4 + lineWidth_ * uint32_t(height_);
}

uint8_t* CPackedDib::GetBits() const {
    return block_ ? block_.get() + kHeaderSize + colours_ * 4 : nullptr;
}

void CPackedDib::SetPaletteEntry(int index, uint8_t red, uint8_t green, uint8_t blue) {
    // The mask wraps the index before the range check: 256 writes entry 0, and -1 becomes 255,
    // which only an 8-bit bitmap has. PaletteEntry does not wrap.
    const int i = index & 0xFF;
    if (!block_ || colours_ == 0 || i >= colours_) return;
    uint8_t* entry = block_.get() + kHeaderSize + i * 4;
    entry[0] = blue;
    entry[1] = green;
    entry[2] = red;
    entry[3] = 0;
}

uint32_t CPackedDib::PaletteEntry(int index) const {
    if (!block_ || index < 0 || index >= colours_) return 0;
    const uint8_t* e = block_.get() + kHeaderSize + index * 4;
    return (uint32_t(e[2]) << 16) | (uint32_t(e[1]) << 8) | e[0];
}

// Changes the table in place, so repeated calls add up. A 24-bit bitmap has no table and stays as
// it is.
void CPackedDib::BlendPalette(uint32_t rgb, int percent) {
    if (!block_) return;
    if (percent > 100) percent = 100;
    const int target[3] = {int(rgb & 0xFF), int((rgb >> 8) & 0xFF), int((rgb >> 16) & 0xFF)};  // b, g, r
    for (int i = 0; i < colours_; ++i) {
        uint8_t* e = block_.get() + kHeaderSize + i * 4;
        // The division truncates: 200 moved toward 100 by 25 percent is (15000 + 2500) / 100 =
        // 175.
        for (int c = 0; c < 3; ++c) e[c] = uint8_t((e[c] * (100 - percent) + target[c] * percent) / 100);
    }
}

bool CPackedDib::Draw(QPainter* painter, int x, int y) const {
    if (!block_ || !painter || width_ == 0 || height_ == 0) return false;
    QImage image;
    const uint8_t* bits = GetBits();
    if (bits_ == 24) {
        image = QImage(width_, height_, QImage::Format_RGB32);
        for (int row = 0; row < height_; ++row) {
            // Image row 0 reads the last stored row.
            const uint8_t* src = bits + size_t(height_ - 1 - row) * lineWidth_;
            auto* dst = reinterpret_cast<QRgb*>(image.scanLine(row));
            for (int col = 0; col < width_; ++col) dst[col] = qRgb(src[3 * col + 2], src[3 * col + 1], src[3 * col]);
        }
    } else {
        image = QImage(width_, height_, QImage::Format_Indexed8);
        QList<QRgb> table(colours_);
        for (int i = 0; i < colours_; ++i) table[i] = 0xFF000000u | PaletteEntry(i);
        image.setColorTable(table);
        for (int row = 0; row < height_; ++row) {
            const uint8_t* src = bits + size_t(height_ - 1 - row) * lineWidth_;
            uint8_t* dst = image.scanLine(row);
            for (int col = 0; col < width_; ++col) {
                if (bits_ == 8) {
                    dst[col] = src[col];
                } else if (bits_ == 4) {
                    // The high half of each byte is the left pixel.
                    dst[col] = (col & 1) ? (src[col / 2] & 0x0F) : (src[col / 2] >> 4);
                } else {
                    // The top bit is the leftmost pixel: column 10 is bit 5 of byte 1.
                    dst[col] = (src[col / 8] >> (7 - col % 8)) & 1;
                }
            }
        }
    }
    painter->drawImage(x, y, image);
    return true;
}

}  // namespace velmorex::controls
