#include "StatusLine.h"

#include <QFontMetrics>

namespace kobarin {

QString FitStatusLine(const QString& text, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(text) <= width) {
        return text;
    }
    const qsizetype split = text.indexOf(QStringLiteral(" : "));
    if (split > 0) {
        const QString detail = text.mid(split);
        // Kerning across the joint can add a pixel.
        const int room = width - metrics.horizontalAdvance(detail) - 1;
        if (room > 0) {
            const QString fitted =
                metrics.elidedText(text.left(split), Qt::ElideMiddle, room) + detail;
            if (metrics.horizontalAdvance(fitted) <= width) {
                return fitted;
            }
        }
    }
    return metrics.elidedText(text, Qt::ElideRight, width);
}

}  // namespace kobarin
