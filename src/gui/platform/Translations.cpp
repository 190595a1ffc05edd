#include "platform/Translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <algorithm>
#include <iterator>

namespace kobarin {
namespace {

// Texts Qt 6 asks for under a context that its Japanese translation does not have yet: the
// file dialogs' type column ("Folder", "Drive", "PNG File").
class FileTypeTexts final : public QTranslator {
public:
    using QTranslator::QTranslator;

    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText, const char* /*disambiguation*/,
                      int /*n*/) const override {
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0) {
            return QString();
        }
        static const QHash<QByteArray, QString> texts = {
            {"Folder", QStringLiteral("フォルダー")},
            {"Drive", QStringLiteral("ドライブ")},
            {"File", QStringLiteral("ファイル")},
            {"%1 File", QStringLiteral("%1 ファイル")},
        };
        return texts.value(QByteArray(sourceText));
    }
};

}  // namespace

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
    // A program shipped with its Qt (Windows) keeps them in translations/ beside itself.
    auto* translator = new QTranslator(&app);
    const QString folders[] = {
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations")),
        QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
    const bool loaded = std::any_of(std::begin(folders), std::end(folders), [&](const QString& f) {
        return translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), f);
    });
    if (!loaded) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    if (locale.language() == QLocale::Japanese) {
        QCoreApplication::installTranslator(new FileTypeTexts(&app));
    }
    return true;
}

}  // namespace kobarin
