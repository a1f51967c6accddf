#pragma once

#include <QString>

#include <vector>

class LanguageTable;

namespace qmbackup {

// The table counts of one database, or of a whole run.
struct TableCounts
{
    int tables = 0; // to back up: found, and named without existing
    int saved = 0;
    int failed = 0;
    int kept = 0; // archives of earlier runs that still stand for their tables
    // An off-site copy asked for: it weighs as much as the tables in the run's progress.
    bool copies = false;
    double copied = 0.0; // how far the copy has come by bytes, 0 to 1; 1 once it is over
};

// The counts and failures of one backup run, kept in one place so that every layout
// counts alike: each table saved, kept from an earlier run or failed (in its database's
// counts and in the run's), each failure that is not one table's, and the last failure,
// which the run's outcome tells. Reports nothing: the rows are the caller's.
class RunTally
{
public:
    // A surveyed database of the run, whose `tables` count in the run's total; the number
    // the calls below know it by.
    int AddDatabase(int tables, bool copies = false);
    // How far the database's off-site copy has come, 0 to 1.
    void CopyProgress(int database, double done);
    // The run's work done, in percent: tables saved or failed, and off-site copies by bytes.
    int PercentDone() const;

    void TableSaved(int database);
    void TableKept(int database);
    // `text` is the table's failure text ("<table>导出失败：<reason>").
    void TableFailed(int database, const QString& text);
    // A failure that is not one table's.
    void Failed(const QString& text);
    // A failure that ends the database's backup: its tables not yet done count as failed.
    void DatabaseFailed(int database, const QString& text);

    const TableCounts& Database(int database) const { return m_databases[size_t(database)]; }
    // The whole run's counts.
    const TableCounts& Run() const { return m_run; }
    // No table failed and nothing else did.
    bool Succeeded() const;
    // The failures that were no table's so far: a step that adds none did not fail.
    int OtherFailures() const { return m_nOtherFailures; }
    QString LastFailure() const { return m_lastFailure; }
    // The "-ERR" text of a run that did not save everything: the count of failed tables
    // and the last failure, or the last failure alone.
    QString FailureText(const LanguageTable& language) const;

private:
    std::vector<TableCounts> m_databases;
    TableCounts m_run;
    int m_nOtherFailures = 0;
    QString m_lastFailure;
};

} // namespace qmbackup
