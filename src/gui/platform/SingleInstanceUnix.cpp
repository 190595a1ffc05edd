#include "platform/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QStandardPaths>

#include <unistd.h>

namespace kobarin {

QString SingleInstance::LockPath(const QString& name) {
    const QString file = name + QStringLiteral(".lock");
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty()) {
        return QDir(runtime).filePath(file);
    }
    // No runtime folder: a name of this user's own in the temporary folder.
    return QDir::temp().filePath(name + QStringLiteral("-%1.lock").arg(getuid()));
}

QString SingleInstance::ShowRequestPath(const QString& name) {
    QString path = LockPath(name);
    path.chop(int(QStringLiteral(".lock").size()));
    return path + QStringLiteral(".show");
}

void SingleInstance::askRunningCopyToShow() const {
    QFile request(ShowRequestPath(m_name));
    (void)request.open(QIODevice::WriteOnly);  // its appearing is the request
}

// The request is a file beside the lock, in a folder only this user writes: the running copy
// watches the folder, takes the file away and comes forward.
void SingleInstance::onShowRequest(QObject* context, std::function<void()> show) {
    const QString request = ShowRequestPath(m_name);
    auto* watcher = new QFileSystemWatcher({QFileInfo(request).absolutePath()}, context);
    QObject::connect(watcher, &QFileSystemWatcher::directoryChanged, context,
                     [request, show = std::move(show)] {
                         if (QFile::exists(request) && QFile::remove(request)) {
                             show();
                         }
                     });
    QFile::remove(request);  // one left by a copy that started while none ran
}

SingleInstance::SingleInstance(const QString& name)
    : m_name(name), m_lock(std::make_unique<QLockFile>(LockPath(name))) {
    // Never stale by age: the program may run for days. A dead owner still frees it.
    m_lock->setStaleLockTime(0);
    m_acquired = m_lock->tryLock(0);
}

SingleInstance::~SingleInstance() = default;

}  // namespace kobarin
