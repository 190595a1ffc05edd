#include <QApplication>
#include <QDir>
#include <QTimer>

#include "GuardedApplication.h"
#include "QtDialogs.h"
#include "Unikobarin.h"
#include "genres/Uniresrc.h"
#include "platform/HintStyle.h"
#include "platform/SingleInstance.h"
#include "platform/Translations.h"
#include "settings/Settings.h"

int main(int argc, char* argv[]) {
    // A second copy ends at once, before it shows anything.
    kobarin::SingleInstance instance(QStringLiteral("Kobarin_Search"));
    if (!instance.acquired()) {
        return 1;
    }
    kobarin::GuardedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kobarin"));
    QApplication::setStyle(new kobarin::HintStyle(QApplication::style()->name()));

    const QString settingsPath =
        QDir(QApplication::applicationDirPath()).filePath(kobarin::kSettingsFileName);
    // Qt's own dialogs speak the window's language before any of them can open.
    const auto ini = kobarin::IniFile::Load(settingsPath);
    kobarin::InstallQtTranslations(
        app, kobarin::QtLanguageFromSetting(ini ? kobarin::ReadSettings(ini.value()).language
                                                : QString()));

    kobarin::QtDialogs dialogs;
    app.setDialogs(&dialogs);
    const kobarin::GenreCatalog& catalog = kobarin::BuiltInGenreCatalog();
    kobarin::TFrmMain window(dialogs, catalog, settingsPath);
    QObject::connect(&window, &kobarin::TFrmMain::terminateRequested, &app, &QApplication::quit,
                     Qt::QueuedConnection);
    window.show();
    if (qEnvironmentVariableIsSet("KOBARIN_EXIT_WHEN_READY")) {
        // For the start-up benchmark: end once the settings load posted by show() has run.
        QTimer::singleShot(0, &app, &QApplication::quit);
    }
    return QApplication::exec();
}
