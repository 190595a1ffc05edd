#pragma once

#include <QString>
#include <functional>
#include <memory>

#ifndef Q_OS_WIN
#include <QLockFile>
#endif

class QObject;

namespace kobarin {

// One running copy per user. On Windows a named mutex of the user's session, which the system
// frees with the program. Elsewhere a lock file in the user's runtime folder (XDG_RUNTIME_DIR),
// where no other user writes, so one user's copy or stale lock never keeps another out; a lock
// left by a crashed copy is recognised by its dead process and taken over.
class SingleInstance final {
public:
    explicit SingleInstance(const QString& name);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;
    bool acquired() const { return m_acquired; }

#ifndef Q_OS_WIN
    // Where the lock of the given name lives for the user running this process.
    static QString LockPath(const QString& name);
    // Where a second copy leaves its request that the running one come forward.
    static QString ShowRequestPath(const QString& name);
#endif

    // A second copy: asks the running one to bring its window to the front.
    void askRunningCopyToShow() const;
    // The running copy: calls show for each request, for as long as context lives.
    void onShowRequest(QObject* context, std::function<void()> show);

private:
    QString m_name;
#ifdef Q_OS_WIN
    void* m_mutex = nullptr;
    void* m_showEvent = nullptr;
#else
    std::unique_ptr<QLockFile> m_lock;
#endif
    bool m_acquired = false;
};

}  // namespace kobarin
