#include "QtDialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QUrl>

#include "FileTypes.h"
#include "OptionsDialog.h"

namespace kobarin {

int QtDialogs::messageBox(QWidget* parent, const QString& text, const QString& caption,
                          unsigned flags) {
    QMessageBox box(parent);
    box.setWindowTitle(caption);
    box.setText(text);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (flags == kNotice || flags == kErrorNotice) {
        box.setIcon(flags == kNotice ? QMessageBox::Information : QMessageBox::Critical);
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
    OptionsDialog dialog(options, parent);
    if (refreshGenres) {
        dialog.offerGenreRefresh(refreshGenres);
    }
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    options = dialog.options();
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
