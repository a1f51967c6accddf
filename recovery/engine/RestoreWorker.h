#pragma once

#include "BatchRestore.h"
#include "QMSetup.h"
#include "QMUtility.h"
#include "QueueThread.h"
#include "RestoreChoices.h"
#include "RestoreReport.h"
#include "TableProof.h"
#include "TableRestore.h"

#include <QMutex>
#include <QString>

namespace qmrecovery {

// The restore worker: a thread with its own request queue. A run request restores the
// chosen tables; a quit request ends the queue. Requests are handled in the order
// asked, so a quit asked during a run waits for the run to end. The object belongs
// to whoever created it; delete it once its thread ended (QuitAndWait).
class RestoreWorker : public CRunWorker<RestoreReport>
{
public:
    explicit RestoreWorker(QObject* parent = nullptr);
    ~RestoreWorker() override;

    // The choices and the connection settings the next run works on; any thread. A run
    // copies both when it starts.
    void SetChoices(const RestoreChoices& choices);
    void SetSettings(const CQMSetup& setup);

    // How many clients restore tables at once; 0 (the default) chooses: two when the time
    // point's schema items show the database has no routines, else one. Before a run.
    void SetClientCount(int clients) { m_nClients = clients; }

    // --- operations of a run, all on the worker thread ---
    RunOutcome OnExecStart();
    void Report(const QString& html, RgbValue color);

    // Counters of the current or last run (read them after the run ended).
    int Total() const { return m_nTotal; }
    int Succeeded() const { return m_nSucceeded; }
    int Failed() const { return m_nFailed; }
    CQMUtility& Log() { return m_log; }

private:
    RunOutcome OnRun() override { return OnExecStart(); }
    // The tables items[begin, end) through batched clients; false when a stop ended it.
    bool RestoreTables(const RestoreTarget& target, const QList<RestoreItem>& items, qsizetype begin,
                       qsizetype end, int clients);
    // One item through its own client run, its lines through `report`, once its file passed
    // the check of its scope; *proofHash, when given, gets the proof digest of the file.
    bool RestoreAlone(const RestoreTarget& target, const RestoreItem& item, const ReportFn& report,
                      QByteArray* proofHash = nullptr);
    // A restored table's result after its proof: its line says whether the server was
    // found to hold what the file holds; a table found different has failed. A file that
    // failed its check is never said to hold the backup.
    RestoreOutcome Proved(const ProofVerdict& verdict, const RestoreItem& item,
                          const LanguageTable& language);
    void ReportProofSummary(const LanguageTable& language);
    // Names the tables restored from files that failed their check.
    void ReportSuspectSummary(const LanguageTable& language);
    int ClientCount(const RestoreTarget& target, const TimePoint& point);
    void Count(bool restored);
    // After a stop: the stop, the tables not proven when the run proved them, the counts.
    RunOutcome ReportStop(const LanguageTable& language, bool proved);
    void ReportSummary(const LanguageTable& language);
    // After a stop: how many tables the run had, restored and left.
    void ReportStopCounts(const LanguageTable& language);

    const ReportFn m_report; // Report, in the form the restore operations take
    CQMUtility m_log;
    QString m_strClientPath;
    QString m_strRunFolder; // the run's private folder under temp/, ending with "/"; empty when none
    int m_nDone = 0;        // items ended, as the lines tell them; the percentage follows
    int m_nClients = 0;
    int m_nTotal = 0;
    int m_nSucceeded = 0;
    int m_nFailed = 0;
    const TableProver* m_pProver = nullptr; // during a run that proves its tables
    int m_nProven = 0;
    QStringList m_notProven;   // the names of tables restored but not proven
    QStringList m_fromSuspect; // the names of tables restored from files that failed their check

    QMutex m_inputLock; // guards the two inputs below
    RestoreChoices m_choices;
    CQMSetup m_setup;
};

} // namespace qmrecovery
