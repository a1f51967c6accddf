#pragma once

#include <QString>
#include <QStringList>

class QTextStream;

namespace qmrecovery {

// Exit statuses of the command line.
enum CommandLineStatus
{
    kExitRestored = 0,    // every chosen table restored (or a listing printed)
    kExitFailed = 1,      // a table failed, or the run could not start
    kExitBadArguments = 2 // bad arguments, nothing found to restore, or no --yes
};

// The restore without a desktop: lists the backup folder, or restores the chosen
// tables with the wizard's worker, logging like the wizard. `arguments` excludes the
// program name. Connection settings come from Service.ini beside the program; the
// backup folder defaults to the one the wizard proposes. Returns the exit status.
int RunCommandLine(const QStringList& arguments, QTextStream& out, QTextStream& err);

} // namespace qmrecovery
