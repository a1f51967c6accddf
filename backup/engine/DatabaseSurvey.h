#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class CQMSetup;
class LanguageTable;

namespace qmbackup {

class CDecisionRule;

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

// What the server was found to hold for one database's orders, read once before the
// run dumps anything.
struct DatabaseSurvey
{
    // The tables to back up, each once: all of the database, or those the orders list,
    // in the list's order.
    QList<MYSQL_TABLE> tables;
    // Names of the list without a pattern character that name no table or view: each
    // counts as a failed table, since a backup that saves nothing of them must not pass.
    QStringList missing;
    // Patterns of the list that matched no table: told in the log, not a failure.
    QStringList unmatched;
    QStringList views;     // the database's views, saved with its schema objects
    QString serverVersion; // SELECT VERSION(), for the manifest
    // Why the database could not be surveyed (then it has no tables); empty when it was.
    QString failure;

    // The tables the run counts for the database: those found and those named that do
    // not exist.
    int TableCount() const { return int(tables.size() + missing.size()); }

    // Surveys the database of the orders on the server of the settings.
    static DatabaseSurvey Of(const CDecisionRule& rule, const CQMSetup& setup, const LanguageTable& language);
};

} // namespace qmbackup
