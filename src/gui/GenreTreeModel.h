#pragma once

#include <QAbstractItemModel>
#include <vector>

#include "genres/GenreChecks.h"

namespace kobarin {

// The genre tree as the view sees it: node text " " + name, the genre ID under Qt::UserRole,
// a check box per node. Check states live in GenreChecks; a toggle runs its rules.
class GenreTreeModel final : public QAbstractItemModel {
    Q_OBJECT

public:
    GenreTreeModel(GenreChecks& checks, QObject* parent = nullptr);

    QModelIndex indexOfNode(int node) const;
    static int nodeOf(const QModelIndex& index) { return static_cast<int>(index.internalId()); }

    // Shows states changed behind the model's back (the master box, the settings load).
    void refreshChecks();

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& = {}) const override { return 1; }
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    // The user toggled a node's box (click or Space); the rules have been applied.
    void nodeToggled(int node, bool checked);

private:
    GenreChecks& m_checks;
    std::vector<int> m_row;  // each node's row among its siblings
};

}  // namespace kobarin
