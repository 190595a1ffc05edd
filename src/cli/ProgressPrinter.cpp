/*
 * Shows job progress on stderr in one of three modes. step marks the start of each genre entry; in
 * Lines mode it first prints the line for the entry just ended with its last status, and finish
 * prints the final one. In Terminal mode, status redraws one line in place with a 20-character bar
 * taken from JobProgress. Quiet mode prints nothing.
 */
#include "ProgressPrinter.h"

#include <cstdio>

namespace kobarin {

void ProgressPrinter::reset(int maximum) {
    m_maximum = maximum;
    m_position = 0;
    m_progress.reset(maximum);
}

void ProgressPrinter::hits(int done, int total) {
    m_progress.hits(done, total);
}

void ProgressPrinter::step() {
    if (m_mode == Mode::Lines && m_position > 0) {
        printGenreLine();
    }
    ++m_position;
    m_progress.beginEntry();
    m_status.clear();
}

void ProgressPrinter::status(const QString& text) {
    m_status = text;
    if (m_mode != Mode::Terminal) {
        return;
    }
    constexpr int kWidth = 20;
    // The bar is the share of value over maximum in 20 steps: value 30 of 120 gives 5 '#' and 15
    // '-'.
    const int filled = kWidth * m_progress.value() / m_progress.maximum();
    const QString bar = QString(filled, u'#') + QString(kWidth - filled, u'-');
    // "\r\033[K" returns to the start of the line and clears it, so a shorter status leaves no
    // trailing text.
    std::fprintf(stderr, "\r\033[K[%s] %d/%d %s", qPrintable(bar), m_position, m_maximum,
                 qPrintable(m_status));
    std::fflush(stderr);
    m_lineOpen = true;
}

void ProgressPrinter::printGenreLine() {
    std::fprintf(stderr, "genre %d/%d: %s\n", m_position, m_maximum, qPrintable(m_status));
}

void ProgressPrinter::finish() {
    if (m_mode == Mode::Lines && m_position > 0) {
        printGenreLine();
    }
    if (m_lineOpen) {
        std::fprintf(stderr, "\n");
    }
}

}  // namespace kobarin
