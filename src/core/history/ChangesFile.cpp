/*
 * Turns listing changes into rows for a CSV file. Rows are sorted by kind, then by percentage
 * change, then by code. Each row's columns follow ChangesHeaderNames. Values builds the cells, and
 * WriteChangesFile encodes them with CRLF line ends and saves them atomically.
 */
#include "history/ChangesFile.h"

#include <QDir>
#include <QSaveFile>
#include <algorithm>

namespace kobarin {
namespace {

// There is no percentage when either price is missing or the earlier price is 0. For example, 1000
// → 800 gives -20.0.
std::optional<double> Percent(const ListingChange& c) {
    if (!c.before || !c.after || *c.before == 0) {
        return std::nullopt;
    }
    return 100.0 * static_cast<double>(*c.after - *c.before) / static_cast<double>(*c.before);
}

QString Number(std::optional<qint64> value) {
    return value ? QString::number(*value) : QString();
}

// The difference and percentage cells stay empty unless both prices exist. The percentage is shown
// to one decimal place, so -20.0 is written as "-20.0".
QStringList Values(const ListingChange& c) {
    const std::optional<double> percent = Percent(c);
    return {ChangeKindName(c.kind),
            c.code,
            c.name,
            c.store,
            Number(c.before),
            Number(c.after),
            c.before && c.after ? QString::number(*c.after - *c.before) : QString(),
            percent ? QString::number(*percent, 'f', 1) : QString(),
            c.beforeSeen,
            c.url};
}

// Only texts from the listing can start like a formula; a negative difference is a number.
const QList<bool> kGuarded = {false, true, true, true, false, false, false, false, false, true};

}  // namespace

QString ChangesPathFor(const QString& outputPath) {
    QString base = outputPath;
    // Only the first matching extension is cut, regardless of case. "out.CSV" gives
    // "out.changes.csv", while "out.txt" gives "out.txt.changes.csv".
    for (const QString& extension : {QStringLiteral(".csv"), QStringLiteral(".xlsx")}) {
        if (base.endsWith(extension, Qt::CaseInsensitive)) {
            base.chop(extension.size());
            break;
        }
    }
    return base + QStringLiteral(".changes.csv");
}

const QStringList& ChangesHeaderNames() {
    static const QStringList names = {
        QStringLiteral("区分"),     QStringLiteral("商品コード"), QStringLiteral("商品名"),
        QStringLiteral("ストア名"), QStringLiteral("前回の価格"), QStringLiteral("今回の価格"),
        QStringLiteral("差額"),     QStringLiteral("差率(%)"),    QStringLiteral("前回の確認日時"),
        QStringLiteral("商品URL"),
    };
    return names;
}

QString ChangeKindName(ChangeKind kind) {
    switch (kind) {
        case ChangeKind::New:
            return QStringLiteral("新規");
        case ChangeKind::Cheaper:
            return QStringLiteral("値下がり");
        case ChangeKind::Dearer:
            return QStringLiteral("値上がり");
        case ChangeKind::Restocked:
            return QStringLiteral("在庫復活");
        case ChangeKind::SoldOut:
            return QStringLiteral("在庫切れ");
        case ChangeKind::Gone:
            return QStringLiteral("掲載終了");
        case ChangeKind::Altered:
            return QStringLiteral("内容変更");
    }
    // A value outside the listed kinds gets an empty name.
    return QString();
}

void SortChanges(QList<ListingChange>& changes) {
    // Within one kind, the percentage sorts ascending, so the biggest drop among cheaper listings
    // comes first. The stable sort keeps the input order for equal codes.
    std::stable_sort(changes.begin(), changes.end(),
                     [](const ListingChange& a, const ListingChange& b) {
                         if (a.kind != b.kind) {
                             return a.kind < b.kind;
                         }
                         // A change with no percentage, such as a new listing, sorts as if its
                         // change were 0.
                         const double pa = Percent(a).value_or(0.0);
                         const double pb = Percent(b).value_or(0.0);
                         if (pa != pb) {
                             return pa < pb;
                         }
                         return a.code < b.code;
                     });
}

// The list is taken by value, so sorting leaves the caller's list untouched.
QList<QStringList> ChangeRows(QList<ListingChange> changes) {
    SortChanges(changes);
    QList<QStringList> rows;
    for (const ListingChange& change : changes) {
        rows.append(Values(change));
    }
    return rows;
}

Status WriteChangesFile(const QString& path, QList<ListingChange> changes, CsvEncoding encoding,
                        bool formulaGuard) {
    // A UTF-8 BOM is written only for UTF-8 output.
    QByteArray bytes = encoding == CsvEncoding::Utf8 ? QByteArray("\xEF\xBB\xBF") : QByteArray();
    bytes += FormatCsvHeader(ChangesHeaderNames(), encoding) + "\r\n";
    for (const QStringList& row : ChangeRows(std::move(changes))) {
        bytes += FormatCsvValues(row, encoding, formulaGuard, kGuarded) + "\r\n";
    }
    QSaveFile file(path);
    // A short write counts as failure too. In that case commit is never reached, so any existing
    // file stays as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        return Status::fail(QStringLiteral("変更点のファイルに書き込めませんでした。\n%1")
                                .arg(QDir::toNativeSeparators(path)));
    }
    return okStatus();
}

}  // namespace kobarin
