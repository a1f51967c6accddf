#include "RestoreWorker.h"

#include "BackupCatalogue.h"
#include "BackupState.h"
#include "BatchRestore.h"
#include "HtmlText.h"
#include "ItemScopes.h"
#include "RunFolder.h"
#include "ServerWatch.h"
#include "TableList.h"
#include "TableSourceFile.h"
#include "TextFormat.h"

#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <optional>

namespace qmrecovery {

AutoResetEvent g_eventWorkerExit;

CExecuteThread::CExecuteThread(QObject* parent)
    : CRunWorker(g_eventWorkerExit, parent),
      m_report([this](const QString& html, RgbValue color) { Report(html, color); })
{
}

CExecuteThread::~CExecuteThread()
{
    wait();
}

void CExecuteThread::SetChoices(const RestoreChoices& choices)
{
    QMutexLocker locker(&m_inputLock);
    m_choices = choices;
}

void CExecuteThread::SetSettings(const CQMSetup& setup)
{
    QMutexLocker locker(&m_inputLock);
    m_setup = setup;
}

void CExecuteThread::Report(const QString& html, RgbValue color)
{
    DeliverReport(m_nPercent, ProgressReport{color, html});
    m_log.WriteLog(HtmlToPlainText(html));
}

RunOutcome CExecuteThread::OnExecStart()
{
    m_nPercent = 0;
    m_nTotal = 0;
    m_nSucceeded = 0;
    m_nFailed = 0;
    m_nProven = 0;
    m_notProven.clear();

    RestoreChoices choices;
    CQMSetup setup;
    {
        QMutexLocker locker(&m_inputLock);
        choices = m_choices;
        setup = m_setup;
    }

    if (!FindClientProgram(m_report, &m_strClientPath))
        return RunOutcome::Failed;

    RestoreTarget target = RestoreTarget::From(setup, m_strClientPath, choices.strDatabase);
    target.watch = std::make_shared<ServerWatch>(setup, [this] { return StopRequested(); });
    if (!ClientHasSandbox(target, m_report))
        return RunOutcome::Failed;
    // Archive entries are extracted into a folder of this run alone, so that two
    // restores at once never share a file; it goes with everything in it when the run
    // ends, and a run that died leaves it to the next run to remove.
    RunFolder::RemoveDeadRuns();
    const RunFolder runFolder;
    m_strRunFolder = runFolder.Path();

    const QStringList schemaItems =
        ReadTimePointState(choices.strBackupFolder, choices.strDatabase, choices.strTimePoint).schemaItems;
    const QStringList items = PutSchemaLast(OrderTableList(choices.tables), schemaItems);
    m_nTotal = int(items.size());
    std::optional<TableProver> prover;
    if (choices.bProve)
        prover.emplace(target, choices);
    m_pProver = prover ? &*prover : nullptr;
    const ItemScopes scopes(choices, schemaItems);
    const bool stopped = !RestoreTables(target, choices, scopes, items, schemaItems);
    m_pProver = nullptr;
    // The schema items come after every table, one at a time and alone.
    for (int i = 0; !stopped && i < m_nTotal; ++i) {
        if (!schemaItems.contains(items.at(i)))
            continue;
        if (StopRequested())
            return ReportStop(target.language);
        m_nPercent = 100 * (i + 1) / m_nTotal;
        Count(RestoreAlone(target, choices, scopes.Of(items.at(i)), items.at(i), m_report));
    }
    if (stopped)
        return ReportStop(target.language);
    if (prover)
        ReportProofSummary(target.language);
    ReportSummary();
    return m_nFailed == 0 ? RunOutcome::Succeeded : RunOutcome::Failed;
}

bool CExecuteThread::RestoreTables(const RestoreTarget& target, const RestoreChoices& choices,
                                   const ItemScopes& scopes, const QStringList& items,
                                   const QStringList& schemaItems)
{
    QList<BatchItem> batch;
    for (const QString& item : items) {
        if (schemaItems.contains(item))
            break;
        const TableSource source =
            LocateTableSource(choices.strBackupFolder, choices.strDatabase, choices.strTimePoint, item);
        batch << BatchItem{ItemName(source, item), source, scopes.Of(item)};
    }
    // Results come in any order; the lines go out in table order, each table's as soon
    // as every table before it has ended.
    QList<std::optional<ItemResult>> results(batch.size());
    int shown = 0;
    const auto showReady = [&](bool skipMissing) {
        for (; shown < batch.size(); ++shown) {
            if (!results.at(shown)) {
                if (skipMissing)
                    continue;
                return;
            }
            m_nPercent = 100 * (shown + 1) / m_nTotal;
            if (m_pProver && results.at(shown)->bSucceeded)
                results[shown] =
                    Proved(*m_pProver, items.at(shown), batch.at(shown).strItem, *results.at(shown));
            for (const ItemLine& line : results.at(shown)->lines)
                Report(line.html, line.color);
            Count(results.at(shown)->bSucceeded);
        }
    };
    BatchRestore restore(
        target, m_strRunFolder,
        [&](int index, const ItemResult& result) {
            results[index] = result;
            showReady(false);
        },
        [this] { return StopRequested(); });
    const QList<int> alone = restore.Run(batch, ClientCount(target, choices, schemaItems));
    bool stopped = restore.Stopped();
    for (const int index : alone) {
        if (StopRequested()) {
            stopped = true;
            break;
        }
        ItemResult result;
        result.bSucceeded = RestoreAlone(
            target, choices, batch.at(index).scope, items.at(index),
            [&result](const QString& html, RgbValue color) {
                result.lines << ItemLine{html, color};
            },
            &result.proofHash);
        results[index] = result;
        showReady(false);
    }
    showReady(stopped);
    return !stopped;
}

int CExecuteThread::ClientCount(const RestoreTarget& target, const RestoreChoices& choices,
                                const QStringList& schemaItems)
{
    if (m_nClients > 0)
        return m_nClients;
    // Every InnoDB table's file also carries the database's routines (DROP and CREATE),
    // so two clients at once would race on them. The schema item holds the routines of
    // the database: without any there, two clients are safe; without a schema item to
    // tell, one client.
    if (schemaItems.isEmpty())
        return 1;
    for (const QString& item : schemaItems) {
        const TableSource source =
            LocateTableSource(choices.strBackupFolder, choices.strDatabase, choices.strTimePoint, item);
        TableSourceFile file;
        if (!file.Prepare(target, m_strRunFolder, source, ItemName(source, item),
                          [](const QString&, RgbValue) {}) ||
            MayHoldRoutines(file.Path()))
            return 1;
    }
    return 2;
}

void CExecuteThread::Count(bool restored)
{
    if (restored)
        ++m_nSucceeded;
    else
        ++m_nFailed;
}

RunOutcome CExecuteThread::ReportStop(const LanguageTable& language)
{
    Report(QStringLiteral("手动终止了数据库恢复操作！"), ReportColor::Red);
    ReportStopCounts(language);
    return RunOutcome::Stopped;
}

bool CExecuteThread::RestoreAlone(const RestoreTarget& target, const RestoreChoices& choices,
                                  const ScriptScope& scope, const QString& item, const ReportFn& report,
                                  QByteArray* proofHash)
{
    const TableSource source =
        LocateTableSource(choices.strBackupFolder, choices.strDatabase, choices.strTimePoint, item);
    const QString name = ItemName(source, item);
    TableSourceFile file;
    if (!file.Prepare(target, m_strRunFolder, source, name, report))
        return false;
    // Checked whole before the client sees any of it; unreadable files are told by the run.
    QFile text(file.Path());
    if (QFileInfo(text).isFile() && text.open(QIODevice::ReadOnly)) {
        const QString refused = CheckScriptFile(text, scope, target.strCharset, target.language);
        if (!refused.isEmpty()) {
            ReportTableFailure(report, name, refused);
            return false;
        }
    }
    if (proofHash)
        *proofHash = ProofHashOfFile(file.Path());
    return RestoreTableFile(target, file.Path(), name, report);
}

ItemResult CExecuteThread::Proved(const TableProver& prover, const QString& item, const QString& name,
                                  const ItemResult& restored)
{
    const ProofVerdict verdict = prover.Prove(item, restored.proofHash);
    const LanguageTable& language = prover.Language();
    ItemResult result;
    const ReportFn capture = [&result](const QString& html, RgbValue color) {
        result.lines << ItemLine{html, color};
    };
    switch (verdict.kind) {
    case ProofVerdict::Kind::Proven:
        ++m_nProven;
        result.bSucceeded = true;
        ReportTableSuccess(capture, name, Tr(language, "RECOVERY_PROOF_PROVEN", QStringLiteral("，已核实")));
        break;
    case ProofVerdict::Kind::NotProven:
        m_notProven << name;
        result.bSucceeded = true;
        ReportTableSuccess(
            capture, name,
            FormatText(Tr(language, "RECOVERY_PROOF_NOT_PROVEN", QStringLiteral("，未核实（%s）")),
                       {verdict.reason}));
        break;
    case ProofVerdict::Kind::Different:
        ReportTableDifferent(capture, name, language);
        break;
    }
    return result;
}

void CExecuteThread::ReportProofSummary(const LanguageTable& language)
{
    if (m_nProven > 0)
        Report(HtmlEscape(FormatText(Tr(language, "RECOVERY_PROOF_SUMMARY",
                                        QStringLiteral("已核实%d个数据表：服务器中的数据与备份一致。")),
                                     {QString::number(m_nProven)})),
               ReportColor::Black);
    if (m_notProven.isEmpty())
        return;
    Report(HtmlEscape(
               FormatText(Tr(language, "RECOVERY_PROOF_SUMMARY_UNPROVEN", QStringLiteral("未核实：%s")),
                          {m_notProven.join(Tr(language, "RECOVERY_LIST_SEPARATOR", QStringLiteral("、")))})),
           ReportColor::Black);
}

void CExecuteThread::ReportStopCounts(const LanguageTable& language)
{
    const int done = m_nSucceeded + m_nFailed;
    Report(HtmlEscape(
               FormatText(Tr(language, "RECOVERY_STOPPED_COUNTS",
                             QStringLiteral("共%d个文件，已恢复%d个：成功%d个，失败%d个；未恢复%d个。")),
                          {QString::number(m_nTotal), QString::number(done), QString::number(m_nSucceeded),
                           QString::number(m_nFailed), QString::number(m_nTotal - done)})),
           ReportColor::Black);
}

void CExecuteThread::ReportSummary()
{
    Report(QStringLiteral("共%1个文件，<span style='color:#007400;'>成功%2个</span>，"
                          "<span style='color:#FF0000;'>失败%3个。</span>")
               .arg(m_nTotal)
               .arg(m_nSucceeded)
               .arg(m_nFailed),
           ReportColor::Black);
}

} // namespace qmrecovery
