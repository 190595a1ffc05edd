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

QString FormatRetryStatus(const QString& genrePath, const QString& reason, int waitMs, int retry,
                          int maxRetries) {
    const int seconds = (waitMs + 999) / 1000;
    return QStringLiteral("%1 : %2のため%3秒後に再試行します (%4/%5)")
        .arg(ShownPath(genrePath), reason)
        .arg(seconds)
        .arg(retry)
        .arg(maxRetries);
}

}  // namespace kobarin
