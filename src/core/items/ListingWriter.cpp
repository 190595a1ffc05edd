/*
 * Sends a job's output to one of two writers, chosen by the file name when the file is opened: a
 * WorkbookWriter created for a .xlsx path, or else the CSV writer held by value. Whether m_book is
 * set is the only state that decides where each later header, row, sheet, close or size call goes.
 * open or openToContinue must come first.
 */
#include "items/ListingWriter.h"

#include <QFileInfo>

#include "items/WorkbookWriter.h"

namespace kobarin {

// Only the file name's ending counts: "LIST.XLSX" gives Workbook, "list.xlsx.csv" gives Csv.
OutputFormat OutputFormatOf(const QString& path) {
    return QFileInfo(path).fileName().endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive)
               ? OutputFormat::Workbook
               : OutputFormat::Csv;
}

ListingWriter::ListingWriter() = default;
ListingWriter::~ListingWriter() = default;

Status ListingWriter::open(const QString& path, const Options& options) {
    if (OutputFormatOf(path) == OutputFormat::Workbook) {
        m_book = std::make_unique<WorkbookWriter>();
        return m_book->open(path, options.pictures);
    }
    // Dropping a workbook from an earlier open makes every later call go to the CSV.
    m_book.reset();
    m_csv.setFormulaGuard(options.formulaGuard);
    return m_csv.open(path, options.encoding);
}

Status ListingWriter::openToContinue(const QString& path, const Options& options,
                                     qint64 keepBytes) {
    if (OutputFormatOf(path) == OutputFormat::Workbook) {
        return Status::fail(QStringLiteral("ブック（.xlsx）の取得は続きから再開できません。"));
    }
    m_book.reset();
    m_csv.setFormulaGuard(options.formulaGuard);
    return m_csv.openToContinue(path, options.encoding, keepBytes);
}

Status ListingWriter::writeHeader() {
    return m_book ? m_book->writeHeader() : m_csv.writeHeader();
}

Status ListingWriter::writeRow(const ItemRow& row, const QString& pictureFile) {
    return m_book ? m_book->writeRow(row, pictureFile) : m_csv.writeRow(row);
}

Status ListingWriter::addSheet(const QString& name, const QStringList& header,
                               const QList<QStringList>& rows, const QList<int>& numberColumns) {
    // A CSV has no further sheets, so the rows are dropped and the call still succeeds.
    return m_book ? m_book->addSheet(name, header, rows, numberColumns) : okStatus();
}

Status ListingWriter::close() {
    return m_book ? m_book->close() : m_csv.close();
}

// Empty unless the workbook was closed under another name because its own was taken.
QString ListingWriter::keptAs() const {
    return m_book && m_book->finalPath() != m_book->path() ? m_book->finalPath() : QString();
}

}  // namespace kobarin
