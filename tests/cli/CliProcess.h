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

}  // namespace kobarin::test
