#pragma once

#include <QString>
#include <QStringList>

namespace kobarin {

// Removes every character of code 0x20 or less from both ends. The full-width space U+3000
// is kept, as users type it on purpose.
QString TrimText(const QString& text);

// The non-empty pieces of text between separators, in order.
QStringList SplitText(const QString& text, const QString& separator);

}  // namespace kobarin
