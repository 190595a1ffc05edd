#include <QApplication>
#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include "platform/Shell.h"

namespace kobarin {

bool OpenWithShell(const QString& path) {
#ifdef Q_OS_MACOS
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
#else
    // xdg-open tells that no program takes the file only by its exit code, so it is waited for
    // a moment; one still running then is showing the file and is left to run.
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (xdgOpen.isEmpty()) {
        return false;
    }
    auto* process = new QProcess;
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    process->start(xdgOpen, {path});
    if (!process->waitForStarted()) {
        delete process;
        return false;
    }
    constexpr int kOpenWaitMs = 3000;
    if (!process->waitForFinished(kOpenWaitMs)) {
        return true;
    }
    return process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
#endif
}

void QuestionSound() {
    QApplication::beep();
}

void FlashTaskbarButton(QWidget* window) {
    QApplication::alert(window);
}

}  // namespace kobarin
