/*
 * Checks a genre table's bytes line by line, writes a table to disk, and picks the genre table a
 * run uses. CheckGenreRows decodes UTF-8 and checks every "depth:id:name" row, stopping at the
 * first bad line with a "N 行目" message. ChooseGenreTable reads the file beside the settings file
 * and passes it through that check. Only when the check passes does it build a catalog from the
 * rows; otherwise it keeps the built-in table and sets a notice.
 */
#include "genres/GenreFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QStringDecoder>
#include <algorithm>

#include "genres/Uniresrc.h"

namespace kobarin {
// At most nine digits keeps every accepted ID within a 32-bit int. A leading zero fails, so "0123"
// and "0" are rejected.
bool IsDecimalGenreId(const QString& id) {
    if (id.isEmpty() || id.size() > 9 || id.front() == u'0') {
        return false;
    }
    return std::all_of(id.begin(), id.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

QString GenreFilePathBeside(const QString& settingsPath) {
    return QFileInfo(settingsPath).absoluteDir().filePath(kGenreFileName);
}

Result<QStringList> CheckGenreRows(const QByteArray& bytes) {
    // A stateless decoder reports a UTF-8 sequence cut off at the end as an error instead of
    // holding it back.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return Result<QStringList>::fail(QStringLiteral("UTF-8 ではありません"));
    }
    QStringList lines = text.split(u'\n');
    // Empty input leaves no lines and fails below as "no genres". A lone "\n" leaves one empty
    // line, which fails the format check.
    if (!lines.isEmpty() && lines.back().isEmpty()) {
        lines.removeLast();  // the last line's end
    }
    QStringList rows;
    QSet<QString> ids;
    int previousDepth = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(u'\r')) {
            line.chop(1);
        }
        // A BOM is accepted only at the start of the first line.
        if (i == 0 && line.startsWith(QChar(0xFEFF))) {
            line.remove(0, 1);
        }
        auto fail = [&](const QString& why) {
            return Result<QStringList>::fail(QStringLiteral("%1 行目: %2").arg(i + 1).arg(why));
        };
        const qsizetype first = line.indexOf(u':');
        const qsizetype second = line.indexOf(u':', first + 1);
        // The first colon must be at index 1, so the depth is one character: "10:5:x" fails.
        // Colons after the second one belong to the name.
        if (first != 1 || second < 0) {
            return fail(QStringLiteral("「深さ:ID:名前」の形ではありません"));
        }
        // ASCII digits only, as the loader reads them: "１" must not pass for "1".
        const char16_t depthChar = line.at(0).unicode();
        const int depth = depthChar >= u'0' && depthChar <= u'9' ? depthChar - u'0' : -1;
        if (depth < 0 || depth > 2) {
            return fail(QStringLiteral("深さは 0 から 2 です"));
        }
        // Depth may rise by only one from the previous row, and the first row must be depth 0
        // because previousDepth starts at -1. The sequence 0,1,2,1,0 passes, but 0,2 fails.
        if (depth > previousDepth + 1) {
            return fail(QStringLiteral("親のない行です"));
        }
        const QString id = line.mid(first + 1, second - first - 1);
        if (!IsDecimalGenreId(id)) {
            return fail(QStringLiteral("ID が 10 進の数ではありません"));
        }
        if (ids.contains(id)) {
            return fail(QStringLiteral("ID %1 が二度あります").arg(id));
        }
        // A name of only whitespace fails. The row is kept untrimmed.
        if (line.mid(second + 1).trimmed().isEmpty()) {
            return fail(QStringLiteral("名前がありません"));
        }
        ids.insert(id);
        previousDepth = depth;
        rows.append(line);
    }
    if (rows.isEmpty()) {
        return Result<QStringList>::fail(QStringLiteral("1 行目: ジャンルがありません"));
    }
    return Result<QStringList>::ok(rows);
}

Status WriteGenreFile(const QString& path, const QStringList& rows) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return Status::fail(file.errorString());
    }
    // The trailing newline is the one CheckGenreRows drops. QSaveFile replaces the target only if
    // commit succeeds.
    file.write((rows.join(u'\n') + u'\n').toUtf8());
    if (!file.commit()) {
        return Status::fail(file.errorString());
    }
    return okStatus();
}

const GenreCatalog& GenreTableChoice::catalog() const {
    return refreshed ? *refreshed : BuiltInGenreCatalog();
}

GenreTableChoice ChooseGenreTable(const QString& settingsPath) {
    GenreTableChoice choice;
    const QString path = GenreFilePathBeside(settingsPath);
    QFile file(path);
    // A missing file is not an error: the built-in table is used with no notice.
    if (!file.exists()) {
        return choice;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        choice.notice =
            QStringLiteral("ジャンル表を読み込めませんでした。内蔵のジャンル表を使います。\n%1")
                .arg(QDir::toNativeSeparators(path));
        return choice;
    }
    const auto rows = CheckGenreRows(file.readAll());
    if (!rows) {
        choice.notice =
            QStringLiteral("ジャンル表が正しくありません。内蔵のジャンル表を使います。\n%1\n%2")
                .arg(QDir::toNativeSeparators(path), rows.error());
        return choice;
    }
    choice.refreshed = GenreCatalog::FromRows(rows.value());
    return choice;
}

}  // namespace kobarin
