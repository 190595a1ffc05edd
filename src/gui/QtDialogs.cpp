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
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include "job/JobSpec.h"

namespace kobarin {
int QtDialogs::messageBox(QWidget* parent, const QString& text, const QString& caption,
                          unsigned flags) {
    QMessageBox box(parent);
    box.setWindowTitle(caption);
    box.setText(text);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    const bool question = flags != kNotice;
    if (question) {
        box.setIcon(QMessageBox::Question);
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(flags == kQuestionDefaultNo ? QMessageBox::No : QMessageBox::Yes);
    } else {
        box.setIcon(QMessageBox::Information);
        box.setStandardButtons(QMessageBox::Ok);
    }
    m_openBoxes.emplace_back(&box);
    const int result = box.exec();
    std::erase(m_openBoxes, QPointer<QMessageBox>(&box));
    if (!question) {
        return kAnswerOk;
    }
    return result == QMessageBox::Yes ? kAnswerYes : kAnswerNo;
}

void QtDialogs::dismissMessageBox() {
    std::erase_if(m_openBoxes, [](const QPointer<QMessageBox>& box) { return box.isNull(); });
    if (!m_openBoxes.empty()) {
        m_openBoxes.back()->done(QMessageBox::No);
    }
}

std::optional<QString> QtDialogs::saveFile(QWidget* parent, const QString& title,
                                           const QString& folder, const QString& defaultName,
                                           const QString& filter) {
    // The caller adds ".csv" itself, so the dialog must not add a suffix of its own. Qt's own
    // dialog speaks the program's language; a desktop's native one speaks the desktop's.
    QFileDialog dialog(parent, title, folder, filter);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.selectFile(defaultName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().first();
}

std::optional<QString> QtDialogs::browseFolder(QWidget* parent, const QString& instruction) {
    const QString dir = QFileDialog::getExistingDirectory(
        parent, instruction, QString(),
        QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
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
    auto* buttons = new QDialogButtonBox(&dialog);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* form = new QFormLayout(&dialog);
    form->addRow(QStringLiteral("1ジャンルあたりの取得件数 : "), maxHits);
    form->addRow(QStringLiteral("CSVの文字コード : "), encoding);
    form->addRow(skip);
    form->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    options.maxHits = kMaxHitsChoices.at(maxHits->currentIndex());
    options.utf8 = encoding->currentIndex() == 1;
    options.skipDuplicates = skip->isChecked();
    return true;
}

bool QtDialogs::openWithShell(const QString& path) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // xdg-open tells that no program takes the file only by its exit code, so it is waited for
    // a moment; one still running then is showing the file and is left to run.
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (xdgOpen.isEmpty()) {
        return false;
    }
    auto* process = new QProcess;
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    process->start(xdgOpen, {path});
    if (!process->waitForStarted()) {
        delete process;
        return false;
    }
    constexpr int kOpenWaitMs = 3000;
    if (!process->waitForFinished(kOpenWaitMs)) {
        return true;
    }
    return process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
#else
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
#endif
}

void QtDialogs::beep() {
    QApplication::beep();
}

void QtDialogs::flash(QWidget* window) {
    QApplication::alert(window);
}

}  // namespace kobarin
