// The off-site copy of a backup run, to real rclone remotes: each layout copied and checked
// there, and recorded; a copy cut by killing rclone and a remote that refuses writes fail
// the run with the local backup intact and no time point under its final name on the
// remote; a run that saved nothing starts no rclone; the real program in task mode puts a
// failed copy in the task's status; the run's bar follows the copy's bytes.
#include "BackupVerifier.h"
#include "BackupWorker.h"
#include "DatabaseBackup.h"
#include "DecisionRule.h"
#include "DumpRunner.h"
#include "EngineTestSupport.h"
#include "LanguageTable.h"
#include "OffsiteRecord.h"
#include "RcloneSandbox.h"
#include "RecordingWindow.h"
#include "SftpServer.h"
#include "TaskFixture.h"
#include "TestFolders.h"

#include <QtTest>

using namespace qmbackup;

namespace {

const QString kDb = QStringLiteral("h23_offsite");
const QString kOa = QStringLiteral("h23_offsite_oa");
const QString kStamp = QStringLiteral("20261216080000");

// Two small tables and one of some megabytes, so that a slowed copy can be cut part way.
const char* const kFixture =
    "DROP DATABASE IF EXISTS h23_offsite; CREATE DATABASE h23_offsite CHARACTER SET utf8mb4;"
    "USE h23_offsite;"
    "CREATE TABLE a (id INT PRIMARY KEY, v VARCHAR(20)) ENGINE=InnoDB;"
    "CREATE TABLE `表 b` (id INT PRIMARY KEY) ENGINE=MyISAM;"
    "CREATE TABLE big (id INT PRIMARY KEY, t TEXT) ENGINE=InnoDB;"
    "INSERT INTO a VALUES (1,'x'),(2,'模'); INSERT INTO `表 b` VALUES (7);"
    "INSERT INTO big SELECT seq, REPEAT(SHA2(seq, 256), 40) FROM seq_1_to_3000;";

// Files below a folder with their SHA-256, by path below it.
QMap<QString, QByteArray> Sums(const QString& folder)
{
    QMap<QString, QByteArray> sums;
    for (const QString& file : FilesBelow(folder))
        sums.insert(file, Sha256OfFile(folder + QLatin1Char('/') + file));
    return sums;
}

// Whether every item of the local backup checks out against its manifest.
bool LocalBackupIntact(const QString& path)
{
    QList<VerifiedItem> items;
    if (!BackupVerifier::Verify(path, &items) || items.isEmpty())
        return false;
    for (const VerifiedItem& item : std::as_const(items)) {
        if (item.status != VerifiedItem::Status::Ok)
            return false;
    }
    return true;
}

// Names below a folder that are or lie inside a name under copy.
bool HasPartial(const QStringList& files)
{
    for (const QString& file : files) {
        if (file.contains(QLatin1String(".partial")))
            return true;
    }
    return false;
}

} // namespace

class TestBackupOffsite : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QM_REQUIRE_SERVER(m_server);
        m_language.InitPaths(ProgramKind::Backup);
        m_language.Load(QString());
        bool ok = false;
        const QString out = m_server.RunSql(QString::fromUtf8(kFixture), QString(), &ok);
        QVERIFY2(ok, qPrintable(out));
    }

    // The orders' copy attribute, per database.
    void copyAttribute()
    {
        CDecisionRuleArray rules;
        QVERIFY(rules.ParseTaskRules(QStringLiteral(R"(<r><db name="a" copy=" offsite:oa-backups "/>)"
                                                    R"(<db name="b" zip="1"/></r>)")));
        QCOMPARE(rules.GetSize(), 2);
        QCOMPARE(rules.GetAt(0)->m_strCopyTo, QStringLiteral("offsite:oa-backups"));
        QCOMPARE(rules.GetAt(1)->m_strCopyTo, QString());
    }

    // Each layout reaches the remote whole, checked there and recorded; nothing stays
    // under a name under copy.
    void copiedAndVerified_data()
    {
        QTest::addColumn<int>("zip");
        QTest::addColumn<int>("archive");
        QTest::addColumn<bool>("sftp"); // through an SSH server, else rclone's local backend
        QTest::newRow("folder") << 0 << 0 << false;
        QTest::newRow("packed") << 1 << 0 << false;
        QTest::newRow("table archives") << 0 << 1 << false;
        QTest::newRow("folder, sftp") << 0 << 0 << true;
        QTest::newRow("packed, sftp") << 1 << 0 << true;
        QTest::newRow("table archives, sftp") << 0 << 1 << true;
    }
    void copiedAndVerified()
    {
        QFETCH(int, zip);
        QFETCH(int, archive);
        QFETCH(bool, sftp);
        RcloneSandbox sandbox;
        QVERIFY(sandbox.IsValid());
        SftpServer server;
        QVERIFY(!sftp || ServeOverSftp(&server, &sandbox));
        const QString root = sandbox.Path(QStringLiteral("local/"));
        // Where the remote's files lie on this machine.
        const QString remote = sftp ? server.StorageFolder() + QStringLiteral("/remote")
                                    : sandbox.Path(QStringLiteral("remote"));
        const QString target =
            sftp ? server.SftpLocation(QStringLiteral("remote")) : sandbox.Remote(QStringLiteral("remote"));
        Outcome run = RunRule(root, zip, archive, target);
        QVERIFY2(run.succeeded, qPrintable(run.failure));
        QVERIFY(run.lines.contains(QStringLiteral("异地复制完成并已校验")));

        const QString dbFolder = root + kDb + QLatin1Char('/');
        const QString remoteDb = remote + QLatin1Char('/') + kDb;
        const QStringList remoteFiles = FilesBelow(remoteDb);
        QVERIFY(!HasPartial(remoteFiles));
        if (archive) {
            // The archives and their manifest, as they are here.
            const QMap<QString, QByteArray> there = Sums(remoteDb);
            QCOMPARE(there.size(), 6); // three tables, the schema objects, my.ini, the manifest
            for (auto it = there.cbegin(); it != there.cend(); ++it)
                QCOMPARE(it.value(), Sha256OfFile(dbFolder + it.key()));
        } else if (zip) {
            const QString name = kStamp + QStringLiteral(".zip");
            QCOMPARE(remoteFiles, QStringList{name});
            QCOMPARE(Sha256OfFile(remoteDb + QLatin1Char('/') + name), Sha256OfFile(dbFolder + name));
            // The copy itself passes the archive's check against its manifest.
            QVERIFY(LocalBackupIntact(remoteDb + QLatin1Char('/') + name));
        } else {
            QCOMPARE(Sums(remoteDb + QLatin1Char('/') + kStamp), Sums(dbFolder + kStamp));
            QVERIFY(LocalBackupIntact(remoteDb + QLatin1Char('/') + kStamp));
        }
        QVERIFY(OffsiteCopyVerified(dbFolder, kStamp, target));
        QVERIFY(!OffsiteCopyVerified(dbFolder, QStringLiteral("20261216080001"), target));

        if (archive) {
            // A second run keeps every table archive: only what it wrote anew (the schema
            // objects, the settings copy when it differs, the manifest) is sent, and the
            // remote again holds exactly what is here.
            const QString calls = sandbox.Path(QStringLiteral("calls"));
            sandbox.FakeRclone(QStringLiteral("echo \"$@\" >> '%1'\nexec \"$REAL\" \"$@\"").arg(calls));
            run = RunRule(root, zip, archive, target);
            QVERIFY2(run.succeeded, qPrintable(run.failure));
            QCOMPARE(run.lines.count(QStringLiteral("开始异地复制")), 1);
            const QString sent = ReadWholeFile(calls);
            QVERIFY2(sent.contains(QStringLiteral("/_schema_objects_.zip ")), qPrintable(sent));
            for (const QString& table : {QStringLiteral("a"), QStringLiteral("表 b"), QStringLiteral("big")})
                QVERIFY2(!sent.contains(QLatin1Char('/') + table + QStringLiteral(".zip ")),
                         qPrintable(sent));
            const QMap<QString, QByteArray> again = Sums(remoteDb);
            QCOMPARE(again.size(), 6);
            for (auto it = again.cbegin(); it != again.cend(); ++it)
                QCOMPARE(it.value(), Sha256OfFile(dbFolder + it.key()));
        }
    }

    // A run's bar moves with the bytes rclone reports while a slowed copy goes, past the
    // dump's share and below 100 until the run's summary.
    void copyProgressRisesBelowFull_data()
    {
        QTest::addColumn<bool>("sftp");
        QTest::newRow("local backend") << false;
        QTest::newRow("sftp") << true;
    }
    void copyProgressRisesBelowFull()
    {
        QFETCH(bool, sftp);
        RcloneSandbox sandbox;
        QVERIFY(sandbox.IsValid());
        SftpServer server;
        QVERIFY(!sftp || ServeOverSftp(&server, &sandbox));
        // Some megabytes at 2 MB/s: a few of rclone's one-second figures.
        sandbox.FakeRclone(
            QStringLiteral("case \"$1\" in copyto) exec \"$REAL\" \"$@\" --bwlimit 2M ;; esac\n"
                           "exec \"$REAL\" \"$@\""));
        const QString root = sandbox.Path(QStringLiteral("local/"));
        QDir().mkpath(root);
        const QString target =
            sftp ? server.SftpLocation(QStringLiteral("remote")) : sandbox.Remote(QStringLiteral("remote"));
        const CQMSetup setup = m_server.Setup(kDb);
        BackupWorker worker(setup, m_language);
        RecordingWindow window;
        worker.SetReportWindow(&window);
        auto rule = std::make_unique<CDecisionRule>();
        rule->m_strDatabase = kDb;
        rule->m_strCopyTo = target;
        worker.Rules().Add(std::move(rule));
        const RunTally tally = worker.RunRules(BackupTarget{root, kStamp});
        worker.SetReportWindow(nullptr);
        QVERIFY2(tally.Succeeded(), qPrintable(tally.LastFailure()));

        const QList<RecordingWindow::Line> lines = window.Lines();
        const auto find = [&lines](const QString& text) {
            for (int i = 0; i < lines.size(); ++i)
                if (lines.at(i).report.strText.startsWith(text))
                    return i;
            return -1;
        };
        const int start = find(QStringLiteral("开始异地复制"));
        const int done = find(QStringLiteral("异地复制完成并已校验"));
        QVERIFY(start > 0 && done > start);
        const int dumped = lines.at(start).percent;
        QVERIFY2(dumped > 0 && dumped < 100, qPrintable(QString::number(dumped)));
        QList<int> during;
        for (int i = start + 1; i < done; ++i) {
            QVERIFY2(lines.at(i).percent >= (during.isEmpty() ? dumped : during.last()),
                     qPrintable(QStringLiteral("%1 at line %2").arg(lines.at(i).percent).arg(i)));
            if (lines.at(i).report.bBarOnly)
                during.append(lines.at(i).percent);
        }
        QVERIFY2(during.size() >= 2, qPrintable(window.Rows().join(QLatin1Char('\n'))));
        QVERIFY2(during.last() > dumped, qPrintable(QString::number(during.last())));
        // Full only with the summary, the run's last lines.
        int full = -1;
        for (int i = 0; i < lines.size() && full < 0; ++i)
            if (lines.at(i).percent >= 100)
                full = i;
        QVERIFY2(full > done, qPrintable(QString::number(full)));
        QCOMPARE(lines.last().percent, 100);
    }

    // The copy fails while the local backup is fine: the run fails, says why and that the
    // local backup stays, and the remote has no time point under its final name.
    void failedCopy_data()
    {
        QTest::addColumn<QString>("fake");    // the fake rclone's body; empty: the real one
        QTest::addColumn<bool>("belowFile");  // the remote root lies below a regular file
        QTest::addColumn<QString>("because"); // in the failure text

        QTest::newRow("rclone killed mid-copy")
            << QStringLiteral("case \"$1\" in copyto)\n"
                              "  ( sleep 1; kill -9 $$ ) &\n"
                              "  exec \"$REAL\" \"$@\" --bwlimit 512k ;;\n"
                              "esac\n"
                              "exec \"$REAL\" \"$@\"")
            << false << QStringLiteral("rclone被信号9终止");
        QTest::newRow("remote refuses writes") << QString() << true << QStringLiteral("rclone退出状态");
        QTest::newRow("remote altered after the copy")
            << QStringLiteral("case \"$1\" in moveto)\n"
                              "  \"$REAL\" \"$@\" || exit $?\n"
                              "  dest=\"${3#loc:}\"\n"
                              "  printf x >> \"$dest/my.ini\"; exit 0 ;;\n"
                              "esac\n"
                              "exec \"$REAL\" \"$@\"")
            << false << QStringLiteral("my.ini在远端的SHA-256不符");
    }
    void failedCopy()
    {
        QFETCH(QString, fake);
        QFETCH(bool, belowFile);
        QFETCH(QString, because);
        RcloneSandbox sandbox;
        QVERIFY(sandbox.IsValid());
        WriteWholeFile(sandbox.Path(QStringLiteral("file")), "x");
        if (!fake.isEmpty())
            sandbox.FakeRclone(fake);
        const QString root = sandbox.Path(QStringLiteral("local/"));
        const QString remoteName = belowFile ? QStringLiteral("file/remote") : QStringLiteral("remote");
        const Outcome run = RunRule(root, 0, 0, sandbox.Remote(remoteName));
        QVERIFY(!run.succeeded);
        QVERIFY2(run.failure.startsWith(QStringLiteral("异地复制失败：")), qPrintable(run.failure));
        QVERIFY2(run.failure.contains(because), qPrintable(run.failure));
        const QString timePoint = root + kDb + QLatin1Char('/') + kStamp + QLatin1Char('/');
        QVERIFY2(run.failure.endsWith(QStringLiteral("本地备份完好，保留在") + timePoint),
                 qPrintable(run.failure));
        QVERIFY(LocalBackupIntact(timePoint));
        QVERIFY(!OffsiteCopyVerified(root + kDb, kStamp, sandbox.Remote(remoteName)));
        if (fake.contains(QLatin1String("kill"))) {
            // Cut part way: only the name under copy holds anything.
            QVERIFY(!QFileInfo::exists(sandbox.Path(QStringLiteral("remote/")) + kDb + QLatin1Char('/') +
                                       kStamp));
            QVERIFY(HasPartial(FilesBelow(sandbox.Path(QStringLiteral("remote/")) + kDb)));
        }
    }

    // A target that is no remote of rclone's configuration (a local path, rclone's inline
    // form that would carry settings on the command line) is refused before rclone runs.
    void notARemoteIsRefused_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("local path") << QStringLiteral("/srv/copies");
        QTest::newRow("inline backend") << QStringLiteral(":sftp,host=example.com:copies");
        QTest::newRow("connection string") << QStringLiteral("offsite,key_file=/root/.ssh/id_rsa:copies");
    }
    void notARemoteIsRefused()
    {
        QFETCH(QString, target);
        RcloneSandbox sandbox;
        QVERIFY(sandbox.IsValid());
        const QString calls = sandbox.Path(QStringLiteral("calls"));
        sandbox.FakeRclone(QStringLiteral("echo \"$@\" >> '%1'\nexec \"$REAL\" \"$@\"").arg(calls));
        const QString root = sandbox.Path(QStringLiteral("local/"));
        const Outcome run = RunRule(root, 0, 0, target);
        QVERIFY(!run.succeeded);
        QVERIFY2(run.failure.startsWith(QStringLiteral("异地复制失败：") + target +
                                        QStringLiteral("不是rclone远端")),
                 qPrintable(run.failure));
        QVERIFY(!QFileInfo::exists(calls));
        QVERIFY(LocalBackupIntact(root + kDb + QLatin1Char('/') + kStamp));
    }

    // A run that saved no table starts no rclone and records nothing.
    void savedNothingCopiesNothing()
    {
        RcloneSandbox sandbox;
        QVERIFY(sandbox.IsValid());
        const QString calls = sandbox.Path(QStringLiteral("calls"));
        sandbox.FakeRclone(QStringLiteral("echo \"$@\" >> '%1'\nexec \"$REAL\" \"$@\"").arg(calls));
        const QString root = sandbox.Path(QStringLiteral("local/"));
        const Outcome run =
            RunRule(root, 0, 0, sandbox.Remote(QStringLiteral("remote")), QStringLiteral("no_such_table,"));
        QVERIFY(!run.succeeded);
        QVERIFY2(!run.failure.contains(QStringLiteral("异地复制")), qPrintable(run.failure));
        QVERIFY(!QFileInfo::exists(calls));
        QVERIFY(!QFileInfo::exists(OffsiteRecordFile(root + kDb)));
    }

    // The real program in task mode: the orders' copy attribute, and a copy cut by killing
    // rclone reported in the task's status, the time point kept.
    void taskRunReportsFailedCopy()
    {
        RcloneSandbox sandbox;
        QVERIFY(sandbox.IsValid());
        TaskInstallation install;
        QVERIFY(install.IsValid());
        install.WriteServiceIni(m_server, kOa);
        OaTaskTables oa(m_server, kOa);
        QVERIFY2(oa.Create(), qPrintable(oa.LastError()));
        const QString hot = install.Root() + QStringLiteral("hot/");
        QVERIFY2(oa.SetParameter(QStringLiteral("HOT_BACKUP_PATH"), hot), qPrintable(oa.LastError()));
        const QString remote = sandbox.Remote(QStringLiteral("remote"));
        QVERIFY2(
            oa.InsertTask(4, QStringLiteral(R"(<r><db name="%1" zip="1" copy="%2"/></r>)").arg(kDb, remote)),
            qPrintable(oa.LastError()));

        ProgramRun result = RunProgram(install, {QStringLiteral("4")}, sandbox.OriginalPath());
        QCOMPARE(result.out, QStringLiteral("+OK"));
        const QStringList first = QDir(sandbox.Path(QStringLiteral("remote/")) + kDb).entryList(QDir::Files);
        QCOMPARE(first.size(), 1);
        QVERIFY(OffsiteCopyVerified(hot + kDb, first.value(0).left(14), remote));

        const QString path = sandbox.FakeRclone(QStringLiteral("case \"$1\" in copyto) kill -9 $$ ;; esac\n"
                                                               "exec \"$REAL\" \"$@\""));
        // The next run gets a stamp of its own once the clock has passed the first's second.
        const QString firstStamp = first.value(0).left(14);
        QTRY_VERIFY_WITH_TIMEOUT(
            QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss")) > firstStamp, 5000);
        result = RunProgram(install, {QStringLiteral("4")}, path);
        QVERIFY2(result.out.startsWith(QStringLiteral("-ERR 异地复制失败：rclone被信号9终止")),
                 qPrintable(result.out));
        QCOMPARE(result.status, 1);
        QCOMPARE(oa.TaskRow(4).value(0), QStringLiteral("2"));
        const QStringList archives = QDir(hot + kDb).entryList({QStringLiteral("2*.zip")}, QDir::Files);
        QCOMPARE(archives.size(), 2);
        for (const QString& archive : archives)
            QVERIFY(LocalBackupIntact(hot + kDb + QLatin1Char('/') + archive));
        QCOMPARE(QDir(sandbox.Path(QStringLiteral("remote/")) + kDb).entryList(QDir::Files), first);
    }

    // A newline inside the orders' copy target (an XML character reference) is refused
    // before rclone is started: the task fails on one line, nothing reaches the remote and
    // no copy is recorded, the local backup stays.
    void taskRunRefusesNewlineInTarget()
    {
        RcloneSandbox sandbox;
        QVERIFY(sandbox.IsValid());
        TaskInstallation install;
        QVERIFY(install.IsValid());
        install.WriteServiceIni(m_server, kOa);
        OaTaskTables oa(m_server, kOa);
        QVERIFY2(oa.Create(), qPrintable(oa.LastError()));
        const QString hot = install.Root() + QStringLiteral("hot/");
        QVERIFY2(oa.SetParameter(QStringLiteral("HOT_BACKUP_PATH"), hot), qPrintable(oa.LastError()));
        const QString remote = sandbox.Remote(QStringLiteral("remote"));
        QVERIFY2(
            oa.InsertTask(5, QStringLiteral(R"(<r><db name="%1" zip="1" copy="%2/nl&#10;--config="/></r>)")
                                 .arg(kDb, remote)),
            qPrintable(oa.LastError()));

        const ProgramRun result = RunProgram(install, {QStringLiteral("5")}, sandbox.OriginalPath());
        const QString target = remote + QStringLiteral("/nl\\n--config=");
        QVERIFY2(result.out.startsWith(
                     QStringLiteral("-ERR 异地复制失败：%1含有控制字符；本地备份完好，保留在").arg(target)),
                 qPrintable(result.out));
        QVERIFY2(!result.out.contains(QLatin1Char('\n')), qPrintable(result.out));
        QCOMPARE(result.status, 1);
        QCOMPARE(oa.TaskRow(5).value(0), QStringLiteral("2"));
        // The client escapes a newline in its output: the message is compared as bytes.
        QCOMPARE(
            m_server.RunSql(QStringLiteral("SELECT HEX(EXEC_MSG) FROM OFFICE_TASK WHERE TASK_ID = 5;"), kOa)
                .trimmed()
                .section(QLatin1Char('\n'), -1),
            Hex(result.out.mid(5)));
        QVERIFY(!QFileInfo::exists(OffsiteRecordFile(hot + kDb)));
        QCOMPARE(
            QDir(sandbox.Path(QStringLiteral("remote/"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList());
        const QStringList archives = QDir(hot + kDb).entryList({QStringLiteral("2*.zip")}, QDir::Files);
        QCOMPARE(archives.size(), 1);
        QVERIFY(LocalBackupIntact(hot + kDb + QLatin1Char('/') + archives.first()));
    }

private:
    // The sandbox's remotes "sftp..." reach a private SFTP server; false (the reason in the
    // log) when it cannot start.
    static bool ServeOverSftp(SftpServer* server, RcloneSandbox* sandbox)
    {
        QString why;
        if (!server->Start(&why)) {
            qWarning("%s", qPrintable(why));
            return false;
        }
        sandbox->AddConfig(server->RcloneSections());
        return true;
    }
    struct Outcome
    {
        bool succeeded = false;
        QString failure;
        QString lines; // every report line, one after another
    };

    Outcome RunRule(const QString& root, int zip, int archive, const QString& copyTo,
                    const QString& tableList = QString())
    {
        Outcome outcome;
        CQMSetup setup = m_server.Setup(kDb);
        RecordingWindow window;
        JobQueue jobs(kBackupRunJobs);
        BackupContext context = WindowContext(setup, m_language, &window, jobs);
        QDir().mkpath(root);
        QString failure;
        context.dumpProgram = DumpRunner::FindProgram(context, &failure);
        if (context.dumpProgram.isEmpty()) {
            outcome.failure = failure;
            return outcome;
        }
        CDecisionRule rule;
        rule.m_strDatabase = kDb;
        rule.m_nZip = zip;
        rule.m_nArchive = archive;
        rule.m_strCopyTo = copyTo;
        rule.m_strTableList = tableList;
        const DatabaseSurvey survey = DatabaseSurvey::Of(rule, setup, m_language);
        RunTally tally;
        DatabaseBackup(context, &tally, tally.AddDatabase(survey.TableCount()))
            .Run(rule, survey, BackupTarget{root, kStamp});
        outcome.succeeded = tally.Succeeded();
        outcome.failure = tally.LastFailure();
        outcome.lines = window.Rows().join(QLatin1Char('\n'));
        return outcome;
    }

    TestServer m_server;
    LanguageTable m_language;
};

QTEST_GUILESS_MAIN(TestBackupOffsite)
#include "test_backup_offsite.moc"
