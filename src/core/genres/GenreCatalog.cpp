/*
 * Builds the genre tree from stored rows and answers path and selection questions about it.
 * FromRows reads each "depth:id:name" row in pre-order and links it to the latest node of the
 * level above, so no parent lookup is needed. m_children gains one slot per node, after the
 * top-level slot 0.
 */
#include "genres/GenreCatalog.h"

#include "Unicommon.h"

namespace kobarin {

GenreCatalog GenreCatalog::FromRows(const QStringList& rows) {
    GenreCatalog catalog;
    catalog.m_nodes.reserve(static_cast<std::size_t>(rows.size()));
    int lastTop = -1;
    int lastSecond = -1;
    for (const QString& row : rows) {
        const qsizetype firstColon = row.indexOf(u':');
        const qsizetype secondColon = row.indexOf(u':', firstColon + 1);
        GenreNode node;
        // For "1:100:Food", firstColon is 1 and secondColon is 5, so the id is "100" and the name
        // is "Food".
        node.id = row.mid(firstColon + 1, secondColon - firstColon - 1);
        node.name = row.mid(secondColon + 1);
        const int index = static_cast<int>(catalog.m_nodes.size());
        // An empty row, or any depth other than '1' or '2', becomes a top-level node with level 0
        // and parent -1.
        const QChar depth = row.isEmpty() ? QChar(u'0') : row.at(0);
        if (depth == u'1') {
            node.level = 1;
            node.parent = lastTop;
            lastSecond = index;
        } else if (depth == u'2') {
            node.level = 2;
            node.parent = lastSecond;
        } else {
            lastTop = index;
        }
        catalog.m_children.emplace_back();
        // The node's own slot is added first; parent + 1 then picks the parent's slot, which is
        // slot 0 for a top-level node.
        catalog.m_children[static_cast<std::size_t>(node.parent + 1)].push_back(index);
        catalog.m_nodes.push_back(std::move(node));
    }
    return catalog;
}

QString GenreCatalog::displayPath(int index) const {
    QStringList names;
    for (int i = index; i >= 0; i = node(i).parent) {
        // Walks up the parent links and prepends each trimmed name, so a level-2 node gives "top >
        // middle > itself".
        names.prepend(TrimText(node(i).name));
    }
    return names.join(QStringLiteral(" > "));
}

QList<GenreEntry> GenreCatalog::resolveSelection(const QString& selectedGenres) const {
    QList<GenreEntry> entries;
    for (const QString& piece : SplitText(selectedGenres, QStringLiteral(","))) {
        GenreEntry entry;
        bool ok = false;
        const int index = piece.toInt(&ok);
        // A piece that is not a number in range still yields an entry, with nodeIndex -1, so "5,x"
        // gives two entries.
        if (ok && index >= 0 && index < size()) {
            entry.nodeIndex = index;
            entry.genreId = TrimText(node(index).id);
            entry.path = displayPath(index);
        }
        entries.append(entry);
    }
    return entries;
}

}  // namespace kobarin
