#pragma once

#include <QString>

#include "CliOptions.h"

namespace kobarin {

// --update-genres: builds genres.txt beside the settings file; the exit code.
int RunGenreUpdate(const CliOptions& options, const QString& defaultSettingsPath);

}  // namespace kobarin
