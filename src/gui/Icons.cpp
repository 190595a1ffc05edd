/*
 * Draws round letter badges into pixmaps at run time. Each badge is a filled circle with an orange
 * ring and a bold letter in the centre. The badges give both the small question-mark mark and the
 * multi-size application icon.
 */
#include "Icons.h"

#include <QPainter>

namespace kobarin {
namespace {

const QColor kOrange(0xF0, 0x82, 0x00);

QPixmap BadgePixmap(int size, const QString& letter, const QColor& fill, const QColor& ink) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Ring width and inset are a sixteenth of the size, for example 1 pixel at 16 and 3 at 48, so
    // the ring scales with the badge.
    painter.setPen(QPen(kOrange, size / 16.0));
    painter.setBrush(fill);
    const qreal inset = size / 16.0;
    painter.drawEllipse(QRectF(inset, inset, size - 2 * inset, size - 2 * inset));
    QFont font;
    font.setBold(true);
    // The letter is three quarters of the size high, for example 12 pixels at 16.
    font.setPixelSize(size * 3 / 4);
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, letter);
    return pixmap;
}

}  // namespace

QPixmap QuestionMarkPixmap() {
    return BadgePixmap(16, QStringLiteral("?"), Qt::white, kOrange);
}

QIcon ApplicationIcon() {
    QIcon icon;
    // Three sizes are added so the platform can pick the closest one for each place the icon
    // appears.
    for (int size : {16, 32, 48}) {
        icon.addPixmap(BadgePixmap(size, QStringLiteral("K"), kOrange, Qt::white));
    }
    return icon;
}

}  // namespace kobarin
