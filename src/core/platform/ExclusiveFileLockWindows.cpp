#include <QDeadlineTimer>
#include <QDir>
#include <chrono>
#include <thread>

#include "platform/ExclusiveFileLock.h"

#include <windows.h>

namespace kobarin {

// LockFileEx on a handle of its own: the system releases it when the handle or the program
// goes, and it keeps apart two lockers of one program as well.
ExclusiveFileLock::ExclusiveFileLock(const QString& path, int waitMs) {
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    HANDLE file = CreateFileW(native.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return;
    }
    const QDeadlineTimer deadline(waitMs);
    for (;;) {
        OVERLAPPED whole{};
        if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                       &whole)) {
            m_handle = file;
            m_locked = true;
            return;
        }
        if (GetLastError() != ERROR_LOCK_VIOLATION || deadline.hasExpired()) {
            CloseHandle(file);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

ExclusiveFileLock::~ExclusiveFileLock() {
    if (m_handle != nullptr) {
        CloseHandle(static_cast<HANDLE>(m_handle));  // releases the lock
    }
}

}  // namespace kobarin
