#include "ArchiveSink.h"

#include "BackupContext.h"
#include "DumpFiles.h"
#include "LanguageTable.h"
#include "RunManifest.h"
#include "RunTally.h"
#include "TextFormat.h"
#include "ZipPacker.h"

#include <QFile>
#include <QFileInfo>

namespace qmbackup {

bool ArchiveSink::Keep(const BackupItem& item)
{
    const QString archive = m_folder + item.file;
    if (!QFileInfo::exists(archive) && !QFileInfo(archive).isSymLink())
        return false;
    // The archive's script is read whole here anyway: an archive of a run before
    // manifests (or whose item was lost) gets an item recording what it holds, and one
    // that is not what its item records is no archive this program wrote.
    TableScript kept;
    const ManifestItem* recorded = m_manifest->Recorded(item.file);
    if (ArchiveComplete(archive, item.script, &kept) &&
        (!recorded || recorded->state != ManifestItem::State::Saved ||
         (recorded->bytes == kept.bytes && recorded->sha256 == kept.sha256))) {
        // The archive is the one its item describes: how it was dumped stays known.
        if (recorded && recorded->sha256 == kept.sha256)
            kept.dumpOptions = recorded->dumpOptions;
        m_manifest->AddSaved(item, item.file, kept);
        m_tally->TableKept(m_rule);
        return true;
    }
    QFile::remove(archive);
    return false;
}

QString ArchiveSink::Place(const BackupItem& item, const QString& script, QString* message)
{
    if (item.file == item.script)
        return script;
    // The complete script goes into a work archive that becomes the item's archive only
    // after it was read back.
    const QString packed = ArchiveWorkFile(m_folder);
    const QString archive = m_folder + item.file;
    QFile::remove(packed);
    ZipPacker packer(m_context.language);
    const bool added = packer.AddFile(packed, script, message) && CommitWorkFile(packed, archive);
    QFile::remove(script);
    if (!added) {
        QFile::remove(packed);
        return QString();
    }
    return archive;
}

bool ArchiveSink::SettingsEndRow() const
{
    return m_rule->m_nTableCount == 0;
}

void ArchiveSink::Close()
{
    if (m_rule->m_nTableCount == 0)
        return;
    ReportRuleCounts();
    m_context.Report(
        FormatText(Tr(m_context.language, "QMBackup_Execute_End_Text4", QStringLiteral("%d个已存在.")),
                   m_rule->m_nSkipped),
        ReportColor::DarkGreen);
}

} // namespace qmbackup
