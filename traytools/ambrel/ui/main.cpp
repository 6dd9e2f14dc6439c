// Ambrel: forwarding addresses at the address service, from a window and
// the tray.
#include <string>
#include <vector>

#include "platform/inet/http.h"
#include "platform/ports/ports.h"
#include "platform/shell/shell.h"
#include "traytools/ambrel/ui/form1.h"
#include "traytools/ambrel/ui/start_info_dialog.h"
#include "traytools/common/ui/translations.h"
#include "traytools/common/ui/tray_app.h"

int main(int argc, char** argv) {
    traytools::TrayApplication app(argc, argv, "Ambrel", TRAYTOOLS_BUILD_VERSION);
    (void)traytools::InstallGermanQtTexts(app.app());  // reported when missing
    auto transfer = platform::inet::makeCurlHttpTransfer(app.invoker());
    traytools::ambrel::SystemConnection connection;
    traytools::ambrel::StartInfoDialog hint;
    traytools::ambrel::Form1 window(
        {*transfer, connection, hint, platform::ports::SystemClock::instance(),
         platform::ports::SystemRandom::instance(),
         [](const std::string& program, const std::vector<std::string>& arguments) {
             (void)platform::shell::launchDetached(program, arguments);
         }});
    hint.setParent(&window, hint.windowFlags());
    app.setMainWindow(&window);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    window.Load(arguments);
    const int code = app.exec();
    // The dialog lives on the stack: it must not go with the window.
    hint.setParent(nullptr, hint.windowFlags());
    return code;
}
