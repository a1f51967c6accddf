#pragma once

#include "LanguageTable.h"

#include <QString>

namespace qmbackup {

// Texts of the program's own string table: the title of message boxes, the about box
// and the framework's validation messages. Those below without a table are fixed.
namespace ResourceText {

// Those a user of another language meets go through the language table.
inline QString MessageTitle(const LanguageTable& table) // string 57344
{
    return Tr(table, "QMBackup_Box_Title_Tip", QStringLiteral("Qimo温馨提醒"));
}
inline QString AboutMenuItem(const LanguageTable& table) // string 101
{
    return Tr(table, "QMBackup_About_Menu", QStringLiteral("关于 QMBackup(&A)..."));
}
inline QString AboutCaption(const LanguageTable& table)
{
    return Tr(table, "QMBackup_About_Title", QStringLiteral("关于 QMBackup"));
}
inline QString AboutVersion(const LanguageTable& table)
{
    return Tr(table, "QMBackup_About_Version", QStringLiteral("QMBackup 1.0 版"));
}
// The rights holder named in the footer and the about box.
inline QString RightsHolder()
{
    return QStringLiteral("Copyright (C) QimoOA Tools");
}
inline QString EnterInteger() // string 61712
{
    return QStringLiteral("Enter an integer.");
}
inline QString EnterIntegerBetween(int low, int high) // string 61714
{
    return QStringLiteral("Enter an integer between %1 and %2.").arg(low).arg(high);
}

} // namespace ResourceText
} // namespace qmbackup
