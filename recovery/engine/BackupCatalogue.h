#pragma once

#include <QString>
#include <QStringList>

namespace qmrecovery {

// Reading a backup root: its databases, and the table an item stands for. What a
// database folder holds beyond that is read by TimePoint (common/TimePoint.h). Folder
// listings are sorted by name (SortNames) and hold only what is, after following links,
// a folder; one that cannot be read yields an empty list.

// Every sub-folder of the root.
QStringList ListDatabases(const QString& root);
// The table an item stands for: the item without its extension ".sql" or ".zip", read
// back from its file-name form (TableFileName); an item without either extension
// unchanged. Letter case and any other "." are the table's own.
QString TableLabel(const QString& item);

} // namespace qmrecovery
