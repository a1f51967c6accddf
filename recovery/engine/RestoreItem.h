#pragma once

#include "BackupManifest.h"
#include "ScriptCheck.h"
#include "TimePoint.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class LanguageTable;

namespace qmrecovery {

// One chosen item of a time point, made once when the choice is made: the worker, the
// batch restore and the proof take it as it is.
struct RestoreItem
{
    QString strItem{};                      // the time point's item: its file, or its entry in the archive
    TableSource source{};                   // where its SQL text lies
    ScriptScope scope{};                    // what its file may change; a file going beyond it is never fed
    std::optional<ManifestItem> recorded{}; // its manifest entry, with the dump options to prove it
    bool bSchema = false;                   // the database's views, routines and events
    bool bSequence = false;                 // its file creates a sequence
    // It failed its check against the manifest and is restored all the same: what it puts
    // on the server is the file's, never proven to be the backup's.
    bool bSuspect = false;

    // The name its lines show: the table's, or the schema item's label.
    QString Name(const LanguageTable& language) const;
};

// The chosen items of `point` in restore order: sequences first (a table may take a
// column's default from one), then the tables in OrderTableList's order, then the schema
// items (views need the tables they read). `suspect` names those that failed their check.
QList<RestoreItem> MakeRestoreItems(const TimePoint& point, const QStringList& chosen,
                                    const QStringList& suspect = QStringList());

} // namespace qmrecovery
