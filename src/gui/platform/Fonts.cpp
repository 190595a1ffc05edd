/*
 * On Windows, sets the application's font family to the first Japanese UI font found installed,
 * and registers the .ttf files in fonts/ beside the executable when no Japanese font is present;
 * elsewhere UseJapaneseUiFont does nothing. The two other functions build fonts from family lists,
 * which Qt walks in order to find a family it has.
 */
#include "platform/Fonts.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QStringList>

namespace kobarin {
namespace {

QFont MakeFont(const QStringList& families, int pixelSize) {
    QFont font;
    font.setFamilies(families);
    font.setPixelSize(pixelSize);
    return font;
}

}  // namespace

void UseJapaneseUiFont() {
#ifdef Q_OS_WIN
    const QStringList installed = QFontDatabase::families();
    // The family used when none of the three below is installed.
    QString family = QStringLiteral("IPAPGothic");
    for (const QString& ui : {QStringLiteral("Meiryo UI"), QStringLiteral("Yu Gothic UI"),
                              QStringLiteral("MS UI Gothic")}) {
        if (installed.contains(ui)) {
            family = ui;
            break;
        }
    }
    // Either spelling of the name counts; only when none of these is found are the bundled files
    // loaded.
    const bool japanese = installed.contains(QStringLiteral("MS PGothic")) ||
                          installed.contains(QStringLiteral("ＭＳ Ｐゴシック")) ||
                          installed.contains(QStringLiteral("Meiryo UI"));
    if (!japanese) {
        const QDir fonts(
            QDir(QApplication::applicationDirPath()).filePath(QStringLiteral("fonts")));
        for (const QString& file : fonts.entryList({QStringLiteral("*.ttf")}, QDir::Files)) {
            QFontDatabase::addApplicationFont(fonts.filePath(file));
        }
    }
    QFont font = QApplication::font();
    font.setFamilies({family});
    QApplication::setFont(font);
#endif
}

QFont JapaneseProportionalFont(int pixelSize) {
    return MakeFont({QStringLiteral("MS PGothic"), QStringLiteral("ＭＳ Ｐゴシック"),
                     QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP")},
                    pixelSize);
}

QFont JapaneseFixedFont(int pixelSize) {
    return MakeFont({QStringLiteral("MS Gothic"), QStringLiteral("ＭＳ ゴシック"),
                     QStringLiteral("IPAGothic"), QStringLiteral("Noto Sans Mono CJK JP")},
                    pixelSize);
}

}  // namespace kobarin
