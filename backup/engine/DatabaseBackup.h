#pragma once

#include "BackupItem.h"
#include "DatabaseSurvey.h"

#include <QString>

namespace qmbackup {

struct BackupContext;
class CDecisionRule;
class FolderLock;
class ItemSink;
class RunManifest;
class RunTally;

// Where a run writes, and under which stamp.
struct BackupTarget
{
    QString root; // the backup folder, ending with "/"
    // A task run's stamp: it names the run's time points and logs, and every database
    // gets a row of its own counts. Empty in an interactive run, where each time point
    // is named when it begins.
    QString stamp;
};

// Backs up one surveyed database as its rule says: its folder created and locked, the
// manifest begun, every table (and the views and routines, and the server's settings)
// made into an item, dumped and handed to the layout's sink, the manifest saved last.
// Counts and failures go to the run's tally; the rows to the run's report.
class DatabaseBackup
{
public:
    // The database's tables count as the tally's `database`.
    DatabaseBackup(const BackupContext& context, RunTally* tally, int database)
        : m_context(context), m_tally(tally), m_nDatabase(database)
    {
    }

    void Run(const CDecisionRule& rule, const DatabaseSurvey& survey, const BackupTarget& target);

private:
    // A failure that ends the database's backup: reported and counted, the tables left failed.
    void FailDatabase(const QString& text);
    // The rule's database folder, created and locked; false (reported) when neither.
    bool OpenDatabaseFolder(const QString& folder, FolderLock* lock);
    // The time point's folder inside the database folder; empty (reported) when it could not be made.
    QString OpenTimePoint(const QString& databaseFolder, const BackupTarget& target, QString* stamp);
    // Patterns that matched nothing get a line each; names that are no table of the
    // database, each a failed item.
    void ReportListMisses(const QString& database, const DatabaseSurvey& survey,
                          BackupManifest::Layout layout, ItemSink* sink);
    QString ManifestFailureText(const RunManifest& manifest, const QString& reason) const;
    // Saves the manifest last; one not written counts as a failure of the run.
    void FinishManifest(RunManifest* manifest);

    const BackupContext& m_context;
    RunTally* const m_tally;
    const int m_nDatabase;
};

} // namespace qmbackup
