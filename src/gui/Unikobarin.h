#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "StatusLine.h"
#include "genres/GenreCatalog.h"
#include "genres/GenreChecks.h"
#include "job/Job.h"
#include "job/JobProgress.h"
#include "job/JobRunner.h"
#include "job/StartChecks.h"
#include "platform/TaskbarProgress.h"
#include "settings/Settings.h"

namespace Ui {
class TFrmMain;
}

namespace kobarin {

class Dialogs;
class HistoryRecorder;
struct HistoryView;
class IniFile;
class GenreTreeModel;
class TMyEdit;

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

    // The job states the window moves through (see btnCancelClick). A job that ended with
    // rows stays Running: its end offers to open the file.
    enum class JobState {
        Running,
        EndedEmpty,
        Stopped,
        CloseRequested,
        Closing,
        CsvFailed,
        Unreachable,
        AppIdsRefused,
    };
    Q_ENUM(JobState)
    static JobState StateAtEnd(JobResult result);
    JobState jobState() const { return m_jobState; }
    bool busy() const { return m_busy; }
    const QString& csvPath() const { return m_csvPath; }
    const QString& selectedGenres() const { return m_selectedGenres; }
    quint64 currentJobId() const { return m_runner.currentJobId(); }
    int runningWorkers() const { return m_runner.runningWorkers(); }

    GenreChecks& genreChecks() { return *m_checks; }
    GenreTreeModel* genreModel() const { return m_treeModel; }

    const JobSpec& jobTemplate() const { return m_jobTemplate; }
    // Whether jobs record the history, and into which file.
    bool historyEnabled() const { return m_historyEnabled; }
    QString historyPath() const;
    // What the 履歴 dialog shows for the conditions as they stand.
    HistoryView historyView();

    void LoadSettings();
    void markGenresRefreshed();
    void useGenreTable(const GenreCatalog& catalog);
    // How the window brings the genre table up to date (the options dialog's refresh).
    void setGenreRefresh(std::function<void()> refresh) { m_genreRefresh = std::move(refresh); }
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
    std::optional<ResumeState> stoppedJobIn(const QString& csvPath) const;
    bool offerGenreRefresh();
    void lockForJob();
    void startWorker();
    JobRequest currentRequest() const;
    SearchConditions currentConditions() const;
    void FinishJob(JobState state);
    void offerToOpenCsv();
    void reportStoppedWorkbook();
    QString writtenPath() const;
    void setJobControlsEnabled(bool enabled);
    void setStatus(const QString& text);
    void showProgress();
    void notice(const QString& text, const QString& caption);
    bool askAboutRunningJob(const QString& text, const QString& caption);
    void CollectSelectedGenres();
    bool askForAppId();
    bool openHistory();
    QString historyLines() const;
    Status changeSettingsFile(const std::function<void(IniFile&)>& change);
    void applySettings(const SettingsValues& values);
    SettingsValues currentSettings() const;
    void BuildGenreTree();
    void SyncMasterCheck();

    std::unique_ptr<Ui::TFrmMain> ui;
    Dialogs& m_dialogs;
    const GenreCatalog* m_catalog;
    std::unique_ptr<GenreChecks> m_checks;
    std::function<void()> m_genreRefresh;
    bool m_refreshedGenres = false;
    const QString m_settingsPath;
    JobSpec m_jobTemplate;
    TaskbarProgress m_taskbar;

    JobRunner m_runner;
    TMyEdit* edtPrice1 = nullptr;
    TMyEdit* edtPrice2 = nullptr;
    TMyEdit* edtJanCode = nullptr;
    bool m_taskbarReady = false;
    bool m_busy = false;
    QString m_csvPath;
    QString m_selectedGenres;
    JobOutcome m_lastOutcome;
    std::optional<ResumeState> m_resume;      // the interrupted job the next start goes on with
    std::shared_ptr<QLockFile> m_outputLock;  // taken for the next start's file
    JobState m_jobState = JobState::Running;
    bool m_cursorOverridden = false;
    bool m_settingsLoadPosted = false;
    bool m_terminating = false;
    JobProgress m_progress;           // what the bar and the taskbar show
    StatusLineFitter m_statusFitter;  // keeps a genre's status line in one shape
    bool m_jobQuestionOpen = false;   // the close or cancel question, about the running job
    bool m_jobQuestionMoot = false;   // the job it asks about ended while it was open
    QString m_lastCsvDir;             // where the save dialog opens; empty: the working folder
    bool m_historyEnabled = false;    // "[History] Enabled"
    QString m_historyDatabase;        // "[History] Database": empty, the default file
    std::shared_ptr<HistoryRecorder> m_history;  // for the next start; empty: not recorded
    GenreTreeModel* m_treeModel = nullptr;
};

}  // namespace kobarin
