/*
 * Supports the restore tests from both ends: it makes backups and archives to restore from, and
 * runs a restore while recording what it reports. MakeBackup() drives the real backup classes and
 * hands back the time point that a restore would choose. RunRestore() then drives a worker on its
 * own thread, whose reports land in a RecordingWindow under a mutex. The summary helpers build the
 * exact texts such a run is expected to report.
 */
#include "RestoreFixture.h"

#include "BackupCatalogue.h"
#include "BackupContext.h"
#include "DatabaseBackup.h"
#include "DecisionRule.h"
#include "DumpRunner.h"
#include "GbkText.h"
#include "LanguageTable.h"
#include "MySqlSession.h"
#include "RunTally.h"

#include <QDir>
#include <QFile>
#include <QMutexLocker>

#include <zip.h>

using namespace qmrecovery;

bool WriteZip(const QString& archive, const QList<ZipItem>& items)
{
    zipFile zip = zipOpen64(QFile::encodeName(archive).constData(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    bool ok = true;
    for (const ZipItem& item : items) {
        const QByteArray name = item.gbkName ? GbkText::Encode(item.name) : item.name.toUtf8();
        zip_fileinfo info{};
        // Bit 11 of a zip entry's flags says that its name is UTF-8. GBK names go without it, so a
        // reader has to work out the encoding itself.
        const uLong flags = item.gbkName ? 0 : (1u << 11);
        // After a first failure ok skips every further minizip call, but the loop still ends
        // normally so that the archive gets closed.
        ok = ok && zipOpenNewFileInZip4_64(zip, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                                           Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                           Z_DEFAULT_STRATEGY, nullptr, 0, 0, flags, 0) == ZIP_OK;
        ok = ok && zipWriteInFileInZip(zip, item.data.constData(), unsigned(item.data.size())) == ZIP_OK;
        ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
    }
    // zipClose() stands before ok so that it runs even after a failure; it writes the directory
    // and frees the handle.
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

void RecordingWindow::OnRunStarted(RunId run)
{
    QMutexLocker locker(&m_lock);
    m_events << QStringLiteral("%1 started").arg(run);
}

void RecordingWindow::OnRunEnded(RunId run, RunOutcome outcome)
{
    // Indexed by the numeric value of the outcome, so the order here has to follow the RunOutcome
    // enum.
    static const char* const names[] = {"succeeded", "failed", "stopped"};
    QMutexLocker locker(&m_lock);
    m_events << QStringLiteral("%1 %2").arg(run).arg(QLatin1String(names[int(outcome)]));
}

QStringList RecordingWindow::Events() const
{
    QMutexLocker locker(&m_lock);
    return m_events;
}

void RecordingWindow::OnRunReport(RunId run, int percent, const RestoreReport& report)
{
    const ReceivedReport line{percent, report.crColor, report.strText, run, report.nDone, report.nTotal};
    {
        // The lock ends before the callback runs, so onReport may call Lines() or Texts() without
        // locking the same mutex twice.
        QMutexLocker locker(&m_lock);
        m_lines << line;
    }
    if (onReport)
        onReport(line);
}

QList<ReceivedReport> RecordingWindow::Lines() const
{
    // The copy is made under the lock, so a test can read it while the worker goes on adding
    // lines.
    QMutexLocker locker(&m_lock);
    return m_lines;
}

QStringList RecordingWindow::Texts() const
{
    QStringList texts;
    for (const ReceivedReport& line : Lines())
        texts << line.text;
    return texts;
}

void RunRestore(const TestServer& server, const RestoreChoices& choices, RecordingWindow* window,
                const std::function<void(RestoreWorker*)>& beforeStart)
{
    auto* worker = new RestoreWorker;
    worker->SetSettings(server.Setup());
    worker->SetChoices(choices);
    worker->SetReportWindow(window);
    // Runs on the caller's thread while the worker has not started, so changes made here cannot
    // race with it.
    if (beforeStart)
        beforeStart(worker);
    worker->start();
    // Run and quit are both requested up front, and wait() then blocks until the thread has ended.
    // After that no report can arrive and the worker can be deleted.
    worker->RequestRun();
    worker->RequestQuit();
    worker->wait();
    delete worker;
}

bool MakeBackup(const TestServer& server, const QString& database, const QString& root, BackupLayout layout,
                QString* timePoint, QString* why)
{
    CQMSetup setup = server.Setup();
    setup.m_strDBName = database;
    LanguageTable language; // no language file: the built-in texts
    language.InitPaths(ProgramKind::Recovery);
    JobQueue jobs(qmbackup::kBackupRunJobs);
    qmbackup::BackupContext context(setup, language, nullptr, jobs);
    QString failure;
    context.dumpProgram = qmbackup::DumpRunner::FindProgram(context, &failure);
    if (context.dumpProgram.isEmpty()) {
        *why = QStringLiteral("no mysqldump: ") + failure;
        return false;
    }
    QDir().mkpath(root);
    qmbackup::CDecisionRule rule;
    rule.m_strDatabase = database;
    // At most one of the two switches is set: zip packs a whole time point, archive packs each
    // table. With both 0 the result is a plain folder.
    rule.m_nZip = layout == BackupLayout::TimePointArchive ? 1 : 0;
    rule.m_nArchive = layout == BackupLayout::TableArchives ? 1 : 0;
    const qmbackup::DatabaseSurvey survey = qmbackup::DatabaseSurvey::Of(rule, setup, language);
    // No tables may mean an empty database or a failed survey, so the survey's own message goes
    // into the reason.
    if (survey.TableCount() == 0) {
        *why = QStringLiteral("no tables found in %1: %2").arg(database, survey.failure);
        return false;
    }
    qmbackup::RunTally tally;
    // The number identifies this database in the tally. The outcome of Run() is read from there
    // afterwards, not from a return value.
    const int number = tally.AddDatabase(survey.TableCount());
    qmbackup::DatabaseBackup(context, &tally, number)
        .Run(rule, survey, qmbackup::BackupTarget{root, CQMUtility::NowStamp()});
    if (tally.Database(number).failed != 0) {
        *why = QStringLiteral("%1 tables of %2 failed to back up")
                   .arg(tally.Database(number).failed)
                   .arg(database);
        return false;
    }
    // The root is joined to the name without a separator, so it must end in a slash.
    const QStringList points = TimePoint::Entries(root + database + QLatin1Char('/'));
    // A second time point means the root was used before, and the choice would be ambiguous. Each
    // call for a database needs a fresh root.
    if (points.size() > 1) {
        *why = QStringLiteral("more than one time point: %1").arg(points.join(QLatin1Char(' ')));
        return false;
    }
    *timePoint = points.isEmpty() ? TimePoint::kTableArchives : points.first();
    return true;
}

// The comma after the last item stays, and an empty list gives an empty string.
QString TableItems(const QStringList& tables, const QString& suffix)
{
    QString items;
    for (const QString& table : tables)
        items += table + suffix + QLatin1Char(',');
    return items;
}

bool RecreateDatabase(const TestServer& server, const QString& database, QString* why)
{
    bool ok = false;
    // One arg() call fills both places with the quoted name. No default database is passed, as it
    // may not exist yet.
    const QString out = server.RunSql(QStringLiteral("DROP DATABASE IF EXISTS %1; CREATE DATABASE %1;")
                                          .arg(MySqlSession::QuoteIdentifier(database)),
                                      QString(), &ok);
    if (!ok)
        *why = out;
    return ok;
}

QString ProofSummary(int proven)
{
    return QStringLiteral("已核实%1个数据表：服务器中的数据与备份一致。").arg(proven);
}

QString Summary(int total, int succeeded, int failed)
{
    // A count is coloured only when it is not zero.
    const auto count = [](const QString& text, int value, const QString& colour) {
        // Summary(3, 3, 0) wraps 成功3个 in a green span but leaves 失败0个。 as plain text.
        return value == 0 ? text : QStringLiteral("<span style='color:%1;'>%2</span>").arg(colour, text);
    };
    return QStringLiteral("共%1个文件，").arg(total) +
           count(QStringLiteral("成功%1个").arg(succeeded), succeeded, QStringLiteral("#007400")) +
           QStringLiteral("，") +
           count(QStringLiteral("失败%1个。").arg(failed), failed, QStringLiteral("#FF0000"));
}
