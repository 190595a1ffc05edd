/*
 * Declares the Qt-backed Dialogs; messageBox records each open box in m_openBoxes so
 * dismissMessageBox can close the innermost, and editOptions offers refreshGenres when set.
 */
#pragma once

#include <QPointer>
#include <functional>
#include <vector>

#include "Dialogs.h"

class QMessageBox;

namespace kobarin {

class QtDialogs final : public Dialogs {
public:
    // Notice flags give an Ok box answering kAnswerOk; others ask Yes/No, defaulting to No only
    // for kQuestionDefaultNo.
    int messageBox(QWidget* parent, const QString& text, const QString& caption,
                   unsigned flags) override;
    // Answers the innermost open box with No; does nothing when none is open.
    void dismissMessageBox() override;
    // Returns nullopt on cancel; asks again until the chosen path may be replaced.
    std::optional<QString> saveFile(QWidget* parent, const QString& title, const QString& folder,
                                    const QString& defaultName, const QString& filter,
                                    const Continuable& continuable) override;
    std::optional<QString> browseFolder(QWidget* parent, const QString& instruction) override;
    std::optional<QString> inputText(QWidget* parent, const QString& caption,
                                     const QString& prompt) override;
    bool editOptions(QWidget* parent, JobOptions& options, QStringList& appIds, bool& history,
                     const std::function<void(QWidget* parent)>& showHistory) override;
    void showHistory(QWidget* parent, const HistoryView& view) override;
    bool openWithShell(const QString& path) override;
    void beep() override;
    void flash(QWidget* window) override;

    // When set, the options dialog offers "ジャンル表を更新", which calls this.
    std::function<void(QWidget* parent)> refreshGenres;

private:
    // Boxes already destroyed turn null and are pruned before dismissing.
    std::vector<QPointer<QMessageBox>> m_openBoxes;  // innermost last
};

}  // namespace kobarin
