#pragma once

#include <QString>

class QFontMetrics;

namespace kobarin {

// Fits a status line "<genre path> : <detail>" into `width` pixels of the given font: the
// path gives up its middle levels first ("トップ > … > 末端"), then the end of its top genre,
// so the leaf and the whole detail stay; a line that still does not fit loses its end.
QString FitStatusLine(const QString& text, const QFontMetrics& metrics, int width);

// The same for a run of lines about one genre after another: while the path stays, its
// shortened form only ever shortens further, so the line keeps its shape from page to page
// as the counts and page notes change.
class StatusLineFitter final {
public:
    QString fit(const QString& text, const QFontMetrics& metrics, int width);

private:
    QString m_path;       // the genre path of the lines so far
    QString m_shownPath;  // how it is shown
};

}  // namespace kobarin
