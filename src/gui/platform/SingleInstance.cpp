#include "platform/SingleInstance.h"

#include <QDir>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace kobarin {

QString SingleInstance::LockPath(const QString& name) {
    const QString file = name + QStringLiteral(".lock");
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty()) {
        return QDir(runtime).filePath(file);
    }
    // No runtime folder: a name of this user's own in the temporary folder.
#ifdef Q_OS_UNIX
    return QDir::temp().filePath(name + QStringLiteral("-%1.lock").arg(getuid()));
#else
    return QDir::temp().filePath(file);
#endif
}

SingleInstance::SingleInstance(const QString& name)
    : m_lock(std::make_unique<QLockFile>(LockPath(name))) {
    // Never stale by age: the program may run for days. A dead owner still frees it.
    m_lock->setStaleLockTime(0);
    m_acquired = m_lock->tryLock(0);
}

}  // namespace kobarin
