// Other mail programs' files on arbitrary bytes: the registry hive, the
// Netscape preferences and the Eudora settings. No reader grows a value
// beyond what the text can give, and a lookup finds what the reader kept.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "quorvane/ui/controller/mua_import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    quorvane::TWineHive hive;
    uint64_t visits = 0;
    hive.Parse(text, &visits);
    FUZZ_CHECK(visits <= 4 * size, "hive reading not linear");
    for (const std::string& sub : hive.SubkeyNames("Software")) {
        FUZZ_CHECK(sub.size() <= size, "a subkey longer than the text");
        FUZZ_CHECK(hive.KeyExists("Software\\" + sub), "a listed subkey is missing");
    }
    if (const auto* v = hive.Find("Software", "a")) {
        // A \x escape of two bytes gives at most three bytes of UTF-8.
        FUZZ_CHECK(v->Text.size() <= 3 * size, "a value grew beyond its escapes");
    }
    if (auto a = quorvane::ParseNetscapePrefs(text)) {
        FUZZ_CHECK(!a->POP3Server.empty() && !a->POP3UserName.empty(), "an account without server or user");
        FUZZ_CHECK(a->POP3Port >= 0 && a->POP3Port <= 99999, "a port of more than five digits");
    }
    visits = 0;
    const auto accounts = quorvane::ParseEudoraIni(text, &visits);
    // Each line is looked at a few times: its section is read once.
    FUZZ_CHECK(visits <= 4 * (size + 1), "Eudora reading not linear");
    for (const auto& a : accounts) {
        FUZZ_CHECK(a.ClientTag == "Eudora", "a Eudora account with another tag");
        FUZZ_CHECK(a.AuthKind <= 1, "an authentication Eudora does not have");
    }
    return 0;
}
