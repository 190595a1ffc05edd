/*
 * Runs a GenreRefresher on a worker thread in a modal dialog that shows its cost, progress and
 * result. start creates the refresher and the thread; the refresher's progress callbacks and the
 * thread's outcome are queued back to the dialog's thread, where showProgress moves the bar and
 * the time left and end joins the thread, writes the table on success and resets the buttons.
 * reject while running only asks for a stop and closes once end has run. ShowGenreRefreshDialog
 * loads the settings, refuses without an application ID and reports whether any run wrote a table.
 */
#include "GenreRefreshDialog.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "Dialogs.h"
#include "genres/GenreFile.h"
#include "settings/IniFile.h"
#include "settings/Settings.h"

namespace kobarin {

// " (残り約 12 分)" from the pace of this run so far; empty until a pace is known.
QString TimeLeftText(int requestsDone, qint64 elapsedMs, int requestsLeft) {
    // Fewer than three requests give no reliable pace. With 4 done in 120000 ms and 30 left:
    // 120000 * 30 / 4 = 900000 ms.
    if (requestsDone < 3 || requestsLeft <= 0) {
        return QString();
    }
    const qint64 leftMs = elapsedMs * requestsLeft / requestsDone;
    if (leftMs < 60000) {
        return QStringLiteral(" (残り1分未満)");
    }
    // Rounds up to whole minutes: 900000 ms gives (900000 + 59999) / 60000 = 15.
    return QStringLiteral(" (残り約 %1 分)").arg((leftMs + 59999) / 60000);
}

GenreRefreshDialog::GenreRefreshDialog(GenreRefreshSpec setup, QString genreFile, QWidget* parent)
    : QDialog(parent), m_spec(std::move(setup)), m_genreFile(std::move(genreFile)) {
    setWindowTitle(QStringLiteral("ジャンル表を更新"));
    // Opened again after a stop, it says how far the kept work has come and what is left.
    QString cost;
    if (m_spec.known) {
        cost = GenreRefresher::ContinuationText(*m_spec.known, m_spec.statePath,
                                                m_spec.requestPauseMs);
        if (cost.isEmpty()) {
            cost = GenreRefresher::EstimateText(*m_spec.known, m_spec.requestPauseMs);
        }
        // QChar::Nbsp replaces every space in the cost text.
        cost.replace(u' ', QChar::Nbsp);  // "(約 94 分)" is never broken over two lines
    }
    auto* estimate =
        new QLabel(QStringLiteral("マーケットプレイスから現在のジャンル表を作ります。\n%1。\n"
                                  "中断しても、次の更新は続きから始まります。")
                       .arg(cost),
                   this);
    estimate->setObjectName(QStringLiteral("lblRefreshEstimate"));
    estimate->setWordWrap(true);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("prgRefresh"));
    m_progress->setValue(0);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lblRefreshStatus"));
    m_status->setWordWrap(true);
    m_start = new QPushButton(QStringLiteral("開始"), this);
    m_start->setObjectName(QStringLiteral("btnRefreshStart"));
    m_cancel = new QPushButton(QStringLiteral("閉じる"), this);
    m_cancel->setObjectName(QStringLiteral("btnRefreshCancel"));
    connect(m_start, &QPushButton::clicked, this, &GenreRefreshDialog::start);
    connect(m_cancel, &QPushButton::clicked, this, &GenreRefreshDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_start);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    setMinimumWidth(480);
    layout->addWidget(estimate);
    layout->addWidget(m_progress);
    layout->addWidget(m_status);
    layout->addLayout(buttons);
}

// A std::thread destroyed while joinable calls std::terminate, and the thread uses m_refresher, so
// a running refresh is stopped and waited for before the members go.
GenreRefreshDialog::~GenreRefreshDialog() {
    if (m_thread.joinable()) {
        m_refresher->requestStop();
        m_thread.join();
    }
}

void GenreRefreshDialog::start() {
    if (running()) {
        return;
    }
    m_start->setEnabled(false);
    m_cancel->setText(QStringLiteral("キャンセル"));
    setStatusText(QStringLiteral("更新しています..."));
    // Makes the first progress report of this run the baseline for the pace.
    m_requestsBefore = -1;
    // The refresher reports from its own thread; the calls queue to this dialog and are
    // dropped once it is gone.
    m_refresher = std::make_unique<GenreRefresher>(m_spec, [this](int requests, int estimate,
                                                                  const QString& status) {
        // With this dialog as context the call runs on the dialog's thread; the values are copied
        // into the queued lambda.
        QMetaObject::invokeMethod(
            this, [=, this] { showProgress(requests, estimate, status); }, Qt::QueuedConnection);
    });
    // The outcome is copied into the queued call, so end never reads the worker's stack.
    m_thread = std::thread([this] {
        const GenreRefreshOutcome outcome = m_refresher->run();
        QMetaObject::invokeMethod(
            this, [this, outcome] { end(outcome); }, Qt::QueuedConnection);
    });
}

// The dialog grows with its texts, so a long result or error is never cut off.
void GenreRefreshDialog::setStatusText(const QString& text) {
    m_status->setText(text);
    // Activating first lays out the new text so the height measured for the current width includes
    // it.
    layout()->activate();
    const int needed = layout()->totalHeightForWidth(width());
    if (needed > height()) {
        resize(width(), needed);
    }
}

void GenreRefreshDialog::reject() {
    if (!running()) {
        QDialog::reject();
        return;
    }
    m_cancel->setEnabled(false);
    setStatusText(QStringLiteral("中断しています..."));
    // end reads this flag and closes the dialog once the stop has come through.
    m_closeWhenStopped = true;
    m_refresher->requestStop();
}

void GenreRefreshDialog::showProgress(int requests, int estimate, const QString& status) {
    // A zero estimate would give a 0..0 range; the value is clamped so requests beyond the
    // estimate show a full bar.
    m_progress->setMaximum(std::max(1, estimate));
    m_progress->setValue(std::min(requests, m_progress->maximum()));
    if (m_requestsBefore < 0) {
        // The pace is read from here on: what earlier runs did does not count, and the run's
        // first request goes out without the pause that every later one waits.
        m_requestsBefore = requests;
        m_clock.start();
    }
    // E.g. a run continuing from 30 earlier requests reports 40: the pace counts 10 requests over
    // the time since its first report.
    setStatusText(QStringLiteral("%1 回目%2: %3")
                      .arg(requests)
                      .arg(TimeLeftText(requests - m_requestsBefore, m_clock.elapsed(),
                                        std::max(0, estimate - requests)))
                      .arg(status));
}

void GenreRefreshDialog::end(const GenreRefreshOutcome& outcome) {
    // The worker has finished run and only posted this call, so the join returns promptly;
    // afterwards running() is false.
    m_thread.join();
    QString text;
    bool ok = false;
    // Seconds are whole, truncated: 2999 ms shows as 2.
    const QString budget = QStringLiteral("リクエスト %1 回、%2 秒")
                               .arg(outcome.requests)
                               .arg(outcome.elapsedMs / 1000);
    if (outcome.stopped) {
        text = QStringLiteral("中断しました (%1)。次の更新は続きから始まります。").arg(budget);
    } else if (!outcome.ok) {
        text = QStringLiteral("更新できませんでした (%1)。\n%2").arg(budget, outcome.error);
    } else if (const Status written = m_refresher->writeTable(m_genreFile, outcome.rows);
               !written) {
        text = QStringLiteral("%1 に書き込めませんでした。\n%2")
                   .arg(QDir::toNativeSeparators(m_genreFile), written.error());
    } else {
        ok = true;
        m_progress->setValue(m_progress->maximum());
        text = QStringLiteral(
                   "%1 ジャンルのジャンル表を作りました (%2)。ジャンルの一覧はこの表に"
                   "切り替わります。")
                   .arg(outcome.rows.size())
                   .arg(budget);
    }
    setStatusText(text);
    // After a stop or failure Start stays enabled, relabelled to continue; after success it is
    // disabled.
    m_start->setEnabled(!ok);
    if (!ok) {
        m_start->setText(QStringLiteral("続きから更新"));
    }
    m_cancel->setEnabled(true);
    m_cancel->setText(QStringLiteral("閉じる"));
    // Emitted at the end of every run, so the caller sees each result.
    emit refreshEnded(ok);
    // Set by reject during the run: the user asked to close, so the dialog closes now that the
    // worker has stopped.
    if (m_closeWhenStopped) {
        QDialog::reject();
    }
}

bool ShowGenreRefreshDialog(QWidget* parent, Dialogs& dialogs, const QString& settingsPath,
                            const GenreCatalog& known) {
    const auto ini = IniFile::Load(settingsPath);
    // A missing settings file reads as default settings, and both cases end in the same message.
    const SettingsValues settings = ini ? ReadSettings(ini.value()) : SettingsValues{};
    if (!ini || settings.appIds.isEmpty()) {
        dialogs.messageBox(parent,
                           QStringLiteral("アプリケーションIDが設定されていません。\n"
                                          "kbr.ini の [Api] に AppId1 を設定してください。"),
                           QStringLiteral("Error"), kNotice);
        return false;
    }
    GenreRefreshDialog dialog(MakeGenreRefreshSpec(ini.value(), settings, settingsPath, known),
                              GenreFilePathBeside(settingsPath), parent);
    bool written = false;
    // Once any run in this dialog has written a table the result stays true, even if a later run
    // fails.
    QObject::connect(&dialog, &GenreRefreshDialog::refreshEnded, &dialog,
                     [&written](bool ok) { written = written || ok; });
    dialog.exec();
    return written;
}

}  // namespace kobarin
