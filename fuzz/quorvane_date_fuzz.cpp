// Feeds arbitrary bytes to the date parsers of mail headers.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "quorvane/core/header_decode.h"
#include "quorvane/core/pop_msg.h"

// Gives the same bytes to three date parsers and then to the tokenizer; it makes no checks of its
// own, so a run fails only by crashing or under a sanitizer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    quorvane::TDateTime a = quorvane::ParseRFC822DateTime(input, false);
    quorvane::TDateTime b = quorvane::ParsePositionalDate(input);
    (void)quorvane::ParseDateHeader(input);
    int y, mo, d, h, mi, s;
    // A result of 0 is not decoded; any other value has to survive the split into fields.
    if (a != 0) quorvane::DecodeDateTimeValue(a, y, mo, d, h, mi, s);
    if (b != 0) quorvane::DecodeDateTimeValue(b, y, mo, d, h, mi, s);
    std::string_view rest = input;
    for (int i = 0; i < 64 && !rest.empty(); ++i) {
        size_t before = rest.size();
        quorvane::TDateTimeToken t = quorvane::NextDateTimeToken(rest);
        // An empty token that still consumed text does not end the loop.
        if (t.Kind == quorvane::TDateTimeToken::tkNone && rest.size() == before) break;
    }
    return 0;
}
