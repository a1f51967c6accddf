#include "BackupWorker.h"
#include "LanguageTable.h"
#include "MySqlSession.h"
#include "OaInstallation.h"
#include "TextFormat.h"

#include <QFileInfo>

#include <cerrno>

namespace qmbackup {

void CExecuteThread::RunTask()
{
    MySqlSession session;
    if (!OpenOASession(&session))
        return;

    const QString orders = ReadTaskRule(&session, m_nTaskId);
    if (orders.isEmpty()) {
        const QString text = FormatText(
            Tr(m_language, "QMBackup_Execute_Auto_Text", QStringLiteral("规则<%d>正在执行中!")), m_nTaskId);
        Report(text, ReportColor::Red, true);
        SetStatus(QStringLiteral("-ERR ") + text);
        session.Close();
        return;
    }
    UpdateTaskState(&session, m_nTaskId, 0, QString());
    m_rules.ParseTaskRules(orders);
    m_strRunStamp = CQMUtility::NowStamp();

    m_strBackupRoot = OaInstallation::TaskBackupRoot(&session);
    if (!QFileInfo::exists(m_strBackupRoot)) {
        errno = 0;
        CQMUtility::CreateFolder(m_strBackupRoot);
        const int code = QFileInfo::exists(m_strBackupRoot) ? 0 : (errno ? errno : ENOENT);
        Report(QStringLiteral("2"), ReportColor::Red, true);
        Report(QString::number(code), ReportColor::Red, true);
    }
    m_log.SetLevel(4);

    if (RunRules()) {
        UpdateTaskState(&session, m_nTaskId, 1, CQMUtility::NowText());
        SetStatus(QStringLiteral("+OK"));
    } else {
        UpdateTaskState(&session, m_nTaskId, 2, m_strLastError);
        SetStatus(QStringLiteral("-ERR ") + m_strLastError);
    }
    session.Close();
}

QString CExecuteThread::ReadTaskRule(MySqlSession* session, int taskId)
{
    QString orders;
    if (session->Select({QStringLiteral("OFFICE_TASK"), QStringLiteral("EXT_DATA"),
                         QStringLiteral("`TASK_ID` = %1").arg(taskId), QString(), QString()}) &&
        session->FetchRow())
        orders = session->Column(0);
    session->FreeResult();
    return orders.isNull() ? QString() : orders;
}

bool CExecuteThread::UpdateTaskState(MySqlSession* session, int taskId, int flag, const QString& message)
{
    if (flag == 0)
        return session->Execute(QStringLiteral("update OFFICE_TASK set EXEC_FLAG='%1' WHERE `TASK_ID` = %2")
                                    .arg(flag)
                                    .arg(taskId));
    return session->Execute(
        QStringLiteral("update OFFICE_TASK set EXEC_FLAG='%1',EXEC_MSG='%2' WHERE `TASK_ID` = %3")
            .arg(QString::number(flag), session->EscapeString(message), QString::number(taskId)));
}

} // namespace qmbackup
