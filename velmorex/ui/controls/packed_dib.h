#pragma once
// CPackedDib: a small in-memory bitmap in the device-independent layout,
// one heap block holding the 40-byte header (little-endian fields), the
// colour table (4-byte entries: blue, green, red, 0) and the pixel rows,
// bottom row first, each padded to a multiple of 4 bytes. It holds the
// faces of the icon button. Everything but Draw is plain arithmetic.
#include <cstdint>
#include <memory>

class QPainter;

namespace velmorex::controls {

class CPackedDib {
  public:
    static constexpr uint32_t kHeaderSize = 40;

    CPackedDib() = default;
    CPackedDib(const CPackedDib&) = delete;
    CPackedDib& operator=(const CPackedDib&) = delete;

    // Frees any previous block; the depth becomes 1, 4, 8 or 24 (the next
    // one up); fills the header and allocates the block. The colour table
    // and rows are left as they come. Null (and the bitmap empty) when the
    // block cannot be had.
    uint8_t* Create(int width, int height, int bitsPerPixel);
    // Create with the other's size and depth, then its whole block.
    uint8_t* CopyFrom(const CPackedDib& other);

    // One colour-table entry; nothing when the bitmap is empty, has no
    // table, or `index` (taken as 0 to 255) is not below the colour count.
    void SetPaletteEntry(int index, uint8_t red, uint8_t green, uint8_t blue);
    // Every table entry moved toward `rgb` (0xRRGGBB) by `percent` (above
    // 100 counts as 100), integer arithmetic per channel.
    void BlendPalette(uint32_t rgb, int percent);

    // Draws the bitmap at its own size at (x, y); false for an empty bitmap
    // or a null painter.
    bool Draw(QPainter* painter, int x, int y) const;

    bool IsValid() const { return block_ != nullptr; }
    uint8_t* GetBits() const;
    uint32_t GetLineWidth() const { return lineWidth_; }
    uint32_t GetSize() const;
    int GetWidth() const { return width_; }
    int GetHeight() const { return height_; }
    int GetBitsPerPixel() const { return bits_; }
    uint16_t GetColourCount() const { return colours_; }
    const uint8_t* Block() const { return block_.get(); }
    // The colour-table entry as 0xRRGGBB (0 outside the table).
    uint32_t PaletteEntry(int index) const;

  private:
    std::unique_ptr<uint8_t[]> block_;
    int width_ = 0, height_ = 0, bits_ = 0;
    uint32_t lineWidth_ = 0;
    uint16_t colours_ = 0;
};

}  // namespace velmorex::controls
