#pragma once

#include <QList>
#include <QStringList>
#include <functional>
#include <optional>

#include "Dialogs.h"
#include "job/Job.h"

namespace kobarin::test {

// Answers every modal interaction from a script and records it; never blocks.
class FakeDialogs final : public Dialogs {
public:
    struct Message {
        QString text;
        QString caption;
        unsigned flags;
    };

    int messageBox(QWidget*, const QString& text, const QString& caption, unsigned flags) override {
        messages.append({text, caption, flags});
        ++m_depth;
        if (whileOpen) {
            auto hook = std::move(whileOpen);  // runs once, as if while the box was open
            whileOpen = nullptr;
            hook();
        }
        const bool notice = flags == kNotice || flags == kErrorNotice;
        const bool dismissed = m_dismissedDepth == m_depth;
        if (dismissed) {
            m_dismissedDepth = 0;
        }
        --m_depth;
        if (dismissed) {
            return notice ? kAnswerOk : kAnswerNo;
        }
        if (notice) {
            return kAnswerOk;
        }
        return answers.isEmpty() ? kAnswerNo : answers.takeFirst();
    }
    void dismissMessageBox() override {
        ++dismissals;
        m_dismissedDepth = m_depth;  // the innermost box open now
    }
    std::optional<QString> saveFile(QWidget*, const QString& title, const QString& folder,
                                    const QString& defaultName, const QString& filter,
                                    const Continuable& isContinuable) override {
        saveCalls.append({title, defaultName, filter});
        saveFolders.append(folder);
        continuable = isContinuable;
        return savePath;
    }
    std::optional<QString> browseFolder(QWidget*, const QString& instruction) override {
        browseInstructions.append(instruction);
        return folder;
    }
    std::optional<QString> inputText(QWidget*, const QString& caption,
                                     const QString& prompt) override {
        inputs.append({caption, prompt});
        return input;
    }
    bool editOptions(QWidget*, JobOptions& options, QStringList& appIds, bool& history,
                     const std::function<void(QWidget*)>& showHistory) override {
        ++optionDialogs;
        shownAppIds = appIds;
        shownHistory = history;
        if (pressHistory && showHistory) {
            showHistory(nullptr);
        }
        if (!optionsAnswer) {
            return false;
        }
        options = *optionsAnswer;
        if (appIdsAnswer) {
            appIds = *appIdsAnswer;
        }
        if (historyAnswer) {
            history = *historyAnswer;
        }
        return true;
    }
    void showHistory(QWidget*, const HistoryView& view) override { historyViews.append(view); }
    bool openWithShell(const QString& path) override {
        opened.append(path);
        return openSucceeds;
    }
    void beep() override { ++beeps; }
    void flash(QWidget*) override { ++flashes; }

    QStringList texts() const {
        QStringList out;
        for (const Message& m : messages) {
            out.append(m.text);
        }
        return out;
    }

    QList<Message> messages;
    QList<int> answers;               // for questions, in order; No when the list runs out
    std::function<void()> whileOpen;  // runs during the next message box
    std::optional<QString> savePath;
    QList<QStringList> saveCalls;
    QStringList saveFolders;  // the folder each save dialog opened in
    Continuable continuable;  // what the last save dialog was told of stopped jobs
    std::optional<QString> folder;
    std::optional<QString> input;  // the text typed into an input box; nothing: Cancel
    QList<QStringList> inputs;
    QStringList browseInstructions;
    QStringList opened;
    bool openSucceeds = true;  // false: no program takes the file
    int dismissals = 0;
    std::optional<JobOptions> optionsAnswer;  // what the options dialog returns; nothing: Cancel
    int optionDialogs = 0;
    std::optional<QStringList>
        appIdsAnswer;                   // the IDs the options dialog returns; nothing: as given
    QStringList shownAppIds;            // the IDs the last options dialog was given
    std::optional<bool> historyAnswer;  // the history switch the options dialog returns
    bool shownHistory = false;          // the switch the last options dialog was given
    bool pressHistory = false;          // the options dialog's 履歴 button is pressed
    QList<HistoryView> historyViews;    // what each 履歴 dialog was to show
    int beeps = 0;
    int flashes = 0;

private:
    int m_depth = 0;  // message boxes open, one inside the other
    int m_dismissedDepth = 0;
};

}  // namespace kobarin::test
