#pragma once

#include <QByteArray>
#include <QString>

namespace kobarin {

// Reads a finished workbook package back. The writing library builds each part in a temporary
// file whose writes it never checks, so a disk that was full for a moment can leave a package
// that opens as a zip but holds broken parts. Whole means: every XML part inflates to its
// recorded size and checksum and is well formed, and the sheet part holds exactly `rowBytes`
// bytes of rows (what the library was seen to take in) between its sheetData tags.
bool WorkbookIsWhole(const QString& path, const QByteArray& sheetPart, qint64 rowBytes);

}  // namespace kobarin
