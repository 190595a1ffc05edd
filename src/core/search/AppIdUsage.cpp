#include "search/AppIdUsage.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QSaveFile>
#include <chrono>
#include <thread>

#ifdef Q_OS_WIN
#include <QLockFile>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace kobarin {
namespace {

const QByteArray kDayKey = "Day";
constexpr int kJapanOffsetSeconds = 9 * 3600;  // Japan keeps no summer time
// The lock is held for one read and one write; waiting this long means something is wrong.
constexpr int kLockWaitMs = 10000;

// Held by every program that counts into the file while it reads and writes it again. The
// lock goes with the program: a program that is killed holds nothing.
class UsageFileLock final {
public:
    explicit UsageFileLock(const QString& path);
    ~UsageFileLock();
    UsageFileLock(const UsageFileLock&) = delete;
    UsageFileLock& operator=(const UsageFileLock&) = delete;
    bool locked() const;

private:
#ifdef Q_OS_WIN
    QLockFile m_lock;
#else
    int m_fd = -1;
#endif
};

#ifdef Q_OS_WIN
UsageFileLock::UsageFileLock(const QString& path) : m_lock(path) {
    m_lock.tryLock(kLockWaitMs);
}
UsageFileLock::~UsageFileLock() = default;
bool UsageFileLock::locked() const {
    return m_lock.isLocked();
}
#else
// flock() rather than a lock file that comes and goes: it is released with the program, and
// it also keeps apart two counters of one program.
UsageFileLock::UsageFileLock(const QString& path)
    : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    const QDeadlineTimer deadline(kLockWaitMs);
    while (m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || deadline.hasExpired()) {
            ::close(m_fd);
            m_fd = -1;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}
UsageFileLock::~UsageFileLock() {
    if (m_fd >= 0) {
        ::close(m_fd);  // releases the lock
    }
}
bool UsageFileLock::locked() const {
    return m_fd >= 0;
}
#endif

}  // namespace

AppIdUsage::AppIdUsage(QString path, Clock clock)
    : m_path(std::move(path)), m_clock(std::move(clock)) {}

QDate AppIdUsage::MarketplaceDay(const QDateTime& time) {
    return time.toOffsetFromUtc(kJapanOffsetSeconds).date();
}

QString AppIdUsage::keyFor(const QString& appId) const {
    const QByteArray hash = QCryptographicHash::hash(appId.toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("Id") + QString::fromLatin1(hash.toHex().left(16));
}

// The file is the record shared by every job: what it counted today is taken in, and the
// count starts afresh when the marketplace's day has changed.
void AppIdUsage::syncWithFile() {
    const QDate today = MarketplaceDay(m_clock());
    if (m_day != today) {
        m_counts.clear();
        m_day = today;
    }
    QFile file(m_path);
    if (m_path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        return;
    }
    QHash<QString, int> stored;
    bool sameDay = false;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0) {
            continue;
        }
        const QByteArray key = line.left(eq).trimmed();
        const QByteArray value = line.mid(eq + 1).trimmed();
        if (key == kDayKey) {
            sameDay = value == today.toString(Qt::ISODate).toLatin1();
        } else {
            stored.insert(QString::fromLatin1(key), value.toInt());
        }
    }
    if (!sameDay) {
        return;
    }
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        m_counts[it.key()] = std::max(m_counts.value(it.key(), 0), it.value());
    }
}

int AppIdUsage::count(const QString& appId) {
    std::lock_guard lock(m_mutex);
    syncWithFile();
    return m_counts.value(keyFor(appId), 0);
}

int AppIdUsage::add(const QString& appId) {
    std::lock_guard lock(m_mutex);
    if (m_path.isEmpty()) {
        syncWithFile();
        return ++m_counts[keyFor(appId)];
    }
    // Other programs count into the same file: reading, adding and writing is one step under a
    // lock, or their counts would overwrite each other.
    const UsageFileLock fileLock(m_path + QStringLiteral(".lock"));
    syncWithFile();
    const int now = ++m_counts[keyFor(appId)];
    if (fileLock.locked()) {
        QByteArray data =
            "[Usage]\r\n" + kDayKey + '=' + m_day.toString(Qt::ISODate).toLatin1() + "\r\n";
        for (auto it = m_counts.cbegin(); it != m_counts.cend(); ++it) {
            data += it.key().toLatin1() + '=' + QByteArray::number(it.value()) + "\r\n";
        }
        // A failed write loses only this count; the service keeps its own.
        QSaveFile file(m_path);
        if (file.open(QIODevice::WriteOnly) && file.write(data) == data.size()) {
            file.commit();
        }
    }
    return now;
}

}  // namespace kobarin
