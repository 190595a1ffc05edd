#include <QApplication>
#include <QDir>
#include <QTimer>

#include "GenreTableInUse.h"
#include "GuardedApplication.h"
#include "QtDialogs.h"
#include "Unikobarin.h"
#include "genres/GenreFile.h"
#include "platform/Fonts.h"
#include "platform/HintStyle.h"
#include "platform/ProcessEnd.h"
#include "platform/SingleInstance.h"
#include "platform/Translations.h"
#include "settings/Settings.h"

namespace {

int Run(int argc, char* argv[]) {
    // A second copy brings the running one's window forward and ends, showing nothing.
    kobarin::SingleInstance instance(QStringLiteral("Kobarin_Search"));
    if (!instance.acquired()) {
        instance.askRunningCopyToShow();
        return 1;
    }
    kobarin::GuardedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kobarin"));
    QApplication::setStyle(new kobarin::HintStyle(QApplication::style()->name()));
    kobarin::UseJapaneseUiFont();

    const QString settingsPath =
        QDir(QApplication::applicationDirPath()).filePath(kobarin::kSettingsFileName);
    // Qt's own dialogs speak the window's language before any of them can open.
    const auto ini = kobarin::IniFile::Load(settingsPath);
    kobarin::InstallQtTranslations(
        app, kobarin::QtLanguageFromSetting(ini ? kobarin::ReadSettings(ini.value()).language
                                                : QString()));

    kobarin::QtDialogs dialogs;
    app.setDialogs(&dialogs);
    // genres.txt beside the settings, when present and sound, replaces the built-in table.
    kobarin::GenreTableInUse genres(settingsPath);
    kobarin::TFrmMain window(dialogs, genres.choice().catalog(), settingsPath);
    if (genres.choice().refreshed) {
        window.markGenresRefreshed();
    }
    dialogs.refreshGenres = [&](QWidget* parent) { genres.refresh(parent, dialogs, window); };
    window.setGenreRefresh([&] { genres.refresh(&window, dialogs, window); });
    QObject::connect(&window, &kobarin::TFrmMain::terminateRequested, &app, &QApplication::quit,
                     Qt::QueuedConnection);
    instance.onShowRequest(&window, [&window] {
        window.showNormal();
        window.raise();
        window.activateWindow();
    });
    window.show();
    if (!genres.choice().notice.isEmpty()) {
        QTimer::singleShot(0, &window, [&] {
            dialogs.messageBox(&window, genres.choice().notice, QStringLiteral("Error"),
                               kobarin::kNotice);
        });
    }
    if (qEnvironmentVariableIsSet("KOBARIN_EXIT_WHEN_READY")) {
        // For the start-up benchmark: end once the settings load posted by show() has run.
        QTimer::singleShot(0, &app, &QApplication::quit);
    }
    return QApplication::exec();
}

}  // namespace

int main(int argc, char* argv[]) {
    return kobarin::EndProcess(Run(argc, argv));
}
