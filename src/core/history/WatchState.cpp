#include "history/WatchState.h"

#include <QtEndian>

#include "history/Varint.h"

namespace kobarin::history {
namespace {

constexpr std::uint64_t kFormat = 1;
// More than a watch ever holds (a code's place is kept in 32 bits): such a count is no state's.
constexpr std::uint64_t kMostListings = std::uint64_t{1} << 32;

}  // namespace

QByteArray PackWatchState(const std::vector<KnownListing>& known, const CodeIndex& codes) {
    QByteArray packed;
    packed.reserve(static_cast<qsizetype>(known.size() * 40 + 16));
    PutVarint(packed, kFormat);
    PutVarint(packed, known.size());
    qint64 lastId = 0;
    qint64 lastSeen = 0;
    for (std::size_t i = 0; i < known.size(); ++i) {
        const KnownListing& k = known[i];
        PutVarint(packed, static_cast<std::uint64_t>(k.id - lastId));
        char digest[8];
        qToLittleEndian(k.state, digest);
        packed.append(digest, sizeof digest);
        PutVarint(packed, static_cast<std::uint64_t>(k.lastRun));
        PutVarint(packed, ZigZag(static_cast<std::uint64_t>(k.lastSeen - lastSeen)));
        PutVarint(packed, (ZigZag(static_cast<std::uint64_t>(qint64{k.entry})) << 1) | k.moved);
        const QStringView code = codes.code(i);
        const QByteArray utf8 = code.toUtf8();
        PutVarint(packed, static_cast<std::uint64_t>(utf8.size()));
        packed.append(utf8);
        lastId = k.id;
        lastSeen = k.lastSeen;
    }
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
