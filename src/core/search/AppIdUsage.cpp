#include "search/AppIdUsage.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSaveFile>

#include "platform/ExclusiveFileLock.h"

namespace kobarin {
namespace {

const QByteArray kDayKey = "Day";
constexpr int kJapanOffsetSeconds = 9 * 3600;  // Japan keeps no summer time
// The lock is held for one read and one write; waiting this long means something is wrong.
constexpr int kLockWaitMs = 10000;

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
    // Held by every program that counts into the file while it reads and writes it again.
    const ExclusiveFileLock fileLock(m_path + QStringLiteral(".lock"), kLockWaitMs);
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
