#pragma once

#include <QString>

class QCoreApplication;

namespace kobarin {

// Which language Qt's own texts (dialog buttons, file dialogs) speak. The window's own texts
// are Japanese whatever is chosen.
enum class QtLanguage {
    Japanese,  // the default: the whole interface is Japanese
    System,    // the language of the system's locale
    Off,       // Qt's built-in English
};

// "[Options] Language": empty or "ja" gives Japanese, "system" the system's language, anything
// else (such as "en") leaves Qt's texts untranslated.
QtLanguage QtLanguageFromSetting(const QString& value);

// Loads Qt's translations for the language into the application; false when none was loaded.
bool InstallQtTranslations(QCoreApplication& app, QtLanguage language);

}  // namespace kobarin
