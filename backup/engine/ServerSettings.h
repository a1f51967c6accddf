#pragma once

#include "ItemResult.h"

#include <QString>

class CQMSetup;

namespace qmbackup {

// The server's own folder ending with "/", asked of the server; where it does not
// answer, the installation's "mysql5/". Quietly: an unreachable server is reported once
// per database by the run itself.
QString FindMySqlBaseDir(const CQMSetup& setup);

// Copies the server's settings (my.ini, else my.cnf there, else the system's my.cnf)
// into the work file of `folder`: saved with the complete copy, hashed, or not saved.
ItemResult CopyServerSettings(const QString& mySqlBaseDir, const QString& folder);

} // namespace qmbackup
