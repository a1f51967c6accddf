#pragma once

#include <QString>
#include <QStringList>

#include <algorithm>

// How the backup window starts the recovery program: with the single argument "/s",
// as it always has. The recovery program opens its wizard for a start whose arguments
// are all of these; any other argument goes to its command line.
inline QStringList RecoveryWindowArguments()
{
    return {QStringLiteral("/s")};
}

inline bool IsRecoveryWindowStart(const QStringList& arguments)
{
    const QStringList window = RecoveryWindowArguments();
    return std::all_of(arguments.cbegin(), arguments.cend(),
                       [&window](const QString& argument) { return window.contains(argument); });
}
