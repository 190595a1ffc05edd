#include "StatusLine.h"

#include <QFontMetrics>
#include <QRegularExpression>
#include <QStringList>

#include "job/StatusText.h"

namespace kobarin {
namespace {

const QString kDetailJoint = QStringLiteral(" : ");

// The path shown in `room` pixels: whole, then without its middle levels, then with its top
// genre cut at the end; the leaf stays whole as long as it fits at all.
QString ShortenPath(const QString& path, const QFontMetrics& metrics, int room) {
    if (metrics.horizontalAdvance(path) <= room) {
        return path;
    }
    const QStringList levels = path.split(QStringLiteral(" > "));
    if (levels.size() < 2) {
        return metrics.elidedText(path, Qt::ElideRight, room);
    }
    const QString shorter = MiddleLevelsElided(levels);
    if (metrics.horizontalAdvance(shorter) <= room) {
        return shorter;
    }
    // Still too long: the top genre gives way first, down to its first characters, then the
    // leaf's end.
    const QString& top = levels.first();
    const QString& leaf = levels.last();
    const QString joint = shorter.mid(top.size(), shorter.size() - top.size() - leaf.size());
    const int jointWidth = metrics.horizontalAdvance(joint);
    const QString leastTop = top.size() > 4 ? top.left(4) + QStringLiteral("…") : top;
    const int topRoom = room - jointWidth - metrics.horizontalAdvance(leaf);
    const QString shownTop = topRoom <= metrics.horizontalAdvance(leastTop)
                                 ? leastTop
                                 : metrics.elidedText(top, Qt::ElideRight, topRoom);
    const int leafRoom = std::max(room - metrics.horizontalAdvance(shownTop) - jointWidth, 0);
    return shownTop + joint + metrics.elidedText(leaf, Qt::ElideRight, leafRoom);
}

// The detail at the widest its counts reach in this genre: "4/50件" measured as "50/50件".
QString WidestDetail(const QString& detail) {
    static const QRegularExpression count(QStringLiteral("(\\d+)/(\\d+)件"));
    const QRegularExpressionMatch match = count.match(detail);
    if (!match.hasMatch()) {
        return detail;
    }
    QString widest = detail;
    widest.replace(match.capturedStart(1), match.capturedLength(1), match.captured(2));
    return widest;
}

}  // namespace

QString FitStatusLine(const QString& text, const QFontMetrics& metrics, int width) {
    return StatusLineFitter().fit(text, metrics, width);
}

QString StatusLineFitter::fit(const QString& text, const QFontMetrics& metrics, int width) {
    const qsizetype split = text.indexOf(kDetailJoint);
    if (split <= 0) {
        m_path.clear();
        return metrics.horizontalAdvance(text) <= width
                   ? text
                   : metrics.elidedText(text, Qt::ElideRight, width);
    }
    const QString path = text.left(split);
    const QString detail = text.mid(split);
    if (path != m_path) {
        m_path = path;
        m_shownPath = path;
    }
    if (metrics.horizontalAdvance(m_shownPath + detail) > width) {
        // Kerning across the joint can add a pixel.
        const int room = width - metrics.horizontalAdvance(WidestDetail(detail)) - 1;
        if (room > 0) {
            m_shownPath = ShortenPath(m_shownPath, metrics, room);
        }
    }
    const QString fitted = m_shownPath + detail;
    return metrics.horizontalAdvance(fitted) <= width
               ? fitted
               : metrics.elidedText(fitted, Qt::ElideRight, width);
}

}  // namespace kobarin
