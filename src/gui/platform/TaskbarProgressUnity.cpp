/*
 * Shows progress on the application's launcher entry by sending Update signals over the D-Bus
 * session bus. Every call goes through send, which does nothing until initialize has found the bus
 * connected.
 */
#include "platform/TaskbarProgress.h"

#include <QVariantMap>

#ifdef KOBARIN_HAVE_DBUS
#include <QDBusConnection>
#include <QDBusMessage>
#endif

namespace kobarin {

TaskbarProgress::~TaskbarProgress() = default;

// The launcher entry belongs to the application, not to one window.
bool TaskbarProgress::initialize(QWidget* /*window*/) {
#ifdef KOBARIN_HAVE_DBUS
    // Without D-Bus support m_ready stays false, so every later call returns early.
    m_ready = QDBusConnection::sessionBus().isConnected();
#endif
    return m_ready;
}

void TaskbarProgress::setValue(int completed, int total) {
    // 3 of 4 gives 0.75; a total of zero or less gives 0.0.
    m_progress = total > 0 ? static_cast<double>(completed) / total : 0.0;
    send(m_progress, true);
}

void TaskbarProgress::setState(State state) {
    // The last fraction is sent again, so hiding and then showing keeps it.
    send(m_progress, state != State::None);
}

void TaskbarProgress::send(double progress, bool visible) {
    if (!m_ready) {
        return;
    }
#ifdef KOBARIN_HAVE_DBUS
    QDBusMessage message = QDBusMessage::createSignal(
        QStringLiteral("/com/kobarin/Kobarin"), QStringLiteral("com.canonical.Unity.LauncherEntry"),
        QStringLiteral("Update"));
    QVariantMap properties;
    properties.insert(QStringLiteral("progress"), progress);
    properties.insert(QStringLiteral("progress-visible"), visible);
    message << QStringLiteral("application://kobarin.desktop") << properties;
    QDBusConnection::sessionBus().send(message);
#else
    (void)progress;
    (void)visible;
#endif
}

}  // namespace kobarin
