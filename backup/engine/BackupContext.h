#pragma once

#include "FolderPacker.h"
#include "JobQueue.h"
#include "ProgressReport.h"
#include "StreamPlan.h"

#include <QString>

#include <functional>
#include <memory>

class CQMSetup;
class CQMUtility;
class LanguageTable;
class ServerWatch;

namespace qmbackup {

// A backup run's jobs at once: the InnoDB streams, the other stream, the footer probe, the
// schema dump, packing and its deflate jobs. The InnoDB streams must all run at once to share
// a snapshot.
constexpr int kBackupRunJobs = kMaxSnapshotStreams + 4 + FolderPacker::kDeflateJobs;

// What the work of a backup run takes from the run: settings and texts, the programs and
// folders found for it, the server watch, where its report lines go, and the run's job
// queue, whose stop is the run's. The run owns it; the work only reads it.
struct BackupContext
{
    using ProgressReportFn = std::function<void(const ProgressReport&)>;

    BackupContext(const CQMSetup& setup, const LanguageTable& language, ProgressReportFn report,
                  JobQueue& jobs);

    void Report(const QString& text, RgbValue color, bool bTime = false, bool bNoBreak = false) const;
    // The run's percentage alone, for work that moves between its lines.
    void ReportProgress() const;
    bool StopRequested() const { return jobs.StopRequested(); }

    const CQMSetup& setup;
    const LanguageTable& language;
    JobQueue& jobs;                     // the dump streams, the schema dump, the footer probe, packing
    QString dumpProgram;                // found before the first dump
    QString mySqlBaseDir;               // where the server's settings file is looked for first
    std::shared_ptr<ServerWatch> watch; // pings the server while a dump is quiet; may be none
    CQMUtility* log = nullptr;          // switched to a database's own log in a task run; may be none
    int lockWaitMs = 10 * 60 * 1000;    // how long a database folder locked by another run is waited for

private:
    ProgressReportFn m_report;
};

} // namespace qmbackup
