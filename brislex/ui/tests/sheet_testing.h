#pragma once
// What the sheet tests share: a help port that keeps every request, and a
// small valid bitmap file's bytes.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "brislex/ui/menus.h"

namespace brislex::ui::testing_support {

class RecordingHelpPort : public HelpPort {
  public:
    void ShowHelp(Mode mode, uint32_t context) override { shown.emplace_back(mode, context); }
    std::vector<std::pair<Mode, uint32_t>> shown;
};

// A 4x4 24-bit bitmap whose pixels are all `shade`.
inline std::string TinyBitmap(char shade = '\x40') {
    std::string f(54 + 48, shade);
    auto put = [&](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) f[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
    };
    std::fill(f.begin(), f.begin() + 54, '\0');
    f[0] = 'B';
    f[1] = 'M';
    put(2, uint32_t(f.size()), 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, 4, 4);
    put(22, 4, 4);
    put(26, 1, 2);
    put(28, 24, 2);
    return f;
}

}  // namespace brislex::ui::testing_support
