#include "RestoreWorker.h"

#include "BatchRestore.h"
#include "HtmlText.h"
#include "RegularFile.h"
#include "RunFolder.h"
#include "ServerWatch.h"
#include "TableSourceFile.h"
#include "TargetDatabase.h"
#include "TextFormat.h"

#include <QFile>
#include <QMutexLocker>

#include <algorithm>
#include <optional>

namespace qmrecovery {

namespace {

// A run's jobs at once: the proofs. A proof is a dump program's run of its own, slower
// than the restore of a small table through a client that takes file after file.
constexpr int kRunJobs = 2;
// Restored tables whose proofs have not ended, at most: beyond them the restore waits for
// the proofs, so that a stop leaves no more than these and the files under way unproven.
constexpr int kProofsBehind = 4;

} // namespace

RestoreWorker::RestoreWorker(QObject* parent)
    : CRunWorker(kRunJobs, parent),
      m_report([this](const QString& html, RgbValue color) { Report(html, color); })
{
}

RestoreWorker::~RestoreWorker()
{
    wait();
}

void RestoreWorker::SetChoices(const RestoreChoices& choices)
{
    QMutexLocker locker(&m_inputLock);
    m_choices = choices;
}

void RestoreWorker::SetSettings(const CQMSetup& setup)
{
    QMutexLocker locker(&m_inputLock);
    m_setup = setup;
}

void RestoreWorker::Report(const QString& html, RgbValue color)
{
    DeliverReport(m_nTotal > 0 ? 100 * m_nDone / m_nTotal : 0, RestoreReport{color, html, m_nDone, m_nTotal});
    m_log.WriteLog(HtmlToPlainText(html));
}

RunOutcome RestoreWorker::OnExecStart()
{
    m_nDone = 0;
    m_nTotal = 0;
    m_nSucceeded = 0;
    m_nFailed = 0;
    m_nProven = 0;
    m_notProven.clear();
    m_fromSuspect.clear();

    RestoreChoices choices;
    CQMSetup setup;
    {
        QMutexLocker locker(&m_inputLock);
        choices = m_choices;
        setup = m_setup;
    }

    RestoreTarget target = RestoreTarget::From(setup, QString(), choices.TargetDatabase());
    if (!FindClientProgram(target.language, m_report, &target.strClientPath))
        return RunOutcome::Failed;
    m_strClientPath = target.strClientPath;
    target.watch = std::make_shared<ServerWatch>(setup, [this] { return StopRequested(); });
    if (!ClientHasSandbox(target, m_report))
        return RunOutcome::Failed;
    // A restore beside the live database goes into one made for it when missing.
    QString error;
    if (!choices.strInto.isEmpty() &&
        !EnsureTargetDatabase(setup, choices.timePoint.Database(), choices.strInto, &error)) {
        Report(HtmlEscape(FormatText(
                   Tr(target.language, "RECOVERY_INTO_FAILED", QStringLiteral("不能创建数据库%s：%s")),
                   {choices.strInto, error})),
               ReportColor::Red);
        return RunOutcome::Failed;
    }
    // Archive entries are extracted into a folder of this run alone, so that two
    // restores at once never share a file; it goes with everything in it when the run
    // ends, and a run that died leaves it to the next run to remove.
    RunFolder::RemoveDeadRuns();
    const RunFolder runFolder;
    m_strRunFolder = runFolder.Path();

    const QList<RestoreItem>& items = choices.items;
    m_nTotal = int(items.size());
    std::optional<TableProver> prover;
    if (choices.bProve)
        prover.emplace(target, choices.timePoint.Manifest());
    m_pProver = prover ? &*prover : nullptr;
    // Every sequence is in place before the first table that may take a default from it;
    // the schema items come after every table.
    const auto sequences =
        std::count_if(items.cbegin(), items.cend(), [](const RestoreItem& item) { return item.bSequence; });
    const auto tables =
        std::count_if(items.cbegin(), items.cend(), [](const RestoreItem& item) { return !item.bSchema; });
    const int clients = ClientCount(target, choices.timePoint);
    const bool stopped = !RestoreTables(target, items, 0, sequences, clients) ||
                         !RestoreTables(target, items, sequences, tables, clients);
    m_pProver = nullptr;
    // The schema items one at a time and alone.
    for (qsizetype i = tables; !stopped && i < m_nTotal; ++i) {
        if (StopRequested())
            return ReportStop(target.language, prover.has_value());
        m_nDone = int(i + 1);
        const bool restored = RestoreAlone(target, items.at(i), m_report);
        if (restored && items.at(i).bSuspect)
            m_fromSuspect << items.at(i).Name(target.language);
        Count(restored);
    }
    if (stopped)
        return ReportStop(target.language, prover.has_value());
    if (prover)
        ReportProofSummary(target.language);
    ReportSuspectSummary(target.language);
    ReportSummary(target.language);
    return m_nFailed == 0 ? RunOutcome::Succeeded : RunOutcome::Failed;
}

bool RestoreWorker::RestoreTables(const RestoreTarget& target, const QList<RestoreItem>& items,
                                  qsizetype begin, qsizetype end, int clients)
{
    const QList<RestoreItem> batch = items.mid(begin, end - begin);
    if (batch.isEmpty())
        return true;
    // Results come in any order; the lines go out in table order, each table's as soon
    // as every table before it has ended, and been proven when the run proves: the proofs
    // of a few tables run while the next ones are restored, and the restore waits when
    // they fall further behind.
    QList<std::optional<RestoreOutcome>> results(batch.size());
    std::optional<ProofQueue> proofs;
    if (m_pProver)
        proofs.emplace(*m_pProver, Jobs());
    const auto ended = [&](int index, const RestoreOutcome& result) {
        results[index] = result;
        if (proofs && result.bSucceeded) {
            proofs->Submit(index, batch.at(index), result.proofHash);
            proofs->WaitWhileMoreThan(kProofsBehind);
        }
    };
    int shown = 0;
    const auto showReady = [&](bool last) {
        for (; shown < batch.size(); ++shown) {
            if (!results.at(shown)) {
                if (last)
                    continue;
                return;
            }
            const RestoreItem& item = batch.at(shown);
            if (proofs && results.at(shown)->bSucceeded) {
                const std::optional<ProofVerdict> verdict = proofs->Take(shown, last);
                if (!verdict)
                    return;
                results[shown] = Proved(*verdict, item, target.language);
            }
            if (item.bSuspect && results.at(shown)->bSucceeded)
                m_fromSuspect << item.Name(target.language);
            m_nDone = int(begin + shown + 1);
            for (const ItemLine& line : results.at(shown)->lines)
                Report(line.html, line.color);
            Count(results.at(shown)->bSucceeded);
        }
    };
    BatchRestore restore(
        target, m_strRunFolder,
        [&](int index, const RestoreOutcome& result) {
            ended(index, result);
            showReady(false);
        },
        [this] { return StopRequested(); });
    const QList<int> alone = restore.Run(batch, clients);
    bool stopped = restore.Stopped();
    for (const int index : alone) {
        if (StopRequested()) {
            stopped = true;
            break;
        }
        RestoreOutcome result;
        result.bSucceeded = RestoreAlone(
            target, batch.at(index),
            [&result](const QString& html, RgbValue color) {
                result.lines << ItemLine{html, color};
            },
            &result.proofHash);
        ended(index, result);
        showReady(false);
    }
    // Every table that ended is shown, after its proof; after a stop, those never reached
    // are left out.
    showReady(true);
    return !stopped;
}

int RestoreWorker::ClientCount(const RestoreTarget& target, const TimePoint& point)
{
    if (m_nClients > 0)
        return m_nClients;
    // Every InnoDB table's file also carries the database's routines (DROP and CREATE),
    // so two clients at once would race on them. The schema item holds the routines of
    // the database: without any there, two clients are safe; without a schema item to
    // tell, one client.
    const QStringList schemaItems = point.SchemaItems();
    if (schemaItems.isEmpty())
        return 1;
    for (const QString& item : schemaItems) {
        TableSourceFile file;
        if (!file.Prepare(target, m_strRunFolder, point.SourceOf(item), item,
                          [](const QString&, RgbValue) {}) ||
            MayHoldRoutines(file.Path()))
            return 1;
    }
    return 2;
}

void RestoreWorker::Count(bool restored)
{
    if (restored)
        ++m_nSucceeded;
    else
        ++m_nFailed;
}

RunOutcome RestoreWorker::ReportStop(const LanguageTable& language, bool proved)
{
    Report(HtmlEscape(Tr(language, "RECOVERY_STOPPED_LINE", QStringLiteral("手动终止了数据库恢复操作！"))),
           ReportColor::Red);
    // The tables restored before the stop whose proofs it cut are named with the others.
    if (proved)
        ReportProofSummary(language);
    ReportStopCounts(language);
    return RunOutcome::Stopped;
}

bool RestoreWorker::RestoreAlone(const RestoreTarget& target, const RestoreItem& item, const ReportFn& report,
                                 QByteArray* proofHash)
{
    // Lines name the table (or the schema item), never its file.
    const QString name = item.Name(target.language);
    TableSourceFile file;
    if (!file.Prepare(target, m_strRunFolder, item.source, name, report))
        return false;
    // Checked whole before the client sees any of it; unreadable files are told by the run.
    QFile text;
    if (OpenRegularFile(file.Path(), &text) == RegularOpen::Opened) {
        const QString refused = CheckScriptFile(text, item.scope, target.strCharset, target.language);
        if (!refused.isEmpty()) {
            ReportTableFailure(target.language, report, name, refused);
            return false;
        }
    }
    if (proofHash)
        *proofHash = ProofHashOfFile(file.Path());
    return RestoreTableFile(target, file.Path(), name, report);
}

RestoreOutcome RestoreWorker::Proved(const ProofVerdict& verdict, const RestoreItem& item,
                                     const LanguageTable& language)
{
    const QString name = item.Name(language);
    RestoreOutcome result;
    const ReportFn capture = [&result](const QString& html, RgbValue color) {
        result.lines << ItemLine{html, color};
    };
    // The proof compares the server with the file fed. For a file that failed its check
    // that shows the server holds the damaged file's text, not the backup's.
    if (item.bSuspect && verdict.kind != ProofVerdict::Kind::Different) {
        const bool proven = verdict.kind == ProofVerdict::Kind::Proven;
        result.bSucceeded = true;
        if (!proven)
            m_notProven << name;
        ReportTableSuccess(
            language, capture, name,
            proven ? Tr(language, "RECOVERY_PROOF_SUSPECT_PROVEN",
                        QStringLiteral("，服务器中现在是此文件的内容（已读回核实）；此文件未通过校验，"
                                       "不能证明与备份一致"))
                   : Tr(language, "RECOVERY_PROOF_SUSPECT_NOT_PROVEN",
                        QStringLiteral("，未核实；此文件未通过校验，不能证明与备份一致")));
        return result;
    }
    switch (verdict.kind) {
    case ProofVerdict::Kind::Proven:
        ++m_nProven;
        result.bSucceeded = true;
        ReportTableSuccess(language, capture, name,
                           Tr(language, "RECOVERY_PROOF_PROVEN", QStringLiteral("，已核实")));
        break;
    case ProofVerdict::Kind::NotProven:
        m_notProven << name;
        result.bSucceeded = true;
        ReportTableSuccess(
            language, capture, name,
            FormatText(Tr(language, "RECOVERY_PROOF_NOT_PROVEN", QStringLiteral("，未核实（%s）")),
                       {verdict.reason}));
        break;
    case ProofVerdict::Kind::Different:
        ReportTableDifferent(language, capture, name);
        break;
    }
    return result;
}

void RestoreWorker::ReportProofSummary(const LanguageTable& language)
{
    // A language with plurals has a text for one table.
    const QString summary = m_nProven == 1
                                ? Tr(language, "RECOVERY_PROOF_SUMMARY_ONE",
                                     QStringLiteral("已核实%d个数据表：服务器中的数据与备份一致。"))
                                : Tr(language, "RECOVERY_PROOF_SUMMARY",
                                     QStringLiteral("已核实%d个数据表：服务器中的数据与备份一致。"));
    if (m_nProven > 0)
        Report(HtmlEscape(FormatText(summary, {QString::number(m_nProven)})), ReportColor::Black);
    if (m_notProven.isEmpty())
        return;
    Report(HtmlEscape(
               FormatText(Tr(language, "RECOVERY_PROOF_SUMMARY_UNPROVEN", QStringLiteral("未核实：%s")),
                          {m_notProven.join(Tr(language, "RECOVERY_LIST_SEPARATOR", QStringLiteral("、")))})),
           ReportColor::Black);
}

void RestoreWorker::ReportSuspectSummary(const LanguageTable& language)
{
    if (m_fromSuspect.isEmpty())
        return;
    Report(
        HtmlEscape(FormatText(
            Tr(language, "RECOVERY_SUSPECT_SUMMARY",
               QStringLiteral("从未通过校验的文件恢复（服务器中是这些文件的内容，不能证明与备份一致）：%s")),
            {m_fromSuspect.join(Tr(language, "RECOVERY_LIST_SEPARATOR", QStringLiteral("、")))})),
        ReportColor::Red);
}

void RestoreWorker::ReportStopCounts(const LanguageTable& language)
{
    const int done = m_nSucceeded + m_nFailed;
    Report(HtmlEscape(
               FormatText(Tr(language, "RECOVERY_STOPPED_COUNTS",
                             QStringLiteral("共%d个文件，已恢复%d个：成功%d个，失败%d个；未恢复%d个。")),
                          {QString::number(m_nTotal), QString::number(done), QString::number(m_nSucceeded),
                           QString::number(m_nFailed), QString::number(m_nTotal - done)})),
           ReportColor::Black);
}

void RestoreWorker::ReportSummary(const LanguageTable& language)
{
    // A count is coloured only when it is not zero: a red "0 failed" reads as a failure.
    const auto count = [](const QString& format, int value, const QString& colour) {
        const QString text = HtmlEscape(FormatText(format, {QString::number(value)}));
        return value == 0 ? text
                          : FormatText(QStringLiteral("<span style='color:%s;'>%s</span>"), {colour, text});
    };
    Report(HtmlEscape(FormatText(Tr(language, "RECOVERY_SUMMARY_TOTAL", QStringLiteral("共%d个文件，")),
                                 {QString::number(m_nTotal)})) +
               count(Tr(language, "RECOVERY_SUMMARY_SUCCEEDED", QStringLiteral("成功%d个")), m_nSucceeded,
                     QStringLiteral("#007400")) +
               HtmlEscape(Tr(language, "RECOVERY_SUMMARY_JOIN", QStringLiteral("，"))) +
               count(Tr(language, "RECOVERY_SUMMARY_FAILED", QStringLiteral("失败%d个。")), m_nFailed,
                     QStringLiteral("#FF0000")),
           ReportColor::Black);
}

} // namespace qmrecovery
