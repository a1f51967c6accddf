#include "BackupWorker.h"

#include "ConnectionFailure.h"
#include "LanguageTable.h"
#include "MySqlSession.h"
#include "OaInstallation.h"
#include "QMSetup.h"
#include "TextFormat.h"

#include <QMutexLocker>

#include <cstdio>

namespace qmbackup {

namespace {

// A run's jobs at once: two dump streams, the footer probe, the schema dump and packing.
constexpr int kRunJobs = 5;

} // namespace

CExecuteThread::CExecuteThread(const CQMSetup& setup, const LanguageTable& language, QObject* parent)
    : CRunWorker(kRunJobs, parent), m_setup(setup), m_language(language)
{
}

CExecuteThread::~CExecuteThread()
{
    // The owner ended the queue first; this only reaps the ended thread.
    wait();
}

QString CExecuteThread::StatusLine() const
{
    QMutexLocker locker(&m_statusLock);
    return m_strStatusLine;
}

int CExecuteThread::ExitStatus() const
{
    return StatusLine().startsWith(QLatin1String("+OK")) ? 0 : 1;
}

void CExecuteThread::SetStatus(const QString& line)
{
    QMutexLocker locker(&m_statusLock);
    m_strStatusLine = line;
}

void WriteStatusLine(const QString& line)
{
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

RunOutcome CExecuteThread::OnStart()
{
    // Counters first: the connection line of the lookup carries this run's percentage.
    m_rules.Clear();
    FindMySqlBaseDir();
    if (m_nTaskId <= 0) {
        const bool completed = RunInteractive();
        if (StopRequested())
            return RunOutcome::Stopped;
        // A run that found nothing to back up has not succeeded either.
        const bool allDumped = m_rules.m_nTotalTables > 0 && m_rules.m_nFailedTables == 0;
        return completed && allDumped ? RunOutcome::Succeeded : RunOutcome::Failed;
    }
    SetStatus(QString());
    RunTask();
    // One status line per task run, the outcome of the run as it ended.
    WriteStatusLine(StatusLine());
    PostThreadMessage(WorkerMessage::WM_EXEC_QUIT);
    return ExitStatus() == 0 ? RunOutcome::Succeeded : RunOutcome::Failed;
}

void CExecuteThread::FindMySqlBaseDir()
{
    // Quietly: an unreachable server is reported once per database by the run itself.
    MySqlSession session;
    if (ConnectDatabase(&session, m_setup.m_strHost, m_setup.m_strUser, m_setup.m_strPassword,
                        m_setup.m_strDBName, m_setup.m_nPort)) {
        m_strMySqlBaseDir = GetMySqlBaseDir(&session);
        session.Close();
        // A Linux server answers without the trailing separator ("/usr").
        if (!m_strMySqlBaseDir.isEmpty())
            m_strMySqlBaseDir = CQMUtility::WithTrailingSeparator(m_strMySqlBaseDir);
    }
    if (m_strMySqlBaseDir.isEmpty())
        m_strMySqlBaseDir = OaInstallation::InstallationFolder() + QStringLiteral("mysql5/");
}

bool CExecuteThread::OpenOASession(MySqlSession* session)
{
    const bool unreadable = SettingsUnreadable(m_setup);
    if (!unreadable && ConnectDatabase(session, m_setup.m_strHost, m_setup.m_strUser, m_setup.m_strPassword,
                                       m_setup.m_strDBName, m_setup.m_nPort))
        return true;
    const QString text =
        FormatText(Tr(m_language, "QMBackup_Execute_Conn_Text", QStringLiteral("数据库%s连接失败!")),
                   m_setup.m_strDBName) +
        ConnectionFailureReason(m_setup, m_language, unreadable ? nullptr : session);
    Report(text, ReportColor::Red, true);
    SetStatus(QStringLiteral("-ERR ") + text);
    return false;
}

int CExecuteThread::Percentage() const
{
    if (m_rules.m_nTotalTables <= 0)
        return 0;
    return (m_rules.m_nDumpedTables + m_rules.m_nFailedTables) * 100 / m_rules.m_nTotalTables;
}

void CExecuteThread::Report(const ProgressReport& report)
{
    // Every line reaches the log, whether a window shows it or not.
    DeliverReport(Percentage(), report);
    m_log.WriteLog(report.strText);
}

void CExecuteThread::Report(const QString& text, RgbValue color, bool bTime, bool bNoBreak)
{
    ProgressReport report;
    report.crColor = color;
    report.bTime = bTime ? 1 : 0;
    report.bNoBreak = bNoBreak ? 1 : 0;
    report.strText = text;
    Report(report);
}

} // namespace qmbackup
