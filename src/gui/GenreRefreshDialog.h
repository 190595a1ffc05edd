#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <memory>
#include <thread>

#include "genres/GenreRefresher.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace kobarin {

class Dialogs;

// Refreshes the genre table from the marketplace: says what it will cost before it starts,
// shows progress and the time left while it runs, and stops like a job when cancelled (the
// next refresh continues). The table is written to genreFile; the window switches to it.
class GenreRefreshDialog final : public QDialog {
    Q_OBJECT

public:
    GenreRefreshDialog(GenreRefreshSpec setup, QString genreFile, QWidget* parent = nullptr);
    ~GenreRefreshDialog() override;

    bool running() const { return m_thread.joinable(); }
    // The line under the bar; the dialog grows to show it whole, however long.
    void setStatusText(const QString& text);

signals:
    void refreshEnded(bool ok);

public slots:
    void start();
    void reject() override;  // while running: stop, and close once stopped

private:
    void showProgress(int requests, int estimate, const QString& status);
    void end(const GenreRefreshOutcome& outcome);

    GenreRefreshSpec m_spec;
    QString m_genreFile;
    QLabel* m_status = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_cancel = nullptr;
    std::unique_ptr<GenreRefresher> m_refresher;
    std::thread m_thread;
    bool m_closeWhenStopped = false;
    QElapsedTimer m_clock;      // since this run's first report
    int m_requestsBefore = -1;  // requests made by this run's first report
};

// The options dialog's "ジャンル表を更新": a refresh with the settings as they are now. True
// when a new table was written.
bool ShowGenreRefreshDialog(QWidget* parent, Dialogs& dialogs, const QString& settingsPath,
                            const GenreCatalog& known);

// What is left of a run at its pace so far: " (残り約 12 分)", or empty while unknown.
QString TimeLeftText(int requestsDone, qint64 elapsedMs, int requestsLeft);

}  // namespace kobarin
