/*
 * Writes the job's CSV file line by line and tracks the byte size up to the end of the last whole
 * line, so a failed write can be cut back and an interrupted job can resume from that size. The
 * free functions build a line's bytes: they quote each value, apply the formula guard and encode
 * to UTF-8 or CP932. CsvWriter adds CR LF and writes the result. open or openToContinue comes
 * first, then writeHeader and writeRow append lines, sync is called before anything records
 * size(), and close flushes and reports any error the file holds.
 */
#include "items/CsvWriter.h"

#include <QDir>

#include "platform/FileSync.h"
#include "text/Codepage.h"
#include "text/TextCleanup.h"

namespace kobarin {
namespace {

QString WriteFailed(const QString& path) {
    return QStringLiteral("CSVファイルに書き込めませんでした。\n%1")
        .arg(QDir::toNativeSeparators(path));
}

}  // namespace

const QStringList& CsvHeaderNames() {
    static const QStringList names = {
        QStringLiteral("商品コード"),
        QStringLiteral("商品名"),
        QStringLiteral("ジャンル"),
        QStringLiteral("商品説明"),
        QStringLiteral("キャッチコピー"),
        QStringLiteral("通常価格"),
        QStringLiteral("セール価格"),
        QStringLiteral("価格の税込有無"),
        QStringLiteral("メーカー小売希望価格"),
        QStringLiteral("ポイント数"),
        QStringLiteral("ポイント倍率"),
        QStringLiteral("在庫有無"),
        QStringLiteral("商品状態"),
        QStringLiteral("送料"),
        QStringLiteral("ブランド名"),
        QStringLiteral("JANコード"),
        QStringLiteral("ISBNコード"),
        QStringLiteral("商品レビュー平均"),
        QStringLiteral("商品レビュー件数"),
        QStringLiteral("ストアレビュー平均"),
        QStringLiteral("ストアレビュー件数"),
        QStringLiteral("ストアID"),
        QStringLiteral("ストア名"),
        QStringLiteral("ストアURL"),
        QStringLiteral("画像URL"),
        QStringLiteral("商品レビューページURL"),
        QStringLiteral("ストアレビューページURL"),
        QStringLiteral("商品ページURL"),
    };
    return names;
}

// State is reset before the open is tried, so a failed open leaves size() at 0 and lastLine()
// empty. For UTF-8, m_wholeLines becomes 3 after the byte-order mark, so a later cut-back in
// writeLine keeps the mark.
Status CsvWriter::open(const QString& path, CsvEncoding encoding) {
    m_file.setFileName(path);
    m_wholeLines = 0;
    m_lastLine.clear();
    m_encoding = encoding;
    // Unbuffered bypasses QFile's own buffer, so the count that write returns is what the system
    // took, and writeLine can tell at once whether a line went out whole.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        return Status::fail(QStringLiteral("CSVファイルを作成できませんでした。\n%1")
                                .arg(QDir::toNativeSeparators(path)));
    }
    if (encoding == CsvEncoding::Utf8) {
        const QByteArray bom = "\xEF\xBB\xBF";
        if (m_file.write(bom) != bom.size()) {
            return Status::fail(WriteFailed(path));
        }
        m_wholeLines = bom.size();
    }
    return okStatus();
}

// Resizing to keepBytes drops any partial line that was left after the last whole row, and the
// seek puts writing right there. size() starts at keepBytes, and no byte-order mark is written
// here.
Status CsvWriter::openToContinue(const QString& path, CsvEncoding encoding, qint64 keepBytes) {
    m_file.setFileName(path);
    m_encoding = encoding;
    m_wholeLines = keepBytes;
    m_lastLine.clear();
    if (!m_file.open(QIODevice::ReadWrite | QIODevice::Unbuffered) || !m_file.resize(keepBytes) ||
        !m_file.seek(keepBytes)) {
        return Status::fail(WriteFailed(path));
    }
    return okStatus();
}

Status CsvWriter::sync() {
    const bool synced = SyncToDisk(m_file);
    return synced ? okStatus() : Status::fail(WriteFailed(m_file.fileName()));
}

Status CsvWriter::writeHeader() {
    return writeLine(FormatCsvHeader(CsvHeaderNames(), m_encoding));
}

QByteArray FormatCsvHeader(const QStringList& names, CsvEncoding encoding) {
    QStringList quoted;
    for (const QString& name : names) {
        quoted.append(u'"' + name + u'"');
    }
    const QString line = quoted.join(u',');
    return encoding == CsvEncoding::Utf8 ? line.toUtf8() : Codepage::ToCp932(line);
}

// guarded.value(i, guarded.isEmpty()) means an empty list guards every value, while a non-empty
// list shorter than values leaves the later values unguarded. For example, a guarded value "=1+2"
// becomes the cell "'=1+2", and a value a"b becomes "a""b", so the line gets "a""b",.
QByteArray FormatCsvValues(const QStringList& values, CsvEncoding encoding, bool formulaGuard,
                           const QList<bool>& guarded) {
    QString line;
    for (qsizetype i = 0; i < values.size(); ++i) {
        const QString& value = values[i];
        const bool guard = formulaGuard && guarded.value(i, guarded.isEmpty()) &&
                           !value.isEmpty() && QStringLiteral("=+-@\t\r").contains(value.front());
        // Line breaks are joined before the quotes are doubled, so one record always stays on one
        // physical line.
        QString cell = JoinLines(guard ? u'\'' + value : value);
        cell.replace(u'"', QStringLiteral("\"\""));
        line += u'"' + cell + QStringLiteral("\",");
    }
    return encoding == CsvEncoding::Utf8 ? line.toUtf8() : Codepage::ToCp932(line);
}

QByteArray FormatCsvRow(const ItemRow& row, CsvEncoding encoding, bool formulaGuard) {
    return FormatCsvValues(QStringList(row.cbegin(), row.cend()), encoding, formulaGuard);
}

Status CsvWriter::writeRow(const ItemRow& row) {
    return writeLine(FormatCsvRow(row, m_encoding, m_formulaGuard));
}

Status CsvWriter::writeLine(const QByteArray& line) {
    // Each line goes to the file at once; a line that does not fit whole (a full disk, a size
    // limit) is cut off again, so the file only ever holds whole rows.
    const QByteArray bytes = line + "\r\n";
    if (m_file.write(bytes) != bytes.size()) {
        // m_wholeLines still holds the size from before this line. For example, with 1000 whole
        // bytes and a 200-byte line of which only 120 were written, the file is cut back to 1000.
        m_file.resize(m_wholeLines);
        return Status::fail(WriteFailed(m_file.fileName()));
    }
    m_wholeLines += bytes.size();
    m_lastLine = bytes;
    return okStatus();
}

// Closing a writer that was never opened, or is already closed, succeeds. The flush result is
// combined with error(), so an error the file still records also fails the close.
Status CsvWriter::close() {
    if (!m_file.isOpen()) {
        return okStatus();
    }
    const bool flushed = m_file.flush();
    const bool good = flushed && m_file.error() == QFileDevice::NoError;
    m_file.close();
    return good ? okStatus() : Status::fail(WriteFailed(m_file.fileName()));
}

}  // namespace kobarin
