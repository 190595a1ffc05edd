#pragma once

#include <QFont>

namespace kobarin {

// The Windows Japanese fonts first, then their metric-compatible Linux counterparts.
QFont JapaneseProportionalFont(int pixelSize);  // ＭＳ Ｐゴシック
QFont JapaneseFixedFont(int pixelSize);         // ＭＳ ゴシック

}  // namespace kobarin
