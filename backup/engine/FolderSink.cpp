#include "FolderSink.h"

#include "BackupContext.h"
#include "DecisionRule.h"
#include "FolderPacker.h"
#include "LanguageTable.h"
#include "RunTally.h"
#include "TimePointArchive.h"

namespace qmbackup {

FolderSink::FolderSink(const BackupContext& context, RunTally* tally, CDecisionRule* rule,
                       RunManifest* manifest, QString folder, bool countsRow)
    : ItemSink(context, tally, rule, manifest, std::move(folder)), m_bCountsRow(countsRow),
      // Each saved script is packed while the next ones are dumped.
      m_packer(rule->m_nZip ? StartPacking(m_folder, context.jobs) : nullptr)
{
}

FolderSink::~FolderSink() = default;

QString FolderSink::Place(const BackupItem& item, const QString& script, QString* message)
{
    Q_UNUSED(item);
    Q_UNUSED(message);
    if (m_packer)
        m_packer->Add(script);
    return script;
}

void FolderSink::Close()
{
    if (m_rule->m_nTableCount > 0 && m_bCountsRow)
        ReportRuleCounts();
    // The packing line closes the database's row.
    if (!m_rule->m_nZip) {
        m_context.Report(
            Tr(m_context.language, "QMBackup_Execute_Rule_Compress_Text3", QStringLiteral("不压缩备份文件")),
            ReportColor::DarkGreen);
        return;
    }
    const QString failure = PackDumpFolder(m_context, m_folder, m_packer.get());
    if (!failure.isEmpty())
        m_tally->Failed(failure);
}

} // namespace qmbackup
