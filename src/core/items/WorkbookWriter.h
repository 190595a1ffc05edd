#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>

#include "Result.h"
#include "items/ItemRow.h"

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;
struct lxw_object_properties;

namespace kobarin {

// Streams the job's listings into an Excel workbook (.xlsx) of one sheet: the 28 columns of the
// CSV with typed cells (identifiers and names as text, never formulas; prices and counts as
// numbers when the service spelled a plain number; URLs as links), optionally led by a picture
// column. Rows are written strictly in order, so memory does not grow with the cell data.
// The file is built under a temporary name beside the target and renamed when it is complete
// and read back whole; a name taken meanwhile leaves it under a free one ("list (2).xlsx").
class WorkbookWriter final {
public:
    // Excel's own limits: cell text, links per sheet, link length, rows per sheet.
    static constexpr int kMaxCellText = 32767;
    static constexpr int kMaxLinks = 65530;
    static constexpr int kMaxLinkLength = 2079;
    static constexpr int kMaxRows = 1048576;
    static constexpr int kPictureBoxPixels = 76;  // a picture fits this square in its cell

    WorkbookWriter() = default;
    ~WorkbookWriter();
    WorkbookWriter(const WorkbookWriter&) = delete;
    WorkbookWriter& operator=(const WorkbookWriter&) = delete;

    // pictureColumn: a first column "画像" holds each row's picture.
    Status open(const QString& path, bool pictureColumn = false);
    Status writeHeader();
    // pictureFile: the saved image of this row, or empty for none.
    Status writeRow(const ItemRow& row, const QString& pictureFile = QString());
    // A further sheet after the listings: a header and rows of values, the ones in
    // numberColumns as numbers when they are plain numbers, the others as text.
    Status addSheet(const QString& name, const QStringList& header, const QList<QStringList>& rows,
                    const QList<int>& numberColumns);
    // Finishes the workbook and gives it its final name; on failure nothing is left behind.
    Status close();

    int linksWritten() const { return m_links; }
    // Where the finished workbook is: the path opened, or a free name beside it when that
    // one was taken while the workbook was being written.
    QString finalPath() const { return m_finalPath; }
    QString path() const { return m_path; }

    // Tests: runs right before the library puts the package together, after the rows were
    // checked, so that a fault can be made to strike there.
    std::function<void()> beforeAssembly;

private:
    bool setUpSheet();
    bool writeText(int column, const QString& value, lxw_format* format);
    bool writeValue(int column, Column field, const QString& value);
    bool writeLink(int column, const QString& url, bool& written);
    bool insertPicture(const QString& file);
    lxw_format* numberFormat(int decimals);
    int firstDataColumn() const { return m_pictureColumn ? 1 : 0; }
    bool rowsAreWhole() const;
    Status fail();
    Status finish();
    void discard();

    QString m_path;
    QString m_tempPath;
    QString m_finalPath;
    bool m_failed = false;  // the library or its temporary file refused a write
    lxw_workbook* m_book = nullptr;
    lxw_worksheet* m_sheet = nullptr;
    lxw_format* m_header = nullptr;
    lxw_format* m_text = nullptr;
    lxw_format* m_link = nullptr;
    std::map<int, lxw_format*> m_numbers;  // by count of decimals
    bool m_pictureColumn = false;
    int m_row = 0;  // the next row to write
    int m_links = 0;
    lxw_object_properties* m_lastPicture = nullptr;  // the newest picture placed
};

}  // namespace kobarin
