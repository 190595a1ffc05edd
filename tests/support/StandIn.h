#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <string>

#include "TimeScale.h"

namespace kobarin::test {

// The stand-in marketplace on a free loopback port, for the length of one test.
class StandIn {
public:
    explicit StandIn(const QString& servedLog, const QStringList& faults = {}) {
        m_process.start(
            QStringLiteral(KOBARIN_STANDIN),
            QStringList{"--port", "0", "--appid", "e2e-app", "--served", servedLog} + faults);
        if (m_process.waitForReadyRead(Bound(10000))) {
            const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
            m_base = line.section(' ', 2);
        }
    }
    ~StandIn() {
        m_process.kill();
        m_process.waitForFinished();
    }
    QString endpoint() const { return m_base + "/ShoppingWebService/V3/itemSearch"; }
    QString categoryEndpoint() const {
        return m_base + "/ShoppingWebService/V1/json/categorySearch";
    }
    bool ok() const { return m_base.contains("://127.0.0.1:"); }

    // The request targets of the searches that arrived, waiting up to ten seconds (scaled) for
    // count.
    QStringList searches(int count = 0) {
        const QDeadlineTimer deadline = Deadline(10000);
        while (m_searches.size() < count && !deadline.hasExpired()) {
            m_process.waitForReadyRead(100);
            readLines();
        }
        while (m_process.waitForReadyRead(50)) {  // and whatever else has arrived
            readLines();
        }
        readLines();
        return m_searches;
    }

    // How many searches have arrived so far, without waiting for more.
    qsizetype searchesSoFar() {
        m_process.waitForReadyRead(1);
        readLines();
        return m_searches.size();
    }

private:
    void readLines() {
        while (m_process.canReadLine()) {
            const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
            if (line.startsWith("search ")) {
                m_searches.append(line.mid(7));
            }
        }
    }

    QProcess m_process;
    QString m_base;
    QStringList m_searches;
};

// Reads the CSV as CP932 with Python's csv module and compares it with what was served. A
// workbook (".xlsx") is read with openpyxl, which only Debian's own Python has.
inline bool CsvMatchesServed(const QString& csv, const QString& served, std::string* report,
                             const QStringList& modes = {}) {
#ifdef Q_OS_WIN
    // Python cannot be run from here under Wine: the Windows build's files are compared with
    // the Linux build's instead (packaging/windows/same-as-linux).
    (void)csv;
    (void)served;
    (void)modes;
    *report = "not compared under Windows";
    return true;
#else
    QProcess check;
    const bool workbook = csv.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive);
    check.start(workbook ? "/usr/bin/python3" : "python3",
                QStringList{QStringLiteral(KOBARIN_CHECK_CSV), csv, served} + modes);
    if (!check.waitForFinished(Bound(60000))) {
        return false;
    }
    *report = (check.readAllStandardOutput() + check.readAllStandardError()).toStdString();
    return check.exitStatus() == QProcess::NormalExit && check.exitCode() == 0;
#endif
}

}  // namespace kobarin::test
