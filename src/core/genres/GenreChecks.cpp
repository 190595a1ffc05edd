/*
 * Keeps one check byte per genre node and spreads changes through the tree. ApplyCheck sets a
 * node's whole subtree, found as the run of following nodes with a deeper level. CheckParents then
 * walks upward: unchecking clears every ancestor, while checking sets each ancestor only while all
 * its children are checked and stops at the first one that is not. The catalog is held by
 * reference, so it must outlive this object.
 */
#include "genres/GenreChecks.h"

#include <algorithm>

namespace kobarin {

GenreChecks::GenreChecks(const GenreCatalog& catalog)
    : m_catalog(catalog), m_checked(static_cast<std::size_t>(catalog.size()), 0) {}

void GenreChecks::SetAll(bool checked) {
    std::fill(m_checked.begin(), m_checked.end(), checked ? 1 : 0);
}

bool GenreChecks::HasCheckedDescendant(int node) const {
    // Descendants follow the node directly in pre-order.
    const int level = m_catalog.node(node).level;
    for (int i = node + 1; i < m_catalog.size() && m_catalog.node(i).level > level; ++i) {
        if (GetNodeChecked(i)) {
            return true;
        }
    }
    return false;
}

void GenreChecks::CheckParents(int node, bool checked) {
    for (int parent = m_catalog.node(node).parent; parent >= 0;
         parent = m_catalog.node(parent).parent) {
        if (checked) {
            const auto& siblings = m_catalog.children(parent);
            if (!std::all_of(siblings.begin(), siblings.end(),
                             [this](int n) { return GetNodeChecked(n); })) {
                return;
            }
        }
        SetNodeChecked(parent, checked);
    }
}

void GenreChecks::ApplyCheck(int node, bool checked) {
    // Descendants follow the node directly in pre-order.
    int end = node + 1;
    while (end < m_catalog.size() && m_catalog.node(end).level > m_catalog.node(node).level) {
        ++end;
    }
    // end is one past the last descendant: a level-1 node 3 followed by two level-2 nodes and then
    // another level-1 node sets indexes 3 to 5.
    std::fill(m_checked.begin() + node, m_checked.begin() + end, checked ? 1 : 0);
    CheckParents(node, checked);
}

bool GenreChecks::SyncMasterCheck(bool masterChecked) const {
    if (masterChecked) {
        // With the master box on, any unchecked node turns it off; with it off, it turns on once
        // every level-1 node is checked.
        return std::all_of(m_checked.begin(), m_checked.end(), [](char c) { return c != 0; });
    }
    for (int i = 0; i < m_catalog.size(); ++i) {
        if (m_catalog.node(i).level == 1 && !GetNodeChecked(i)) {
            return false;
        }
    }
    // An empty catalog has no level-1 nodes, so the master box stays off.
    return m_catalog.size() > 0;
}

QString GenreChecks::CollectSelectedGenres(bool masterChecked) const {
    QString selected;
    if (masterChecked) {
        return selected;
    }
    for (int i = 0; i < m_catalog.size(); ++i) {
        if (GetNodeChecked(i) && m_catalog.isRequestable(i)) {
            // Checked requestable nodes 2, 3 and 4 give "2,3,4,"; the trailing comma yields no
            // entry in resolveSelection.
            selected += QString::number(i) + u',';
        }
    }
    return selected;
}

}  // namespace kobarin
