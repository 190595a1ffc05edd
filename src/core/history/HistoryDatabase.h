#pragma once

#include <QString>
#include <memory>

#include "Result.h"
#include "history/Sqlite.h"

namespace kobarin {

// The file of listings across runs. Its schema version is the file's user_version: an older
// file is brought up to this one in one transaction, a newer one is refused.
class HistoryDatabase final {
public:
    static constexpr int kSchemaVersion = 4;
    // How long a program waits for another one writing the same file.
    static constexpr int kBusyTimeoutMs = 30000;

    // Opens or creates the file. One that fails its check of soundness, was written by a newer
    // version or is no history file is reported with its path and left as it is.
    static Result<std::unique_ptr<HistoryDatabase>> open(const QString& path);
    // A file that opened sound and was left whole (no other program still writing it) is
    // noted as such beside it, so that the next opening need not check it page by page.
    ~HistoryDatabase();

    SqliteConnection& connection() { return m_db; }
    sqlite3* handle() const { return m_db.handle(); }
    const QString& path() const { return m_path; }
    // Why the last statement failed, with the file's path.
    QString failure() const;
    // That the file is damaged and was left as it was, with its path.
    QString damaged() const;

private:
    explicit HistoryDatabase(QString path) : m_path(std::move(path)) {}
    bool sound();
    bool knownSound() const;
    Status migrate();

    QString m_path;
    SqliteConnection m_db;
    bool m_opened = false;          // it opened sound
    mutable bool m_failed = false;  // a statement failed since
};

// The database beside the settings file unless the settings name another; a relative name is
// taken beside the settings file.
QString HistoryPathFor(const QString& settingsPath, const QString& configured);
inline const QString kHistoryFileName = QStringLiteral("kobarin-history.sqlite");
// Beside the database: the fingerprint of the file as it was when last left whole and sound.
inline const QString kCheckedSuffix = QStringLiteral("-checked");

}  // namespace kobarin
