#include "QtDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QInputDialog>
#include <QMessageBox>
#include <QTreeView>

#include "FileTypes.h"
#include "HistoryDialog.h"
#include "OptionsDialog.h"
#include "platform/Shell.h"

namespace kobarin {
namespace {

bool IsNative(const QFileDialog& dialog) {
    return !dialog.testOption(QFileDialog::DontUseNativeDialog) &&
           !QCoreApplication::testAttribute(Qt::AA_DontUseNativeDialogs);
}

// Qt's own save dialog, whose overwrite question leaves out a file that holds a stopped job
// that can go on: to that file the only question is whether to go on.
class SaveDialog final : public QFileDialog {
public:
    SaveDialog(QWidget* parent, const QString& title, const QString& folder, const QString& filter,
               Dialogs::Continuable continuable)
        : QFileDialog(parent, title, folder, filter), m_continuable(std::move(continuable)) {}

    void accept() override {
        if (IsNative(*this)) {
            QFileDialog::accept();  // a native dialog has asked already
            return;
        }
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

// Windows' own file dialogs speak the system's language; elsewhere Qt's speak the program's,
// where a desktop's native one would speak the desktop's.
void UseTheRightKindOfDialog(QFileDialog& dialog) {
#ifdef Q_OS_WIN
    (void)dialog;
#else
    dialog.setOption(QFileDialog::DontUseNativeDialog);
#endif
}

// A native dialog cannot leave a file out of its overwrite question, so it asks none and
// the question comes after it, to a file that cannot go on.
bool ReplaceAgreed(QWidget* parent, const QFileDialog& dialog, const QString& path,
                   const Dialogs::Continuable& continuable) {
    if (!IsNative(dialog) || !QFileInfo::exists(path) || (continuable && continuable(path))) {
        return true;
    }
    const QString text =
        QCoreApplication::translate("QFileDialog", "%1 already exists.\nDo you want to replace it?")
            .arg(QFileInfo(path).fileName());
    return QMessageBox::warning(parent, dialog.windowTitle(), text,
                                QMessageBox::Yes | QMessageBox::No,
                                QMessageBox::No) == QMessageBox::Yes;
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
    // chosen further down the list gives the name its extension.
    SaveDialog dialog(parent, title, folder, filter, continuable);
    UseTheRightKindOfDialog(dialog);
    if (IsNative(dialog)) {
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    }
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.selectFile(defaultName);
    FitDetailColumns(dialog);
    const QStringList types = filter.split(QStringLiteral(";;"));
    for (;;) {
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            return std::nullopt;
        }
        const QString chosen = dialog.selectedFiles().first();
        const QString path = dialog.selectedNameFilter() == types.first()
                                 ? chosen
                                 : WithChosenFileType(chosen, dialog.selectedNameFilter(), types);
        if (ReplaceAgreed(parent, dialog, path, continuable)) {
            return path;
        }
    }
}

std::optional<QString> QtDialogs::browseFolder(QWidget* parent, const QString& instruction) {
    QFileDialog dialog(parent, instruction);
    UseTheRightKindOfDialog(dialog);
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
    return OpenWithShell(path);
}

void QtDialogs::beep() {
    QuestionSound();
}

void QtDialogs::flash(QWidget* window) {
    FlashTaskbarButton(window);
}

}  // namespace kobarin
