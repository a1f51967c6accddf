#pragma once

#include "RestoreReport.h"
#include "RestoreWorker.h"
#include "TestServer.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <functional>

// One entry of a test archive. Names are stored in UTF-8 with the language-encoding
// flag, or, with gbkName set, in GBK without it (as Windows tools on Chinese systems do).
struct ZipItem
{
    QString name;
    QByteArray data;
    bool gbkName = false;
};

// Writes a new archive holding the items, deflated; false on any minizip failure.
bool WriteZip(const QString& archive, const QList<ZipItem>& items);

// One report line as a window received it.
struct ReceivedReport
{
    int percent;
    RgbValue color;
    QString text;
    RunId run = 0;
    int done = 0;  // items ended, as the line tells
    int total = 0; // the run's items
};

// A report window that records every line; `onReport` runs on the worker thread
// after a line was recorded (tests use it to ask for a stop mid-run).
class RecordingWindow : public qmrecovery::IReportWindow
{
public:
    void OnRunStarted(RunId run) override;
    void OnRunReport(RunId run, int percent, const qmrecovery::RestoreReport& report) override;
    void OnRunEnded(RunId run, RunOutcome outcome) override;
    QList<ReceivedReport> Lines() const;
    QStringList Texts() const;
    // "<run> started" and "<run> succeeded/failed/stopped", in the order they came.
    QStringList Events() const;

    std::function<void(const ReceivedReport&)> onReport;

private:
    mutable QMutex m_lock;
    QList<ReceivedReport> m_lines;
    QStringList m_events;
};

// Starts a worker, runs one restore of `choices` with `window` attached, quits the
// worker and waits for its thread to end. `beforeStart` may adjust the worker.
void RunRestore(const TestServer& server, const qmrecovery::RestoreChoices& choices, RecordingWindow* window,
                const std::function<void(qmrecovery::RestoreWorker*)>& beforeStart = {});

// The three layouts the backup program writes.
enum class BackupLayout
{
    TimePointFolder,  // root/db/<stamp>/table.sql and my.ini
    TimePointArchive, // root/db/<stamp>.zip with table.sql and my.ini entries
    TableArchives     // root/db/table.zip with the entry table.sql, no time point
};

// Dumps every base table of `database` with mysqldump (the backup program's options)
// into `root` in the given layout. *timePoint is the choice that selects it.
bool MakeBackup(const TestServer& server, const QString& database, const QString& root, BackupLayout layout,
                QString* timePoint, QString* why);

// Dumps one table into `resultFile`.
bool DumpTable(const TestServer& server, const QString& database, const QString& table,
               const QString& resultFile, QString* why);

// The summary line a restore run ends with.
QString Summary(int total, int succeeded, int failed);
// The line before it in a run that proves its tables.
QString ProofSummary(int proven);
// Hand-written table files are no dumps: runs over them leave the proof out.
constexpr bool kNoProof = false;

// "a.sql,b.sql," from table names.
QString TableItems(const QStringList& tables, const QString& suffix);

// Creates an empty database of that name (dropped first).
bool RecreateDatabase(const TestServer& server, const QString& database, QString* why);
