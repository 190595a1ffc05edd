#pragma once

#include <QLockFile>
#include <QString>
#include <functional>
#include <memory>

class QObject;

namespace kobarin {

// One running copy per user: a lock file in the user's runtime folder (XDG_RUNTIME_DIR),
// where no other user writes, so one user's copy or stale lock never keeps another out.
// A lock left by a crashed copy is recognised by its dead process and taken over.
class SingleInstance final {
public:
    explicit SingleInstance(const QString& name);
    bool acquired() const { return m_acquired; }

    // Where the lock of the given name lives for the user running this process.
    static QString LockPath(const QString& name);
    // Where a second copy leaves its request that the running one come forward.
    static QString ShowRequestPath(const QString& name);

    // A second copy: asks the running one to bring its window to the front.
    void askRunningCopyToShow() const;
    // The running copy: calls show for each request, for as long as context lives.
    void onShowRequest(QObject* context, std::function<void()> show) const;

private:
    QString m_name;
    std::unique_ptr<QLockFile> m_lock;
    bool m_acquired = false;
};

}  // namespace kobarin
