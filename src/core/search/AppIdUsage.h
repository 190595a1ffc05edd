#pragma once

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <functional>
#include <mutex>

namespace kobarin {

// Counts search requests per application ID and marketplace day in a small file beside the
// settings, so that a later job on the same day goes on from the count the service keeps.
// The marketplace's day begins at 00:00 Japan time. IDs are stored only as a hash.
class AppIdUsage final {
public:
    using Clock = std::function<QDateTime()>;  // the current time, any time zone

    static constexpr int kWarnAt = 45000;
    static constexpr int kDailyLimit = 50000;

    // An empty path counts in memory only.
    explicit AppIdUsage(QString path, Clock clock = &QDateTime::currentDateTimeUtc);

    // Today's requests with the ID.
    int count(const QString& appId);
    // Counts one request with the ID and gives today's count including it.
    int add(const QString& appId);

    static QDate MarketplaceDay(const QDateTime& time);
    static inline const QString kFileName = QStringLiteral("kbr-usage.ini");

private:
    QString keyFor(const QString& appId) const;
    void syncWithFile();

    const QString m_path;
    const Clock m_clock;
    std::mutex m_mutex;
    QDate m_day;
    QHash<QString, int> m_counts;
};

}  // namespace kobarin
