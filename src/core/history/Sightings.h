#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>
#include <vector>

namespace kobarin::history {

// The listings seen on a page, packed: each id as the varint of its difference to the id before
// it (zigzag, so that a step back is small too). The ids of a page are mostly close together,
// so most take one byte.
inline QByteArray PackIds(const std::vector<qint64>& ids) {
    QByteArray packed;
    packed.reserve(static_cast<qsizetype>(ids.size()) + 16);
    qint64 last = 0;
    for (const qint64 id : ids) {
        const auto step = static_cast<std::uint64_t>(id) - static_cast<std::uint64_t>(last);
        last = id;
        std::uint64_t zigzag = (step << 1) ^ (0 - (step >> 63));
        while (zigzag >= 0x80) {
            packed.append(static_cast<char>((zigzag & 0x7f) | 0x80));
            zigzag >>= 7;
        }
        packed.append(static_cast<char>(zigzag));
    }
    return packed;
}

// Calls each(id) for every id packed; false when the bytes are not such a list.
template <typename Each>
bool UnpackIds(QByteArrayView packed, Each&& each) {
    std::uint64_t last = 0;
    std::uint64_t zigzag = 0;
    int shift = 0;
    for (const char c : packed) {
        const auto byte = static_cast<unsigned char>(c);
        if (shift > 63) {
            return false;
        }
        zigzag |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
        if (byte & 0x80) {
            shift += 7;
            continue;
        }
        last += (zigzag >> 1) ^ (0 - (zigzag & 1));
        each(static_cast<qint64>(last));
        zigzag = 0;
        shift = 0;
    }
    return shift == 0;
}

}  // namespace kobarin::history
