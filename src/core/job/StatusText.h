#pragma once

#include <QString>
#include <QStringList>

namespace kobarin {

// The genres a report names: the first five paths, then "ほかN件" for the rest.
QStringList GenresToName(const QStringList& paths);

// "食品 > 非常用食品 : 3/128件 取得中..."; a path over 76 bytes of CP932 is cut at a
// character boundary and marked with "...".
QString FormatStatus(const QString& genrePath, int hitCount, int hitTotal);

// Why and when a request is tried again; httpStatus 0 when no answer came:
// "食品 > 非常用食品 : 接続できないため5秒後に再試行します (1/2)",
// "… : サーバーエラー (HTTP 500) のため5秒後に再試行します (1/2)",
// "… : アクセスが集中しているため60秒後に再試行します (HTTP 429) (1/2)".
QString FormatRetryStatus(const QString& genrePath, long httpStatus, int waitMs, int retry,
                          int maxRetries);

}  // namespace kobarin
