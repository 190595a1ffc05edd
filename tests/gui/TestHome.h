#pragma once

#include <QDir>
#include <QTemporaryDir>

namespace kobarin::test {

// Points HOME at a folder of the test's own, with a Pictures folder in it, so the image folder
// a fresh window shows off Windows is known.
class TestHome final {
public:
    TestHome() {
        qputenv("HOME", m_dir.path().toLocal8Bit());
        qunsetenv("XDG_CONFIG_HOME");
        QDir(m_dir.path()).mkdir(QStringLiteral("Pictures"));
    }
    QString path() const { return m_dir.path(); }
    // What the image folder box starts with.
    QString imageDir() const {
#ifdef Q_OS_WIN
        return QStringLiteral("C:\\");
#else
        return m_dir.filePath(QStringLiteral("Pictures")) + u'/';
#endif
    }

private:
    QTemporaryDir m_dir;
};

}  // namespace kobarin::test
