#pragma once

#include <QString>
#include <vector>

#include "genres/GenreCatalog.h"

namespace kobarin {

// The check state of every genre node and the rules that spread a check through the tree.
// A checked node has all its descendants checked; a node whose children are all checked is
// checked itself. The window only shows these states.
class GenreChecks final {
public:
    explicit GenreChecks(const GenreCatalog& catalog);

    bool GetNodeChecked(int node) const { return m_checked[static_cast<std::size_t>(node)] != 0; }
    // Sets one node alone, without spreading (the settings load restores saved states so).
    void SetNodeChecked(int node, bool checked) {
        m_checked[static_cast<std::size_t>(node)] = checked ? 1 : 0;
    }
    void SetAll(bool checked);
    // Some node below this one is checked (what a collapsed branch hides); display only.
    bool HasCheckedDescendant(int node) const;

    // Checking completes each ancestor whose children are now all checked; unchecking
    // unchecks every ancestor.
    void CheckParents(int node, bool checked);
    // The node and all its descendants take the state; the ancestors follow.
    void ApplyCheck(int node, bool checked);

    // The master box's new state: off once any node is off; on once every second-level node is.
    bool SyncMasterCheck(bool masterChecked) const;

    // "2,3,4," — the genres a job requests: checked second-level nodes without children and
    // checked third-level nodes, in index order. Empty when the master box stands for all.
    QString CollectSelectedGenres(bool masterChecked) const;

    const GenreCatalog& catalog() const { return m_catalog; }

private:
    const GenreCatalog& m_catalog;
    std::vector<char> m_checked;
};

}  // namespace kobarin
