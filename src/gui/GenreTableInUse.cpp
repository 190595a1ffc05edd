#include "GenreTableInUse.h"

#include "GenreRefreshDialog.h"
#include "Unikobarin.h"

namespace kobarin {

// Keeps the genre table choice read from beside the settings file and replaces it after a refresh
// that wrote a table, switching the window only when the re-read choice is the refreshed table.
GenreTableInUse::GenreTableInUse(QString settingsPath)
    : m_settingsPath(std::move(settingsPath)),
      m_choice(std::make_unique<GenreTableChoice>(ChooseGenreTable(m_settingsPath))) {}

void GenreTableInUse::refresh(QWidget* parent, Dialogs& dialogs, TFrmMain& window) {
    if (!ShowGenreRefreshDialog(parent, dialogs, m_settingsPath, m_choice->catalog())) {
        return;
    }
    auto fresh = std::make_unique<GenreTableChoice>(ChooseGenreTable(m_settingsPath));
    // When the new read does not pick the refreshed table, the window and the current choice stay
    // as they are.
    if (fresh->refreshed) {
        // The window takes the new catalog before the old choice is released by the move.
        window.useGenreTable(fresh->catalog());
        m_choice = std::move(fresh);
    }
}

}  // namespace kobarin
