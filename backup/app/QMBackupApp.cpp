#include "QMBackupApp.h"

#include "LeadingInteger.h"
#include "StopOnSignals.h"

#include <csignal>

namespace qmbackup {

int TaskIdFromArguments(const QStringList& arguments)
{
    if (arguments.isEmpty())
        return 0;
    const int number = LeadingInteger(arguments.first());
    return number > 0 ? number : 0;
}

QString ProgramTitle(const LanguageTable& table)
{
    return Tr(table, "QMBackup_Main_Title", QStringLiteral("Qimo数据库一键备份"));
}

CQMBackupApp::CQMBackupApp() = default;

CQMBackupApp::~CQMBackupApp()
{
    QuitWorkerAndWait();
}

void CQMBackupApp::LoadLanguage()
{
    m_language.InitPaths();
    m_language.Load(QString());
}

void CQMBackupApp::StartWorker()
{
    m_pExecuteThread = std::make_unique<CExecuteThread>(m_setup, m_language);
    m_pExecuteThread->SetTaskId(m_nTaskId);
    m_pExecuteThread->start(QThread::NormalPriority);
}

RunId CQMBackupApp::StartRun(IReportWindow* window)
{
    if (!m_pExecuteThread)
        return 0;
    m_pExecuteThread->SetReportWindow(window);
    return m_pExecuteThread->PostThreadMessage(WorkerMessage::WM_EXEC_START);
}

void CQMBackupApp::CancelRun(RunId run)
{
    if (m_pExecuteThread)
        m_pExecuteThread->RequestStop(run);
}

bool CQMBackupApp::RunPending() const
{
    return m_pExecuteThread && m_pExecuteThread->RunPending();
}

void CQMBackupApp::QuitWorkerAndWait()
{
    if (!m_pExecuteThread)
        return;
    m_pExecuteThread->SetReportWindow(nullptr);
    m_pExecuteThread->QuitAndWait();
    m_pExecuteThread.reset();
}

int CQMBackupApp::RunTaskMode()
{
    m_setup.ReadConnection();
    StartWorker();
    // A stop ends the run after the current table ("-ERR", flag 2).
    const StopOnSignals stopSignals(m_pExecuteThread.get(), {SIGTERM, SIGINT});
    m_pExecuteThread->PostThreadMessage(WorkerMessage::WM_EXEC_START);
    // The worker quits by itself after the task's run.
    m_pExecuteThread->wait();
    const int status = m_pExecuteThread->ExitStatus();
    m_pExecuteThread.reset();
    return status;
}

} // namespace qmbackup
