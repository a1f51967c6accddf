#include "RunManifest.h"

#include <QDir>
#include <QFileInfo>

namespace qmbackup {

RunManifest::RunManifest(BackupManifest::Layout layout, const QString& folder, const CDecisionRule& rule,
                         const QString& serverVersion, const QString& stamp)
    : m_folder(folder)
{
    // An unreadable old manifest only loses the items of tables passed over: their
    // archives are then reported as not verifiable, never as checked.
    if (layout == BackupManifest::Layout::TableArchives && !BackupManifest::Load(folder, &m_manifest))
        m_manifest = BackupManifest();
    // Told again by each run that dumps; archives kept from earlier runs are no one state.
    m_manifest.consistency = ManifestConsistency();
    m_manifest.formatVersion = BackupManifest::kFormatVersion;
    m_manifest.layout = layout;
    m_manifest.programVersion = QStringLiteral(QM_PROGRAM_VERSION);
    m_manifest.serverVersion = serverVersion;
    m_manifest.database = rule.m_strDatabase;
    m_manifest.stamp = stamp;
    m_manifest.scope = rule.Scope();
}

void RunManifest::Put(ManifestItem item)
{
    m_touched.insert(item.file);
    m_manifest.Put(item);
}

void RunManifest::AddSaved(const BackupItem& item, const QString& file, const TableScript& script)
{
    ManifestItem saved;
    saved.kind = item.kind;
    saved.file = file;
    saved.name = item.table.name;
    saved.sha256 = script.sha256;
    saved.bytes = script.bytes;
    saved.dumpOptions = script.dumpOptions;
    // A file that could not be read or hashed is no saved item.
    saved.state = saved.sha256.isEmpty() ? ManifestItem::State::Failed : ManifestItem::State::Saved;
    Put(saved);
}

void RunManifest::AddUnsaved(const BackupItem& item, ManifestItem::State state)
{
    ManifestItem unsaved;
    unsaved.kind = item.kind;
    unsaved.file = item.file;
    unsaved.name = item.table.name;
    unsaved.state = state;
    Put(unsaved);
}

void RunManifest::AddUnreached(const QList<BackupItem>& items)
{
    for (const BackupItem& item : items) {
        if (m_touched.contains(item.file))
            continue;
        const ManifestItem* earlier = m_manifest.Find(item.file);
        if (earlier && earlier->state == ManifestItem::State::Saved &&
            QFileInfo::exists(QDir(m_folder).filePath(item.file))) {
            m_touched.insert(item.file);
            continue;
        }
        AddUnsaved(item, ManifestItem::State::NotSaved);
    }
}

bool RunManifest::SaveRunning(const QList<BackupItem>& items, QString* error)
{
    BackupManifest running = m_manifest;
    running.outcome = BackupManifest::Outcome::Running;
    for (const BackupItem& item : items) {
        if (running.Find(item.file))
            continue;
        ManifestItem unsaved;
        unsaved.kind = item.kind;
        unsaved.file = item.file;
        unsaved.name = item.table.name;
        unsaved.state = ManifestItem::State::NotSaved;
        running.items.append(unsaved);
    }
    return running.Save(m_folder, error);
}

bool RunManifest::Save(bool stopped, const QString& dumpVersion, QString* error)
{
    m_manifest.dumpVersion = dumpVersion;
    bool whole = true;
    for (const ManifestItem& item : std::as_const(m_manifest.items))
        whole = whole && item.state == ManifestItem::State::Saved;
    // A stop that came after the last item leaves a whole backup.
    m_manifest.outcome = whole     ? BackupManifest::Outcome::Complete
                         : stopped ? BackupManifest::Outcome::Stopped
                                   : BackupManifest::Outcome::HadFailures;
    return m_manifest.Save(m_folder, error);
}

QString RunManifest::Path() const
{
    return QDir(m_folder).filePath(BackupManifest::kFileName);
}

} // namespace qmbackup
