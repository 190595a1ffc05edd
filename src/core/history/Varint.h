#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>

namespace kobarin::history {

// Numbers packed seven bits to the byte, the high bit saying that more follow: small numbers
// take one byte, none more than this.
constexpr qsizetype kMostVarintBytes = 10;

// Writes value at out; gives the place after it.
inline char* WriteVarint(char* out, std::uint64_t value) {
    while (value >= 0x80) {
        *out++ = static_cast<char>((value & 0x7f) | 0x80);
        value >>= 7;
    }
    *out++ = static_cast<char>(value);
    return out;
}

inline void PutVarint(QByteArray& packed, std::uint64_t value) {
    char bytes[kMostVarintBytes];
    packed.append(bytes, WriteVarint(bytes, value) - bytes);
}

// A signed step as an unsigned number whose size follows the step's size either way.
constexpr std::uint64_t ZigZag(std::uint64_t step) {
    return (step << 1) ^ (0 - (step >> 63));
}
constexpr std::uint64_t UnZigZag(std::uint64_t zigzag) {
    return (zigzag >> 1) ^ (0 - (zigzag & 1));
}

// Reads packed numbers in turn; each read is false once the bytes run out or are no such number.
class VarintReader final {
public:
    explicit VarintReader(QByteArrayView packed) : m_packed(packed) {}

    bool atEnd() const { return m_at >= m_packed.size(); }

    bool get(std::uint64_t& value) {
        value = 0;
        for (int shift = 0; m_at < m_packed.size() && shift <= 63; shift += 7) {
            const auto byte = static_cast<unsigned char>(m_packed[m_at++]);
            value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
            if (!(byte & 0x80)) {
                return true;
            }
        }
        return false;
    }

    // The next `size` bytes as they are.
    bool bytes(std::uint64_t size, QByteArrayView& out) {
        if (size > static_cast<std::uint64_t>(m_packed.size() - m_at)) {
            return false;
        }
        out = m_packed.sliced(m_at, static_cast<qsizetype>(size));
        m_at += static_cast<qsizetype>(size);
        return true;
    }

private:
    QByteArrayView m_packed;
    qsizetype m_at = 0;
};

}  // namespace kobarin::history
