#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

#include "genres/GenreCatalog.h"
#include "genres/GenreChecks.h"
#include "job/JobSpec.h"
#include "job/StartChecks.h"
#include "platform/TaskbarProgress.h"
#include "settings/Settings.h"

namespace Ui {
class TFrmMain;
}

namespace kobarin {

class Dialogs;
class GenreTreeModel;
class TMyEdit;
class TMyThread;

// The program's only window: the conditions, the genre tree, and a job's start, progress,
// cancel and end as the user sees them.
class TFrmMain final : public QWidget {
    Q_OBJECT

public:
    // settingsPath: the kbr.ini the window reads when first shown and writes when closed.
    TFrmMain(Dialogs& dialogs, const GenreCatalog& catalog, QString settingsPath,
             QWidget* parent = nullptr);
    ~TFrmMain() override;

    // Endpoint, application IDs and pauses that every job of this window starts from.
    void setJobTemplate(const JobSpec& jobSpec) { m_jobTemplate = jobSpec; }

    // The job state values the window moves through (see btnCancelClick).
    enum JobStates : int {
        kRunning = 0,
        kEndedEmpty = 1,
        kStopped = 2,
        kCloseRequested = 5,
        kClosing = 6,
        kCsvFailed = 8,
        kUnreachable = 9,
    };
    int jobState() const { return m_jobState; }
    bool busy() const { return m_busy; }
    const QString& csvPath() const { return m_csvPath; }
    const QString& selectedGenres() const { return m_selectedGenres; }
    bool taskbarReady() const { return m_taskbarReady; }
    quint64 currentJobId() const { return m_currentJobId; }
    int runningWorkers() const;

    GenreChecks& genreChecks() { return m_checks; }
    GenreTreeModel* genreModel() const { return m_treeModel; }

    const JobSpec& jobTemplate() const { return m_jobTemplate; }

    void LoadSettings();
    Status SaveSettings();

public slots:
    void btnActionClick();
    void btnCancelClick();
    void btnClearClick();
    void btnDirPathClick();
    void chkImgSaveClick();
    void chkItemClick();
    void spbButtonClick();
    void spbOptionsClick();

signals:
    // The application is to end (a close during a job has been carried out).
    void terminateRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void onResetProgress(int maximum);
    void onStepProgress();
    void onHitProgress(int done, int total);
    void onShowStatus(const QString& text);
    void onJobEnd(quint64 jobId, const kobarin::JobOutcome& outcome);

private:
    void setupWindow();
    void createRuntimeEdits();
    void setupFonts();
    void setupHints();
    void connectHandlers();

    bool checkInputs();
    bool chooseCsvPath();
    void lockForJob();
    void startWorker();
    JobRequest currentRequest() const;
    SearchConditions currentConditions() const;
    void FinishJob(int state);
    void offerToOpenCsv();
    void setJobControlsEnabled(bool enabled);
    void setStatus(const QString& text);
    void showProgressOnTaskbar();
    void notice(const QString& text, const QString& caption);
    void stopAllWorkers();
    void CollectSelectedGenres();
    bool askForAppId();
    void applySettings(const SettingsValues& values);
    SettingsValues currentSettings() const;
    void BuildGenreTree();
    void SyncMasterCheck();
    bool fromCurrentWorker() const;

    std::unique_ptr<Ui::TFrmMain> ui;
    Dialogs& m_dialogs;
    const GenreCatalog& m_catalog;
    GenreChecks m_checks;
    const QString m_settingsPath;
    JobSpec m_jobTemplate;
    TaskbarProgress m_taskbar;

    QPointer<TMyThread> m_worker;                    // the running job's worker; null when none
    std::vector<QPointer<TMyThread>> m_liveWorkers;  // abandoned ones too, for a clean exit
    quint64 m_currentJobId = 0;                      // 0: no job whose end the window waits for
    quint64 m_lastJobId = 0;
    TMyEdit* edtPrice1 = nullptr;
    TMyEdit* edtPrice2 = nullptr;
    TMyEdit* edtJanCode = nullptr;
    int m_resultCode = 0;
    bool m_taskbarReady = false;
    bool m_busy = false;
    QString m_csvPath;
    QString m_selectedGenres;
    JobOutcome m_lastOutcome;
    int m_jobState = kRunning;
    bool m_cursorOverridden = false;
    bool m_settingsLoadPosted = false;
    bool m_terminating = false;
    bool m_barCountsHits = false;  // a job of one genre entry: the bar counts its hits
    bool m_closeQuestionOpen = false;
    bool m_closeQuestionMoot = false;  // the job it asks about ended while it was open
    QString m_lastCsvDir;              // where the save dialog opens; empty: the working folder
    GenreTreeModel* m_treeModel = nullptr;
};

}  // namespace kobarin
