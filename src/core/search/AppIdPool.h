#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

namespace kobarin {

class AppIdUsage;

// The application IDs one request stream uses in turn: it starts with the drawn one and
// moves to the next configured ID when the service refuses the current one or the current
// one has reached the day's limit by our own count.
class AppIdPool final {
public:
    // usage may be null (nothing counted). first is the index of the drawn ID.
    AppIdPool(QStringList appIds, int first, AppIdUsage* usage);

    enum class Refusal {
        Wrong,      // refused on its first request
        Exhausted,  // refused after it had worked: the day's limit
    };

    // The ID for the next request, counted against today; empty when none is left.
    QString take();
    // The service refused the ID of the last request. Says why, and moves on.
    Refusal refuse();
    // The service accepted the ID of the last request.
    void accepted();

    bool exhausted() const { return m_current < 0; }
    int currentIndex() const { return m_current; }
    // Today's requests with the current ID, the one just taken included.
    int todayCount() const { return m_todayCount; }

private:
    void moveOn();

    const QStringList m_ids;
    AppIdUsage* const m_usage;
    QVector<bool> m_out;     // refused or at the day's limit: not used again by this job
    QVector<bool> m_worked;  // answered at least once
    int m_current = -1;
    int m_todayCount = 0;
};

// Why a job stopped when every ID was refused; with rowsKept, that the rows written so far
// are kept and the job can go on later.
QString AppIdsRefusedMessage(bool rowsKept = false);
// Where the IDs are mended without the window.
QString AppIdsInSettingsFileHint();

// How an ID may appear in a status line or a log: its first four characters at most.
QString MaskedAppId(const QString& appId);

}  // namespace kobarin
