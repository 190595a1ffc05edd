#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <vector>

#include "history/CodeIndex.h"

namespace kobarin::history {

// A listing of a watch as of its last sighting.
struct KnownListing final {
    qint64 id = 0;
    qint64 state = 0;  // the digest of its tracked values
    qint64 lastRun = 0;
    qint64 lastSeen = 0;
    int entry = 0;
    bool moved = false;  // seen later than its row says
};

// Every listing of a watch as one value, kept at the end of a run so that the next run reads it
// in one piece instead of row by row: listings in the order of their ids, each as the step from
// the id before, its digest, last run, the step from the last sighting before, entry and moved
// flag, and its code. known[i]'s code is codes.code(i).
QByteArray PackWatchState(const std::vector<KnownListing>& known, const CodeIndex& codes);

// Fills known and codes (left empty first) from a packed state; false when the bytes are no
// such state.
bool UnpackWatchState(QByteArrayView packed, std::vector<KnownListing>& known, CodeIndex& codes);

}  // namespace kobarin::history
