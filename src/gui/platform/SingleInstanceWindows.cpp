#include <QObject>
#include <QWinEventNotifier>

#include "platform/SingleInstance.h"

#include <windows.h>

namespace kobarin {
namespace {

// "Local\" keeps the names to the user's own session: another user's copy runs beside it.
std::wstring SessionName(const QString& name, const char* suffix = "") {
    return (QStringLiteral("Local\\") + name + QLatin1String(suffix)).toStdWString();
}

}  // namespace

SingleInstance::SingleInstance(const QString& name) : m_name(name) {
    // Created owned by this copy; any error, the name being taken included, means another
    // copy runs (or none can be told apart from it).
    SetLastError(ERROR_SUCCESS);
    m_mutex = CreateMutexW(nullptr, TRUE, SessionName(name).c_str());
    m_acquired = m_mutex != nullptr && GetLastError() == ERROR_SUCCESS;
}

SingleInstance::~SingleInstance() {
    if (m_showEvent != nullptr) {
        CloseHandle(static_cast<HANDLE>(m_showEvent));
    }
    if (m_mutex != nullptr) {
        if (m_acquired) {
            ReleaseMutex(static_cast<HANDLE>(m_mutex));
        }
        CloseHandle(static_cast<HANDLE>(m_mutex));
    }
}

// The request is a named event the running copy waits on. The asking copy lets it take the
// foreground, which Windows grants only to the process the user started last.
void SingleInstance::askRunningCopyToShow() const {
    HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, SessionName(m_name, ".show").c_str());
    if (event == nullptr) {
        return;
    }
    AllowSetForegroundWindow(ASFW_ANY);
    SetEvent(event);
    CloseHandle(event);
}

void SingleInstance::onShowRequest(QObject* context, std::function<void()> show) {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, SessionName(m_name, ".show").c_str());
    if (event == nullptr) {
        return;
    }
    m_showEvent = event;
    auto* notifier = new QWinEventNotifier(event, context);
    QObject::connect(notifier, &QWinEventNotifier::activated, context,
                     [show = std::move(show)] { show(); });
}

}  // namespace kobarin
