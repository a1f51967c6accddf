#pragma once

#include "BackupManifest.h"
#include "RetentionRule.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class CQMSetup;
class LanguageTable;
class MySqlSession;

namespace qmbackup {

// Engine class of a table, which decides the dump options.
enum TableEngine
{
    kEngineMyIsam = 0, // MyISAM and every engine not named here
    kEngineMemory = 1,
    kEngineInnoDb = 2
};

// System versioning of a table, which decides whether its history can be dumped.
enum class Versioning
{
    None,
    Timestamp,         // history dumpable with --dump-history
    TransactionPrecise // history the dump program cannot write
};

struct MYSQL_TABLE
{
    QString name;
    int engine = kEngineMyIsam;
    Versioning versioning = Versioning::None;
    bool sequence = false;        // the dump program writes sequences before every table
    bool sequenceDefault = false; // a column takes its default from a sequence
    qint64 bytes = 0;             // data and indexes as the catalogue estimates them
};

// Engine class of a catalogue Engine value, compared without regard to case.
int EngineClass(const QString& engine);

// One database to back up and its counts in the current run.
class CDecisionRule
{
public:
    virtual ~CDecisionRule();

    // Refills m_tables (each table once) and m_missing from the server and returns the
    // number of tables to back up: those found and those named that do not exist.
    int Survey(const CQMSetup& setup, const LanguageTable& language);

    // Entries of a comma-terminated table list, walked as the list format says: text
    // after the last comma is never an entry, an empty entry ends the walk.
    // Not the wizard's page list: there "%" and "," are escaped, here names are raw
    // and "%" is a name pattern, so the two formats have their own parsers.
    static QStringList SplitTableList(const QString& list);
    // What the orders ask to save, for the manifest: a list without entries is the whole
    // database.
    ManifestScope Scope() const;

    QString m_strDatabase;
    QString m_strTableList;
    int m_nArchive = 0;
    int m_nZip = 0;
    // The rclone remote each run's backup is copied to ("offsite:oa-backups"); none when empty.
    QString m_strCopyTo;
    // Which of the database's time points survive a run that succeeded.
    RetentionRule m_retention;
    int m_nTableCount = 0;
    int m_nDumped = 0;
    int m_nFailed = 0;
    int m_nSkipped = 0;
    // How far its off-site copy has come, by bytes, from 0 to 1; 1 once the copy is over.
    double m_fCopied = 0.0;
    QList<MYSQL_TABLE> m_tables;
    // Names of the list without a pattern character that name no table or view: each
    // counts as a failed table, since a backup that saves nothing of them must not pass.
    QStringList m_missing;
    // Patterns of the list that matched no table: told in the log, not a failure.
    QStringList m_unmatched;
    QStringList m_views;        // the database's views, saved with its schema objects
    QString m_strServerVersion; // SELECT VERSION() of the survey, for the manifest
    QString m_strMessage;

private:
    // The database's tables with one statement, in the server's order, and the names of
    // its views and of tables the server cannot open; false when the server gave no list.
    bool ReadCatalogue(MySqlSession* session, QSet<QString>* others);
    // Keeps the listed tables of the catalogue, each once in the order of the list,
    // matched in memory; each pattern is one more statement. False when a pattern could
    // not be expanded.
    bool SelectListed(MySqlSession* session, const QSet<QString>& others);
    // Sets the versioning of the surveyed tables that keep a history and marks sequences.
    void ReadVersioning(MySqlSession* session);
    // Marks the surveyed tables with a column whose default draws from a sequence.
    void ReadSequenceDefaults(MySqlSession* session);
    // Fills m_views and m_strServerVersion.
    void ReadSchemaFacts(MySqlSession* session);
};

// The rules of one run, owned, with the run's counters.
class CDecisionRuleArray
{
public:
    void Clear();
    void CountTables(const CQMSetup& setup, const LanguageTable& language);
    // Appends one rule per "db" element of a task's XML orders; false, with no rule
    // appended, when the text is not well-formed.
    bool ParseTaskRules(const QString& xml);

    void Add(std::unique_ptr<CDecisionRule> rule) { m_rules.push_back(std::move(rule)); }
    int GetSize() const { return int(m_rules.size()); }
    CDecisionRule* GetAt(int index) const { return m_rules[size_t(index)].get(); }

    // The run's work done, in percent: tables dumped or failed, and off-site copies by
    // bytes, the copy of a database weighing as much as its tables.
    int PercentDone() const;

    int m_nTotalTables = 0;
    int m_nDumpedTables = 0;
    int m_nFailedTables = 0;

private:
    std::vector<std::unique_ptr<CDecisionRule>> m_rules;
};

} // namespace qmbackup
