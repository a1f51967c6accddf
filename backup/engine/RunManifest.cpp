#include "RunManifest.h"

#include "DumpFiles.h"

#include <QDir>
#include <QFileInfo>

namespace qmbackup {

RunManifest::RunManifest(BackupManifest::Layout layout, const QString& folder, const CDecisionRule& rule,
                         const QString& stamp)
    : m_folder(folder)
{
    // An unreadable old manifest only loses the items of tables passed over: their
    // archives are then reported as not verifiable, never as checked.
    if (layout == BackupManifest::Layout::TableArchives && !BackupManifest::Load(folder, &m_manifest))
        m_manifest = BackupManifest();
    m_manifest.formatVersion = BackupManifest::kFormatVersion;
    m_manifest.layout = layout;
    m_manifest.programVersion = QStringLiteral(QM_PROGRAM_VERSION);
    m_manifest.serverVersion = rule.m_strServerVersion;
    m_manifest.database = rule.m_strDatabase;
    m_manifest.stamp = stamp;
}

void RunManifest::Put(ManifestItem item)
{
    m_touched.insert(item.file);
    m_manifest.Put(item);
}

void RunManifest::AddSaved(ManifestItem::Kind kind, const QString& file, const QString& name,
                           const QString& sqlPath)
{
    TableScript script;
    script.sha256 = Sha256OfFile(sqlPath, &script.bytes);
    AddSaved(kind, file, name, script);
}

void RunManifest::AddSaved(ManifestItem::Kind kind, const QString& file, const QString& name,
                           const TableScript& script)
{
    ManifestItem item;
    item.kind = kind;
    item.file = file;
    item.name = name;
    item.sha256 = script.sha256;
    item.bytes = script.bytes;
    item.dumpOptions = script.dumpOptions;
    // A file that could not be read or hashed is no saved item.
    item.state = item.sha256.isEmpty() ? ManifestItem::State::Failed : ManifestItem::State::Saved;
    Put(item);
}

void RunManifest::AddUnsaved(ManifestItem::Kind kind, const QString& file, const QString& name,
                             ManifestItem::State state)
{
    ManifestItem item;
    item.kind = kind;
    item.file = file;
    item.name = name;
    item.state = state;
    Put(item);
}

void RunManifest::AddUnreached(const QList<MYSQL_TABLE>& tables, const QString& extension)
{
    for (const MYSQL_TABLE& table : tables) {
        const QString file = TableFile(table.name, extension);
        if (m_touched.contains(file))
            continue;
        const ManifestItem* earlier = m_manifest.Find(file);
        if (earlier && earlier->state == ManifestItem::State::Saved &&
            QFileInfo::exists(QDir(m_folder).filePath(file))) {
            m_touched.insert(file);
            continue;
        }
        ManifestItem item;
        item.file = file;
        item.name = table.name;
        item.state = ManifestItem::State::NotSaved;
        Put(item);
    }
}

bool RunManifest::SaveRunning(const QList<MYSQL_TABLE>& tables, const QString& extension, QString* error)
{
    BackupManifest running = m_manifest;
    running.outcome = BackupManifest::Outcome::Running;
    for (const MYSQL_TABLE& table : tables) {
        const QString file = TableFile(table.name, extension);
        if (running.Find(file))
            continue;
        ManifestItem item;
        item.file = file;
        item.name = table.name;
        item.state = ManifestItem::State::NotSaved;
        running.items.append(item);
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
