/*
 * Makes German the default locale of the process, then loads Qt's catalogue and hands it to the
 * application, or logs the folder it searched and gives up.
 */
#include "traytools/common/ui/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "traytools/common/app.h"

namespace traytools {

bool InstallGermanQtTexts(QCoreApplication& app) {
    const QLocale german(QLocale::German, QLocale::Germany);
    QLocale::setDefault(german);
    // installTranslator takes no ownership, so the application is made the parent that deletes it.
    auto* translator = new QTranslator(&app);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(german, QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
        LogProblem("Qt's German texts not found in " + folder.toStdString() +
                   " (package qt6-translations-l10n)");
        // The default locale stays German on this path too.
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

}  // namespace traytools
