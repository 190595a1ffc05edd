/*
 * Builds the Japanese status texts a job shows: the progress line, the note for the page or price
 * slice being fetched, the retry message, and the list of genres a report names. The progress and
 * retry lines both pass the genre path through ShownPath, which shortens it by its CP932 byte
 * length. Prices are grouped by thousands with commas. The functions keep no state and can be
 * called in any order.
 */
#include "job/StatusText.h"

#include "text/Codepage.h"

namespace kobarin {

QString MiddleLevelsElided(const QStringList& levels) {
    // One or two levels have nothing between them to elide, so they are joined whole.
    if (levels.size() < 3) {
        return levels.join(QStringLiteral(" > "));
    }
    return levels.first() + QStringLiteral(" > … > ") + levels.last();
}

namespace {

const QString kLevelJoint = QStringLiteral(" > ");

// A long path keeps its top genre and its leaf whole and gives up the levels between them,
// so the line names where the genre sits and which one it is. Only a path of one or two
// levels is cut, after 76 bytes at a character boundary.
QString ShownPath(const QString& genrePath) {
    constexpr int kMaxPathBytes = 76;
    // The limit counts CP932 bytes, not characters.
    if (Codepage::Cp932Length(genrePath) <= kMaxPathBytes) {
        return genrePath;
    }
    const QStringList levels = genrePath.split(kLevelJoint);
    if (levels.size() >= 3) {
        return MiddleLevelsElided(levels);
    }
    if (levels.size() == 2) {
        return genrePath;
    }
    return Codepage::LeftCp932(genrePath, kMaxPathBytes) + QStringLiteral("...");
}

// 34904 -> "34,904"
QString Yen(qint64 price) {
    QString digits = QString::number(price);
    // Commas go in from the right every three digits: for "1234567" the first comes at 4 and the
    // next at 1, giving "1,234,567".
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3) {
        digits.insert(at, u',');
    }
    return digits;
}

}  // namespace

QStringList GenresToName(const QStringList& paths) {
    constexpr int kNamed = 5;
    QStringList named = paths.mid(0, kNamed);
    if (paths.size() > kNamed) {
        // Seven paths give the first five, then "ほか2件".
        named.append(QStringLiteral("ほか%1件").arg(paths.size() - kNamed));
    }
    return named;
}

QString FormatStatus(const QString& genrePath, int hitCount, int hitTotal, bool savingImages) {
    return QStringLiteral("%1 : %2/%3件 %4...")
        .arg(ShownPath(genrePath))
        .arg(hitCount)
        .arg(hitTotal)
        .arg(savingImages ? QStringLiteral("取得・画像保存中") : QStringLiteral("取得中"));
}

QString FormatPageNote(bool priced, qint64 low, qint64 high, qint64 highestPrice, int pageNumber) {
    if (!priced) {
        return QStringLiteral(" (%1ページ目)").arg(pageNumber);
    }
    // A slice whose top reaches highestPrice shows only its lower bound.
    const QString range = high >= highestPrice
                              ? QStringLiteral("%1円以上").arg(Yen(low))
                              : QStringLiteral("%1〜%2円").arg(Yen(low), Yen(high));
    return QStringLiteral(" (価格 %1 %2ページ目)").arg(range).arg(pageNumber);
}

QString FormatRetryStatus(const QString& genrePath, long httpStatus, int waitMs, int retry,
                          int maxRetries) {
    // The wait rounds up to whole seconds: 1500 ms shows as 2 seconds, and 1 ms as 1.
    const int seconds = (waitMs + 999) / 1000;
    QString text;
    if (httpStatus == 0) {
        text = QStringLiteral("接続できないため%1秒後に再試行します").arg(seconds);
    } else if (httpStatus == 429) {
        text = QStringLiteral("アクセスが集中しているため%1秒後に再試行します (HTTP 429)")
                   .arg(seconds);
    } else {
        // Any status other than 0 and 429 is reported as a server error with its code.
        text = QStringLiteral("サーバーエラー (HTTP %1) のため%2秒後に再試行します")
                   .arg(httpStatus)
                   .arg(seconds);
    }
    return QStringLiteral("%1 : %2 (%3/%4)")
        .arg(ShownPath(genrePath), text)
        .arg(retry)
        .arg(maxRetries);
}

}  // namespace kobarin
