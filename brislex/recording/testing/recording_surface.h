#pragma once
// A drawing surface that records what a core draws (fills, frames, lines,
// flushes), and a fake dialog view that has one on a picture control.
#include <cstdint>
#include <vector>

#include "brislex/document/testing/fakes.h"
#include "brislex/document/ui_ports.h"

namespace brislex::testing {

class RecordingSurface : public DrawSurface {
  public:
    struct Fill {
        SurfaceRect rect;
        uint32_t colour;
    };
    struct Line {
        int x1, y1, x2, y2, width;
        uint32_t colour;
    };
    RecordingSurface(int width, int height) : width_(width), height_(height) {}
    int width() const override { return width_; }
    int height() const override { return height_; }
    void fillRect(const SurfaceRect& rect, uint32_t colour) override { fills.push_back({rect, colour}); }
    void frameRect(const SurfaceRect& rect, uint32_t colour) override { frames.push_back({rect, colour}); }
    void drawLine(int x1, int y1, int x2, int y2, int width, uint32_t colour) override {
        lines.push_back({x1, y1, x2, y2, width, colour});
    }
    void flush() override { ++flushes; }
    void clear() {
        fills.clear();
        frames.clear();
        lines.clear();
        flushes = 0;
    }

    std::vector<Fill> fills, frames;
    std::vector<Line> lines;
    int flushes = 0;

  private:
    int width_, height_;
};

// A FakeDialogView whose control `control` is a recording surface.
class SurfaceDialogView : public FakeDialogView {
  public:
    SurfaceDialogView(int control, int width, int height) : control_(control), canvas(width, height) {}
    DrawSurface* surface(int control) override { return control == control_ ? &canvas : nullptr; }

  private:
    int control_;

  public:
    RecordingSurface canvas;
};

}  // namespace brislex::testing
