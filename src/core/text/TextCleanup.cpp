/*
 * Text clean-up helpers built on one case-insensitive replace: UnescapeText decodes a few
 * entities, FlattenText turns "<br>" into spaces and folds runs of spaces, and JoinLines puts line
 * breaks onto one line. The three clean-ups return their input untouched when the character they
 * look for is absent.
 */
#include "text/TextCleanup.h"

namespace kobarin {

QString ReplaceText(const QString& text, const QString& pattern, const QString& replacement) {
    // QString::replace works in place, so the const input is copied first.
    QString out = text;
    return out.replace(pattern, replacement, Qt::CaseInsensitive);
}

QString UnescapeText(const QString& text) {
    if (!text.contains(u'&') && !text.contains(u'\\')) {
        return text;  // nothing to decode: most values
    }
    // "&amp;" goes first, so an ampersand it produces can start a later entity: "&amp;lt;" comes
    // out as "<".
    QString s = ReplaceText(text, QStringLiteral("&amp;"), QStringLiteral("&"));
    s = ReplaceText(s, QStringLiteral("&nbsp;"), QStringLiteral(" "));
    s = ReplaceText(s, QStringLiteral("&lt;"), QStringLiteral("<"));
    s = ReplaceText(s, QStringLiteral("&gt;"), QStringLiteral(">"));
    return ReplaceText(s, QStringLiteral("\\/"), QStringLiteral("/"));
}

QString FlattenText(const QString& text) {
    if (!text.contains(u'<') && !text.contains(QStringLiteral("  "))) {
        return text;
    }
    QString s = ReplaceText(text, QStringLiteral("<br>"), QStringLiteral(" "));
    // Three passes fold a run of up to ten spaces to one: five spaces become three, then two, then
    // one.
    s = ReplaceText(s, QStringLiteral("   "), QStringLiteral(" "));
    s = ReplaceText(s, QStringLiteral("  "), QStringLiteral(" "));
    return ReplaceText(s, QStringLiteral("  "), QStringLiteral(" "));
}

QString JoinLines(const QString& text) {
    if (!text.contains(u'\r') && !text.contains(u'\n')) {
        return text;
    }
    QString s = text;
    // CR LF is replaced before the lone CR and LF so the pair becomes one space, not two.
    s.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    s.replace(u'\r', u' ');
    s.replace(u'\n', u' ');
    return s;
}

}  // namespace kobarin
