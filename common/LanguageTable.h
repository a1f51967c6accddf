#pragma once

#include "ProgramKind.h"

#include <QString>

// The loaded language choice: setting.ini names a language, the first file of
// Language/*.ini that declares that name supplies the texts, and every lookup falls
// back to the built-in Chinese default. Texts are cut as the program's settings are (IniFile).
class LanguageTable
{
public:
    // The files of `program`'s installation; without them every text is the built-in one.
    void InitPaths(ProgramKind program);
    void Load(const QString& requested);
    QString Text(const QString& key, const QString& defaultText) const;

    QString Language() const { return m_strLanguage; }
    QString TableFile() const { return m_strTableFile; }
    QString SettingFile() const { return m_strSettingFile; }

private:
    QString m_strLanguage;
    QString m_strTableFile;
    QString m_strSettingFile;
    QString m_strProgramFolder;
    ProgramKind m_program = ProgramKind::Backup; // named by InitPaths
};

// Shorthand used throughout: the text of `key` in `table`, or the default.
inline QString Tr(const LanguageTable& table, const char* key, const QString& defaultText)
{
    return table.Text(QString::fromLatin1(key), defaultText);
}
