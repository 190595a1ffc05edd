#include "Unikobarin.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QTime>
#include <QToolButton>

#include "Dialogs.h"
#include "GenreTreeModel.h"
#include "Icons.h"
#include "InputValidator.h"
#include "Myedit.h"
#include "StatusLine.h"
#include "Unicommon.h"
#include "genres/Uniresrc.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryRecorder.h"
#include "items/ListingWriter.h"
#include "job/PageSpool.h"
#include "job/ResumeState.h"
#include "job/StartChecks.h"
#include "job/StatusText.h"
#include "platform/Fonts.h"
#include "settings/CheckedGenres.h"
#include "settings/IniFile.h"
#include "text/Codepage.h"
#include "ui_Unikobarin.h"

namespace kobarin {
namespace {

const QString kCaptionError = QStringLiteral("Error");
const QString kImageHint = QStringLiteral("商品画像を含めて取得する場合は取得時間が増加します。");
const QString kDefaultCsvName = QStringLiteral("Yahooショップ商品一覧.csv");
const QString kSaveTitle = QStringLiteral("取得情報の保存先を指定してください");
const QString kSaveFilter = QStringLiteral("CSVファイル (*.csv);;Excel ブック (*.xlsx)");
const QString kStartingStatus = QStringLiteral("ページ情報を取得中です。しばらくお待ちください。");

constexpr int kHintStaysMs = 60000;

QString ResumeQuestion(long long rowsWritten) {
    return QStringLiteral(
               "前回中断した取得を続けますか？\n\n"
               "はい : 続きから取得します（%1件取得済み）。\n"
               "いいえ : 取得済みの%1件を削除して、最初から取得し直します。")
        .arg(rowsWritten);
}

QString KeptAsNote(const QString& keptAs) {
    return QStringLiteral(
               "同じ名前のファイルが作成されていたため、ブックを次の名前で保存しました。\n%1\n")
        .arg(QDir::toNativeSeparators(keptAs));
}

// The image folder a fresh window shows. Off Windows there is no "C:\\": the user's
// Pictures folder (or home) stands in.
QString DefaultImageDir() {
#ifdef Q_OS_WIN
    return QStringLiteral("C:\\");
#else
    QString dir = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (dir.isEmpty() || !QFileInfo(dir).isDir()) {
        dir = QDir::homePath();
    }
    return WithTrailingSeparator(QDir::toNativeSeparators(dir));
#endif
}

}  // namespace

TFrmMain::TFrmMain(Dialogs& dialogs, const GenreCatalog& catalog, QString settingsPath,
                   QWidget* parent)
    : QWidget(parent),
      ui(std::make_unique<Ui::TFrmMain>()),
      m_dialogs(dialogs),
      m_catalog(&catalog),
      m_checks(std::make_unique<GenreChecks>(catalog)),
      m_settingsPath(std::move(settingsPath)) {
    ui->setupUi(this);
    createRuntimeEdits();
    BuildGenreTree();
    setupWindow();
    setupFonts();
    setupHints();
    connectHandlers();
    m_taskbarReady = m_taskbar.initialize(this);
}

// The catalogue is a table refreshed from the marketplace: its checks are kept by genre ID, as
// its node order changes from one refresh to the next. Called before the window is shown.
void TFrmMain::markGenresRefreshed() {
    m_refreshedGenres = true;
    setWindowTitle(windowTitle() + QStringLiteral(" (更新したジャンル表)"));
}

// A table refreshed while the window is open replaces the one shown at once: the ticked
// genres stay ticked by their IDs, and "all genres" stays all genres.
void TFrmMain::useGenreTable(const GenreCatalog& catalog) {
    const QString ids = CheckedGenreIds(*m_checks);
    const bool all = ui->chkItem->isChecked();
    auto checks = std::make_unique<GenreChecks>(catalog);
    CheckGenresById(*checks, ids);
    if (all) {
        checks->SetAll(true);
    }
    GenreTreeModel* old = m_treeModel;
    m_catalog = &catalog;
    m_checks = std::move(checks);
    BuildGenreTree();
    delete old;
    SyncMasterCheck();
    ui->TreeView->setCurrentIndex(m_treeModel->indexOfNode(0));
    if (!m_refreshedGenres) {
        markGenresRefreshed();
    }
}

TFrmMain::~TFrmMain() = default;

void TFrmMain::setupWindow() {
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(603, 479);
    move(0, 0);
    setWindowIcon(ApplicationIcon());
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    // The settings file is CP932: an edit takes no character it could not store.
    const auto beep = [this] { m_dialogs.beep(); };
    using Accept = InputValidator::Accept;
    using Count = InputValidator::Count;
    ui->edtWord->setValidator(
        new InputValidator(ui->edtWord, Accept::Cp932, Count::Cp932Bytes, 120, beep));
    ui->edtCode->setValidator(
        new InputValidator(ui->edtCode, Accept::Cp932, Count::Cp932Bytes, 40, beep));
    ui->txtDirPath->setValidator(new InputValidator(
        ui->txtDirPath, Accept::Cp932, Count::Cp932Bytes, InputValidator::kNoLimit, beep));
    ui->edtCode->setAttribute(Qt::WA_InputMethodEnabled, false);
    // The small buttons above the tree are steps of the keyboard's way, between the all-genres
    // box and the tree, in the order they stand: ≡, +, -.
    for (QToolButton* button : {ui->spbOptions, ui->spbCollapse, ui->spbExpand}) {
        button->setFocusPolicy(Qt::StrongFocus);
    }
    setTabOrder(ui->chkItem, ui->spbOptions);
    setTabOrder(ui->spbOptions, ui->spbCollapse);
    setTabOrder(ui->spbCollapse, ui->spbExpand);
    setTabOrder(ui->spbExpand, ui->TreeView);
    auto* optionsKey = new QShortcut(QKeySequence(QStringLiteral("Ctrl+,")), this);
    connect(optionsKey, &QShortcut::activated, this, [this] {
        if (ui->spbOptions->isEnabled()) {
            spbOptionsClick();
        }
    });
    ui->spbOptions->setToolTip(QStringLiteral("オプション (Ctrl+,)"));
    // Where the keyboard is in the tree shows even in a style that draws no focus frame.
    ui->TreeView->setStyleSheet(
        QStringLiteral("QTreeView:focus { border: 1px solid palette(highlight); }"));
    ui->TreeView->setHeaderHidden(true);
    ui->TreeView->setIndentation(15);
    ui->TreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui->txtDirPath->setText(DefaultImageDir());
    ui->img01->setPixmap(QuestionMarkPixmap());
    ui->img01->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    for (QLabel* label : findChildren<QLabel*>()) {
        if (label != ui->lblStatus && label != ui->img01) {
            label->adjustSize();
        }
    }
}

// The three numeric edits are made here, not in the form: the JAN code, then both price
// bounds, in the tab order keyword, store ID, JAN code, lower price, upper price, lists.
void TFrmMain::createRuntimeEdits() {
    auto make = [this](const char* name, int maxDigits, QRect bounds) {
        auto* edit = new TMyEdit(ui->grp01, maxDigits, [this] { m_dialogs.beep(); });
        edit->setObjectName(QString::fromLatin1(name));
        edit->setGeometry(bounds);
        return edit;
    };
    edtPrice1 = make("edtPrice1", 8, QRect(85, 120, 70, 20));
    edtPrice2 = make("edtPrice2", 8, QRect(170, 120, 70, 20));
    edtJanCode = make("edtJanCode", 13, QRect(85, 92, 155, 20));
    setTabOrder(ui->edtCode, edtJanCode);
    setTabOrder(edtJanCode, edtPrice1);
    setTabOrder(edtPrice1, edtPrice2);
    setTabOrder(edtPrice2, ui->cmbStock);
}

void TFrmMain::setupFonts() {
    const QFont formFont = JapaneseProportionalFont(12);
    setFont(formFont);
    ui->TreeView->setFont(JapaneseProportionalFont(13));
    ui->txtDirPath->setFont(JapaneseFixedFont(12));
    ui->spbOptions->setFont(JapaneseProportionalFont(14));
    for (QWidget* button :
         {static_cast<QWidget*>(ui->spbCollapse), static_cast<QWidget*>(ui->spbExpand)}) {
        button->setFont(JapaneseProportionalFont(20));
    }
}

void TFrmMain::setupHints() {
    ui->img01->setToolTip(kImageHint);
    ui->img01->setToolTipDuration(kHintStaysMs);
    // "+" collapses and "-" expands, which surprises users: the hints say so.
    ui->spbCollapse->setToolTip(QStringLiteral("すべて折りたたむ"));
    ui->spbExpand->setToolTip(QStringLiteral("すべて展開"));
}

void TFrmMain::connectHandlers() {
    connect(ui->btnAction, &QPushButton::clicked, this, &TFrmMain::btnActionClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &TFrmMain::btnCancelClick);
    connect(ui->btnClear, &QPushButton::clicked, this, &TFrmMain::btnClearClick);
    connect(ui->btnDirPath, &QPushButton::clicked, this, &TFrmMain::btnDirPathClick);
    connect(ui->chkImgSave, &QCheckBox::toggled, this, &TFrmMain::chkImgSaveClick);
    connect(ui->chkItem, &QCheckBox::toggled, this, &TFrmMain::chkItemClick);
    connect(ui->spbCollapse, &QToolButton::clicked, this, &TFrmMain::spbButtonClick);
    connect(ui->spbExpand, &QToolButton::clicked, this, &TFrmMain::spbButtonClick);
    connect(ui->spbOptions, &QToolButton::clicked, this, &TFrmMain::spbOptionsClick);
    connect(&m_runner, &JobRunner::ResetProgress, this, &TFrmMain::onResetProgress);
    connect(&m_runner, &JobRunner::StepProgress, this, &TFrmMain::onStepProgress);
    connect(&m_runner, &JobRunner::HitProgress, this, &TFrmMain::onHitProgress);
    connect(&m_runner, &JobRunner::ShowStatus, this, &TFrmMain::onShowStatus);
    connect(&m_runner, &JobRunner::JobEnded, this, &TFrmMain::onJobEnd);
    ui->edtWord->installEventFilter(this);
    ui->edtCode->installEventFilter(this);
}

bool TFrmMain::eventFilter(QObject* watched, QEvent* event) {
    // A double click selects the whole text of the keyword and store ID boxes.
    if (event->type() == QEvent::MouseButtonDblClick &&
        (watched == ui->edtWord || watched == ui->edtCode)) {
        static_cast<QLineEdit*>(watched)->selectAll();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TFrmMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The settings are applied once the window and its tree are on screen.
    if (!m_settingsLoadPosted) {
        m_settingsLoadPosted = true;
        QMetaObject::invokeMethod(this, &TFrmMain::LoadSettings, Qt::QueuedConnection);
    }
}

void TFrmMain::LoadSettings() {
    QTreeView* tree = ui->TreeView;
    if (!QFileInfo::exists(m_settingsPath)) {
        tree->setCurrentIndex(m_treeModel->indexOfNode(0));
        return;
    }
    const auto ini = IniFile::Load(m_settingsPath);
    if (!ini) {
        // The window stays usable with its defaults.
        notice(QStringLiteral("設定ファイルを読み込めませんでした。\n%1")
                   .arg(QDir::toNativeSeparators(m_settingsPath)),
               kCaptionError);
        tree->setCurrentIndex(m_treeModel->indexOfNode(0));
        return;
    }
    SettingsValues values = ReadSettings(ini.value());
    if (m_refreshedGenres) {
        values.treeList = RefreshedTreeList(*m_catalog, ini.value(), values.treeList);
    }
    applySettings(values);
    m_jobTemplate.endpoint = values.endpoint;
    m_jobTemplate.proxy = values.proxy;
    m_jobTemplate.options = values.options;
    m_jobTemplate.appIds = values.appIds;
    m_lastCsvDir = values.lastCsvDir;
    m_historyEnabled = values.historyEnabled;
    m_historyDatabase = values.historyDatabase;
}

void TFrmMain::applySettings(const SettingsValues& v) {
    const SearchConditions& c = v.conditions;
    // Shown as stored, even past an edit's limit: the start checks answer it, as they do for
    // kobarin-cli with the same file.
    InputValidator::ShowText(ui->edtWord, c.word);
    InputValidator::ShowText(ui->edtCode, c.shopCode);
    InputValidator::ShowText(edtJanCode, c.janCode);
    InputValidator::ShowText(edtPrice1, c.price1);
    InputValidator::ShowText(edtPrice2, c.price2);
    const std::pair<QComboBox*, int> lists[] = {{ui->cmbStock, c.stock},
                                                {ui->cmbCond, c.cond},
                                                {ui->cmbTarget, c.target},
                                                {ui->cmbPostage, c.postage},
                                                {ui->cmbSort, c.sort}};
    for (const auto& [list, index] : lists) {
        // An index outside the list leaves it without a selection.
        list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
    }
    InputValidator::ShowText(ui->txtDirPath, v.imageDir);
    ui->chkImgSave->setChecked(v.checkImage);

    const TreeListRestore restore = RestoreTreeList(*m_checks, v.treeList);
    if (restore.all) {
        ui->chkItem->setChecked(true);  // its reaction checks every node
    }
    for (int node : restore.expandWithDescendants) {
        ui->TreeView->expandRecursively(m_treeModel->indexOfNode(node));
    }
    m_treeModel->refreshChecks();
    ui->TreeView->setCurrentIndex(m_treeModel->indexOfNode(restore.select));
    ui->TreeView->scrollTo(ui->TreeView->currentIndex());
}

SettingsValues TFrmMain::currentSettings() const {
    SettingsValues v;
    v.conditions = currentConditions();
    v.imageDir = ui->txtDirPath->text();
    v.checkImage = ui->chkImgSave->isChecked();
    v.treeList = MakeTreeList(*m_checks);
    v.options = m_jobTemplate.options;
    v.lastCsvDir = m_lastCsvDir;
    v.historyEnabled = m_historyEnabled;
    v.historyDatabase = m_historyDatabase;
    return v;
}

Status TFrmMain::SaveSettings() {
    return changeSettingsFile([this](IniFile& ini) {
        SettingsValues values = currentSettings();
        if (m_refreshedGenres) {
            values.treeList = StoreRefreshedChecks(ini, *m_checks);
        }
        WriteSettings(ini, values);
    });
}

// Writes a change into kbr.ini, keeping whatever else the file holds.
Status TFrmMain::changeSettingsFile(const std::function<void(IniFile&)>& change) {
    if (!QFileInfo(QFileInfo(m_settingsPath).absolutePath()).isDir()) {
        return okStatus();  // no folder to write into: nothing is written
    }
    auto ini = IniFile::Load(m_settingsPath);
    if (!ini) {
        return Status::fail(ini.error());
    }
    change(ini.value());
    return ini.value().Save();
}

// Asked when a job starts without any configured application ID; stored as "AppId1" at once.
bool TFrmMain::askForAppId() {
    const auto entered = m_dialogs.inputText(
        this, QStringLiteral("アプリケーションIDの入力"),
        QStringLiteral(
            "Yahoo!デベロッパーネットワークで発行されたアプリケーションIDを入力してください。"));
    if (!entered) {
        return false;  // cancelled: the user knows why nothing started
    }
    const QString id = TrimText(*entered);
    if (id.isEmpty()) {
        notice(
            QStringLiteral("アプリケーションIDが入力されなかったため、取得を開始しませんでした。\n"
                           "IDは ≡ ボタンのオプション画面でも設定できます。"),
            kCaptionError);
        return false;
    }
    m_jobTemplate.appIds = {id};
    // The job runs with the ID even when it cannot be kept.
    (void)changeSettingsFile([&id](IniFile& ini) { WriteFirstAppId(ini, id); });
    return true;
}

QString TFrmMain::historyPath() const {
    return HistoryPathFor(m_settingsPath, m_historyDatabase);
}

HistoryView TFrmMain::historyView() {
    CollectSelectedGenres();
    const JobSpec job = MakeJobSpec(currentRequest(), *m_catalog, m_csvPath, m_jobTemplate, 0);
    return HistoryView{historyPath(), WatchKey(job), ui->txtDirPath->text()};
}

// With the history on, the next job gets its recorder. A file that fails its check is left as
// it is; the user chooses between a job without history and no job. False: nothing starts.
bool TFrmMain::openHistory() {
    m_history.reset();
    if (!m_historyEnabled) {
        return true;
    }
    auto recorder = HistoryRecorder::open(historyPath());
    if (recorder) {
        m_history = std::move(recorder.value());
        return true;
    }
    return m_dialogs.messageBox(
               this, recorder.error() + QStringLiteral("\n\n履歴を記録せずに取得を開始しますか？"),
               QStringLiteral("履歴の確認"), kQuestionDefaultNo) == kAnswerYes;
}

// What a job's end adds with the history on: the changes counted, or why they were not kept.
QString TFrmMain::historyLines() const {
    QString lines;
    if (!m_lastOutcome.historyCounts.isEmpty()) {
        lines += m_lastOutcome.historyCounts + u'\n';
    }
    if (!m_lastOutcome.historyError.isEmpty()) {
        lines +=
            m_lastOutcome.historyError + QStringLiteral("\n履歴の記録は途中で止まりました。\n");
    }
    return lines;
}

// The built-in table's lower levels are partly placeholders: the first job against the real
// service offers, once, to bring the table up to date. True when the user took the offer.
bool TFrmMain::offerGenreRefresh() {
    if (m_refreshedGenres || !m_genreRefresh || m_jobTemplate.endpoint != kDefaultEndpoint) {
        return false;
    }
    const auto ini = IniFile::Load(m_settingsPath);
    if (!ini || GenreRefreshOffered(ini.value())) {
        return false;
    }
    (void)changeSettingsFile([](IniFile& file) { RememberGenreRefreshOffered(file); });
    if (m_dialogs.messageBox(
            this,
            QStringLiteral("内蔵のジャンル表には、実際のジャンルと一致しないIDが含まれています。\n"
                           "ジャンル表をサービスから最新の状態に更新できます（約12分）。\n"
                           "今すぐ更新しますか？（あとで ≡ ボタンからも更新できます）"),
            QStringLiteral("ジャンル表の更新"), kQuestion) != kAnswerYes) {
        return false;
    }
    m_genreRefresh();
    return true;
}

void TFrmMain::closeEvent(QCloseEvent* event) {
    if (m_terminating) {
        event->accept();
        return;
    }
    if (!ui->btnCancel->isEnabled()) {
        (void)SaveSettings();  // closing goes ahead even when the settings cannot be saved
        event->accept();
        return;
    }
    event->ignore();
    if (askAboutRunningJob(QStringLiteral("取得処理の実行中ですが終了しますか？"),
                           QStringLiteral("終了確認"))) {
        m_jobState =
            m_jobState == JobState::CloseRequested ? JobState::Closing : JobState::CloseRequested;
        btnCancelClick();
    }
}

void TFrmMain::notice(const QString& text, const QString& caption) {
    m_dialogs.messageBox(this, text, caption, kNotice);
}

// A question about the running job. A job that ends while it is open takes it away (its end
// is reported instead) and its answer is void: false.
bool TFrmMain::askAboutRunningJob(const QString& text, const QString& caption) {
    m_jobQuestionOpen = true;
    m_jobQuestionMoot = false;
    const int answer = m_dialogs.messageBox(this, text, caption, kQuestion);
    m_jobQuestionOpen = false;
    return answer == kAnswerYes && !m_jobQuestionMoot;
}

void TFrmMain::CollectSelectedGenres() {
    m_selectedGenres = m_checks->CollectSelectedGenres(ui->chkItem->isChecked());
}

void TFrmMain::BuildGenreTree() {
    m_treeModel = new GenreTreeModel(*m_checks, this);
    ui->TreeView->setModel(m_treeModel);
    connect(m_treeModel, &GenreTreeModel::nodeToggled, this, &TFrmMain::SyncMasterCheck);
    ui->TreeView->setUniformRowHeights(true);
    // Entering the tree switches the input method off: it takes only clicks and Space.
    ui->TreeView->setAttribute(Qt::WA_InputMethodEnabled, false);
}

// The master box follows the tree without running its own reaction.
void TFrmMain::SyncMasterCheck() {
    const QSignalBlocker quiet(ui->chkItem);
    ui->chkItem->setChecked(m_checks->SyncMasterCheck(ui->chkItem->isChecked()));
}

void TFrmMain::spbOptionsClick() {
    JobOptions options = m_jobTemplate.options;
    QStringList appIds = m_jobTemplate.appIds;
    bool history = m_historyEnabled;
    const auto showHistory = [this](QWidget* parent) {
        m_dialogs.showHistory(parent, historyView());
    };
    if (!m_dialogs.editOptions(this, options, appIds, history, showHistory)) {
        return;
    }
    m_jobTemplate.options = options;
    m_historyEnabled = history;
    if (appIds != m_jobTemplate.appIds) {
        m_jobTemplate.appIds = appIds;
        // Kept at once, as an ID typed at a job's start is: a mended ID must not wait for
        // the window to close.
        (void)changeSettingsFile([&appIds](IniFile& ini) { WriteAppIds(ini, appIds); });
    }
}

void TFrmMain::chkItemClick() {
    m_checks->SetAll(ui->chkItem->isChecked());
    m_treeModel->refreshChecks();
}

// "-" (tag 1) expands the whole tree, "+" (tag 2) collapses it; then node 0 is selected,
// put on top and focused.
void TFrmMain::spbButtonClick() {
    auto* button = qobject_cast<QToolButton*>(sender());
    if (button == nullptr || m_treeModel->rowCount() == 0) {
        return;
    }
    QTreeView* tree = ui->TreeView;
    if (button->property("tag").toInt() == 1) {
        tree->expandAll();
    } else {
        tree->collapseAll();
    }
    tree->setCurrentIndex(m_treeModel->indexOfNode(0));
    tree->scrollToTop();
    tree->setFocus();
}

// The start checks, in their order; a failed one shows its notice. Normalised prices and the
// completed folder text show in the window even when a later check fails.
bool TFrmMain::checkInputs() {
    CollectSelectedGenres();
    JobRequest request = currentRequest();
    const std::optional<QString> failure = CheckJobRequest(request);
    InputValidator::ShowText(edtPrice1, request.conditions.price1);
    InputValidator::ShowText(edtPrice2, request.conditions.price2);
    if (request.imageDir != ui->txtDirPath->text()) {
        InputValidator::ShowText(ui->txtDirPath, request.imageDir);
    }
    if (failure) {
        notice(*failure, kCaptionError);
        return false;
    }
    return true;
}

JobRequest TFrmMain::currentRequest() const {
    JobRequest request;
    request.conditions = currentConditions();
    request.allGenres = ui->chkItem->isChecked();
    request.selectedGenres = m_selectedGenres;
    request.saveImages = ui->chkImgSave->isChecked();
    request.imageDir = ui->txtDirPath->text();
    return request;
}

SearchConditions TFrmMain::currentConditions() const {
    SearchConditions c;
    c.word = ui->edtWord->text();
    c.shopCode = ui->edtCode->text();
    c.janCode = edtJanCode->text();
    c.price1 = edtPrice1->text();
    c.price2 = edtPrice2->text();
    c.stock = ui->cmbStock->currentIndex();
    c.cond = ui->cmbCond->currentIndex();
    c.target = ui->cmbTarget->currentIndex();
    c.postage = ui->cmbPostage->currentIndex();
    c.sort = ui->cmbSort->currentIndex();
    return c;
}

// The record of this very job stopped earlier into the file, if there is one.
std::optional<ResumeState> TFrmMain::stoppedJobIn(const QString& csvPath) const {
    const auto state =
        ResumableState(MakeJobSpec(currentRequest(), *m_catalog, csvPath, m_jobTemplate, 0));
    return state ? std::optional<ResumeState>(state.value()) : std::nullopt;
}

bool TFrmMain::chooseCsvPath() {
    m_csvPath = kDefaultCsvName;
    const QString folder = QFileInfo(m_lastCsvDir).isDir() ? m_lastCsvDir : QString();
    const auto chosen = m_dialogs.saveFile(
        this, kSaveTitle, folder, kDefaultCsvName, kSaveFilter, [this](const QString& typed) {
            return stoppedJobIn(WithOutputExtension(typed)).has_value();
        });
    if (!chosen) {
        return false;
    }
    m_csvPath = WithOutputExtension(*chosen);
    m_lastCsvDir = QDir::toNativeSeparators(QFileInfo(m_csvPath).absolutePath());
    // Another program writing this file keeps it: nothing of it is touched.
    auto lock = LockOutput(m_csvPath);
    if (!lock) {
        notice(lock.error(), kCaptionError);
        return false;
    }
    m_outputLock = std::move(lock.value());
    // The same job stopped earlier into this file may go on where it stopped; the question
    // says what each answer does to the rows already written.
    m_resume.reset();
    const auto state = stoppedJobIn(m_csvPath);
    if (state && m_dialogs.messageBox(this, ResumeQuestion(state->rowsWritten),
                                      QStringLiteral("再開確認"), kQuestion) == kAnswerYes) {
        m_resume = state;
        return true;
    }
    if (const auto inUse = ClearCsvDestination(m_csvPath)) {
        m_outputLock.reset();
        notice(*inUse, kCaptionError);
        return false;
    }
    DiscardResumeFiles(m_csvPath);
    return true;
}

void TFrmMain::btnActionClick() {
    if (!checkInputs()) {
        return;
    }
    if (m_jobTemplate.appIds.isEmpty() && !askForAppId()) {
        return;
    }
    if (offerGenreRefresh()) {
        return;  // the table is being brought up to date; the user starts again on it
    }
    if (!openHistory()) {
        return;
    }
    if (!chooseCsvPath()) {
        m_history.reset();
        return;
    }
    m_jobState = JobState::Running;
    if (!m_cursorOverridden) {
        QApplication::setOverrideCursor(Qt::BusyCursor);
        m_cursorOverridden = true;
    }
    lockForJob();
    if (!m_runner.busy()) {
        startWorker();
    }
}

void TFrmMain::lockForJob() {
    setJobControlsEnabled(false);
    ui->btnDirPath->setEnabled(false);
    ui->txtDirPath->setEnabled(false);
    ui->btnCancel->setEnabled(true);
    ui->img01->setToolTip(QString());
    ui->prgBar->setValue(0);
    setStatus(QString());
    setStatus(kStartingStatus);
    repaint();
}

void TFrmMain::startWorker() {
    // Busy and the result are set before the worker runs, so a Cancel pressed right after
    // Start is never mistaken for the worker's end.
    m_busy = true;
    m_lastOutcome = JobOutcome{};
    JobSpec jobSpec = MakeJobSpec(currentRequest(), *m_catalog, m_csvPath, m_jobTemplate,
                                  QTime::currentTime().msec());
    if (jobSpec.usagePath.isEmpty()) {
        jobSpec.usagePath = UsagePathBeside(m_settingsPath);
    }
    jobSpec.resumeFrom = std::exchange(m_resume, std::nullopt);
    jobSpec.outputLock = std::exchange(m_outputLock, nullptr);
    jobSpec.history = std::exchange(m_history, nullptr);
    m_runner.start(std::move(jobSpec));
}

void TFrmMain::onResetProgress(int maximum) {
    m_progress.reset(maximum);
    ui->prgBar->setRange(0, m_progress.maximum());
    ui->prgBar->setValue(0);
}

void TFrmMain::onStepProgress() {
    m_progress.beginEntry();
    showProgress();
}

void TFrmMain::onHitProgress(int done, int total) {
    m_progress.hits(done, total);
    showProgress();
}

void TFrmMain::showProgress() {
    ui->prgBar->setValue(m_progress.value());
    if (m_taskbarReady) {
        m_taskbar.setValue(ui->prgBar->value(), ui->prgBar->maximum());
    }
}

void TFrmMain::onShowStatus(const QString& text) {
    setStatus(text);
}

void TFrmMain::setStatus(const QString& text) {
    // The label grows to the left from its right edge: a longer line would be cut at the
    // window's edge, so it is fitted to the label's own width and font.
    QLabel* label = ui->lblStatus;
    label->setText(m_statusFitter.fit(text, label->fontMetrics(), label->contentsRect().width()));
}

void TFrmMain::onJobEnd(quint64 jobId, const JobOutcome& outcome) {
    if (jobId == 0 || !m_busy) {
        return;  // the window no longer waits for this job
    }
    m_busy = false;
    m_lastOutcome = outcome;
    if (outcome.pageSizeFellBack) {
        // The service will not give 100 listings a request: later jobs ask for 50.
        m_jobTemplate.options.pageSize = JobOptions::kClassicHits;
        (void)RememberSmallPages(m_settingsPath);
    }
    if (m_jobQuestionOpen) {
        m_jobQuestionMoot = true;
        m_dialogs.dismissMessageBox();
    }
    btnCancelClick();
}

// The one place where a job's result becomes the window's state at its end.
TFrmMain::JobState TFrmMain::StateAtEnd(JobResult result) {
    switch (result) {
        case JobResult::Rows:
            return JobState::Running;
        case JobResult::NoRows:
            return JobState::EndedEmpty;
        case JobResult::CsvFailed:
            return JobState::CsvFailed;
        case JobResult::Unreachable:
            return JobState::Unreachable;
        case JobResult::AppIdsRefused:
            return JobState::AppIdsRefused;
    }
    return JobState::EndedEmpty;
}

// Three callers: the user's Cancel, a confirmed close during a job, and the worker's end.
// They are told apart by the job state and by Busy.
void TFrmMain::btnCancelClick() {
    if (m_jobState == JobState::Running && m_busy) {
        QString question = QStringLiteral("取得処理を中断します。\nよろしいですか？");
        if (OutputFormatOf(m_csvPath) == OutputFormat::Csv) {
            question += QStringLiteral(
                "\n\n中断した取得は、同じ条件で同じファイルを指定して取得を開始すると"
                "続きから再開できます。");
        }
        if (askAboutRunningJob(question, QStringLiteral("中断確認"))) {
            m_jobState = JobState::Stopped;
            m_runner.requestStop();
        }
        return;
    }
    if (m_jobState == JobState::Running) {  // the worker's own end
        m_runner.abandon();                 // the window is done with this job
        m_jobState = StateAtEnd(m_lastOutcome.result);
        FinishJob(m_jobState);
        return;
    }
    if (m_jobState == JobState::CloseRequested && m_busy) {
        m_runner.requestStop();
        m_jobState = JobState::Closing;
        return;
    }
    if (m_busy) {
        // Cancel pressed again while the worker stops: give the window back at once and
        // leave the worker to end on its own; its end is then ignored.
        m_busy = false;
    }
    m_runner.abandon();
    FinishJob(m_jobState);
}

void TFrmMain::FinishJob(JobState state) {
    bool mendIds = false;  // the user asked to open the options at the IDs
    if (m_cursorOverridden) {
        QApplication::restoreOverrideCursor();
        m_cursorOverridden = false;
    }
    switch (state) {
        case JobState::Running:
            m_dialogs.beep();
            m_dialogs.flash(this);
            offerToOpenCsv();
            break;
        case JobState::EndedEmpty:
            notice(historyLines() + QStringLiteral("該当する情報は見つかりませんでした。"),
                   QStringLiteral("検索終了"));
            break;
        case JobState::Unreachable:
            notice(
                QStringLiteral(
                    "サイトへの接続ができませんでした。\n時間を置いてから再度実行してください。"),
                kCaptionError);
            break;
        case JobState::CsvFailed:
            notice(m_lastOutcome.errorMessage, kCaptionError);
            break;
        case JobState::AppIdsRefused:
            mendIds = m_dialogs.messageBox(
                          this,
                          m_lastOutcome.errorMessage +
                              QStringLiteral("\n\nオプション画面を開いてアプリケーションIDを"
                                             "確かめますか？"),
                          kCaptionError, kQuestion) == kAnswerYes;
            break;
        case JobState::Stopped:
            reportStoppedWorkbook();
            break;
        case JobState::CloseRequested:
        case JobState::Closing:
            ui->btnCancel->setEnabled(false);
            if (const Status saved = SaveSettings(); !saved) {
                // The program still ends; the user learns the settings were not kept.
                notice(QStringLiteral("設定ファイルを保存できませんでした。\n%1")
                           .arg(QDir::toNativeSeparators(m_settingsPath)),
                       kCaptionError);
            }
            m_terminating = true;
            emit terminateRequested();
            return;
        default:
            break;
    }
    if (m_taskbarReady) {
        m_taskbar.setState(TaskbarProgress::State::None);
    }
    setStatus(QString());
    ui->prgBar->setValue(0);
    setJobControlsEnabled(true);
    ui->img01->setToolTip(kImageHint);
    chkImgSaveClick();
    if (mendIds) {
        spbOptionsClick();
    }
}

// A stopped CSV job says nothing more: its file keeps the rows to go on from later. A
// workbook is finished with the rows it has, so the user hears that it is incomplete, or
// that it failed, as at any other end. (A worker left to stop on its own has said nothing.)
void TFrmMain::reportStoppedWorkbook() {
    if (OutputFormatOf(m_csvPath) != OutputFormat::Workbook) {
        return;
    }
    if (m_lastOutcome.result == JobResult::CsvFailed) {
        notice(m_lastOutcome.errorMessage, kCaptionError);
    } else if (m_lastOutcome.stoppedEarly) {
        const QString kept =
            m_lastOutcome.keptAs.isEmpty() ? QString() : KeptAsNote(m_lastOutcome.keptAs);
        notice(kept + QStringLiteral("取得を中断しました。ブックには中断までに取得した行だけが"
                                     "入っています。\n%1")
                          .arg(QDir::toNativeSeparators(writtenPath())),
               QStringLiteral("取得中断"));
    }
}

// The file the job wrote: the chosen one, or the free name a workbook took instead.
QString TFrmMain::writtenPath() const {
    return m_lastOutcome.keptAs.isEmpty() ? m_csvPath : m_lastOutcome.keptAs;
}

void TFrmMain::offerToOpenCsv() {
    QString question =
        QStringLiteral("商品情報の取得が完了しました。\n保存したファイルを開きますか？");
    question.prepend(historyLines());
    if (!m_lastOutcome.keptAs.isEmpty()) {
        question.prepend(KeptAsNote(m_lastOutcome.keptAs));
    }
    if (m_lastOutcome.cappedGenres > 0) {
        question.prepend(QStringLiteral("件数が多く取得しきれなかったジャンルが%1件あります。\n")
                             .arg(m_lastOutcome.cappedGenres));
    }
    if (m_lastOutcome.failedGenres > 0) {
        QString failed = QStringLiteral("取得できなかったジャンルが%1件あります。\n")
                             .arg(m_lastOutcome.failedGenres);
        for (const QString& name : GenresToName(m_lastOutcome.failedGenrePaths)) {
            failed += QStringLiteral("・%1\n").arg(name);
        }
        question.prepend(failed);
    }
    if (m_dialogs.messageBox(this, question, QStringLiteral("処理確認"), kQuestionDefaultNo) !=
        kAnswerYes) {
        return;
    }
    const QString written = writtenPath();
    if (QFileInfo::exists(written)) {
        if (!m_dialogs.openWithShell(written)) {
            notice(QStringLiteral(
                       "ファイルを開くことができませんでした。\n"
                       "CSVファイルを開くプログラムが登録されていない可能性があります。\n%1")
                       .arg(QDir::toNativeSeparators(written)),
                   kCaptionError);
        }
    } else {
        notice(QStringLiteral("該当するファイルが見つかりませんでした。"), kCaptionError);
    }
}

// The controls a job locks, in the order they are locked and unlocked. Cancel is enabled
// exactly while they are locked.
void TFrmMain::setJobControlsEnabled(bool enabled) {
    const QList<QWidget*> controls = {
        ui->btnAction, ui->btnClear,   ui->lblWord,    ui->lblCode,   ui->lblJanCode,
        ui->lblPrice,  ui->lblStock,   ui->lblCond,    ui->lblTarget, ui->lblPostage,
        ui->lblSort,   ui->edtWord,    ui->edtCode,    edtJanCode,    edtPrice1,
        edtPrice2,     ui->cmbStock,   ui->cmbCond,    ui->cmbTarget, ui->cmbPostage,
        ui->cmbSort,   ui->chkItem,    ui->chkImgSave, ui->TreeView,  ui->spbCollapse,
        ui->spbExpand, ui->spbOptions,
    };
    if (enabled) {
        ui->btnCancel->setEnabled(false);
    }
    for (QWidget* control : controls) {
        control->setEnabled(enabled);
    }
}

void TFrmMain::btnClearClick() {
    if (m_dialogs.messageBox(this, QStringLiteral("設定した条件を初期化します。\nよろしいですか？"),
                             QStringLiteral("変更確認"), kQuestion) != kAnswerYes) {
        return;
    }
    setStatus(QString());
    ui->lblStatus->setPalette(QPalette());
    for (QLineEdit* edit :
         {ui->edtWord, ui->edtCode, static_cast<QLineEdit*>(edtJanCode),
          static_cast<QLineEdit*>(edtPrice1), static_cast<QLineEdit*>(edtPrice2)}) {
        edit->clear();
    }
    ui->txtDirPath->setText(DefaultImageDir());
    ui->txtDirPath->setEnabled(false);
    for (QComboBox* list :
         {ui->cmbStock, ui->cmbCond, ui->cmbTarget, ui->cmbPostage, ui->cmbSort}) {
        list->setCurrentIndex(0);
    }
    ui->chkItem->setChecked(false);
    ui->chkImgSave->setChecked(false);
    m_checks->SetAll(false);
    m_treeModel->refreshChecks();
    ui->TreeView->collapseAll();
    ui->TreeView->setCurrentIndex(m_treeModel->indexOfNode(0));
    ui->TreeView->scrollToTop();
}

void TFrmMain::chkImgSaveClick() {
    const bool on = ui->chkImgSave->isChecked();
    ui->btnDirPath->setEnabled(on);
    ui->txtDirPath->setEnabled(on);
}

void TFrmMain::btnDirPathClick() {
    const auto folder =
        m_dialogs.browseFolder(this, QStringLiteral("画像の保存先フォルダを指定して下さい。"));
    if (!folder) {
        return;
    }
    const QString path = WithTrailingSeparator(QDir::toNativeSeparators(*folder));
    if (Codepage::FromCp932(Codepage::ToCp932(path)) != path) {
        // The settings file could not keep this path; it would come back as another folder.
        notice(QStringLiteral("選択されたフォルダのパスには設定ファイルに保存できない文字が"
                              "含まれています。\n別のフォルダを指定してください。"),
               kCaptionError);
        return;
    }
    ui->txtDirPath->setText(path);
}

}  // namespace kobarin
