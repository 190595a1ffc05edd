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

#ifdef Q_OS_WIN
bool HasJapaneseFont() {
    const QStringList families = QFontDatabase::families(QFontDatabase::Japanese);
    return families.contains(QStringLiteral("MS PGothic")) ||
           families.contains(QStringLiteral("ＭＳ Ｐゴシック")) ||
           families.contains(QStringLiteral("Meiryo UI"));
}
#endif

}  // namespace

void UseJapaneseUiFont() {
#ifdef Q_OS_WIN
    if (!HasJapaneseFont()) {
        const QDir fonts(
            QDir(QApplication::applicationDirPath()).filePath(QStringLiteral("fonts")));
        for (const QString& file : fonts.entryList({QStringLiteral("*.ttf")}, QDir::Files)) {
            QFontDatabase::addApplicationFont(fonts.filePath(file));
        }
    }
    const QStringList families = QFontDatabase::families();
    for (const QString& family : {QStringLiteral("Meiryo UI"), QStringLiteral("Yu Gothic UI"),
                                  QStringLiteral("MS UI Gothic"), QStringLiteral("IPAPGothic")}) {
        if (families.contains(family)) {
            QFont font = QApplication::font();
            font.setFamilies({family});
            QApplication::setFont(font);
            return;
        }
    }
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
