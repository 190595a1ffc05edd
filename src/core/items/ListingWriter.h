#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

#include "Result.h"
#include "items/CsvWriter.h"
#include "items/ItemRow.h"

namespace kobarin {

class WorkbookWriter;

enum class OutputFormat { Csv, Workbook };

// A file whose name ends in ".xlsx" (any letter case) is a workbook; any other is a CSV.
OutputFormat OutputFormatOf(const QString& path);

// The job's output file, a CSV or a workbook by its name; rows go to either the same way.
class ListingWriter final {
public:
    struct Options {
        CsvEncoding encoding = CsvEncoding::ShiftJis;
        bool formulaGuard = false;  // CSV: a value a spreadsheet would take for a formula
        bool pictures = false;      // workbook: a picture column
    };

    ListingWriter();
    ~ListingWriter();

    Status open(const QString& path, const Options& options);
    // Goes on with the CSV an interrupted job wrote, after its first `keepBytes` bytes. A
    // workbook is written whole at its close, so none can be continued.
    Status openToContinue(const QString& path, const Options& options, qint64 keepBytes);
    Status writeHeader();
    // pictureFile: this row's saved image, for a workbook's picture column.
    Status writeRow(const ItemRow& row, const QString& pictureFile = QString());
    // A workbook's further sheet (see WorkbookWriter::addSheet); a CSV has none.
    Status addSheet(const QString& name, const QStringList& header, const QList<QStringList>& rows,
                    const QList<int>& numberColumns);
    Status close();
    // The name a closed workbook was given because its own was taken meanwhile; else empty.
    QString keptAs() const;
    // Whether an interrupted job can go on with this file: a CSV can, a workbook cannot.
    bool continuable() const { return !m_book; }
    // The CSV up to the end of its last whole row, made durable before a record points there.
    qint64 size() const { return m_csv.size(); }
    const QByteArray& lastLine() const { return m_csv.lastLine(); }
    Status sync() { return m_book ? okStatus() : m_csv.sync(); }

private:
    CsvWriter m_csv;
    std::unique_ptr<WorkbookWriter> m_book;
};

}  // namespace kobarin
