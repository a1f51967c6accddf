#pragma once

#include "BackupItem.h"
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
    // `serverVersion` as the survey found it.
    RunManifest(BackupManifest::Layout layout, const QString& folder, const CDecisionRule& rule,
                const QString& serverVersion, const QString& stamp);

    // An item written as `file` (the name of the path actually written), with its SQL
    // text (or settings file) as hashed on the way.
    void AddSaved(const BackupItem& item, const QString& file, const TableScript& script);
    // The item the manifest holds for the file (of an earlier run, before this run gave
    // it one), or none.
    const ManifestItem* Recorded(const QString& file) const { return m_manifest.Find(file); }
    // An item not written: failed, or not saved because the run was stopped first.
    void AddUnsaved(const BackupItem& item, ManifestItem::State state);
    // Written as the run starts, with outcome "running": every item this manifest has no
    // item for is recorded as not saved, so a run that dies leaves a time point that says
    // so. False, with *error, when it could not be written.
    bool SaveRunning(const QList<BackupItem>& items, QString* error);
    // Every item this run did not record: not saved, unless an archive of an earlier run
    // still stands for it.
    void AddUnreached(const QList<BackupItem>& items);
    void SetConsistency(const ManifestConsistency& consistency) { m_manifest.consistency = consistency; }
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
