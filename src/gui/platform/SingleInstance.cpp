#include "platform/SingleInstance.h"

#include <QDir>

namespace kobarin {

SingleInstance::SingleInstance(const QString& name)
    : m_lock(std::make_unique<QLockFile>(QDir::temp().filePath(name + QStringLiteral(".lock")))) {
    // Never stale by age: the program may run for days. A dead owner still frees it.
    m_lock->setStaleLockTime(0);
    m_acquired = m_lock->tryLock(0);
}

}  // namespace kobarin
