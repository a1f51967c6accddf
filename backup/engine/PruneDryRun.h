#pragma once

#include <QStringList>

class LanguageTable;

namespace qmbackup {

// --prune-dry-run PATH [--keep N] [--days D] [--weeks W] [--months M]: prints, for the
// database folder PATH or every database folder of the backup root PATH, what the
// retention rule would keep (and why) and delete, deleting nothing. The counts default to
// the window's settings. Where copies are asked for (the settings' COPY_TO, or a record of
// copies in the folder) a time point without a verified copy stays, as in a run. Each
// folder's summary is followed by the count of time points kept beyond the rule for each
// reason. A folder another run holds is not read. `arguments` follow the verb. Returns 0 when every folder
// was read, 1 when one was not, 2 for arguments that make no sense.
int PruneDryRun(const QStringList& arguments, const LanguageTable& language);

} // namespace qmbackup
