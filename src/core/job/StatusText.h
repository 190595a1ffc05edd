#pragma once

#include <QString>
#include <QStringList>

namespace kobarin {

// The genres a report names: the first five paths, then "ほかN件" for the rest.
QStringList GenresToName(const QStringList& paths);

// "食品 > 非常用食品 : 3/128件 取得中..."; a path over 76 bytes of CP932 is cut at a
// character boundary and marked with "...".
QString FormatStatus(const QString& genrePath, int hitCount, int hitTotal);

// "食品 > 非常用食品 : サーバーエラー (HTTP 500) のため5秒後に再試行します (1/2)"
QString FormatRetryStatus(const QString& genrePath, const QString& reason, int waitMs, int retry,
                          int maxRetries);

}  // namespace kobarin
