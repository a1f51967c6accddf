#include "BackupWorker.h"

#include "BackupContext.h"
#include "ConnectionFailure.h"
#include "DumpRunner.h"
#include "ItemSink.h"
#include "LanguageTable.h"
#include "QMSetup.h"
#include "ServerSettings.h"
#include "ServerWatch.h"
#include "TextFormat.h"

#include <QMutexLocker>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace qmbackup {

namespace {

// A database name that can stand as one folder name inside the backup folder.
bool IsFileName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0)) &&
           name != QLatin1String(".") && name != QLatin1String("..");
}

} // namespace

BackupWorker::BackupWorker(const CQMSetup& setup, const LanguageTable& language, QObject* parent)
    : CRunWorker(kBackupRunJobs, parent), m_setup(setup), m_language(language)
{
}

BackupWorker::~BackupWorker()
{
    // The owner ended the queue first; this only reaps the ended thread.
    wait();
}

QString BackupWorker::StatusLine() const
{
    QMutexLocker locker(&m_statusLock);
    return m_strStatusLine;
}

int BackupWorker::ExitStatus() const
{
    return StatusLine().startsWith(QLatin1String("+OK")) ? 0 : 1;
}

void BackupWorker::SetStatus(const QString& line)
{
    QMutexLocker locker(&m_statusLock);
    // One line whatever a name in it holds: the scheduler reads the first line only.
    m_strStatusLine = OneLine(line);
}

void WriteStatusLine(const QString& line)
{
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

RunOutcome BackupWorker::OnRun()
{
    // Counters first: the connection line of the lookup carries this run's percentage.
    m_rules.Clear();
    m_tally = RunTally();
    if (m_nTaskId <= 0) {
        const bool completed = RunInteractive();
        if (StopRequested())
            return RunOutcome::Stopped;
        return completed ? RunOutcome::Succeeded : RunOutcome::Failed;
    }
    SetStatus(QString());
    RunTask();
    // One status line per task run, the outcome of the run as it ended.
    WriteStatusLine(StatusLine());
    RequestQuit();
    return ExitStatus() == 0 ? RunOutcome::Succeeded : RunOutcome::Failed;
}

bool BackupWorker::RunInteractive()
{
    const QString databases[] = {m_setup.m_strDBName, QStringLiteral("QM_OA_ARCHIVE"),
                                 QStringLiteral("QM_APP")};
    for (const QString& database : databases) {
        auto rule = std::make_unique<CDecisionRule>();
        rule->m_strDatabase = database;
        rule->m_nZip = m_setup.m_nZip;
        rule->m_strCopyTo = m_setup.m_strCopyTo;
        rule->m_retention = {m_setup.m_nKeep, m_setup.m_nKeepDays, m_setup.m_nKeepWeeks,
                             m_setup.m_nKeepMonths};
        m_rules.Add(std::move(rule));
    }
    BackupTarget target;
    target.root = m_setup.m_strSavePath;
    CQMUtility::CreateFolder(target.root);
    const RunTally tally = RunRules(target);
    // A run that found nothing to back up has not succeeded either.
    return tally.Succeeded() && tally.Run().tables > 0;
}

RunTally BackupWorker::RunRules(const BackupTarget& target)
{
    m_tally = RunTally();
    m_bSummary = false;
    BackupContext context(
        m_setup, m_language, [this](const ProgressReport& report) { Report(report); }, Jobs());
    context.log = &m_log;
    context.lockWaitMs = m_nLockWaitMs;
    if (SettingsUnreadable(m_setup)) {
        const QString text =
            FormatText(Tr(m_language, "QMBackup_Execute_Conn_Text", QStringLiteral("数据库%s连接失败!")),
                       m_setup.m_strDBName) +
            ConnectionFailureReason(m_setup, m_language, nullptr);
        Report(text, ReportColor::Red, true);
        m_tally.Failed(text);
        return m_tally;
    }
    context.mySqlBaseDir = FindMySqlBaseDir(m_setup);
    QString failure;
    context.dumpProgram = DumpRunner::FindProgram(context, &failure);
    if (context.dumpProgram.isEmpty()) {
        m_tally.Failed(failure);
        return m_tally;
    }
    context.watch = std::make_shared<ServerWatch>(m_setup, [this] { return StopRequested(); });
    BackupDatabases(context, target);
    return m_tally;
}

void BackupWorker::BackupDatabases(const BackupContext& context, const BackupTarget& target)
{
    // Every database is surveyed first: the run's share done counts all their tables.
    std::vector<DatabaseSurvey> surveys;
    std::vector<int> numbers;
    for (int i = 0; i < m_rules.GetSize(); ++i) {
        surveys.push_back(DatabaseSurvey::Of(*m_rules.GetAt(i), m_setup, m_language));
        numbers.push_back(
            m_tally.AddDatabase(surveys.back().TableCount(), !m_rules.GetAt(i)->m_strCopyTo.isEmpty()));
    }
    const QString logFile = m_log.GetLogFile();
    for (int i = 0; i < m_rules.GetSize(); ++i) {
        const CDecisionRule* rule = m_rules.GetAt(i);
        const DatabaseSurvey& survey = surveys[size_t(i)];
        const int database = numbers[size_t(i)];
        if (!IsFileName(rule->m_strDatabase)) {
            // Its folder would lie outside the backup root; none of its tables is written.
            const QString text = rule->m_strDatabase.isEmpty()
                                     ? Tr(m_language, "QMBackup_Execute_NoName_Text",
                                          QStringLiteral("规则中的db元素没有数据库名称"))
                                     : FormatText(Tr(m_language, "QMBackup_Execute_Err_Text7",
                                                     QStringLiteral("名称%s不能用作文件名!")),
                                                  rule->m_strDatabase);
            Report(text, ReportColor::Red, true);
            m_tally.DatabaseFailed(database, text);
        } else if (!survey.failure.isEmpty()) {
            // The database could not be surveyed: no folder, no my.ini, a failed run.
            Report(survey.failure, ReportColor::Red, true);
            m_tally.DatabaseFailed(database, survey.failure);
        } else {
            // The rows below, up to the next database's, belong to this one.
            Report(FormatText(Tr(m_language, "QMBackup_Execute_Db_Text", QStringLiteral("数据库%s：")),
                              rule->m_strDatabase),
                   ReportColor::Blue, true);
            DatabaseBackup(context, &m_tally, database).Run(*rule, survey, target);
        }
        if (StopRequested()) {
            m_log.SetLogFile(logFile);
            context.Report(Tr(m_language, "QMBackup_Execute_End_Text5", QStringLiteral("操作已终止")),
                           ReportColor::Red, false, true);
            ReportSummary(context);
            return;
        }
    }
    m_log.SetLogFile(logFile);
    ReportSummary(context);
}

void BackupWorker::ReportSummary(const BackupContext& context)
{
    m_bSummary = true;
    ReportCountsRow(context, m_tally.Run());
    // The counts alone would hide a database that was never reached or an archive not written.
    if (!StopRequested() && !m_tally.Succeeded())
        Report(m_tally.FailureText(m_language), ReportColor::Red);
}

int BackupWorker::Percentage() const
{
    // The copy's verification and the pruning follow the last byte: full only at the end.
    const int percent = m_tally.PercentDone();
    return m_bSummary ? percent : std::min(percent, 99);
}

void BackupWorker::Report(const ProgressReport& report)
{
    // Every line reaches the log, whether a window shows it or not.
    DeliverReport(Percentage(), report);
    if (!report.bBarOnly)
        m_log.WriteLog(report.strText);
}

void BackupWorker::Report(const QString& text, RgbValue color, bool bTime)
{
    ProgressReport report;
    report.crColor = color;
    report.bTime = bTime ? 1 : 0;
    report.strText = text;
    Report(report);
}

} // namespace qmbackup
