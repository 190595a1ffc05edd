#include "history/WatchState.h"

#include <QtEndian>
#include <algorithm>

#include "history/Varint.h"

namespace kobarin::history {
namespace {

constexpr std::uint64_t kFormat = 1;
// More than a watch ever holds (a code's place is kept in 32 bits): such a count is no state's.
constexpr std::uint64_t kMostListings = std::uint64_t{1} << 32;

}  // namespace

// Written straight into one buffer sized for the worst case: a watch of hundreds of thousands
// of listings is packed at every run's end.
QByteArray PackWatchState(const std::vector<KnownListing>& known, const CodeIndex& codes) {
    constexpr qsizetype kMostPerListing = 5 * kMostVarintBytes + 8;  // five varints, the digest
    qsizetype most = 2 * kMostVarintBytes;
    for (std::size_t i = 0; i < known.size(); ++i) {
        most += kMostPerListing + 3 * codes.code(i).size();
    }
    QByteArray packed(most, Qt::Uninitialized);
    char* out = packed.data();
    auto put = [&out](std::uint64_t value) { out = WriteVarint(out, value); };
    put(kFormat);
    put(known.size());
    qint64 lastId = 0;
    qint64 lastSeen = 0;
    for (std::size_t i = 0; i < known.size(); ++i) {
        const KnownListing& k = known[i];
        put(static_cast<std::uint64_t>(k.id - lastId));
        qToLittleEndian(k.state, out);
        out += 8;
        put(static_cast<std::uint64_t>(k.lastRun));
        put(ZigZag(static_cast<std::uint64_t>(k.lastSeen - lastSeen)));
        put((ZigZag(static_cast<std::uint64_t>(qint64{k.entry})) << 1) | k.moved);
        const QStringView code = codes.code(i);
        if (std::all_of(code.begin(), code.end(), [](QChar c) { return c.unicode() < 0x80; })) {
            put(static_cast<std::uint64_t>(code.size()));
            out = std::copy(code.utf16(), code.utf16() + code.size(), out);
        } else {
            const QByteArray utf8 = code.toUtf8();
            put(static_cast<std::uint64_t>(utf8.size()));
            out = std::copy(utf8.cbegin(), utf8.cend(), out);
        }
        lastId = k.id;
        lastSeen = k.lastSeen;
    }
    packed.truncate(out - packed.constData());
    return packed;
}

bool UnpackWatchState(QByteArrayView packed, std::vector<KnownListing>& known, CodeIndex& codes) {
    known.clear();
    codes.clear();
    VarintReader reader(packed);
    std::uint64_t format = 0;
    std::uint64_t count = 0;
    if (!reader.get(format) || format != kFormat || !reader.get(count) || count >= kMostListings) {
        return false;
    }
    // With room for the run's new listings, so that the tables are not rebuilt on the way.
    const std::size_t room = count + count / 8 + 1024;
    known.reserve(room);
    codes.reserve(room);
    qint64 id = 0;
    qint64 seen = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t step = 0;
        std::uint64_t run = 0;
        std::uint64_t seenStep = 0;
        std::uint64_t entry = 0;
        std::uint64_t size = 0;
        QByteArrayView digest;
        QByteArrayView code;
        if (!reader.get(step) || step == 0 || !reader.bytes(8, digest) || !reader.get(run) ||
            !reader.get(seenStep) || !reader.get(entry) || !reader.get(size) ||
            !reader.bytes(size, code)) {
            return false;
        }
        id += static_cast<qint64>(step);
        seen += static_cast<qint64>(UnZigZag(seenStep));
        known.push_back(KnownListing{id, qFromLittleEndian<qint64>(digest.data()),
                                     static_cast<qint64>(run), seen,
                                     static_cast<int>(UnZigZag(entry >> 1)), (entry & 1) != 0});
        codes.add(code);
    }
    return reader.atEnd();
}

}  // namespace kobarin::history
