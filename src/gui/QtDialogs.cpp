#include "QtDialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QHeaderView>
#include <QInputDialog>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QTreeView>
#include <QUrl>

#include "FileTypes.h"
#include "HistoryDialog.h"
#include "OptionsDialog.h"

namespace kobarin {
namespace {

// Qt's own save dialog, whose overwrite question leaves out a file that holds a stopped job
// that can go on: to that file the only question is whether to go on.
class SaveDialog final : public QFileDialog {
public:
    SaveDialog(QWidget* parent, const QString& title, const QString& folder, const QString& filter,
               Dialogs::Continuable continuable)
        : QFileDialog(parent, title, folder, filter), m_continuable(std::move(continuable)) {}

    void accept() override {
        const QStringList files = selectedFiles();
        const bool goesOn = m_continuable && !files.isEmpty() && m_continuable(files.first());
        setOption(QFileDialog::DontConfirmOverwrite, goesOn);
        QFileDialog::accept();
    }

private:
    Dialogs::Continuable m_continuable;
};

// Qt sizes the detail columns for English: Japanese sizes and types ("690 KiB", "CSV ファイル")
// would be cut. They take the width of what they hold, and the dialog room for them.
void FitDetailColumns(QFileDialog& dialog) {
    dialog.setViewMode(QFileDialog::Detail);
    dialog.resize(std::max(dialog.width(), 760), std::max(dialog.height(), 480));
    auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (details == nullptr) {
        return;
    }
    QHeaderView* header = details->header();
    header->setMinimumSectionSize(
        header->fontMetrics().horizontalAdvance(QStringLiteral("更新日時")));
    for (int column = 1; column < header->count(); ++column) {
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
}

}  // namespace

int QtDialogs::messageBox(QWidget* parent, const QString& text, const QString& caption,
                          unsigned flags) {
    QMessageBox box(parent);
    box.setWindowTitle(caption);
    box.setText(text);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    const bool question = flags != kNotice && flags != kErrorNotice;
    if (question) {
        box.setIcon(QMessageBox::Question);
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(flags == kQuestionDefaultNo ? QMessageBox::No : QMessageBox::Yes);
    } else {
        box.setIcon(flags == kNotice ? QMessageBox::Information : QMessageBox::Critical);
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
                                           const QString& filter, const Continuable& continuable) {
    // The caller adds ".csv" itself, so the dialog must not add a suffix of its own; a type
    // chosen further down the list gives the name its extension. Qt's own dialog speaks the
    // program's language; a desktop's native one speaks the desktop's.
    SaveDialog dialog(parent, title, folder, filter, continuable);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.selectFile(defaultName);
    FitDetailColumns(dialog);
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
    QFileDialog dialog(parent, instruction);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setFileMode(QFileDialog::Directory);
    FitDetailColumns(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().first();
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

bool QtDialogs::editOptions(QWidget* parent, JobOptions& options, QStringList& appIds,
                            bool& history,
                            const std::function<void(QWidget* parent)>& showHistory) {
    OptionsDialog dialog(options, appIds, parent);
    dialog.setHistoryEnabled(history);
    if (showHistory) {
        dialog.offerHistory(showHistory);
    }
    if (refreshGenres) {
        dialog.offerGenreRefresh(refreshGenres);
    }
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    options = dialog.options();
    appIds = dialog.appIds();
    history = dialog.historyEnabled();
    return true;
}

void QtDialogs::showHistory(QWidget* parent, const HistoryView& view) {
    HistoryDialog dialog(view, parent);
    dialog.exec();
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
