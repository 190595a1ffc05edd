/*
 * Presents the genre catalog held by GenreChecks as a one-column tree model: each index carries
 * its node number as internal ID, node -1 stands for the invisible root, and
 * catalog().children(node) gives a node's rows. m_row, filled once in the constructor, gives a
 * node's row among its siblings so parent() builds an index without searching. setData passes a
 * toggle to GenreChecks, repaints all check states and then emits nodeToggled.
 */
#include "GenreTreeModel.h"

namespace kobarin {

GenreTreeModel::GenreTreeModel(GenreChecks& checks, QObject* parent)
    : QAbstractItemModel(parent),
      m_checks(checks),
      m_row(static_cast<std::size_t>(checks.catalog().size())) {
    const GenreCatalog& catalog = m_checks.catalog();
    // Starting at -1 takes in the root's children, the top-level genres; each node listed as a
    // child gets its row.
    for (int node = -1; node < catalog.size(); ++node) {
        const auto& children = catalog.children(node);
        for (std::size_t row = 0; row < children.size(); ++row) {
            m_row[static_cast<std::size_t>(children[row])] = static_cast<int>(row);
        }
    }
}

QModelIndex GenreTreeModel::indexOfNode(int node) const {
    // The root (-1) and out-of-range numbers give an invalid index, which is how a top-level node
    // reports the root as parent.
    if (node < 0 || node >= m_checks.catalog().size()) {
        return {};
    }
    return createIndex(m_row[static_cast<std::size_t>(node)], 0, static_cast<quintptr>(node));
}

void GenreTreeModel::refreshChecks() {
    // A change across the top-level range repaints the whole view in one pass, children
    // included; signalling each node would repaint node by node.
    const int tops = rowCount();
    if (tops > 0) {
        emit dataChanged(index(0, 0), index(tops - 1, 0), {Qt::CheckStateRole});
    }
}

QModelIndex GenreTreeModel::index(int row, int column, const QModelIndex& parent) const {
    // An invalid parent means the root, node -1.
    const int parentNode = parent.isValid() ? nodeOf(parent) : -1;
    const auto& children = m_checks.catalog().children(parentNode);
    if (column != 0 || row < 0 || row >= static_cast<int>(children.size())) {
        return {};
    }
    return createIndex(row, 0, static_cast<quintptr>(children[static_cast<std::size_t>(row)]));
}

QModelIndex GenreTreeModel::parent(const QModelIndex& child) const {
    return child.isValid() ? indexOfNode(m_checks.catalog().node(nodeOf(child)).parent)
                           : QModelIndex();
}

int GenreTreeModel::rowCount(const QModelIndex& parent) const {
    // Only column 0 has children.
    if (parent.isValid() && parent.column() != 0) {
        return 0;
    }
    return static_cast<int>(
        m_checks.catalog().children(parent.isValid() ? nodeOf(parent) : -1).size());
}

QVariant GenreTreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) {
        return {};
    }
    const GenreNode& node = m_checks.catalog().node(nodeOf(index));
    switch (role) {
        case Qt::DisplayRole:
            return QString(u' ' + node.name);
        case Qt::CheckStateRole:
            // A parent is checked only when all its children are; a partial mark shows where
            // ticks hide in a collapsed branch. A click on it checks the branch as on an
            // unchecked box.
            if (m_checks.GetNodeChecked(nodeOf(index))) {
                return Qt::Checked;
            }
            return m_checks.HasCheckedDescendant(nodeOf(index)) ? Qt::PartiallyChecked
                                                                : Qt::Unchecked;
        case Qt::UserRole:
            return node.id;
        default:
            return {};
    }
}

bool GenreTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::CheckStateRole) {
        return false;
    }
    const int node = nodeOf(index);
    // Only Qt::Checked counts as checked; any other value clears the node.
    const bool checked = value.toInt() == Qt::Checked;
    m_checks.ApplyCheck(node, checked);
    // Repaints every box, not just this one, before listeners hear of the toggle.
    refreshChecks();
    emit nodeToggled(node, checked);
    return true;
}

Qt::ItemFlags GenreTreeModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

}  // namespace kobarin
