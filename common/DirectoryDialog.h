#pragma once

#include "ProgramKind.h"

#include <QString>

class LanguageTable;

// The folder picker's state and the rules that need no window: the title, the
// compacted status path, the trailing separator and the remembered folder. The
// visible picker (common/widgets) drives these.
class CDirectoryDialog
{
public:
    // The program whose title is used when no language table gives one.
    explicit CDirectoryDialog(ProgramKind program) : m_program(program) {}
    virtual ~CDirectoryDialog() = default;

    // The title shown above the folder tree, built once and kept for later browses.
    QString Title(const LanguageTable* table);
    // The start folder: the argument, or else the remembered one.
    QString StartFolder(const QString& requested) const;
    // A confirmed choice: trailing separator added, remembered, returned.
    QString Finish(const QString& chosen);
    void SaveToProfile(const QString& folder) const;

    static QString CompactPath(const QString& path, int maximum);

    QString m_strTitle;
    int m_nType = 1; // 1: folders only; 3: folders and files
    QString m_strSection = QStringLiteral("Original path");
    QString m_strName;

private:
    ProgramKind m_program;
};
