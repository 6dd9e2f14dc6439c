// Composes delivery-failure reports from arbitrary header and body bytes:
// the report keeps its frame whatever the bounced message holds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "platform/ports/ports.h"
#include "quorvane/core/pop_msg.h"
#include "quorvane/sessions/bouncemsg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The header up to the first NUL, the body after it.
    const size_t split = input.find('\0');
    quorvane::TPOPMsg email;
    email.HeaderText = std::string(input.substr(0, split));
    email.BodyText =
        split == std::string_view::npos ? std::string() : std::string(input.substr(split + 1));
    email.ReplyAddresses = {"sender@example.test"};
    static const platform::ports::FakeClock clock;
    platform::ports::FakeRandom random(size + 1);
    auto report = quorvane::ComposeBounce(email, "me@example.test", 1, clock, random);
    FUZZ_CHECK(report != nullptr, "no report for a message with a reply address");
    const auto& lines = report->Lines;
    FUZZ_CHECK(lines.size() >= 43, "report too short");
    FUZZ_CHECK(lines[0].rfind("Date: ", 0) == 0, "first line");
    const std::string boundary = lines[12].substr(2);
    FUZZ_CHECK(lines.back() == "--" + boundary + "--", "closing boundary");
    FUZZ_CHECK(lines[40] == "", "blank line before the attached header");
    return 0;
}
