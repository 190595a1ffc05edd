#pragma once

#include <QString>

namespace kobarin {

// An exclusive lock on a file that several programs (and threads of one program) take in
// turn. It goes with the program: a program that is killed holds nothing, and no stale lock
// file is ever left to judge.
class ExclusiveFileLock final {
public:
    // Waits at most waitMs for the lock.
    ExclusiveFileLock(const QString& path, int waitMs);
    ~ExclusiveFileLock();
    ExclusiveFileLock(const ExclusiveFileLock&) = delete;
    ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;

    bool locked() const { return m_locked; }

private:
    bool m_locked = false;
#ifdef Q_OS_WIN
    void* m_handle = nullptr;
#else
    int m_fd = -1;
#endif
};

}  // namespace kobarin
