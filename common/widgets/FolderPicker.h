#pragma once

#include "DirectoryDialog.h"

class QLineEdit;
class QWidget;

// The folder picker as the user sees it: the platform's folder chooser (folders only)
// over the rules of CDirectoryDialog. A confirmed folder comes back with a trailing
// "/"; a cancelled one as the empty text.
class CFolderPicker : public CDirectoryDialog
{
public:
    // `table` gives the title's language where the program uses one (may be null).
    explicit CFolderPicker(ProgramKind program, const LanguageTable* table = nullptr)
        : CDirectoryDialog(program), m_pTable(table)
    {
    }

    QString Browse(const QString& startFolder);
    // Starts at the edit's text (unless a purpose name is set, which uses the remembered
    // folder) and puts a chosen folder into the edit. The caller takes the dialog's
    // values from its controls afterwards, as it does for a save.
    QString BrowseForEdit(QLineEdit* edit);

    // Owner of the chooser; the application's active window when none is set.
    QWidget* m_pOwner = nullptr;

private:
    const LanguageTable* m_pTable;
};
