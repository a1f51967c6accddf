#pragma once

#include "BackupManifest.h"
#include "DecisionRule.h"
#include "DumpSplitter.h"

#include <QSet>
#include <QString>

namespace qmbackup {

// The manifest one run writes for one database, filled while the run goes and saved
// last. A time point gets a fresh manifest; a database folder of table archives keeps
// the items of tables this run passed over (complete archives of earlier runs).
class RunManifest
{
public:
    RunManifest(BackupManifest::Layout layout, const QString& folder, const CDecisionRule& rule,
                const QString& stamp);

    // An item just written: `sqlPath` is the SQL text (or settings file) it holds, hashed
    // now while it is still in the page cache.
    void AddSaved(ManifestItem::Kind kind, const QString& file, const QString& name, const QString& sqlPath);
    // An item whose SQL text was hashed as it was written.
    void AddSaved(ManifestItem::Kind kind, const QString& file, const QString& name,
                  const TableScript& script);
    // The item the manifest holds for the file (of an earlier run, before this run gave
    // it one), or none.
    const ManifestItem* Recorded(const QString& file) const { return m_manifest.Find(file); }
    // An item not written: failed, or not saved because the run was stopped first.
    void AddUnsaved(ManifestItem::Kind kind, const QString& file, const QString& name,
                    ManifestItem::State state);
    // Written as the run starts, with outcome "running": every table of `tables` this
    // manifest has no item for is recorded as not saved, so a run that dies leaves a
    // time point that says so. False, with *error, when it could not be written.
    bool SaveRunning(const QList<MYSQL_TABLE>& tables, const QString& extension, QString* error);
    // Every table of `tables` this run gave no item: not saved, unless an archive of an
    // earlier run still stands for it.
    void AddUnreached(const QList<MYSQL_TABLE>& tables, const QString& extension);
    // Written under a temporary name and renamed; false, with *error, when it could not
    // be written.
    bool Save(bool stopped, const QString& dumpVersion, QString* error);
    QString Path() const;

private:
    void Put(ManifestItem item);

    QString m_folder;
    BackupManifest m_manifest;
    QSet<QString> m_touched; // files this run gave an item or kept
};

} // namespace qmbackup
