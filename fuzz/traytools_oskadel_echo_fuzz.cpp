// What the echo service answers, and template names and texts from the
// user's disk, reach these unchecked.
#include <cstddef>
#include <cstdint>
#include <string>

#include "traytools/oskadel/invitation.h"
#include "traytools/oskadel/main_window_logic.h"
#include "traytools/oskadel/publisher_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // An accepted address is at most "255.255.255.255".
    if (traytools::oskadel::IsDottedQuad(text) && text.size() > 15) __builtin_trap();
    traytools::oskadel::IsPublicAddress(text);
    traytools::oskadel::ReplaceIpPlaceholder(text, "1.2.3.4");
    traytools::oskadel::AdoptedWrapperName(text);
    traytools::oskadel::ObscureText(text);
    return 0;
}
