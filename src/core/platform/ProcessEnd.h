#pragma once

#include <QtGlobal>
#include <cstdio>

#ifdef Q_OS_WIN
// Not windows.h, which must not come before winsock2.h in a file that includes both.
#include <processthreadsapi.h>
#endif

namespace kobarin {

// Ends a program with `code` once everything of its own is closed: main returns
// EndProcess(Run(...)). On Windows the system's unloading of the DLLs is skipped: there MinGW's
// thread library can deadlock when several Qt threads that used thread-local objects have
// ended (libstdc++ deletes its key for their destructors), and the finished program would
// never go away. Elsewhere it gives `code` back for main to return.
inline int EndProcess(int code) {
#ifdef Q_OS_WIN
    std::fflush(nullptr);
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(code));
#endif
    return code;
}

}  // namespace kobarin
