#include "QtDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QInputDialog>
#include <QMessageBox>
#include <QUrl>

#include "FileTypes.h"
#include "job/JobSpec.h"

namespace kobarin {

int QtDialogs::messageBox(QWidget* parent, const QString& text, const QString& caption,
                          unsigned flags) {
    QMessageBox box(parent);
    box.setWindowTitle(caption);
    box.setText(text);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (flags == kNotice) {
        box.setIcon(QMessageBox::Information);
        box.setStandardButtons(QMessageBox::Ok);
        box.exec();
        return kAnswerOk;
    }
    box.setIcon(QMessageBox::Question);
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(flags == kQuestionDefaultNo ? QMessageBox::No : QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes ? kAnswerYes : kAnswerNo;
}

std::optional<QString> QtDialogs::saveFile(QWidget* parent, const QString& title,
                                           const QString& defaultName, const QString& filter) {
    // The caller adds ".csv" itself, so the dialog must not add a suffix of its own; a type
    // chosen further down the list gives the name its extension.
    QFileDialog dialog(parent, title, QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.selectFile(defaultName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    const QStringList types = filter.split(QStringLiteral(";;"));
    const QString chosen = dialog.selectedFiles().first();
    if (dialog.selectedNameFilter() == types.first()) {
        return chosen;
    }
    return WithChosenFileType(chosen, dialog.selectedNameFilter(), types);
}

std::optional<QString> QtDialogs::browseFolder(QWidget* parent, const QString& instruction) {
    const QString dir = QFileDialog::getExistingDirectory(parent, instruction, QString(),
                                                          QFileDialog::ShowDirsOnly);
    if (dir.isEmpty()) {
        return std::nullopt;
    }
    return dir;
}

std::optional<QString> QtDialogs::inputText(QWidget* parent, const QString& caption,
                                            const QString& prompt) {
    bool ok = false;
    const QString text =
        QInputDialog::getText(parent, caption, prompt, QLineEdit::Normal, QString(), &ok);
    if (!ok) {
        return std::nullopt;
    }
    return text;
}

bool QtDialogs::editOptions(QWidget* parent, JobOptions& options) {
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("取得オプション"));
    auto* maxHits = new QComboBox(&dialog);
    for (int n : kMaxHitsChoices) {
        maxHits->addItem(n == JobOptions::kAllHits ? QStringLiteral("すべて")
                                                   : QStringLiteral("%1件").arg(n));
    }
    maxHits->setCurrentIndex(std::max<qsizetype>(0, kMaxHitsChoices.indexOf(options.maxHits)));
    auto* encoding = new QComboBox(&dialog);
    encoding->addItems({QStringLiteral("Shift-JIS"), QStringLiteral("UTF-8 (BOM付き)")});
    encoding->setCurrentIndex(options.utf8 ? 1 : 0);
    auto* skip = new QCheckBox(QStringLiteral(" 重複する商品を除く"), &dialog);
    skip->setChecked(options.skipDuplicates);
    auto* guard = new QCheckBox(QStringLiteral(" 数式として扱われないようにする"), &dialog);
    guard->setObjectName(QStringLiteral("chkCsvFormulaGuard"));
    guard->setChecked(options.csvFormulaGuard);
    auto* buttons = new QDialogButtonBox(&dialog);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* form = new QFormLayout(&dialog);
    form->addRow(QStringLiteral("1ジャンルあたりの取得件数 : "), maxHits);
    form->addRow(QStringLiteral("CSVの文字コード : "), encoding);
    form->addRow(skip);
    form->addRow(guard);
    form->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    options.maxHits = kMaxHitsChoices.at(maxHits->currentIndex());
    options.utf8 = encoding->currentIndex() == 1;
    options.skipDuplicates = skip->isChecked();
    options.csvFormulaGuard = guard->isChecked();
    return true;
}

bool QtDialogs::openWithShell(const QString& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void QtDialogs::beep() {
    QApplication::beep();
}

void QtDialogs::flash(QWidget* window) {
    QApplication::alert(window);
}

}  // namespace kobarin
