// The InnoDB tables of a database over several dump streams that share one snapshot: a
// writer moving money between two tables of different streams during the backup leaves
// a time point whose total is exact; a session without RELOAD, and a stream that dies
// before its transaction opens, fall back to one stream and say so.
#include "BackupManifest.h"
#include "DatabaseBackup.h"
#include "DecisionRule.h"
#include "DumpRunner.h"
#include "EngineTestSupport.h"
#include "JoiningThread.h"
#include "LanguageTable.h"
#include "MySqlSession.h"
#include "ProgramKind.h"
#include "RecordingWindow.h"
#include "RunTally.h"
#include "StreamPlan.h"
#include "TaskFixture.h"
#include "TestFolders.h"

#include <QtTest>

#include <atomic>

using namespace qmbackup;

namespace {

const QString kDb = QStringLiteral("h27_snapshot");
const QString kBack = QStringLiteral("h27_snapshot_back");
const QString kStamp = QStringLiteral("20261218040000");
const QString kNoReloadUser = QStringLiteral("h27_noreload");
const QString kNoReloadPassword = QStringLiteral("h27-pw");
constexpr int kRows = 20000;
constexpr qint64 kTotal = 2LL * kRows * 1000;

// Two account tables of about the same size (so the planner puts them in different
// streams), each row starting with 1000.
const char* const kFixture = R"SQL(
DROP DATABASE IF EXISTS h27_snapshot; CREATE DATABASE h27_snapshot; USE h27_snapshot;
CREATE TABLE acc_a (id INT PRIMARY KEY, balance BIGINT NOT NULL, pad CHAR(200) NOT NULL) ENGINE=InnoDB;
CREATE TABLE acc_b (id INT PRIMARY KEY, balance BIGINT NOT NULL, pad CHAR(200) NOT NULL) ENGINE=InnoDB;
INSERT INTO acc_a SELECT seq, 1000, REPEAT('a', 200) FROM seq_1_to_20000;
INSERT INTO acc_b SELECT seq, 1000, REPEAT('b', 200) FROM seq_1_to_20000;
ANALYZE TABLE acc_a, acc_b;
DROP DATABASE IF EXISTS h27_snapshot_oa; CREATE DATABASE h27_snapshot_oa;
CREATE TABLE h27_snapshot_oa.t (id INT) ENGINE=InnoDB;
)SQL";

QString ShellQuoted(const QString& text)
{
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QLatin1String("'\\''")) +
           QLatin1Char('\'');
}

// Transactions that each move an amount from a row of one table to a row of the other,
// on a session of its own, until told to stop; counts its commits.
class MoneyWriter
{
public:
    explicit MoneyWriter(const TestServer& server) : m_server(server) {}

    void Run()
    {
        MySqlSession session;
        if (!session.Connect(m_server.host, m_server.user, m_server.password, kDb, m_server.port)) {
            m_error = session.LastError();
            return;
        }
        for (int n = 0; !m_stop.load(); ++n) {
            const int from = 1 + (n * 7919) % kRows, to = 1 + (n * 104729) % kRows, amount = 1 + n % 97;
            const bool ok =
                session.Execute(QStringLiteral("START TRANSACTION")) &&
                session.Execute(QStringLiteral("UPDATE acc_a SET balance = balance - %1 WHERE id = %2")
                                    .arg(amount)
                                    .arg(from)) &&
                session.Execute(QStringLiteral("UPDATE acc_b SET balance = balance + %1 WHERE id = %2")
                                    .arg(amount)
                                    .arg(to)) &&
                session.Execute(QStringLiteral("COMMIT"));
            if (!ok) {
                m_error = session.LastError();
                return;
            }
            m_commits.fetch_add(1);
        }
    }

    void Stop() { m_stop = true; }
    int Commits() const { return m_commits.load(); }
    QString Error() const { return m_error; }

private:
    const TestServer& m_server;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_commits{0};
    QString m_error;
};

} // namespace

class TestBackupSnapshot : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QM_REQUIRE_SERVER(m_server);
        QVERIFY(!RealDump().isEmpty());
        m_language.InitPaths(ProgramKind::Backup);
        m_language.Load(QString());
        bool ok = false;
        const QString out = m_server.RunSql(QString::fromUtf8(kFixture), QString(), &ok);
        QVERIFY2(ok, qPrintable(out));
        // Everything a dump needs, PROCESS too, but not RELOAD.
        m_server.RunSql(
            QStringLiteral("DROP USER IF EXISTS '%1'@'%'; CREATE USER '%1'@'%' IDENTIFIED BY '%2'; "
                           "GRANT SELECT, LOCK TABLES, SHOW VIEW, TRIGGER, EVENT, PROCESS ON *.* "
                           "TO '%1'@'%';")
                .arg(kNoReloadUser, kNoReloadPassword),
            QString(), &ok);
        QVERIFY(ok);

        // The planner puts the two tables in different streams.
        CDecisionRule rule;
        rule.m_strDatabase = kDb;
        const DatabaseSurvey survey = DatabaseSurvey::Of(rule, m_server.Setup(kDb), m_language);
        QCOMPARE(survey.tables.size(), 2);
        QVERIFY(survey.tables.at(0).bytes > kRows * 200);
        QVERIFY(survey.tables.at(1).bytes > kRows * 200);
        const QList<QList<qsizetype>> plan =
            SpreadBySize({survey.tables.at(0).bytes, survey.tables.at(1).bytes},
                         SnapshotStreamCount(QThread::idealThreadCount(), 2));
        QCOMPARE(plan.size(), 2);
        QCOMPARE(plan.at(0).size(), 1);
        QCOMPARE(plan.at(1).size(), 1);
    }

    // Streams in different snapshots would see some transfers in one table and not in
    // the other; the restored total is exact only when they share one.
    void totalExactUnderWriter()
    {
        FakeInstallation install(QStringLiteral("QMBackup"));
        QVERIFY(install.IsValid());
        RecordingWindow window;
        BackupManifest manifest;
        RunWithWriter(install, m_server.Setup(kDb), &window, &manifest);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(manifest.consistency.state, QStringLiteral("one snapshot"));
        QCOMPARE(manifest.consistency.method, QStringLiteral("BACKUP STAGE BLOCK_COMMIT"));
        QCOMPARE(manifest.consistency.streams, 2);
        for (const QString& row : window.Rows())
            QVERIFY2(!row.contains(QStringLiteral("单路")), qPrintable(row));
        CheckRestoredTotal();
    }

    // A session of the same user (another database's writer) opens a transaction while
    // commits are held, before the stream of acc_b begins its own: it is no stream. The
    // stream's snapshot still begins under the hold, so the manifest's one snapshot is
    // true and the total exact.
    void otherTransactionIsNoStream()
    {
        FakeInstallation install(QStringLiteral("QMBackup"));
        QVERIFY(install.IsValid());
        const QString other =
            QStringLiteral("mysql --defaults-extra-file=%1 -e "
                           "'START TRANSACTION; INSERT INTO h27_snapshot_oa.t VALUES (1); SELECT SLEEP(8)' "
                           ">/dev/null 2>&1 & "
                           "sleep 3")
                .arg(ShellQuoted(m_server.OptionFile()));
        const QString fake = WriteStreamFake(install, other);
        RecordingWindow window;
        BackupManifest manifest;
        RunWithWriter(install, m_server.Setup(kDb), &window, &manifest, fake);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(manifest.consistency.state, QStringLiteral("one snapshot"));
        QCOMPARE(manifest.consistency.method, QStringLiteral("BACKUP STAGE BLOCK_COMMIT"));
        QCOMPARE(manifest.consistency.streams, 2);
        CheckRestoredTotal();
    }

    // Without RELOAD the hold is refused: one line says so, one stream takes every InnoDB
    // table, and that is still one snapshot.
    void withoutReloadOneStream()
    {
        FakeInstallation install(QStringLiteral("QMBackup"));
        QVERIFY(install.IsValid());
        CQMSetup setup = m_server.Setup(kDb);
        setup.m_strUser = kNoReloadUser;
        setup.m_strPassword = kNoReloadPassword;
        RecordingWindow window;
        BackupManifest manifest;
        RunWithWriter(install, setup, &window, &manifest);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(manifest.consistency.state, QStringLiteral("one snapshot"));
        QCOMPARE(manifest.consistency.method, QStringLiteral("single stream"));
        QCOMPARE(manifest.consistency.streams, 1);
        const QStringList fallback = FallbackRows(window);
        QCOMPARE(fallback.size(), 1);
        QVERIFY2(fallback.first().contains(QStringLiteral("RELOAD")), qPrintable(fallback.first()));
        CheckRestoredTotal();
    }

    // A stream whose program dies before it opens its transaction: the hold ends, the
    // other stream is stopped, and one stream dumps every InnoDB table.
    void streamDiesBeforeItsTransaction()
    {
        FakeInstallation install(QStringLiteral("QMBackup"));
        QVERIFY(install.IsValid());
        // The stream of acc_b alone (no result file, acc_a not named) fails at once.
        const QString fake =
            WriteStreamFake(install, QStringLiteral("echo 'mysqldump: Got error: 2013: lost' >&2; exit 2"));
        RecordingWindow window;
        BackupManifest manifest;
        RunWithWriter(install, m_server.Setup(kDb), &window, &manifest, fake);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(manifest.consistency.method, QStringLiteral("single stream"));
        QCOMPARE(manifest.consistency.state, QStringLiteral("one snapshot"));
        QCOMPARE(FallbackRows(window).size(), 1);
        // The hold is gone: a commit goes through at once.
        bool ok = false;
        const QString out = m_server.RunSql(
            QStringLiteral(
                "SET SESSION lock_wait_timeout = 2; UPDATE acc_a SET balance = balance WHERE id = 1;"),
            kDb, &ok);
        QVERIFY2(ok, qPrintable(out));
        CheckRestoredTotal();
    }

    // A stream that never opens its transaction: the hold ends when the wait runs out,
    // and one stream dumps every InnoDB table.
    void streamSilentPastTheWait()
    {
        FakeInstallation install(QStringLiteral("QMBackup"));
        QVERIFY(install.IsValid());
        const QString fake = WriteStreamFake(install, QStringLiteral("exec sleep 60"));
        RecordingWindow window;
        BackupManifest manifest;
        RunWithWriter(install, m_server.Setup(kDb), &window, &manifest, fake);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(manifest.consistency.method, QStringLiteral("single stream"));
        const QStringList fallback = FallbackRows(window);
        QCOMPARE(fallback.size(), 1);
        QVERIFY2(fallback.first().contains(QStringLiteral("未能确认")), qPrintable(fallback.first()));
        CheckRestoredTotal();
    }

    // A stop while commits are held ends the hold and the run without waiting the wait
    // out; nothing is dumped after it and no single stream is started.
    void stopDuringTheHold()
    {
        FakeInstallation install(QStringLiteral("QMBackup"));
        QVERIFY(install.IsValid());
        const QString fake = WriteStreamFake(install, QStringLiteral("exec sleep 60"));
        RecordingWindow window;
        TableCounts counts;
        QElapsedTimer clock;
        clock.start();
        RunBackup(install, m_server.Setup(kDb), &window, &counts, fake, 1500);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(clock.elapsed() < 8000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(counts.saved, 0);
        QVERIFY(FallbackRows(window).isEmpty());
        BackupManifest manifest;
        QString error;
        QVERIFY2(BackupManifest::Load(m_folder, &manifest, &error), qPrintable(error));
        QCOMPARE(manifest.outcome, BackupManifest::Outcome::Stopped);
        bool ok = false;
        const QString out = m_server.RunSql(
            QStringLiteral(
                "SET SESSION lock_wait_timeout = 2; UPDATE acc_a SET balance = balance WHERE id = 1;"),
            kDb, &ok);
        QVERIFY2(ok, qPrintable(out));
    }

    void cleanupTestCase()
    {
        m_server.RunSql(
            QStringLiteral("DROP DATABASE IF EXISTS %1; DROP DATABASE IF EXISTS %2; "
                           "DROP USER IF EXISTS '%3'@'%'; DROP DATABASE IF EXISTS h27_snapshot_oa;")
                .arg(kDb, kBack, kNoReloadUser));
    }

private:
    // The installation's dump program: the real one, but for the stream of acc_b alone (no
    // result file, acc_a not named), which runs `body` instead.
    static QString WriteStreamFake(const FakeInstallation& install, const QString& body)
    {
        const QString folder = install.Root() + QStringLiteral("mysql5/bin/");
        QDir().mkpath(folder);
        const QString fake = folder + QStringLiteral("mysqldump");
        WriteWholeFile(fake, QStringLiteral("#!/bin/sh\n"
                                            "case \" $* \" in *' --result-file='*|*' acc_a '*) ;;\n"
                                            "  *' acc_b '*) %1;;\n"
                                            "esac\n"
                                            "exec %2 \"$@\"\n")
                                 .arg(body, ShellQuoted(RealDump()))
                                 .toUtf8());
        QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return fake;
    }

    static QStringList FallbackRows(const RecordingWindow& window)
    {
        QStringList rows;
        for (const QString& row : window.Rows()) {
            if (row.contains(QStringLiteral("改用单路导出")))
                rows << row;
        }
        return rows;
    }

    // A folder-mode backup of the database while the writer moves money; the manifest
    // read back. Every table must be saved and the writer must have committed meanwhile.
    void RunWithWriter(const FakeInstallation& install, const CQMSetup& setup, RecordingWindow* window,
                       BackupManifest* manifest, const QString& expectedDump = QString())
    {
        TableCounts counts;
        RunBackup(install, setup, window, &counts, expectedDump);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(counts.saved, 2);
        QCOMPARE(counts.failed, 0);
        QString error;
        QVERIFY2(BackupManifest::Load(m_folder, manifest, &error), qPrintable(error));
        QCOMPARE(manifest->outcome, BackupManifest::Outcome::Complete);
    }

    // The backup run alone, the writer going all the while; stopped after `stopAfterMs`
    // when that is not negative.
    void RunBackup(const FakeInstallation& install, const CQMSetup& setup, RecordingWindow* window,
                   TableCounts* counts, const QString& expectedDump, int stopAfterMs = -1)
    {
        JobQueue jobs(kBackupRunJobs);
        BackupContext context = WindowContext(setup, m_language, window, jobs);
        QString failure;
        context.dumpProgram = DumpRunner::FindProgram(context, &failure);
        QVERIFY2(!context.dumpProgram.isEmpty(), qPrintable(failure));
        if (!expectedDump.isEmpty())
            QCOMPARE(context.dumpProgram, expectedDump);
        const QString root = install.Root() + QStringLiteral("hot/");
        QVERIFY(QDir().mkpath(root));
        CDecisionRule rule;
        rule.m_strDatabase = kDb;
        const DatabaseSurvey survey = DatabaseSurvey::Of(rule, setup, m_language);
        QVERIFY2(survey.failure.isEmpty(), qPrintable(survey.failure));
        RunTally tally;
        const int database = tally.AddDatabase(survey.TableCount());

        MoneyWriter writer(m_server);
        {
            JoiningThread thread([&writer] { writer.Run(); });
            // The writer is well under way before the streams start.
            QTRY_VERIFY_WITH_TIMEOUT(writer.Commits() > 50 || !writer.Error().isEmpty(), 20000);
            const int before = writer.Commits();
            JoiningThread stopper([&jobs, stopAfterMs] {
                if (stopAfterMs >= 0) {
                    QThread::msleep(stopAfterMs);
                    jobs.Stop();
                }
            });
            DatabaseBackup(context, &tally, database).Run(rule, survey, BackupTarget{root, kStamp});
            *counts = tally.Database(database);
            stopper.join();
            const int during = writer.Commits() - before;
            writer.Stop();
            thread.join();
            QVERIFY2(writer.Error().isEmpty(), qPrintable(writer.Error()));
            QVERIFY2(during > 0, "the writer committed while the backup ran");
        }
        m_folder = root + kDb + QLatin1Char('/') + kStamp + QLatin1Char('/');
    }

    // The time point's two tables restored: the money is all there, to the unit.
    void CheckRestoredTotal()
    {
        bool ok = false;
        m_server.RunSql(QStringLiteral("DROP DATABASE IF EXISTS %1; CREATE DATABASE %1;").arg(kBack),
                        QString(), &ok);
        QVERIFY(ok);
        for (const QString& table : {QStringLiteral("acc_a"), QStringLiteral("acc_b")}) {
            const QString out = m_server.RunSqlFile(m_folder + table + QStringLiteral(".sql"), kBack, &ok);
            QVERIFY2(ok, qPrintable(out));
        }
        const QString total = m_server.RunSql(
            QStringLiteral("SELECT (SELECT SUM(balance) FROM acc_a) + (SELECT SUM(balance) FROM acc_b);"),
            kBack, &ok);
        QVERIFY2(ok, qPrintable(total));
        QVERIFY2(total.contains(QString::number(kTotal)), qPrintable(total));
        // The live tables agree: every transfer kept the total.
        const QString live = m_server.RunSql(
            QStringLiteral("SELECT (SELECT SUM(balance) FROM acc_a) + (SELECT SUM(balance) FROM acc_b);"),
            kDb, &ok);
        QVERIFY2(live.contains(QString::number(kTotal)), qPrintable(live));
    }

    TestServer m_server;
    LanguageTable m_language;
    QString m_folder; // the last run's time point
};

QTEST_GUILESS_MAIN(TestBackupSnapshot)

#include "test_backup_snapshot.moc"
