#include <QDeadlineTimer>
#include <QFile>
#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/ExclusiveFileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kobarin {

// flock() on a descriptor of its own: it also keeps apart two lockers of one program.
ExclusiveFileLock::ExclusiveFileLock(const QString& path, int waitMs)
    : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    const QDeadlineTimer deadline(waitMs);
    while (m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || deadline.hasExpired()) {
            ::close(m_fd);
            m_fd = -1;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    m_locked = m_fd >= 0;
}

ExclusiveFileLock::~ExclusiveFileLock() {
    if (m_fd >= 0) {
        ::close(m_fd);  // releases the lock
    }
}

}  // namespace kobarin
