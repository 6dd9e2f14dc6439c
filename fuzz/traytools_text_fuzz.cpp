// Stored settings and service replies reach these parsers unchecked.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "traytools/common/numbers.h"
#include "traytools/common/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    traytools::ScrambleText(text, false);
    size_t used = 0;
    traytools::LeadingNumber(text, &used);
    if (used > size) __builtin_trap();
    traytools::TextToInt32(text);
    // The arguments are cut short: "%1" repeated would multiply a long text.
    traytools::FormatText(text, {text.substr(0, 64), text.substr(0, 64)});
    return 0;
}
