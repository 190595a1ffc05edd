#include "platform/Fonts.h"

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
