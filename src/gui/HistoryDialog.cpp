/*
 * Shows one watch's last recorded run of changes in a sortable table, and below it the selected
 * listing's picture, name and price history. The constructor builds the widgets and calls load,
 * which opens the history database and fills m_changes. The table sees m_changes through m_sorted,
 * which sorts on the Qt::UserRole values from SortValue. A change of current row calls showListing
 * with that row's code, which reads the listing's points from m_db into the chart. m_db stays null
 * when there is no database, and showListing then only clears the panel.
 */
#include "HistoryDialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>
#include <limits>

#include "PriceChart.h"
#include "history/ChangesFile.h"
#include "history/HistoryDatabase.h"
#include "history/ListingHistory.h"
#include "items/ImageSaver.h"
#include "platform/Fonts.h"

namespace kobarin {
namespace {

// The changes file's columns but the address: the table is read, not followed.
constexpr int kShownColumns = 9;
// Indexes into the changes file's columns: the code identifies the listing to show, and the name
// is shown under its picture.
constexpr int kCodeColumn = 1;
constexpr int kNameColumn = 2;
// Width and height in pixels of the picture box; the listing name below is held to the same width.
constexpr int kPictureSize = 160;

// What a column sorts by: 区分 in the changes file's order, the figures as numbers (a missing
// one first), the rest as text.
QVariant SortValue(int column, const QString& text) {
    // Column 0 holds a kind's name, which is mapped back to its ChangeKind number so that kinds
    // sort in enum order rather than by text; a name matching no kind falls through and sorts as
    // text.
    if (column == 0) {
        for (int kind = 0; kind <= static_cast<int>(ChangeKind::Altered); ++kind) {
            if (ChangeKindName(static_cast<ChangeKind>(kind)) == text) {
                return kind;
            }
        }
    }
    if (kChangeNumberColumns.contains(column)) {
        // The lowest double makes an empty figure sort before any number; for example, ascending
        // order gives empty, -5, 12.
        return text.isEmpty() ? std::numeric_limits<double>::lowest() : text.toDouble();
    }
    return text;
}

}  // namespace

HistoryDialog::HistoryDialog(HistoryView view, QWidget* parent)
    : QDialog(parent), m_view(std::move(view)) {
    setWindowTitle(QStringLiteral("履歴"));
    setFont(JapaneseProportionalFont(12));
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("lblHistorySummary"));
    m_summary->setWordWrap(true);
    m_summary->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // mid(0, kShownColumns) keeps only the leading header names, matching the cells that load
    // builds for each row.
    m_changes = new QStandardItemModel(0, kShownColumns, this);
    m_changes->setHorizontalHeaderLabels(ChangesHeaderNames().mid(0, kShownColumns));
    m_sorted = new QSortFilterProxyModel(this);
    m_sorted->setSourceModel(m_changes);
    // Sorting reads the SortValue stored in UserRole, not the displayed text, so figures sort
    // numerically.
    m_sorted->setSortRole(Qt::UserRole);
    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("tblChanges"));
    m_table->setModel(m_sorted);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->setVisible(false);
    // Row height is the font's line height plus a 6-pixel margin.
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
    m_table->setWordWrap(false);

    m_listing = new QLabel(this);
    m_listing->setObjectName(QStringLiteral("lblListing"));
    m_listing->setWordWrap(true);
    m_picture = new QLabel(this);
    m_picture->setObjectName(QStringLiteral("lblPicture"));
    m_picture->setFixedSize(kPictureSize, kPictureSize);
    m_picture->setAlignment(Qt::AlignCenter);
    m_picture->setFrameShape(QFrame::StyledPanel);
    m_chart = new PriceChart(this);
    m_chart->setObjectName(QStringLiteral("priceChart"));
    m_chart->setMinimumHeight(220);

    auto* pictureColumn = new QVBoxLayout;
    pictureColumn->addWidget(m_picture);
    pictureColumn->addWidget(m_listing);
    pictureColumn->addStretch();
    auto* below = new QHBoxLayout;
    below->addLayout(pictureColumn);
    below->addWidget(m_chart, 1);
    // Long names wrap instead of widening the picture column.
    m_listing->setFixedWidth(kPictureSize);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("閉じる"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_summary);
    layout->addWidget(m_table, 3);
    layout->addLayout(below, 2);
    layout->addWidget(buttons);
    resize(960, 680);

    // The code is read from the sorted model, so it matches the row the user sees after
    // re-sorting; an invalid index, meaning no current row, clears the panel.
    connect(m_table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                showListing(current.isValid()
                                ? m_sorted->index(current.row(), kCodeColumn).data().toString()
                                : QString());
            });
    // Runs after the connection, so the selection of row 0 in load already fills the picture and
    // chart.
    load();
}

HistoryDialog::~HistoryDialog() = default;

void HistoryDialog::load() {
    // Native separators are only for the path shown to the user; the file check and the open use
    // the path as given.
    const QString shownPath = QDir::toNativeSeparators(m_view.databasePath);
    // Looking never makes a file: the first recorded job does.
    if (!QFileInfo::exists(m_view.databasePath)) {
        m_summary->setText(QStringLiteral("履歴はまだありません。オプションの「履歴を記録して"
                                          "前回との違いを出力する」をオンにして取得すると記録"
                                          "されます。\n%1")
                               .arg(shownPath));
        showListing(QString());
        return;
    }
    // open gives either the database or an error text, and the error text goes to the summary.
    auto db = HistoryDatabase::open(m_view.databasePath);
    if (!db) {
        m_summary->setText(db.error());
        showListing(QString());
        return;
    }
    m_db = std::move(db.value());
    const auto run = LastRunChanges(*m_db, m_view.watchKey);
    // On a query error only the summary changes, and the table stays empty.
    if (!run) {
        m_summary->setText(run.error());
        return;
    }
    // An empty result means that no run has been recorded at all.
    if (!run.value()) {
        m_summary->setText(QStringLiteral("履歴はまだありません。\n%1").arg(shownPath));
        showListing(QString());
        return;
    }
    const RunChanges& changes = *run.value();
    // ofWatch false means the run shown was recorded under other conditions, and the summary says
    // so first.
    QString summary = changes.ofWatch ? QString()
                                      : QStringLiteral(
                                            "現在の条件ではまだ記録がないため、最後に"
                                            "記録された取得を表示しています。\n");
    summary += QStringLiteral("%1 に開始した取得の前回との違い : %2")
                   .arg(changes.started, ChangeCountsText(changes.changes));
    m_summary->setText(summary);
    for (const QStringList& values : ChangeRows(changes.changes)) {
        QList<QStandardItem*> row;
        for (int column = 0; column < kShownColumns; ++column) {
            auto* item = new QStandardItem(values.value(column));
            // Each cell holds its text and its sort key side by side; values.value gives an empty
            // string where a row is short.
            item->setData(SortValue(column, values.value(column)), Qt::UserRole);
            if (kChangeNumberColumns.contains(column)) {
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            }
            row.append(item);
        }
        m_changes->appendRow(row);
    }
    // Sorted by 区分 as the changes file is; within a kind the file's order holds (by 差率).
    m_table->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
    // Turning sorting on applies the indicator set just above, so the rows are in order before the
    // first selection.
    m_table->setSortingEnabled(true);
    m_table->resizeColumnsToContents();
    // Caps the name column at 320 pixels after the fit to contents, so one long name cannot push
    // the figures out of view.
    m_table->setColumnWidth(kNameColumn, std::min(m_table->columnWidth(kNameColumn), 320));
    // Selecting row 0 fires currentRowChanged, which fills the lower panel; an empty table clears
    // it instead.
    if (m_sorted->rowCount() > 0) {
        m_table->selectRow(0);
    } else {
        showListing(QString());
    }
}

// Searches in sorted order and selects the first matching row if a code appears more than once.
bool HistoryDialog::selectCode(const QString& code) {
    for (int row = 0; row < m_sorted->rowCount(); ++row) {
        if (m_sorted->index(row, kCodeColumn).data().toString() == code) {
            m_table->selectRow(row);
            return true;
        }
    }
    return false;
}

// The picture and name are cleared on every call, so an early return leaves nothing of the
// previous listing.
void HistoryDialog::showListing(const QString& code) {
    m_picture->clear();
    m_listing->clear();
    // With an empty code or no database, only the chart is reset to its empty state.
    if (code.isEmpty() || !m_db) {
        m_chart->setPoints({});
        return;
    }
    // The name is taken from the table's current row; both callers reach here with the code of
    // that same row.
    const QModelIndex current = m_table->currentIndex();
    m_listing->setText(m_sorted->index(current.row(), kNameColumn).data().toString());
    const QString image =
        m_view.imageDir.isEmpty() ? QString() : ImageFilePath(m_view.imageDir, code);
    // No image folder, or a file that does not load, gives a null pixmap and the text 画像なし.
    const QPixmap picture = image.isEmpty() ? QPixmap() : QPixmap(image);
    if (picture.isNull()) {
        m_picture->setText(QStringLiteral("画像なし"));
    } else {
        // Scaled 4 pixels smaller than the box so it stays inside the frame, keeping its aspect
        // ratio.
        m_picture->setPixmap(picture.scaled(kPictureSize - 4, kPictureSize - 4, Qt::KeepAspectRatio,
                                            Qt::SmoothTransformation));
    }
    const auto points = ListingHistoryOf(*m_db, code);
    // A read error puts the error text where the name was and leaves the chart empty.
    if (!points) {
        m_listing->setText(points.error());
        m_chart->setPoints({});
        return;
    }
    m_chart->setPoints(points.value());
}

}  // namespace kobarin
