#pragma once

#include <QString>

namespace qmbackup {

struct BackupContext;
class CDecisionRule;
class RunTally;

// What one database's run left locally, for its off-site copy.
struct SavedBackup
{
    QString databaseFolder; // ends with "/"
    QString timePoint;      // the time point's folder (ending with "/"); empty for table archives
    QString stamp;          // the run's stamp: the time point's name
    int tablesSaved = 0;    // by this run
};

// Copies what the run of one database saved to the remote its rule names
// (CDecisionRule::m_strCopyTo), checks the copy there by SHA-256 and records it
// (OffsiteRecord). A time point goes whole, as its folder or its archive; of table
// archives only those the remote does not hold as they are here. Nothing is copied
// without a target, after a stop, or when the run saved nothing. While it sends, the
// database's copy progress on the tally follows rclone's byte counts and the run's bar moves. A
// failure is reported and counted on the tally; the local backup stays. False only when a copy was asked for
// and not verified.
bool CopyOffsite(const BackupContext& context, RunTally* tally, int database, const CDecisionRule& rule,
                 const SavedBackup& saved);

} // namespace qmbackup
