/*
 * Keeps each added code as UTF-16 copied into large blocks that are never moved, so the views in
 * m_codes stay valid, and finds a code's place through a linear-probing table. add copies the text
 * through space, then keep appends it and either places it or rebuilds the table at the next size.
 * find tries the place after the last hit before probing.
 */
#include "history/CodeIndex.h"

#include <QHash>
#include <algorithm>
#include <bit>

namespace kobarin::history {
namespace {

// A slot's lower 32 bits hold place + 1 and its upper bits hold the hash's upper bits.
constexpr std::uint64_t kPlaceMask = 0xffffffffull;

std::uint64_t HashOf(QStringView code) {
    return static_cast<std::uint64_t>(qHash(code, 0));
}

// At most half full: a miss ends at a free slot soon.
std::size_t SlotsFor(std::size_t count) {
    // The size is rounded up to a power of two, so a hash can be masked to a slot: 10 codes give
    // max(16, 20) = 20, then 32 slots.
    return std::bit_ceil(std::max<std::size_t>(16, count * 2));
}

}  // namespace

void CodeIndex::clear() {
    m_codes.clear();
    m_slots.clear();
    m_blocks.clear();
    m_blockSize = 0;
    m_blockUsed = 0;
    m_next = 0;
}

void CodeIndex::reserve(std::size_t count) {
    m_codes.reserve(count);
    if (SlotsFor(count) > m_slots.size()) {
        rebuild(SlotsFor(count));
    }
}

char16_t* CodeIndex::space(qsizetype size) {
    if (m_blocks.empty() || m_blockSize - m_blockUsed < size) {
        // A code longer than 65,536 units gets a block of exactly its size; whatever is left in
        // the previous block stays unused.
        m_blockSize = std::max<qsizetype>(1 << 16, size);
        m_blocks.push_back(std::make_unique<char16_t[]>(static_cast<std::size_t>(m_blockSize)));
        m_blockUsed = 0;
    }
    char16_t* at = m_blocks.back().get() + m_blockUsed;
    m_blockUsed += size;
    return at;
}

void CodeIndex::add(QStringView code) {
    char16_t* kept = space(code.size());
    std::copy(code.utf16(), code.utf16() + code.size(), kept);
    keep(QStringView(kept, code.size()));
}

// The marketplace's codes are ASCII: widened as they are read, with no text made on the way.
void CodeIndex::add(QByteArrayView utf8) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
    char16_t* kept = space(utf8.size());
    unsigned char all = 0;
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        all |= bytes[i];
        kept[i] = bytes[i];
    }
    // Any byte at or above 0x80 means the text is not ASCII: the widened units are given back, and
    // the decoded text takes space again.
    if (all >= 0x80) {
        m_blockUsed -= utf8.size();
        add(QString::fromUtf8(utf8));
        return;
    }
    keep(QStringView(kept, utf8.size()));
}

void CodeIndex::keep(QStringView code) {
    m_codes.push_back(code);
    if (SlotsFor(m_codes.size()) > m_slots.size()) {
        rebuild(SlotsFor(m_codes.size()));
    } else {
        place(HashOf(code), m_codes.size() - 1);
    }
}

void CodeIndex::place(std::uint64_t hash, std::size_t at) {
    const std::size_t mask = m_slots.size() - 1;
    std::size_t slot = hash & mask;
    while (m_slots[slot] != 0) {
        slot = (slot + 1) & mask;
    }
    // Place + 1 keeps 0 free for an empty slot, so place 0 is stored as 1.
    m_slots[slot] = (hash & ~kPlaceMask) | (at + 1);
}

void CodeIndex::rebuild(std::size_t slotCount) {
    m_slots.assign(slotCount, 0);
    for (std::size_t at = 0; at < m_codes.size(); ++at) {
        place(HashOf(m_codes[at]), at);
    }
}

std::optional<std::size_t> CodeIndex::find(QStringView code) {
    if (m_next < m_codes.size() && m_codes[m_next] == code) {
        return m_next++;
    }
    if (m_slots.empty()) {
        return std::nullopt;
    }
    const std::uint64_t hash = HashOf(code);
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t slot = hash & mask; m_slots[slot] != 0; slot = (slot + 1) & mask) {
        const std::uint64_t entry = m_slots[slot];
        const std::size_t at = (entry & kPlaceMask) - 1;
        // The upper hash bits are compared first, so most collisions skip the string comparison.
        if ((entry & ~kPlaceMask) == (hash & ~kPlaceMask) && m_codes[at] == code) {
            m_next = at + 1;
            return at;
        }
    }
    return std::nullopt;
}

}  // namespace kobarin::history
