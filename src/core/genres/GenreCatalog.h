#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

namespace kobarin {

struct GenreNode final {
    int level = 0;
    QString id;
    QString name;
    int parent = -1;  // node index of the parent, -1 for a top-level node
};

// One entry of a job's genre walk. An entry that names no node is skipped by the job but
// still counts in its progress.
struct GenreEntry final {
    int nodeIndex = -1;
    QString genreId;
    QString path;

    bool isSkipped() const { return nodeIndex < 0; }
};

// The genre tree as a flat pre-order list: node index = row of the table.
class GenreCatalog final {
public:
    GenreCatalog() = default;

    // Rows in the stored form "depth:id:name", in pre-order.
    static GenreCatalog FromRows(const QStringList& rows);

    int size() const { return static_cast<int>(m_nodes.size()); }
    const GenreNode& node(int index) const { return m_nodes[static_cast<std::size_t>(index)]; }
    bool hasChildren(int index) const { return !children(index).empty(); }
    // A node a job asks for: a sub-genre, or a genre without sub-genres.
    bool isRequestable(int index) const {
        const int level = node(index).level;
        return level == 2 || (level == 1 && !hasChildren(index));
    }
    // Node indexes of the children, in order; index -1 gives the top-level nodes.
    const std::vector<int>& children(int index) const {
        return m_children[static_cast<std::size_t>(index + 1)];
    }

    // "食品 > 非常用食品": the names of the node's ancestors and the node itself.
    QString displayPath(int index) const;

    // Turns a selection text such as "5,9," into the entries of a job's genre walk.
    QList<GenreEntry> resolveSelection(const QString& selectedGenres) const;

private:
    std::vector<GenreNode> m_nodes;
    std::vector<std::vector<int>> m_children{1};  // slot 0: the top level, slot i + 1: node i
};

}  // namespace kobarin
