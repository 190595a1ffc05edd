#pragma once

#include <QString>

namespace kobarin {

// Every occurrence in one left-to-right pass, letter case ignored; a replacement is never
// scanned again.
QString ReplaceText(const QString& text, const QString& pattern, const QString& replacement);

// Decodes "&amp;", "&nbsp;", "&lt;", "&gt;" and "\/", in that order.
QString UnescapeText(const QString& text);

// "<br>" becomes a space and runs of spaces are folded, as the description is shown in one cell.
QString FlattenText(const QString& text);

// Each line break (CR LF, CR or LF) becomes one space, so a value stays on one CSV line.
QString JoinLines(const QString& text);

}  // namespace kobarin
