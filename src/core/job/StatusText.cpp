#include "job/StatusText.h"

#include "text/Codepage.h"

namespace kobarin {

namespace {

QString ShownPath(const QString& genrePath) {
    constexpr int kMaxPathBytes = 76;
    if (Codepage::Cp932Length(genrePath) > kMaxPathBytes) {
        return Codepage::LeftCp932(genrePath, kMaxPathBytes) + QStringLiteral("...");
    }
    return genrePath;
}

}  // namespace

QStringList GenresToName(const QStringList& paths) {
    constexpr int kNamed = 5;
    QStringList named = paths.mid(0, kNamed);
    if (paths.size() > kNamed) {
        named.append(QStringLiteral("ほか%1件").arg(paths.size() - kNamed));
    }
    return named;
}

QString FormatStatus(const QString& genrePath, int hitCount, int hitTotal) {
    return QStringLiteral("%1 : %2/%3件 取得中...")
        .arg(ShownPath(genrePath))
        .arg(hitCount)
        .arg(hitTotal);
}

QString FormatRetryStatus(const QString& genrePath, long httpStatus, int waitMs, int retry,
                          int maxRetries) {
    const int seconds = (waitMs + 999) / 1000;
    QString text;
    if (httpStatus == 0) {
        text = QStringLiteral("接続できないため%1秒後に再試行します").arg(seconds);
    } else if (httpStatus == 429) {
        text = QStringLiteral("アクセスが集中しているため%1秒後に再試行します (HTTP 429)")
                   .arg(seconds);
    } else {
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
