#pragma once

#include <QByteArrayView>
#include <QStringView>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kobarin::history {

// The codes of a watch's listings, each at its place (0, 1, 2, ... in the order added), held in
// memory of its own: a watch of hundreds of thousands of listings held as as many small strings
// and hash nodes slows every allocation of the job. A code is found first at the place after
// the last one found, as listings mostly come in the order they came before, and else through
// an open-addressed table of hashes.
class CodeIndex final {
public:
    void clear();
    // Room for this many codes in all, so that the table is not rebuilt on the way.
    void reserve(std::size_t count);
    // The next place's code.
    void add(QStringView code);
    void add(QByteArrayView utf8);

    std::optional<std::size_t> find(QStringView code);
    std::size_t size() const { return m_codes.size(); }
    QStringView code(std::size_t at) const { return m_codes[at]; }

private:
    char16_t* space(qsizetype size);
    void keep(QStringView code);
    void place(std::uint64_t hash, std::size_t at);
    void rebuild(std::size_t slotCount);

    std::vector<QStringView> m_codes;
    std::vector<std::uint64_t> m_slots;  // hash bits above, place + 1 below; 0: free
    std::vector<std::unique_ptr<char16_t[]>> m_blocks;
    qsizetype m_blockSize = 0;  // of the last block
    qsizetype m_blockUsed = 0;
    std::size_t m_next = 0;
};

}  // namespace kobarin::history
