#pragma once

#include <QString>
#include <memory>

#include "genres/GenreFile.h"

class QWidget;

namespace kobarin {

class Dialogs;
class TFrmMain;

// The genre table the window shows: the refreshed one beside the settings when present and
// sound, else the built-in one. A refresh from the options dialog replaces it at once.
class GenreTableInUse final {
public:
    explicit GenreTableInUse(QString settingsPath);

    const GenreTableChoice& choice() const { return *m_choice; }

    // The options dialog's "ジャンル表を更新"; a table written by it goes into the window,
    // and the old one lives until the window has let go of it.
    void refresh(QWidget* parent, Dialogs& dialogs, TFrmMain& window);

private:
    QString m_settingsPath;
    std::unique_ptr<GenreTableChoice> m_choice;
};

}  // namespace kobarin
