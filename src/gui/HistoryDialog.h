#pragma once

#include <QDialog>
#include <memory>

#include "Dialogs.h"

class QLabel;
class QSortFilterProxyModel;
class QStandardItemModel;
class QTableView;

namespace kobarin {

class HistoryDatabase;
class PriceChart;

// 履歴: the last run's changes of a watch in a table to sort, and for the selected listing its
// saved picture and its price over time.
class HistoryDialog final : public QDialog {
    Q_OBJECT

public:
    explicit HistoryDialog(HistoryView view, QWidget* parent = nullptr);
    ~HistoryDialog() override;

    // Selects the listing's row; false when the table has none.
    bool selectCode(const QString& code);

private:
    void load();
    void showListing(const QString& code);

    HistoryView m_view;
    std::unique_ptr<HistoryDatabase> m_db;
    QLabel* m_summary = nullptr;
    QTableView* m_table = nullptr;
    QStandardItemModel* m_changes = nullptr;
    QSortFilterProxyModel* m_sorted = nullptr;
    QLabel* m_listing = nullptr;
    QLabel* m_picture = nullptr;
    PriceChart* m_chart = nullptr;
};

}  // namespace kobarin
