#pragma once

#include <QString>

namespace qmbackup {

// Texts of the program's own string table. They are not looked up in the language
// files: the language keys cover the windows' labels and messages, these the program
// title of message boxes, the about box and the framework's validation messages.
namespace ResourceText {

inline QString MessageTitle() // string 57344
{
    return QStringLiteral("Qimo温馨提醒");
}
inline QString AboutMenuItem() // string 101
{
    return QStringLiteral("关于 QMBackup(&A)...");
}
inline QString AboutCaption()
{
    return QStringLiteral("关于 QMBackup");
}
inline QString AboutVersion()
{
    return QStringLiteral("QMBackup 1.0 版");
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
