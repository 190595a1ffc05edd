/*
 * Builds a form over a copy of JobOptions plus one application ID edit for each of
 * kMaxParallelIds. options, appIds and historyEnabled read the choices back as they now stand. The
 * constructor lays out the rows, with addAppIdRows adding the ID group to the dialog's form
 * layout. Each change to an ID edit calls limitParallelIds, so the parallel count cannot exceed
 * the number of nonempty IDs. offerGenreRefresh and offerHistory insert buttons above the credit
 * line and, through m_lastField, splice them into the tab order just before OK and キャンセル.
 */
#include "OptionsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace kobarin {
namespace {

// The marketplace's terms ask every application of its web API to show this credit.
const QString kCredit = QStringLiteral(
    "<a href=\"https://developer.yahoo.co.jp/sitemap/\">Web Services by Yahoo! JAPAN</a>");

// A label whose Alt mnemonic moves the focus to its field.
QLabel* BuddyLabel(const QString& text, QWidget* buddy, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setBuddy(buddy);
    return label;
}

}  // namespace

OptionsDialog::OptionsDialog(const JobOptions& options, const QStringList& appIds, QWidget* parent)
    : QDialog(parent), m_given(options) {
    setWindowTitle(QStringLiteral("取得オプション"));
    m_maxHits = new QComboBox(this);
    m_maxHits->setObjectName(QStringLiteral("cmbMaxHits"));
    // Items are added in kMaxHitsChoices order, so a combo index maps straight back to its choice
    // in options.
    for (int n : kMaxHitsChoices) {
        m_maxHits->addItem(n == JobOptions::kAllHits ? QStringLiteral("すべて")
                                                     : QStringLiteral("%1件").arg(n));
    }
    // A maxHits not among the choices gives indexOf -1, which is clamped to the first choice.
    m_maxHits->setCurrentIndex(std::max<qsizetype>(0, kMaxHitsChoices.indexOf(options.maxHits)));
    m_encoding = new QComboBox(this);
    m_encoding->setObjectName(QStringLiteral("cmbEncoding"));
    m_encoding->addItems({QStringLiteral("Shift-JIS"), QStringLiteral("UTF-8 (BOM付き)")});
    // Index 1 is UTF-8 with BOM and index 0 is Shift-JIS; options reads the same mapping back.
    m_encoding->setCurrentIndex(options.utf8 ? 1 : 0);
    m_skipDuplicates = new QCheckBox(QStringLiteral(" 重複する商品を除く(&D)"), this);
    m_skipDuplicates->setObjectName(QStringLiteral("chkSkipDuplicates"));
    m_skipDuplicates->setChecked(options.skipDuplicates);
    m_formulaGuard = new QCheckBox(QStringLiteral(" 数式として扱われないようにする(&F)"), this);
    m_formulaGuard->setObjectName(QStringLiteral("chkCsvFormulaGuard"));
    m_formulaGuard->setChecked(options.csvFormulaGuard);
    m_formulaGuard->setToolTip(QStringLiteral(
        "CSVの値が「=」「+」「-」「@」やタブ、改行で始まるとき、先頭に「'」を付けて書き出します。\n"
        "表計算ソフトが値を数式として実行しないようにするためです（値は「'"
        "」の分だけ変わります）。"));
    m_history = new QCheckBox(QStringLiteral(" 履歴を記録して前回との違いを出力する(&H)"), this);
    m_history->setObjectName(QStringLiteral("chkHistory"));
    m_history->setToolTip(QStringLiteral(
        "同じ条件で取得するたびに商品の価格や在庫を記録し、新規・値下がり・値上がり・在庫切れ・"
        "掲載終了などを\n「<ファイル名>.changes.csv」（Excel ブックでは「前回との違い」シート）に"
        "出力します。"));
    m_parallelIds = new QSpinBox(this);
    m_parallelIds->setObjectName(QStringLiteral("spnParallelIds"));
    m_parallelIds->setToolTip(
        QStringLiteral("2以上にすると、設定したアプリケーションIDを同時に使って取得します。"
                       "利用上限はIDごとに数えられます。"));
    m_parallelHint = new QLabel(this);
    m_parallelHint->setObjectName(QStringLiteral("lblParallelIdsHint"));
    m_parallelHint->setWordWrap(true);

    // The form becomes the dialog's layout; addAppIdRows and addButtonAboveCredit later reach it
    // through layout().
    auto* form = new QFormLayout(this);
    form->addRow(BuddyLabel(QStringLiteral("1ジャンルあたりの取得件数(&N) : "), m_maxHits, this),
                 m_maxHits);
    form->addRow(BuddyLabel(QStringLiteral("CSVの文字コード(&E) : "), m_encoding, this),
                 m_encoding);
    form->addRow(m_skipDuplicates);
    form->addRow(m_formulaGuard);
    form->addRow(m_history);
    // Must follow the form's creation, because it appends its group through layout(); the group
    // lands between the history row and the parallel count row.
    addAppIdRows(appIds);
    form->addRow(
        BuddyLabel(QStringLiteral("同時に使うアプリケーションIDの数(&P) : "), m_parallelIds, this),
        m_parallelIds);
    form->addRow(m_parallelHint);
    // The range is set after the ID rows exist and before the value; limitParallelIds then lowers
    // the maximum to the ID count, clamping the stored value, so for example 3 with two IDs
    // becomes 2.
    m_parallelIds->setRange(1, JobOptions::kMaxParallelIds);
    m_parallelIds->setValue(options.parallelIds);
    limitParallelIds();
    // The spin box stays the last field before the buttons until an offered button takes its
    // place.
    m_lastField = m_parallelIds;

    auto* credit = new QLabel(kCredit, this);
    credit->setObjectName(QStringLiteral("lblCredit"));
    credit->setOpenExternalLinks(true);
    credit->setTextInteractionFlags(Qt::TextBrowserInteraction);
    credit->setFocusPolicy(Qt::NoFocus);  // a link, not a step of the keyboard's way
    form->addRow(credit);

    auto* buttons = new QDialogButtonBox(this);
    buttons->setObjectName(QStringLiteral("buttons"));
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The credit and the button box are the last two rows, which addButtonAboveCredit counts on.
    form->addRow(buttons);
}

// AppId1 to AppId5, masked unless the user asks to see them; an ID is a secret of its owner.
void OptionsDialog::addAppIdRows(const QStringList& appIds) {
    auto* group = new QGroupBox(QStringLiteral("アプリケーションID"), this);
    group->setObjectName(QStringLiteral("grpAppIds"));
    auto* grid = new QGridLayout(group);
    // One edit for each possible ID, filled from appIds; a missing entry gives an empty edit.
    for (int i = 0; i < JobOptions::kMaxParallelIds; ++i) {
        auto* edit = new QLineEdit(appIds.value(i), group);
        edit->setObjectName(QStringLiteral("edtAppId%1").arg(i + 1));
        edit->setEchoMode(QLineEdit::Password);
        edit->setAttribute(Qt::WA_InputMethodEnabled, false);
        const QString name =
            i == 0 ? QStringLiteral("AppId&1 : ") : QStringLiteral("AppId%1 : ").arg(i + 1);
        grid->addWidget(BuddyLabel(name, edit, group), i, 0);
        grid->addWidget(edit, i, 1);
        // Each change to an edit recounts the IDs and moves the parallel limit.
        connect(edit, &QLineEdit::textChanged, this, &OptionsDialog::limitParallelIds);
        m_appIds.append(edit);
    }
    m_showAppIds = new QCheckBox(QStringLiteral("IDを表示する(&S)"), group);
    m_showAppIds->setObjectName(QStringLiteral("chkShowAppIds"));
    // The toggle sits under the edits, in the field column.
    grid->addWidget(m_showAppIds, JobOptions::kMaxParallelIds, 1);
    connect(m_showAppIds, &QCheckBox::toggled, this, [this](bool shown) {
        for (QLineEdit* edit : m_appIds) {
            edit->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        }
    });
    static_cast<QFormLayout*>(layout())->addRow(group);
}

// No more streams than IDs: each stream needs an ID of its own.
void OptionsDialog::limitParallelIds() {
    // Only nonempty trimmed IDs count; with none, one stream is still allowed, while the hint
    // shows the raw count, 0.
    const int configured = static_cast<int>(appIds().size());
    const int most = std::clamp(configured, 1, JobOptions::kMaxParallelIds);
    m_parallelIds->setMaximum(most);
    m_parallelHint->setText(
        QStringLiteral("同時に使えるのは、設定したアプリケーションIDの数（いま%1個）までです。")
            .arg(configured));
}

void OptionsDialog::offerGenreRefresh(std::function<void(QWidget* parent)> refresh) {
    auto* button = new QPushButton(QStringLiteral("ジャンル表を更新(&G)"), this);
    button->setObjectName(QStringLiteral("btnRefreshGenres"));
    // refresh is copied into the lambda and is called each time the button is clicked.
    connect(button, &QPushButton::clicked, this, [this, refresh] { refresh(this); });
    addButtonAboveCredit(button);
}

void OptionsDialog::offerHistory(std::function<void(QWidget* parent)> show) {
    auto* button = new QPushButton(QStringLiteral("履歴(&R)"), this);
    button->setObjectName(QStringLiteral("btnHistory"));
    connect(button, &QPushButton::clicked, this, [this, show] { show(this); });
    addButtonAboveCredit(button);
}

void OptionsDialog::addButtonAboveCredit(QPushButton* button) {
    auto* form = static_cast<QFormLayout*>(layout());
    // rowCount() - 2 is the credit's row, so each new button goes under any earlier one and above
    // the credit.
    form->insertRow(form->rowCount() - 2, button);  // above the credit, OK and キャンセル
    // The keyboard reaches it where it stands: after the fields, before OK.
    setTabOrder(m_lastField, button);
    m_lastField = button;
    // The button box was named buttons in the constructor; its buttons are chained again after the
    // new one, so Tab goes on to OK and キャンセル.
    const QList<QAbstractButton*> choices =
        findChild<QDialogButtonBox*>(QStringLiteral("buttons"))->buttons();
    QWidget* previous = button;
    for (QAbstractButton* choice : choices) {
        setTabOrder(previous, choice);
        previous = choice;
    }
}

void OptionsDialog::setHistoryEnabled(bool enabled) {
    m_history->setChecked(enabled);
}

bool OptionsDialog::historyEnabled() const {
    return m_history->isChecked();
}

JobOptions OptionsDialog::options() const {
    // Only the five choices shown here are overwritten; the history choice and the IDs are read
    // separately through historyEnabled and appIds.
    JobOptions options = m_given;
    // at relies on the combo holding exactly the kMaxHitsChoices items added in the constructor.
    options.maxHits = kMaxHitsChoices.at(m_maxHits->currentIndex());
    options.utf8 = m_encoding->currentIndex() == 1;
    options.skipDuplicates = m_skipDuplicates->isChecked();
    options.csvFormulaGuard = m_formulaGuard->isChecked();
    options.parallelIds = m_parallelIds->value();
    return options;
}

QStringList OptionsDialog::appIds() const {
    QStringList ids;
    for (const QLineEdit* edit : m_appIds) {
        // Trimming drops spaces around an ID, so an edit holding only spaces counts as empty; for
        // example, AppId1 and AppId3 filled give a two-item list.
        const QString id = edit->text().trimmed();
        if (!id.isEmpty()) {
            ids.append(id);
        }
    }
    return ids;
}

}  // namespace kobarin
