#pragma once

#include <QObject>
#include <QString>

#include "job/JobProgress.h"

namespace kobarin {

// Job progress on stderr: one line that redraws itself on a terminal, one line per genre
// otherwise, nothing when quiet.
class ProgressPrinter final : public QObject {
    Q_OBJECT

public:
    enum class Mode { Quiet, Lines, Terminal };
    explicit ProgressPrinter(Mode mode) : m_mode(mode) {}

public slots:
    void reset(int maximum);
    void step();
    // Inside the entry under way the bar moves with its hits.
    void hits(int done, int total);
    void status(const QString& text);
    void finish();

private:
    void printGenreLine();

    Mode m_mode;
    int m_maximum = 0;
    int m_position = 0;
    JobProgress m_progress;
    QString m_status;
    bool m_lineOpen = false;
};

}  // namespace kobarin
