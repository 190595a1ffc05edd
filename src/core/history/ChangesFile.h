#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "Result.h"
#include "history/HistoryRecorder.h"
#include "items/CsvWriter.h"

namespace kobarin {

// "<name>.changes.csv" beside the output "<name>.csv" or "<name>.xlsx".
QString ChangesPathFor(const QString& outputPath);

const QStringList& ChangesHeaderNames();
QString ChangeKindName(ChangeKind kind);

// The changes in their order: by kind, then by the price's change in percent, then by code.
void SortChanges(QList<ListingChange>& changes);

// The rows of the changes file, in their order, as texts.
QList<QStringList> ChangeRows(QList<ListingChange> changes);
// The columns that hold numbers: the prices, the difference and the percent.
inline const QList<int> kChangeNumberColumns = {4, 5, 6, 7};
// The workbook's sheet of them.
inline const QString kChangesSheetName = QStringLiteral("前回との違い");

// Writes the changes as the job's CSV is written (encoding, quoting, CR LF, formula guard on
// the texts), whole under a temporary name first.
Status WriteChangesFile(const QString& path, QList<ListingChange> changes, CsvEncoding encoding,
                        bool formulaGuard);

}  // namespace kobarin
