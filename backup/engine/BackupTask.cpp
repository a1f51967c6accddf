/*
 * Runs one scheduled backup task, whose rules are stored in the OFFICE_TASK table. A single
 * database session spans the whole run: it reads the task's rules, marks the row as running, and
 * records the result once the backup has ended. The parsed rules reach RunRules through m_rules,
 * while the stamp and root folder go in a BackupTarget. Every exit also leaves a status line,
 * which OnRun prints and turns into the exit status, so a new early return must set one too.
 */
#include "BackupWorker.h"
#include "ConnectionFailure.h"
#include "LanguageTable.h"
#include "MySqlSession.h"
#include "OaInstallation.h"
#include "QMSetup.h"
#include "TextFormat.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace qmbackup {

namespace {

constexpr int kMessageColumnSize = 500; // EXEC_MSG VARCHAR(500)

} // namespace

void BackupWorker::RunTask()
{
    MySqlSession session;
    if (!OpenOASession(&session))
        return;

    const QString orders = ReadTaskRule(&session, m_nTaskId);
    // Covers a failed query, an absent row and an empty column alike. The row is not marked as
    // running yet, so only the status line tells of this failure.
    if (orders.isEmpty()) {
        const QString text = FormatText(
            Tr(m_language, "QMBackup_Execute_Auto_Text", QStringLiteral("规则<%d>正在执行中!")), m_nTaskId);
        Report(text, ReportColor::Red, true);
        SetStatus(QStringLiteral("-ERR ") + text);
        session.Close();
        return;
    }
    // From here on every exit must write Failed or Succeeded, or the row would stay marked as
    // running.
    UpdateTaskState(&session, m_nTaskId, OaTaskState::Running, QString());
    QString refused;
    if (!m_rules.ParseTaskRules(orders))
        refused = FormatText(
            Tr(m_language, "QMBackup_Execute_Orders_Text", QStringLiteral("任务<%d>的规则不是格式正确的XML")),
            m_nTaskId);
    else if (m_rules.GetSize() == 0)
        refused = FormatText(
            Tr(m_language, "QMBackup_Execute_NoDb_Text", QStringLiteral("任务<%d>的规则中没有db元素")),
            m_nTaskId);
    if (!refused.isEmpty()) {
        Report(refused, ReportColor::Red, true);
        UpdateTaskState(&session, m_nTaskId, OaTaskState::Failed, refused);
        SetStatus(QStringLiteral("-ERR ") + refused);
        session.Close();
        return;
    }
    BackupTarget target;
    // Taken once, so that all databases of this run share one stamp.
    target.stamp = CQMUtility::NowStamp();
    target.root = OaInstallation::TaskBackupRoot(&session);
    int rootError = 0;
    if (!QFileInfo::exists(target.root)) {
        // Zero means created; any other value is kept as an errno code for the failure text below.
        const int code = CQMUtility::CreateFolder(target.root);
        rootError = code;
        // The folder was missing (code 2); the second line gives the creation's result code.
        Report(FormatText(Tr(m_language, "QMBackup_Execute_Root_Text1",
                             QStringLiteral("备份目录不存在（代码2），新建目录：%s")),
                          target.root),
               ReportColor::Red, true);
        Report(FormatText(Tr(m_language, "QMBackup_Execute_Root_Text2",
                             QStringLiteral("新建备份目录的结果代码：%d（0表示成功）")),
                          code),
               ReportColor::Red, true);
    }
    m_log.SetLevel(CQMUtility::kLogLevel);

    // A plain file at this path passes the existence test above, so it is caught here and reported
    // as "not a directory".
    if (rootError == 0 && !QFileInfo(target.root).isDir())
        rootError = ENOTDIR;
    if (rootError != 0) {
        const QString text =
            FormatText(Tr(m_language, "QMBackup_Execute_Root_Text", QStringLiteral("不能创建备份文件夹%s")),
                       target.root) +
            QStringLiteral("：") + QString::fromLocal8Bit(std::strerror(rootError));
        Report(text, ReportColor::Red, true);
        UpdateTaskState(&session, m_nTaskId, OaTaskState::Failed, text);
        SetStatus(QStringLiteral("-ERR ") + text);
        session.Close();
        return;
    }

    const RunTally tally = RunRules(target);
    // A stop request fails the task even when every database reached was saved, and its text then
    // takes precedence over the tally's.
    if (tally.Succeeded() && !StopRequested()) {
        UpdateTaskState(&session, m_nTaskId, OaTaskState::Succeeded, CQMUtility::NowText());
        SetStatus(QStringLiteral("+OK"));
    } else {
        const QString text = StopRequested()
                                 ? Tr(m_language, "QMBackup_Execute_End_Text5", QStringLiteral("操作已终止"))
                                 : tally.FailureText(m_language);
        UpdateTaskState(&session, m_nTaskId, OaTaskState::Failed, text);
        SetStatus(QStringLiteral("-ERR ") + text);
    }
    session.Close();
}

bool BackupWorker::OpenOASession(MySqlSession* session)
{
    // With unreadable settings no connection is tried, so the reason is asked for without a
    // session that could explain it.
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

QString BackupWorker::ReadTaskRule(MySqlSession* session, int taskId)
{
    QString orders;
    // Either step failing leaves the text null, which the caller sees as empty.
    if (session->Select({QStringLiteral("OFFICE_TASK"), QStringLiteral("EXT_DATA"),
                         QStringLiteral("`TASK_ID` = %1").arg(taskId), QString(), QString()}) &&
        session->FetchRow())
        orders = session->Column(0);
    session->FreeResult();
    return orders.isNull() ? QString() : orders;
}

bool BackupWorker::UpdateTaskState(MySqlSession* session, int taskId, OaTaskState state,
                                   const QString& message)
{
    const int flag = int(state);
    // The message is ignored here: EXEC_MSG keeps its earlier text until the task ends.
    if (state == OaTaskState::Running)
        return session->Execute(QStringLiteral("update OFFICE_TASK set EXEC_FLAG='%1' WHERE `TASK_ID` = %2")
                                    .arg(flag)
                                    .arg(taskId));
    // The message is cut before escaping, so the cut cannot split an escape sequence. The three
    // values go into one arg call because chained calls would also replace a marker such as %3
    // inside the message.
    return session->Execute(
        QStringLiteral("update OFFICE_TASK set EXEC_FLAG='%1',EXEC_MSG='%2' WHERE `TASK_ID` = %3")
            .arg(QString::number(flag), session->EscapeString(OneLine(message).left(kMessageColumnSize)),
                 QString::number(taskId)));
}

} // namespace qmbackup
