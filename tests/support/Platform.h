#pragma once

#include <gtest/gtest.h>

#include <QtGlobal>

#ifndef Q_OS_WIN
#include <csignal>
#endif

// What the Windows build's tests cannot do under Wine: send Ctrl+C to another program, limit a
// file's size for a while, or run Debian's Python for the independent readers of the files
// (Wine starts a Linux program but hands back neither its output nor its exit code). Those
// tests run on Linux; the Windows build's files are compared byte for byte with the Linux
// build's by packaging/windows/same-as-linux.
#ifdef Q_OS_WIN
#define KOBARIN_LINUX_ONLY(why) GTEST_SKIP() << "tested on Linux: " << (why)
#else
#define KOBARIN_LINUX_ONLY(why) static_cast<void>(why)
#endif

namespace kobarin::test {

// Ctrl+C to a program: SIGINT.
inline void CtrlC(qint64 pid) {
#ifdef Q_OS_WIN
    ADD_FAILURE() << "no Ctrl+C for another program here: " << pid;
#else
    ::kill(static_cast<pid_t>(pid), SIGINT);
#endif
}

}  // namespace kobarin::test
