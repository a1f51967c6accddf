#pragma once

#include "CommandLineRestore.h"

#include <QString>
#include <QStringList>

class LanguageTable;

namespace qmrecovery {

// What the command line asks for.
struct Request
{
    enum class Mode
    {
        None,
        Help,
        List,
        Restore
    };
    Mode mode = Mode::None;
    QString folder;
    QString database;
    QString time;
    QStringList tables; // --table values in the order given
    bool all = false;
    bool yes = false;
    bool prove = true;           // --no-proof leaves the read-back out
    bool includeDamaged = false; // --include-damaged restores items whose check failed too
    QString into;                // --into: the database restored into, when not --database
};

// The first problem found, in the operator's words, and the exit status it ends with.
struct Problem
{
    QString text;
    int status = kExitBadArguments;
    bool showUsage = false;
};

// The synopsis, and the explanation --help adds to it.
QString CommandLineUsage(const LanguageTable& language);
QString CommandLineHelp(const LanguageTable& language);

// Reads the arguments (without the program name). False with *problem (usage shown)
// for an unknown argument, a missing value or a combination that makes no sense;
// --help wins over everything else.
bool ParseCommandLine(const QStringList& arguments, const LanguageTable& language, Request* request,
                      Problem* problem);

} // namespace qmrecovery
