#pragma once

#include <QString>
#include <QStringList>

namespace kobarin {

// The genres a report names: the first five paths, then "ほかN件" for the rest.
QStringList GenresToName(const QStringList& paths);

// "食品 > 非常用食品 : 3/128件 取得中..." ("取得・画像保存中..." while images are saved); a
// path over 76 bytes of CP932 shows its top genre and leaf with "…" between them, and one
// of a single level is cut at a character boundary and marked with "...".
QString FormatStatus(const QString& genrePath, int hitCount, int hitTotal,
                     bool savingImages = false);

// "トップ > … > 末端" for a path of three levels or more, given as its levels.
QString MiddleLevelsElided(const QStringList& levels);

// The page a paging job is on: " (3ページ目)", or in a price slice " (価格 1,000〜2,000円
// 3ページ目)", and " (価格 34,904円以上 3ページ目)" for a slice open at the top.
QString FormatPageNote(bool priced, qint64 low, qint64 high, qint64 highestPrice, int pageNumber);

// Why and when a request is tried again; httpStatus 0 when no answer came:
// "食品 > 非常用食品 : 接続できないため5秒後に再試行します (1/2)",
// "… : サーバーエラー (HTTP 500) のため5秒後に再試行します (1/2)",
// "… : アクセスが集中しているため60秒後に再試行します (HTTP 429) (1/2)".
QString FormatRetryStatus(const QString& genrePath, long httpStatus, int waitMs, int retry,
                          int maxRetries);

}  // namespace kobarin
