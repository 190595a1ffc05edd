#include "OptionsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QSpinBox>

namespace kobarin {

OptionsDialog::OptionsDialog(const JobOptions& options, QWidget* parent)
    : QDialog(parent), m_given(options) {
    setWindowTitle(QStringLiteral("取得オプション"));
    m_maxHits = new QComboBox(this);
    m_maxHits->setObjectName(QStringLiteral("cmbMaxHits"));
    for (int n : kMaxHitsChoices) {
        m_maxHits->addItem(n == JobOptions::kAllHits ? QStringLiteral("すべて")
                                                     : QStringLiteral("%1件").arg(n));
    }
    m_maxHits->setCurrentIndex(std::max<qsizetype>(0, kMaxHitsChoices.indexOf(options.maxHits)));
    m_encoding = new QComboBox(this);
    m_encoding->setObjectName(QStringLiteral("cmbEncoding"));
    m_encoding->addItems({QStringLiteral("Shift-JIS"), QStringLiteral("UTF-8 (BOM付き)")});
    m_encoding->setCurrentIndex(options.utf8 ? 1 : 0);
    m_skipDuplicates = new QCheckBox(QStringLiteral(" 重複する商品を除く"), this);
    m_skipDuplicates->setObjectName(QStringLiteral("chkSkipDuplicates"));
    m_skipDuplicates->setChecked(options.skipDuplicates);
    m_formulaGuard = new QCheckBox(QStringLiteral(" 数式として扱われないようにする"), this);
    m_formulaGuard->setObjectName(QStringLiteral("chkCsvFormulaGuard"));
    m_formulaGuard->setChecked(options.csvFormulaGuard);
    m_parallelIds = new QSpinBox(this);
    m_parallelIds->setObjectName(QStringLiteral("spnParallelIds"));
    m_parallelIds->setRange(1, JobOptions::kMaxParallelIds);
    m_parallelIds->setValue(options.parallelIds);
    m_parallelIds->setToolTip(
        QStringLiteral("2以上にすると、設定したアプリケーションIDを同時に使って取得します。"
                       "利用上限はIDごとに数えられます。"));
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("1ジャンルあたりの取得件数 : "), m_maxHits);
    form->addRow(QStringLiteral("CSVの文字コード : "), m_encoding);
    form->addRow(m_skipDuplicates);
    form->addRow(m_formulaGuard);
    form->addRow(QStringLiteral("同時に使うアプリケーションIDの数 : "), m_parallelIds);
    form->addRow(buttons);
}

void OptionsDialog::offerGenreRefresh(std::function<void(QWidget* parent)> refresh) {
    auto* button = new QPushButton(QStringLiteral("ジャンル表を更新"), this);
    button->setObjectName(QStringLiteral("btnRefreshGenres"));
    connect(button, &QPushButton::clicked, this, [this, refresh] { refresh(this); });
    auto* form = static_cast<QFormLayout*>(layout());
    form->insertRow(form->rowCount() - 1, button);  // above OK and キャンセル
}

JobOptions OptionsDialog::options() const {
    JobOptions options = m_given;
    options.maxHits = kMaxHitsChoices.at(m_maxHits->currentIndex());
    options.utf8 = m_encoding->currentIndex() == 1;
    options.skipDuplicates = m_skipDuplicates->isChecked();
    options.csvFormulaGuard = m_formulaGuard->isChecked();
    options.parallelIds = m_parallelIds->value();
    return options;
}

}  // namespace kobarin
