#pragma once

#include <QString>
#include <QStringList>

#include <cstdio>

class LanguageTable;

namespace qmbackup {

// The command-line verbs that need neither a database nor a display: --verify PATH,
// --help and --version. `arguments` excludes the program name.
bool IsCommandLineVerb(const QStringList& arguments);

// Runs the verb and returns the exit status: 0 when everything checked is complete and
// intact, 1 when anything is not, 2 for arguments that make no sense.
int RunCommandLineVerb(const QStringList& arguments, const LanguageTable& language);

// Writes one line of a verb's output, UTF-8, at once.
void PrintLine(FILE* stream, const QString& line);

} // namespace qmbackup
