// Tarnwick: mirrors one local folder to a folder on an FTP server.
#include <string>
#include <vector>

#include "platform/audio/wave_player.h"
#include "traytools/common/ui/translations.h"
#include "traytools/common/ui/tray_app.h"
#include "traytools/tarnwick/ui/main_window.h"

int main(int argc, char** argv) {
    // Comes first because Qt needs its application object before a widget is made. The window is
    // built last and so destroyed first, while the sound and FTP objects it uses still exist.
    traytools::TrayApplication app(argc, argv, "Tarnwick", TRAYTOOLS_BUILD_VERSION);
    (void)traytools::InstallGermanQtTexts(app.app());  // reported when missing
    traytools::tarnwick::CommonFtp ftp;
    platform::audio::AlsaWavePlayer player;
    traytools::tarnwick::ui::WaveSound sound(player);
    traytools::tarnwick::ui::MainWindow window({ftp, sound});
    app.setMainWindow(&window);
    std::vector<std::string> arguments;
    const QStringList args = QCoreApplication::arguments();
    // Skips entry 0, the program's own name.
    for (qsizetype i = 1; i < args.size(); ++i) arguments.push_back(args[i].toStdString());
    window.startUp(arguments);
    return app.exec();
}
