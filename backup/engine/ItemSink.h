#pragma once

#include "BackupItem.h"
#include "ItemResult.h"

#include <QString>

namespace qmbackup {

struct BackupContext;
class RunManifest;
class RunTally;
struct TableCounts;

// Where the finished items of one database's backup go, one at a time in row order. The
// sink commits an item's work file under its final name, places it as the layout keeps
// it, counts it, records it in the manifest under the name of the path actually written
// and ends its row. The two layouts are a time point's folder (FolderSink) and a folder
// of table archives (ArchiveSink).
class ItemSink
{
public:
    // Everything given outlives the sink; `folder` ends with "/".
    // The items' tables count as the tally's `database`.
    ItemSink(const BackupContext& context, RunTally* tally, int database, RunManifest* manifest,
             QString folder);
    virtual ~ItemSink();
    ItemSink(const ItemSink&) = delete;
    ItemSink& operator=(const ItemSink&) = delete;

    // A table whose file of an earlier run still stands for it: recorded and counted as
    // kept, and not dumped again. False when it is to be dumped.
    virtual bool Keep(const BackupItem& item);
    // A finished item, saved or not.
    void Take(const BackupItem& item, ItemResult result);
    // An item the run was stopped before it was taken: its work file goes, and it is
    // recorded as not saved.
    void Drop(const BackupItem& item, const ItemResult& result);
    // The rows that close the database's part of the run, once its manifest was saved.
    virtual void Close() = 0;

protected:
    // Places the item's script, complete under folder + item.script, as the layout keeps
    // it: the path written, or empty with *message (reported).
    virtual QString Place(const BackupItem& item, const QString& script, QString* message);
    // Whether the settings item's row ends the database's row.
    virtual bool SettingsEndRow() const = 0;
    void ReportRuleCounts() const;

    const BackupContext& m_context;
    RunTally* const m_tally;
    const int m_nDatabase;
    RunManifest* const m_manifest;
    const QString m_folder;

private:
    void EndRow(const BackupItem& item, bool saved, const QString& failure);
};

// The row that counts tables: "共n个数据库表，m个导出成功，k个导出失败."
void ReportCountsRow(const BackupContext& context, const TableCounts& counts);

} // namespace qmbackup
