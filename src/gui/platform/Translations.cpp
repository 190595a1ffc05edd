#include "platform/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace kobarin {

QtLanguage QtLanguageFromSetting(const QString& value) {
    const QString v = value.trimmed().toLower();
    if (v.isEmpty() || v == QLatin1String("ja")) {
        return QtLanguage::Japanese;
    }
    if (v == QLatin1String("system")) {
        return QtLanguage::System;
    }
    return QtLanguage::Off;
}

bool InstallQtTranslations(QCoreApplication& app, QtLanguage language) {
    if (language == QtLanguage::Off) {
        return false;
    }
    const QLocale locale =
        language == QtLanguage::Japanese ? QLocale(QLocale::Japanese, QLocale::Japan) : QLocale();
    // "qtbase" holds the message box and file dialog texts; the application owns it.
    auto* translator = new QTranslator(&app);
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

}  // namespace kobarin
