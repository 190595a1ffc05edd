#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace kobarin::test {

// Starts kobarin-cli on a settings file against a stand-in on this machine: requests paced by
// `requestPauseMs`, images and retries without a pause. False when it did not start.
inline bool StartCli(QProcess& p, const QString& settings, const QStringList& args,
                     int requestPauseMs) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KOBARIN_LOCAL_REQUEST_PAUSE_MS", QString::number(requestPauseMs));
    env.insert("KOBARIN_LOCAL_IMAGE_PAUSE_MS", "0");
    env.insert("KOBARIN_LOCAL_RETRY_WAIT_MS", "0");
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(KOBARIN_CLI), QStringList{"--settings", settings} + args);
    return p.waitForStarted();
}

// What a program printed, as text: it speaks the system's code page (UTF-8 on Linux, the ANSI
// one on Windows) and, on Windows, ends its lines with CR LF.
inline QString ProgramText(const QByteArray& printed) {
    return QString::fromLocal8Bit(printed).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

}  // namespace kobarin::test
