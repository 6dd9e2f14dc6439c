#pragma once
// Qt's own texts (box buttons, file and folder dialogs, calendar names) in
// German, like the rest of the tray programs' windows, whatever the
// desktop's language.
class QCoreApplication;

namespace traytools {

// Sets German as the default locale and installs Qt's German translations
// (qtbase_de from Qt's translations folder) into `app`. False, with a line
// on standard error, when the translations are not installed: Qt's texts
// then stay English.
bool InstallGermanQtTexts(QCoreApplication& app);

}  // namespace traytools
