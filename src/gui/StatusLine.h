#pragma once

#include <QString>

class QFontMetrics;

namespace kobarin {

// Fits a status line "<genre path> : <detail>" into `width` pixels of the given font: the
// path loses its middle first, so its top genre, its last genre and the whole detail stay;
// a line that still does not fit loses its end.
QString FitStatusLine(const QString& text, const QFontMetrics& metrics, int width);

}  // namespace kobarin
