#pragma once

#include <QObject>
#include <QString>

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
    // A job of one genre entry fills the bar by hits instead of genres.
    void hits(int done, int total);
    void status(const QString& text);
    void finish();

private:
    void printGenreLine();

    Mode m_mode;
    int m_maximum = 0;
    int m_position = 0;
    int m_hitsDone = 0;
    int m_hitsTotal = 0;
    QString m_status;
    bool m_lineOpen = false;
};

}  // namespace kobarin
