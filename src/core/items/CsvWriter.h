#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

#include "Result.h"
#include "items/ItemRow.h"

namespace kobarin {

// The 28 column names of the CSV header, in column order.
const QStringList& CsvHeaderNames();

enum class CsvEncoding { ShiftJis, Utf8 };

// The bytes of one data line without its line end: every value quoted with its inner quotes
// doubled and its line breaks made spaces, each followed by a comma. formulaGuard: a value
// starting with "=", "+", "-", "@", tab or CR gets a leading apostrophe, so a spreadsheet shows
// it as text instead of running it as a formula.
QByteArray FormatCsvRow(const ItemRow& row, CsvEncoding encoding = CsvEncoding::ShiftJis,
                        bool formulaGuard = false);
// The same for any list of values; guarded: which of them the formula guard applies to
// (empty: all of them).
QByteArray FormatCsvValues(const QStringList& values, CsvEncoding encoding, bool formulaGuard,
                           const QList<bool>& guarded = {});
// The header line of the given names, without its line end.
QByteArray FormatCsvHeader(const QStringList& names, CsvEncoding encoding);

// Streams the job's CSV file: CP932 (or UTF-8) bytes, every line ending in CR LF whatever the
// platform.
class CsvWriter final {
public:
    // Creates the file, or empties an existing one. A UTF-8 file starts with a byte-order mark,
    // so spreadsheet programs recognise it.
    Status open(const QString& path, CsvEncoding encoding = CsvEncoding::ShiftJis);
    // Opens a file an interrupted job wrote, keeping its first `keepBytes` bytes (whole rows)
    // and writing after them.
    Status openToContinue(const QString& path, CsvEncoding encoding, qint64 keepBytes);
    Status writeHeader();
    // One listing: 28 quoted values, each followed by a comma.
    Status writeRow(const ItemRow& row);
    Status close();
    // Up to the end of the last line written whole.
    qint64 size() const { return m_wholeLines; }
    // The last line written whole in this run, with its line end; empty before the first.
    const QByteArray& lastLine() const { return m_lastLine; }
    // Makes what was written durable before a record that points at it is written.
    Status sync();
    void setFormulaGuard(bool on) { m_formulaGuard = on; }

private:
    Status writeLine(const QByteArray& line);

    QFile m_file;
    CsvEncoding m_encoding = CsvEncoding::ShiftJis;
    bool m_formulaGuard = false;
    qint64 m_wholeLines = 0;  // file size up to the end of the last line written whole
    QByteArray m_lastLine;
};

}  // namespace kobarin
