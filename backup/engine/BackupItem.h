#pragma once

#include "BackupManifest.h"
#include "DatabaseSurvey.h"

#include <QList>
#include <QString>

namespace qmbackup {

// One thing a database's backup writes, fixed right after the survey: a table, the
// script of the views, routines and events, or the server's settings. Its names are
// built here once, from the exact table name; the dump, the sink, the manifest and the
// rows take them from the value.
struct BackupItem
{
    ManifestItem::Kind kind = ManifestItem::Kind::Table;
    MYSQL_TABLE table; // as surveyed; a table item's exact name, empty for the others
    QString script;    // the SQL text's file name: the file in a time point, the entry of an archive
    QString file;      // its final file in the folder: the script itself or its archive
    QString label;     // how its rows and failure text name it

    // A table's item in the layout: "<name>.sql", packed into "<name>.zip" in a folder of
    // table archives (names as file names by TableFileName).
    static BackupItem OfTable(const MYSQL_TABLE& table, BackupManifest::Layout layout);
    // The item of the views, routines and events, named apart from every table of the rule.
    static BackupItem OfSchema(const QList<MYSQL_TABLE>& tables, BackupManifest::Layout layout);
    // The server's settings, always "my.ini" beside the dumps.
    static BackupItem OfSettings();
};

// Every table of the list as an item, in the list's order.
QList<BackupItem> TableItems(const QList<MYSQL_TABLE>& tables, BackupManifest::Layout layout);

} // namespace qmbackup
