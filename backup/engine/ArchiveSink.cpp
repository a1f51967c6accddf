#include "ArchiveSink.h"

#include "BackupContext.h"
#include "DumpFiles.h"
#include "LanguageTable.h"
#include "NameInUse.h"
#include "RunManifest.h"
#include "RunTally.h"
#include "TextFormat.h"
#include "ZipPacker.h"

#include <QFile>

namespace qmbackup {

bool ArchiveSink::Keep(const BackupItem& item)
{
    const QString archive = m_folder + item.file;
    if (!NameInUse(archive))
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
        m_tally->TableKept(m_nDatabase);
        return true;
    }
    QFile::remove(archive);
    return false;
}

QString ArchiveSink::Place(const BackupItem& item, const QString& script, QString* message)
{
    if (item.file == item.script)
        return script;
    // Through a work archive, which takes the final name only once it was read back.
    const QString archive = m_folder + item.file;
    ZipPacker packer(m_context.language);
    if (!packer.PackScript(script, archive, message))
        return QString();
    return archive;
}

bool ArchiveSink::SettingsEndRow() const
{
    return m_tally->Database(m_nDatabase).tables == 0;
}

void ArchiveSink::Close()
{
    const TableCounts& counts = m_tally->Database(m_nDatabase);
    if (counts.tables == 0)
        return;
    ReportRuleCounts();
    m_context.Report(
        FormatText(Tr(m_context.language, "QMBackup_Execute_End_Text4", QStringLiteral("%d个已存在.")),
                   counts.kept),
        ReportColor::DarkGreen);
}

} // namespace qmbackup
