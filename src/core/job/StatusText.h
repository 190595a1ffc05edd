#pragma once

#include <QString>

namespace kobarin {

// "食品 > 非常用食品 : 3/128件 取得中..."; a path over 76 bytes of CP932 is cut at a
// character boundary and marked with "...".
QString FormatStatus(const QString& genrePath, int hitCount, int hitTotal);

}  // namespace kobarin
