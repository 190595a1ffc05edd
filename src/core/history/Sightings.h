#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>
#include <vector>

#include "history/Varint.h"

namespace kobarin::history {

// The listings seen on a page, packed. Each id is the varint of its difference to the id before
// it (zigzag, so that a step back is small too); a difference of 0, which two different ids
// never have, says that the varint after it counts ids that follow one by one (id + 1, id + 2,
// ...). Listings keep their order from run to run, so a page of them mostly takes a few bytes.
// ids: positive, each once.
inline QByteArray PackIds(const std::vector<qint64>& ids) {
    QByteArray packed;
    qint64 last = 0;
    for (std::size_t i = 0; i < ids.size();) {
        std::size_t next = i;
        // In unsigned arithmetic: the step past the largest id must not overflow.
        while (next < ids.size() && static_cast<std::uint64_t>(ids[next]) ==
                                        static_cast<std::uint64_t>(last) + (next - i) + 1) {
            ++next;
        }
        if (next - i >= 2) {
            PutVarint(packed, 0);
            PutVarint(packed, next - i);
            last = ids[next - 1];
            i = next;
            continue;
        }
        const auto step = static_cast<std::uint64_t>(ids[i]) - static_cast<std::uint64_t>(last);
        if (step != 0) {
            PutVarint(packed, ZigZag(step));
            last = ids[i];
        }
        ++i;
    }
    return packed;
}

// Calls each(id) for every id packed; false when the bytes are not such a list.
template <typename Each>
bool UnpackIds(QByteArrayView packed, Each&& each) {
    constexpr std::uint64_t kMostInARow = 1u << 20;
    VarintReader reader(packed);
    std::uint64_t last = 0;
    while (!reader.atEnd()) {
        std::uint64_t zigzag = 0;
        if (!reader.get(zigzag)) {
            return false;
        }
        if (zigzag == 0) {
            std::uint64_t count = 0;
            if (!reader.get(count) || count > kMostInARow) {
                return false;
            }
            for (std::uint64_t k = 0; k < count; ++k) {
                each(static_cast<qint64>(++last));
            }
            continue;
        }
        last += UnZigZag(zigzag);
        each(static_cast<qint64>(last));
    }
    return true;
}

}  // namespace kobarin::history
