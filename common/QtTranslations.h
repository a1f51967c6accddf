#pragma once

class LanguageTable;

// Qt's own texts (the standard buttons of message boxes, the folder chooser) in the
// language of the loaded language table: its QT_TRANSLATION_LOCALE names the locale whose
// translation of Qt is installed, in place of one installed before. Call after the
// application object exists; false when this machine has no translation for that locale.
bool InstallQtTranslations(const LanguageTable& table);
