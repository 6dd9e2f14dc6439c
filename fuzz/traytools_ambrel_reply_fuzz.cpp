// Any reply under any request kind ends in at most one message box and one
// status text of its own, and never in a crash.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/text/cp1252.h"
#include "traytools/ambrel/ambrel_core.h"
#include "traytools/ambrel/tests/fake_view.h"
#include "traytools/common/app.h"

using namespace ambrel_testing;

namespace {

void isolateSettings() {
    static bool done = false;
    // The environment and the app identity belong to the process, so only the first input sets
    // them up.
    if (done) return;
    done = true;
    char tmpl[] = "/tmp/ambrel-fuzz-XXXXXX";
    const char* dir = ::mkdtemp(tmpl);
    if (!dir) std::abort();
    // The exit handler captures nothing and can use this only because it is static. It is
    // constructed before the handler is registered, so it is destroyed after the handler has run.
    static const std::string base = dir;
    std::atexit([] {
        // With an error code, remove_all reports a failed removal without throwing
        // filesystem_error during exit.
        std::error_code ec;
        std::filesystem::remove_all(base, ec);
    });
    ::setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
    traytools::SetAppIdentity("Ambrel", {1, 5, 0});
    // Web pages (the upgrade page after a Yes) are never opened.
    traytools::SetUrlOpener([](const std::string&) { return true; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte picks the request, the second the page and the quit flag, and the rest is the
    // reply. Two bytes alone give an empty reply.
    if (size < 2) return 0;
    isolateSettings();
    platform::ports::RecordingMessageBoxes boxes;
    traytools::SetMessageBoxPort(&boxes);
    FakeView view;
    FakeHint hint;
    FakeConnection connection;
    RecordingTransfer transfer;
    platform::ports::FakeClock clock;
    platform::ports::FakeRandom random;
    AmbrelCore core(view, transfer, connection, hint, clock, random);
    // The page is 1 to 6 and the top bit is the quit flag: 0x85 is 133, 133 % 6 is 1, so the page
    // is 2 and the flag is set.
    core.WantedPage = 1 + data[1] % 6;
    core.QuitAfterRefresh = data[1] >> 7;
    view.checkedDeletes = {"a@b.c"};

    // The request goes first because the reply is handled under the kind of request that is
    // pending. The remainder is 0 to 8, so a case always matches.
    switch (data[0] % 9) {
        case 0:
            core.RequestAuth();
            break;
        case 1:
            core.RequestPassword();
            break;
        case 2:
            core.RequestAddAddress();
            break;
        case 3:
            core.RequestChangeList();
            break;
        case 4:
            view.selectedChange = "x@y.z";
            core.RequestSetExpiry(true);
            break;
        case 5:
            core.RequestDeleteList();
            break;
        case 6:
            core.RequestDeleteAddress("d@e.f");
            break;
        case 7:
            core.RequestTrayMenuList();
            break;
        case 8:
            core.RequestMoveAccount();
            break;
    }
    // Texts written by the request itself are dropped here, so the count below covers the reply
    // alone.
    view.statuses.clear();
    const std::string reply = platform::text::cp1252ToUtf8(
        std::string(reinterpret_cast<const char*>(data + 2), size - 2));
    core.HandleServiceReply(reply, true);

    // The text of a newly started request is left out of the count, since a reply may lead to
    // another request.
    int ownStatuses = 0;
    for (const auto& s : view.statuses)
        if (s != "Starte Anfrage ...") ++ownStatuses;
    if (boxes.shown().size() > 1 || ownStatuses > 1) std::abort();
    // The port points at a local object, so it is withdrawn before that object goes out of scope.
    traytools::SetMessageBoxPort(nullptr);
    return 0;
}
