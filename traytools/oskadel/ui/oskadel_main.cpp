// Oskadel: keeps a web page on the user's FTP server up to date with this
// computer's current IP address, from the tray.
#include <string>

#include "platform/inet/http.h"
#include "traytools/common/ui/translations.h"
#include "traytools/common/ui/tray_app.h"
#include "traytools/oskadel/ui/main_window.h"

int main(int argc, char** argv) {
    traytools::TrayApplication app(argc, argv, "Oskadel", TRAYTOOLS_BUILD_VERSION);
    (void)traytools::InstallGermanQtTexts(app.app());  // reported when missing
    auto transfer = platform::inet::makeCurlHttpTransfer(app.invoker());
    traytools::oskadel::OskadelModel model;
    traytools::oskadel::Main window(model, *transfer, platform::ports::SystemClock::instance());
    app.setMainWindow(&window);
    std::string commandLine;
    for (int i = 1; i < argc; ++i) commandLine += std::string(i > 1 ? " " : "") + argv[i];
    if (!window.Load(commandLine)) return 0;
    return app.exec();
}
