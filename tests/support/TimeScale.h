#pragma once

#include <QDeadlineTimer>

namespace kobarin::test {

// The bound on a wait, in milliseconds: what an idle machine needs, times the build's factor
// (tests/CMakeLists.txt), so a sanitizer build on a busy machine still ends inside it. A bound
// only guards against a hang; no test reads speed from it.
constexpr int Bound(int idleMs) {
    return idleMs * KOBARIN_TEST_TIME_SCALE;
}

// A deadline for a polling loop, from the same factor.
inline QDeadlineTimer Deadline(int idleMs) {
    return QDeadlineTimer(Bound(idleMs));
}

}  // namespace kobarin::test
