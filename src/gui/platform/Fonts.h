#pragma once

#include <QFont>

namespace kobarin {

// The Windows Japanese fonts first, then their metric-compatible Linux counterparts.
QFont JapaneseProportionalFont(int pixelSize);  // ＭＳ Ｐゴシック
QFont JapaneseFixedFont(int pixelSize);         // ＭＳ ゴシック

// Windows: the application's texts (dialogs, message boxes) in the system's Japanese UI font,
// Meiryo UI, Yu Gothic UI or MS UI Gothic. A system without any (Wine) gets the IPA fonts
// shipped beside the program in fonts/. Elsewhere the desktop's own font stays.
void UseJapaneseUiFont();

}  // namespace kobarin
