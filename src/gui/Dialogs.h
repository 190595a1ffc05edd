#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

namespace kobarin {
struct JobOptions;
}

namespace kobarin {

// Message box flags and answers, with the values the Windows API gives them.
enum MessageFlags : unsigned {
    kNotice = 0x40040,             // OK, information icon, topmost
    kQuestion = 0x40024,           // Yes/No, question icon, topmost
    kQuestionDefaultNo = 0x40124,  // as kQuestion with No as the default button
    kErrorNotice = 0x40010,        // OK, error icon, topmost
};
enum MessageAnswer : int { kAnswerOk = 1, kAnswerYes = 6, kAnswerNo = 7 };

// What the 履歴 dialog shows: the last run of a watch in the history file, with the pictures
// the images folder holds.
struct HistoryView final {
    QString databasePath;
    QString watchKey;
    QString imageDir;
};

// Every modal interaction and shell action of the window goes through here, so tests can
// answer them without ever blocking.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    virtual int messageBox(QWidget* parent, const QString& text, const QString& caption,
                           unsigned flags) = 0;
    // Closes the innermost open message box as if answered No (OK for a notice): its question
    // no longer applies.
    virtual void dismissMessageBox() = 0;
    // The CSV destination: the chosen path, or nothing when the user cancelled. The dialog
    // opens in `folder` (the working folder when empty) with `defaultName` filled in. It asks
    // before a file is replaced, except a file that `continuable` says holds a stopped job that
    // can go on: the caller asks about that one itself.
    using Continuable = std::function<bool(const QString& path)>;
    virtual std::optional<QString> saveFile(QWidget* parent, const QString& title,
                                            const QString& folder, const QString& defaultName,
                                            const QString& filter,
                                            const Continuable& continuable) = 0;
    virtual std::optional<QString> browseFolder(QWidget* parent, const QString& instruction) = 0;
    // A line of text from the user, or nothing when cancelled.
    virtual std::optional<QString> inputText(QWidget* parent, const QString& caption,
                                             const QString& prompt) = 0;
    // The options dialog: true when the user accepted the (possibly changed) options,
    // application IDs and history switch. Its 履歴 button calls showHistory.
    virtual bool editOptions(QWidget* parent, JobOptions& options, QStringList& appIds,
                             bool& history,
                             const std::function<void(QWidget* parent)>& showHistory) = 0;
    // The 履歴 dialog, until the user closes it.
    virtual void showHistory(QWidget* parent, const HistoryView& view) = 0;
    // False when the file could not be handed to a program that shows it.
    virtual bool openWithShell(const QString& path) = 0;
    virtual void beep() = 0;
    virtual void flash(QWidget* window) = 0;
};

}  // namespace kobarin
