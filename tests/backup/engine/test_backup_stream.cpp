// Several tables to one dump program run: the scripts split from its output are the
// scripts the program writes for each table alone, and a run that fails, lies or is
// stopped never costs a table.
#include "BackupManifest.h"
#include "DatabaseBackup.h"
#include "DecisionRule.h"
#include "DotPadding.h"
#include "DumpCommand.h"
#include "DumpRunner.h"
#include "EngineTestSupport.h"
#include "LanguageTable.h"
#include "ProgramKind.h"
#include "RecordingWindow.h"
#include "StreamPlan.h"
#include "TaskFixture.h"
#include "TestFolders.h"

#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <sched.h>

using namespace qmbackup;

namespace {

const QString kDb = QStringLiteral("h14_stream");
const QString kBack = QStringLiteral("h14_stream_back");
const QString kOa = QStringLiteral("h14_stream_oa");
const QString kStamp = QStringLiteral("20261215080000");

// Limits this process and the programs it starts to (at most) two of its processors.
bool KeepTwoProcessors()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0)
        return false;
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < 2; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &two);
            ++kept;
        }
    }
    return sched_setaffinity(0, sizeof(two), &two) == 0;
}

// Five InnoDB tables (one with a trigger whose body holds the next table's structure
// comment, one named with a backtick and Chinese characters, one empty, one large enough
// to come in many pieces), three MyISAM/MEMORY tables, a sequence and a system-versioned
// table, which keep runs of their own; a view and a procedure for the schema item.
const char* const kFixture = R"SQL(
DROP DATABASE IF EXISTS h14_stream; CREATE DATABASE h14_stream CHARACTER SET utf8mb4; USE h14_stream;
CREATE TABLE i1 (id INT PRIMARY KEY, v TEXT) ENGINE=InnoDB;
CREATE TRIGGER trg BEFORE INSERT ON i1 FOR EACH ROW SET NEW.v = CONCAT(NEW.v, '

--
-- Table structure for table `i2`
--
');
INSERT INTO i1 VALUES (1, 'a'), (2, '
--
-- Table structure for table `i2`
--
'), (3, NULL);
CREATE TABLE i2 (id INT PRIMARY KEY, b BLOB) ENGINE=InnoDB;
INSERT INTO i2 VALUES (1, UNHEX('00FF7F0A2D2D0A')), (2, '');
CREATE TABLE `i3表``名` (id INT PRIMARY KEY, note VARCHAR(50)) ENGINE=InnoDB;
INSERT INTO `i3表``名` VALUES (1, '审批通过'), (2, 'O''Neil');
CREATE TABLE i4_empty (id INT) ENGINE=InnoDB;
CREATE TABLE i5 (id INT PRIMARY KEY AUTO_INCREMENT, pad VARCHAR(200)) ENGINE=InnoDB;
INSERT INTO i5 (pad) SELECT CONCAT(seq, REPEAT('x', 150)) FROM seq_1_to_3000;
CREATE TABLE m1 (id INT, t VARCHAR(20)) ENGINE=MyISAM;
INSERT INTO m1 VALUES (1, '流程'), (2, '--');
CREATE TABLE m2 (id INT) ENGINE=MyISAM;
INSERT INTO m2 SELECT seq FROM seq_1_to_500;
CREATE TABLE m3_mem (id INT, s VARCHAR(10)) ENGINE=MEMORY;
INSERT INTO m3_mem VALUES (7, 'm');
CREATE SEQUENCE s1 START WITH 5 CACHE 10;
CREATE TABLE v1 (id INT PRIMARY KEY, a VARCHAR(10)) ENGINE=InnoDB WITH SYSTEM VERSIONING;
INSERT INTO v1 VALUES (1, 'x'); UPDATE v1 SET a = 'y';
CREATE VIEW vw AS SELECT id FROM i1;
CREATE PROCEDURE p() SELECT COUNT(*) FROM i1;
ANALYZE TABLE i1, i2, `i3表``名`, i4_empty, i5;
)SQL";

const QStringList kInnoDbStream{"i1", "i2", "i3表`名", "i4_empty", "i5"};
const QStringList kOtherStream{"m1", "m2", "m3_mem"};
const QStringList kOwnRuns{"s1", "v1"};

QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A script without the line that tells when it was written.
QByteArray WithoutDate(QByteArray script)
{
    const qsizetype at = script.lastIndexOf("\n-- Dump completed on ");
    if (at >= 0)
        script.truncate(at + 1);
    return script;
}

// Shell text for a quoted word.
QString ShellQuoted(const QString& text)
{
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QLatin1String("'\\''")) +
           QLatin1Char('\'');
}

// The installation's dump program (<root>/mysql5/bin/mysqldump), a script around the real
// one. It notes each table of a run of its own in <root>/own-runs, then runs `ownRun` for
// it (the result file in $out, the table in $t); a run over several tables (no result file)
// runs `stream`. `$real` is the real program. The engine's dump of a table's structure
// alone, which shows how the program ends a dump, goes straight to the real program.
void WriteFakeDump(const QString& root, const QString& stream, const QString& ownRun = QString())
{
    const QString folder = root + QStringLiteral("mysql5/bin/");
    QDir().mkpath(folder);
    const QString file = folder + QStringLiteral("mysqldump");
    const QString script =
        QStringLiteral("#!/bin/sh\nreal=%1\nout=\n"
                       "case \" $* \" in *' --where=0=1 '*) exec \"$real\" \"$@\";; esac\n"
                       "for a in \"$@\"; do case \"$a\" in --result-file=*) "
                       "out=\"${a#--result-file=}\";; esac; t=\"$a\"; done\n"
                       "if [ -n \"$out\" ]; then\n"
                       "  case \" $* \" in *' --add-drop-table '*) printf '%s\\n' \"$t\" >> %2;; esac\n"
                       "  %3\n"
                       "  exec \"$real\" \"$@\"\n"
                       "fi\n"
                       "%4\n"
                       "exec \"$real\" \"$@\"\n")
            .arg(ShellQuoted(RealDump()), ShellQuoted(root + QStringLiteral("own-runs")), ownRun, stream);
    WriteWholeFile(file, script.toUtf8());
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QStringList OwnRuns(const QString& root)
{
    QStringList runs =
        QString::fromUtf8(ReadBytes(root + QStringLiteral("own-runs"))).split(QLatin1Char('\n'));
    runs.removeAll(QString());
    runs.sort();
    return runs;
}

QStringList Sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

class TestBackupStream : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QM_REQUIRE_SERVER(m_server);
        // Two processors give two InnoDB streams on any machine, and sizes read after the
        // analysis (not left to the server's background statistics) put i5 alone in one:
        // i1's stream is then i1, i2, i3, i4 in that order, which the rows below cut into.
        QVERIFY2(KeepTwoProcessors(), std::strerror(errno));
        QVERIFY(!RealDump().isEmpty());
        m_language.InitPaths(ProgramKind::Backup);
        m_language.Load(QString());
        bool ok = false;
        const QString out = m_server.RunSql(QString::fromUtf8(kFixture), QString(), &ok);
        QVERIFY2(ok, qPrintable(out));
        QVERIFY2(m_oa.Create(), qPrintable(m_oa.LastError()));

        OwnRunScripts(kDb, &m_tables, &m_clean);

        if (QTest::currentTestFailed())
            return;
        const CQMSetup setup = m_server.Setup(kDb);
        QCOMPARE(Sorted(m_tables), Sorted(kInnoDbStream + kOtherStream + kOwnRuns));
        // The InnoDB tables spread over streams as the run spreads them; the faults below
        // hit the stream of i1.
        CDecisionRule rule;
        rule.m_strDatabase = kDb;
        const DatabaseSurvey survey = DatabaseSurvey::Of(rule, setup, m_language);
        QList<qint64> sizes;
        QStringList innoDb;
        for (const MYSQL_TABLE& table : survey.tables) {
            if (kInnoDbStream.contains(table.name)) {
                innoDb << table.name;
                sizes << table.bytes;
            }
        }
        for (const QList<qsizetype>& stream :
             SpreadBySize(sizes, SnapshotStreamCount(QThread::idealThreadCount(), sizes.size()))) {
            if (stream.contains(innoDb.indexOf(QStringLiteral("i1")))) {
                for (const qsizetype table : stream)
                    m_innoDb << innoDb.at(table);
            }
        }
        QCOMPARE(m_innoDb.value(0), QStringLiteral("i1"));
        QCOMPARE(m_innoDb.value(1), QStringLiteral("i2"));
        for (const QString& table : m_tables) {
            if (kOtherStream.contains(table))
                m_other << table;
        }
        QVERIFY2(m_clean.value(QStringLiteral("i1")).contains("\n-- Table structure for table `i2`\n"),
                 "the trigger's body holds the next table's structure comment");

        // Where the InnoDB stream's second table begins, for cutting the stream inside it.
        const DumpCommand batch = BuildBatchCommand(RealDump(), setup, kDb, kEngineInnoDb, m_innoDb);
        QProcess dump;
        dump.start(batch.program,
                   QStringList{QStringLiteral("--defaults-extra-file=") + m_server.OptionFile()} +
                       batch.arguments);
        QVERIFY(dump.waitForFinished(120000));
        const QByteArray stream = dump.readAllStandardOutput();
        QCOMPARE(dump.exitCode(), 0);
        m_secondTableAt = stream.indexOf("\n\n--\n-- Table structure for table `i2`\n--\n\nDROP");
        QVERIFY(m_secondTableAt > 0);
    }

    // Folder mode: every script is byte for byte the one of the table's own run (but for
    // its date), one report row per table in table order, the manifest describes the files,
    // and the database restores from them.
    void streamedScriptsAreOwnRunScripts()
    {
        FakeInstallation install(QStringLiteral("QMBackup"));
        QVERIFY(install.IsValid());
        WriteFakeDump(install.Root(), QString());
        const QString root = install.Root() + QStringLiteral("hot/");
        RecordingWindow window;
        TableCounts counts;
        RunFolder(install, kDb, root, &window, &counts);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(counts.saved, m_tables.size());
        QCOMPARE(counts.failed, 0);
        // Only the tables that cannot share a run had one of their own.
        QCOMPARE(OwnRuns(install.Root()), kOwnRuns);

        const QString folder = root + kDb + QLatin1Char('/') + kStamp + QLatin1Char('/');
        BackupManifest manifest;
        QVERIFY(BackupManifest::Load(folder, &manifest));
        QCOMPARE(manifest.outcome, BackupManifest::Outcome::Complete);
        for (const QString& table : m_tables) {
            const QString file = folder + table + QStringLiteral(".sql");
            QCOMPARE(WithoutDate(ReadBytes(file)), m_clean.value(table));
            const ManifestItem* item = manifest.Find(table + QStringLiteral(".sql"));
            QVERIFY2(item, qPrintable(table));
            QCOMPARE(item->state, ManifestItem::State::Saved);
            qint64 bytes = -1;
            QCOMPARE(item->sha256, Sha256OfFile(file, &bytes));
            QCOMPARE(item->bytes, bytes);
        }
        for (const QString& name : FilesBelow(root))
            QVERIFY2(!name.contains(QLatin1String(".qmbackup-")), qPrintable(name));

        QStringList expectedRows;
        for (const QString& table : m_tables)
            expectedRows << PadWithDots(QStringLiteral("开始导出 ") + table, ProgramKind::Backup) +
                                QStringLiteral(" 成功");
        const QStringList rows = window.Rows().filter(QRegularExpression(QStringLiteral("^开始导出 ")));
        QCOMPARE(rows, expectedRows);

        // Round trip into an empty database.
        bool ok = false;
        m_server.RunSql(QStringLiteral("DROP DATABASE IF EXISTS %1; CREATE DATABASE %1;").arg(kBack),
                        QString(), &ok);
        QVERIFY(ok);
        for (const QString& table : m_tables) {
            const QString out = m_server.RunSqlFile(folder + table + QStringLiteral(".sql"), kBack, &ok);
            QVERIFY2(ok, qPrintable(table + QStringLiteral(": ") + out));
        }
        const QStringList checksums = m_server.Checksums(kDb, m_tables);
        QCOMPARE(m_server.Checksums(kBack, m_tables), checksums);
        QVERIFY2(!checksums.join(QLatin1Char(' ')).contains(QLatin1String("rror")),
                 qPrintable(checksums.join(QLatin1Char(' '))));
    }

    // A stream that dies, fails or names the wrong table: the tables it did not save (after
    // a wrong name, the table that name would have ended too) get runs of their own, the
    // reason is reported once, and the task succeeds with every script what the table's
    // own run gives.
    void failedStreamFallsBack_data()
    {
        QTest::addColumn<QString>("faulty"); // a word only that stream's run has
        QTest::addColumn<QString>("stream");
        QTest::addColumn<QStringList>("unsaved"); // the stream's tables it did not save
        QTest::addColumn<QString>("reason");
        const QString innoDb = QStringLiteral("i1");
        QTest::newRow("killed inside the second table")
            << innoDb << "\"$real\" \"$@\" | head -c $cut\nkill -9 $$\n"
            << m_innoDb.mid(1) << "导出程序被信号9终止";
        QTest::newRow("whole output, then exit 3")
            << innoDb << "\"$real\" \"$@\"\nexit 3\n"
            << m_innoDb.mid(m_innoDb.size() - 1) << "导出程序以退出码3结束";
        QTest::newRow("second structure comment names another table")
            << innoDb
            << "\"$real\" \"$@\" | sed 's/^-- Table structure for table `i2`$/-- Table structure for table "
               "`zz`/'\nexit 0\n"
            << m_innoDb << "导出内容与预期的表不符：-- Table structure for table `zz`";
        QTest::newRow("MyISAM and MEMORY: whole output, then exit 3")
            << QStringLiteral("--lock-tables") << "\"$real\" \"$@\"\nexit 3\n"
            << m_other.mid(m_other.size() - 1) << "导出程序以退出码3结束";
    }
    void failedStreamFallsBack()
    {
        QFETCH(QString, faulty);
        QFETCH(QString, stream);
        QFETCH(QStringList, unsaved);
        QFETCH(QString, reason);
        TaskInstallation install;
        QVERIFY(install.IsValid());
        install.WriteServiceIni(m_server, kOa);
        // Only one stream is faulty; the other passes through.
        WriteFakeDump(install.Root(), QStringLiteral("cut=%1\ncase \" $* \" in *' %2 '*)\n%3;; esac")
                                          .arg(m_secondTableAt + 200)
                                          .arg(faulty, stream));
        const QString hot = install.Root() + QStringLiteral("hot/");
        QVERIFY2(m_oa.SetParameter(QStringLiteral("HOT_BACKUP_PATH"), hot), qPrintable(m_oa.LastError()));
        QVERIFY2(m_oa.InsertTask(51, QStringLiteral(R"(<r><db name="h14_stream"/></r>)")),
                 qPrintable(m_oa.LastError()));
        QProcess process;
        StartProgram(process, install, {QStringLiteral("51")});
        const ProgramRun result = FinishProgram(process);
        QCOMPARE(result.out, QStringLiteral("+OK"));
        QCOMPARE(result.status, 0);

        QCOMPARE(OwnRuns(install.Root()), Sorted(kOwnRuns + unsaved));
        const QString db = hot + kDb + QLatin1Char('/');
        const QStringList stamps = QDir(db).entryList({QStringLiteral("2*")}, QDir::Dirs);
        QCOMPARE(stamps.size(), 1);
        for (const QString& table : m_tables)
            QCOMPARE(WithoutDate(ReadBytes(db + stamps.first() + QLatin1Char('/') + table + ".sql")),
                     m_clean.value(table));
        for (const QString& name : FilesBelow(hot))
            QVERIFY2(!name.contains(QLatin1String(".qmbackup-")), qPrintable(name));

        const QString log = ReadGbk(db + QStringLiteral("Log%1.log").arg(stamps.first()));
        QVERIFY2(log.contains(QStringLiteral("] %1个导出成功，").arg(m_tables.size())) &&
                     log.contains(QStringLiteral("] 0个导出失败.")),
                 qPrintable(log));
        QCOMPARE(log.count(QStringLiteral("批量导出中断")), 1);
        QVERIFY2(log.contains(QStringLiteral("批量导出中断（%1），余下的表逐个导出").arg(reason)),
                 qPrintable(log));
        // Each table's row, in table order (a table the stream had begun has a second one).
        qsizetype at = 0;
        for (const QString& table : m_tables) {
            const qsizetype row = log.indexOf(QStringLiteral("开始导出 ") + table + QLatin1Char('.'), at);
            QVERIFY2(row >= at, qPrintable(table));
            at = row;
        }
    }

    // The stream dies inside a table whose own run fails as well: that table fails, every
    // other table is saved, and the task says so.
    void fallbackFailsToo()
    {
        TaskInstallation install;
        QVERIFY(install.IsValid());
        install.WriteServiceIni(m_server, kOa);
        WriteFakeDump(install.Root(),
                      QStringLiteral("case \" $* \" in *' i1 '*)\n"
                                     "\"$real\" \"$@\" | head -c %1\nkill -9 $$;; esac")
                          .arg(m_secondTableAt + 200),
                      QStringLiteral("if [ \"$t\" = i2 ]; then echo \"-- Retrieving table structure for "
                                     "table $t...\" >&2; exit 5; fi"));
        const QString hot = install.Root() + QStringLiteral("hot/");
        QVERIFY2(m_oa.SetParameter(QStringLiteral("HOT_BACKUP_PATH"), hot), qPrintable(m_oa.LastError()));
        QVERIFY2(m_oa.InsertTask(52, QStringLiteral(R"(<r><db name="h14_stream"/></r>)")),
                 qPrintable(m_oa.LastError()));
        QProcess process;
        StartProgram(process, install, {QStringLiteral("52")});
        const ProgramRun result = FinishProgram(process);
        const QString text = QStringLiteral("1个表导出失败，最后一个失败：i2导出失败：导出程序以退出码5结束");
        QCOMPARE(result.out, QStringLiteral("-ERR ") + text);
        QCOMPARE(result.status, 1);
        QCOMPARE(m_oa.TaskRow(52), (QStringList{QStringLiteral("2"), text}));

        const QString db = hot + kDb + QLatin1Char('/');
        const QStringList stamps = QDir(db).entryList({QStringLiteral("2*")}, QDir::Dirs);
        QCOMPARE(stamps.size(), 1);
        const QString folder = db + stamps.first() + QLatin1Char('/');
        for (const QString& table : m_tables) {
            if (table == QLatin1String("i2"))
                QVERIFY(!QFileInfo::exists(folder + table + ".sql"));
            else
                QCOMPARE(WithoutDate(ReadBytes(folder + table + ".sql")), m_clean.value(table));
        }
        for (const QString& name : FilesBelow(hot))
            QVERIFY2(!name.contains(QLatin1String(".qmbackup-")), qPrintable(name));
        const QString log = ReadGbk(db + QStringLiteral("Log%1.log").arg(stamps.first()));
        QVERIFY2(log.contains(QStringLiteral("] %1个导出成功，").arg(m_tables.size() - 1)) &&
                     log.contains(QStringLiteral("] 1个导出失败.")),
                 qPrintable(log));
        QCOMPARE(log.count(QStringLiteral("批量导出中断")), 1);
        BackupManifest manifest;
        QVERIFY(BackupManifest::Load(folder, &manifest));
        QCOMPARE(manifest.Find(QStringLiteral("i2.sql"))->state, ManifestItem::State::Failed);
    }

    // The dump of views and routines, whose footer the streams need, fails: the streams
    // cannot end a table, every table still gets its script from a run of its own, and the
    // task fails on the schema item alone.
    void schemaDumpFails()
    {
        TaskInstallation install;
        QVERIFY(install.IsValid());
        install.WriteServiceIni(m_server, kOa);
        WriteFakeDump(
            install.Root(), QString(),
            QStringLiteral("case \" $* \" in *' --no-data '*) echo 'mysqldump: Got errno 28 on write' "
                           ">&2; exit 5;; esac"));
        const QString hot = install.Root() + QStringLiteral("hot/");
        QVERIFY2(m_oa.SetParameter(QStringLiteral("HOT_BACKUP_PATH"), hot), qPrintable(m_oa.LastError()));
        QVERIFY2(m_oa.InsertTask(54, QStringLiteral(R"(<r><db name="h14_stream"/></r>)")),
                 qPrintable(m_oa.LastError()));
        QProcess process;
        StartProgram(process, install, {QStringLiteral("54")});
        const ProgramRun result = FinishProgram(process);
        QVERIFY2(result.out.startsWith(QStringLiteral("-ERR ")) &&
                     result.out.contains(QStringLiteral("_schema_objects_.sql")),
                 qPrintable(result.out));
        QCOMPARE(result.status, 1);

        const QString db = hot + kDb + QLatin1Char('/');
        const QStringList stamps = QDir(db).entryList({QStringLiteral("2*")}, QDir::Dirs);
        QCOMPARE(stamps.size(), 1);
        const QString folder = db + stamps.first() + QLatin1Char('/');
        for (const QString& table : m_tables)
            QCOMPARE(WithoutDate(ReadBytes(folder + table + QStringLiteral(".sql"))), m_clean.value(table));
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("_schema_objects_.sql")));
        for (const QString& name : FilesBelow(hot))
            QVERIFY2(!name.contains(QLatin1String(".qmbackup-")), qPrintable(name));
        const QString log = ReadGbk(db + QStringLiteral("Log%1.log").arg(stamps.first()));
        QVERIFY2(log.contains(QStringLiteral("] %1个导出成功，").arg(m_tables.size())), qPrintable(log));
        BackupManifest manifest;
        QVERIFY(BackupManifest::Load(folder, &manifest));
        for (const QString& table : m_tables)
            QCOMPARE(manifest.Find(table + QStringLiteral(".sql"))->state, ManifestItem::State::Saved);
    }

    // The server goes away inside the streams' second tables: each stream ends with the
    // program's lost-connection error, and each table's own run then meets a port where
    // nothing answers. The failure text carries the program's own reason.
    void serverGoneMidDump()
    {
        TaskInstallation install;
        QVERIFY(install.IsValid());
        install.WriteServiceIni(m_server, kOa);
        WriteFakeDump(
            install.Root(),
            QStringLiteral("\"$real\" \"$@\" | head -c %1\n"
                           "echo 'mysqldump: Error 2013: Lost connection to server during query' >&2\nexit 2")
                .arg(m_secondTableAt + 200),
            QStringLiteral(
                "case \" $* \" in *' --add-drop-table '*)\n"
                "for a in \"$@\"; do shift; case \"$a\" in --port=*) set -- \"$@\" --port=%1;; "
                "--host=*) set -- \"$@\" --host=127.0.0.1;; *) set -- \"$@\" \"$a\";; esac; done;; "
                "esac")
                .arg(UnusedPort()));
        const QString hot = install.Root() + QStringLiteral("hot/");
        QVERIFY2(m_oa.SetParameter(QStringLiteral("HOT_BACKUP_PATH"), hot), qPrintable(m_oa.LastError()));
        QVERIFY2(m_oa.InsertTask(55, QStringLiteral(R"(<r><db name="h14_stream"/></r>)")),
                 qPrintable(m_oa.LastError()));
        QProcess process;
        StartProgram(process, install, {QStringLiteral("55")});
        const ProgramRun result = FinishProgram(process);
        QCOMPARE(result.status, 1);
        // The last table, a run of its own, fails last.
        const QRegularExpression text(
            QStringLiteral("^-ERR \\d+个表导出失败，最后一个失败：%1导出失败："
                           "mysqldump: .*Can't connect to server on '127\\.0\\.0\\.1'")
                .arg(QRegularExpression::escape(m_tables.last())));
        QVERIFY2(text.match(result.out).hasMatch(), qPrintable(result.out));
        QCOMPARE(QStringLiteral("-ERR ") + m_oa.TaskRow(55).value(1), result.out.left(505));
        for (const QString& name : FilesBelow(hot))
            QVERIFY2(!name.contains(QLatin1String(".qmbackup-")), qPrintable(name));
    }

    // A stop request while the streams run: the table waited for is finished and
    // committed, nothing else is, and no work file stays. (A stop while their snapshot is
    // being taken is tested with the snapshot.)
    void stoppedWhileStreaming()
    {
        TaskInstallation install;
        QVERIFY(install.IsValid());
        install.WriteServiceIni(m_server, kOa);
        const QString mark = install.Root() + QStringLiteral("streaming");
        // A stream's output pauses in its first table, after its snapshot was taken; the
        // mark comes meanwhile.
        WriteFakeDump(install.Root(),
                      QStringLiteral("case \" $* \" in *' --add-drop-table '*) \"$real\" \"$@\" | "
                                     "awk -v m=%1 '{ print; fflush() } /^-- Table structure for table/ && !d "
                                     "{ d = 1; system(\"sleep 1; touch \\\"\" m \"\\\"; sleep 2\") }'; "
                                     "exit 0;; esac")
                          .arg(ShellQuoted(mark)));
        const QString hot = install.Root() + QStringLiteral("hot/");
        QVERIFY2(m_oa.SetParameter(QStringLiteral("HOT_BACKUP_PATH"), hot), qPrintable(m_oa.LastError()));
        QVERIFY2(m_oa.InsertTask(53, QStringLiteral(R"(<r><db name="h14_stream"/></r>)")),
                 qPrintable(m_oa.LastError()));
        QProcess process;
        StartProgram(process, install, {QStringLiteral("53")});
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(mark), 60000);
        process.terminate();
        const ProgramRun result = FinishProgram(process);
        QCOMPARE(result.out, QStringLiteral("-ERR 操作已终止"));
        QCOMPARE(result.status, 1);

        const QString db = hot + kDb + QLatin1Char('/');
        const QStringList stamps = QDir(db).entryList({QStringLiteral("2*")}, QDir::Dirs);
        QCOMPARE(stamps.size(), 1);
        const QString folder = db + stamps.first() + QLatin1Char('/');
        const QString first = m_tables.first();
        QVERIFY(kInnoDbStream.contains(first));
        QCOMPARE(FilesBelow(folder).filter(QStringLiteral(".sql")),
                 QStringList{first + QStringLiteral(".sql")});
        QCOMPARE(WithoutDate(ReadBytes(folder + first + QStringLiteral(".sql"))), m_clean.value(first));
        QVERIFY(OwnRuns(install.Root()).isEmpty());
        for (const QString& name : FilesBelow(hot))
            QVERIFY2(!name.contains(QLatin1String(".qmbackup-")), qPrintable(name));
    }

    // A stop reaches every job of the run: a schema dump or the footer probe a stream
    // waits for, whose dump program prints nothing (as one held by a lock does), is ended,
    // not waited out; the task ends as stopped.
    void stopReachesSilentJob_data()
    {
        QTest::addColumn<int>("task");
        QTest::addColumn<QString>("option"); // the dump that has it goes silent
        QTest::newRow("schema dump") << 81 << QStringLiteral("--skip-triggers");
        QTest::newRow("footer probe") << 82 << QStringLiteral("--where=0=1");
    }
    void stopReachesSilentJob()
    {
        QFETCH(int, task);
        QFETCH(QString, option);
        TaskInstallation install;
        QVERIFY(install.IsValid());
        install.WriteServiceIni(m_server, kOa);
        const QString hot = install.Root() + QStringLiteral("hot/");
        const QString silent = install.Root() + QStringLiteral("silent");
        QVERIFY2(m_oa.SetParameter(QStringLiteral("HOT_BACKUP_PATH"), hot), qPrintable(m_oa.LastError()));
        // The silent dump sleeps far longer than the test waits for the program.
        const QString dump = install.Root() + QStringLiteral("mysql5/bin/mysqldump");
        QDir().mkpath(install.Root() + QStringLiteral("mysql5/bin"));
        WriteWholeFile(dump, QStringLiteral("#!/bin/sh\ncase \" $* \" in *' %1 '*)\n"
                                            "  echo $$ > %2.part; mv %2.part %2; exec sleep 600;;\nesac\n"
                                            "exec %3 \"$@\"\n")
                                 .arg(option, ShellQuoted(silent), ShellQuoted(RealDump()))
                                 .toUtf8());
        QVERIFY(QFile::setPermissions(dump, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY2(m_oa.InsertTask(task, QStringLiteral(R"(<r><db name="%1"/></r>)").arg(kDb)),
                 qPrintable(m_oa.LastError()));
        QProcess process;
        StartProgram(process, install, {QString::number(task)});
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(silent), 60000);
        const pid_t child = pid_t(ReadWholeFile(silent).trimmed().toInt());
        QVERIFY(child > 0);
        process.terminate();
        QVERIFY(process.waitForFinished(120000));
        const ProgramRun result = FinishProgram(process);
        QCOMPARE(result.out, QStringLiteral("-ERR 操作已终止"));
        QCOMPARE(result.status, 1);
        QCOMPARE(m_oa.TaskRow(task), (QStringList{QStringLiteral("2"), QStringLiteral("操作已终止")}));
        QVERIFY(::kill(child, 0) != 0 && errno == ESRCH);
        for (const QString& name : FilesBelow(hot))
            QVERIFY2(!name.contains(QLatin1String(".qmbackup-")), qPrintable(name));
    }

    // A trigger's body is text of the user's: a line "DELIMITER ;" in it, followed by what
    // looks like the next table's structure comment, must not end the table's script.
    void delimiterLineInTriggerBody()
    {
        bool ok = false;
        const QString out = m_server.RunSql(QStringLiteral(R"SQL(
DROP DATABASE IF EXISTS h14_stream_delim; CREATE DATABASE h14_stream_delim; USE h14_stream_delim;
CREATE TABLE a (id INT PRIMARY KEY, v TEXT) ENGINE=InnoDB;
CREATE TRIGGER t BEFORE INSERT ON a FOR EACH ROW SET NEW.v = CONCAT(NEW.v, '
DELIMITER ;

--
-- Table structure for table `b`
--
');
INSERT INTO a VALUES (1, 'x');
CREATE TABLE b (id INT) ENGINE=InnoDB; INSERT INTO b VALUES (2);
CREATE TABLE c (id INT) ENGINE=InnoDB; INSERT INTO c VALUES (3);
)SQL"),
                                            QString(), &ok);
        QVERIFY2(ok, qPrintable(out));
        const QString database = QStringLiteral("h14_stream_delim");
        QStringList tables;
        QHash<QString, QByteArray> clean;
        OwnRunScripts(database, &tables, &clean);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(tables, (QStringList{"a", "b", "c"}));

        FakeInstallation install(QStringLiteral("QMBackup"));
        QVERIFY(install.IsValid());
        WriteFakeDump(install.Root(), QString());
        const QString root = install.Root() + QStringLiteral("hot/");
        RecordingWindow window;
        TableCounts counts;
        RunFolder(install, database, root, &window, &counts);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(counts.saved, 3);
        const QString folder = root + database + QLatin1Char('/') + kStamp + QLatin1Char('/');
        for (const QString& table : tables)
            QCOMPARE(WithoutDate(ReadBytes(folder + table + QStringLiteral(".sql"))), clean.value(table));

        // The table's script gives the trigger back as it was.
        m_server.RunSql(QStringLiteral("DROP DATABASE IF EXISTS %1; CREATE DATABASE %1;").arg(kBack),
                        QString(), &ok);
        QVERIFY(ok);
        const QString restored = m_server.RunSqlFile(folder + QStringLiteral("a.sql"), kBack, &ok);
        QVERIFY2(ok, qPrintable(restored));
        const QString statement = QStringLiteral(
            "SELECT HEX(ACTION_STATEMENT) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = '%1';");
        QCOMPARE(m_server.RunSql(statement.arg(kBack)), m_server.RunSql(statement.arg(database)));
        m_server.RunSql(QStringLiteral("DROP DATABASE %1;").arg(database));
    }

    void cleanupTestCase()
    {
        m_server.RunSql(
            QStringLiteral("DROP DATABASE IF EXISTS %1; DROP DATABASE IF EXISTS %2; "
                           "DROP DATABASE IF EXISTS %3; DROP DATABASE IF EXISTS h14_stream_delim;")
                .arg(kDb, kBack, kOa));
    }

private:
    // The tables of the database in the run's order, each with the script the engine's own
    // command for that table alone gives (without its date).
    void OwnRunScripts(const QString& database, QStringList* tables, QHash<QString, QByteArray>* scripts)
    {
        const CQMSetup setup = m_server.Setup(database);
        CDecisionRule rule;
        rule.m_strDatabase = database;
        const DatabaseSurvey survey = DatabaseSurvey::Of(rule, setup, m_language);
        QVERIFY2(survey.failure.isEmpty(), qPrintable(survey.failure));
        for (const MYSQL_TABLE& table : survey.tables) {
            *tables << table.name;
            const QString file = m_scratch.filePath(QStringLiteral("own-%1.sql").arg(tables->size()));
            const DumpCommand command = BuildDumpCommand(RealDump(), setup, database, table, file);
            QProcess dump;
            dump.start(command.program,
                       QStringList{QStringLiteral("--defaults-extra-file=") + m_server.OptionFile()} +
                           command.arguments);
            QVERIFY(dump.waitForFinished(120000));
            QVERIFY2(dump.exitStatus() == QProcess::NormalExit && dump.exitCode() == 0,
                     qPrintable(dump.readAllStandardError()));
            scripts->insert(table.name, WithoutDate(ReadBytes(file)));
            QVERIFY(scripts->value(table.name).contains("CREATE"));
        }
    }

    // Folder mode in this process, with the installation's dump program.
    void RunFolder(const FakeInstallation& install, const QString& database, const QString& root,
                   RecordingWindow* window, TableCounts* counts)
    {
        const CQMSetup setup = m_server.Setup(database);
        JobQueue jobs(kBackupRunJobs);
        BackupContext context = WindowContext(setup, m_language, window, jobs);
        QVERIFY(QDir().mkpath(root));
        QString failure;
        context.dumpProgram = DumpRunner::FindProgram(context, &failure);
        QCOMPARE(context.dumpProgram, install.Root() + QStringLiteral("mysql5/bin/mysqldump"));
        CDecisionRule rule;
        rule.m_strDatabase = database;
        const DatabaseSurvey survey = DatabaseSurvey::Of(rule, setup, m_language);
        QVERIFY2(survey.failure.isEmpty(), qPrintable(survey.failure));
        RunTally tally;
        const int number = tally.AddDatabase(survey.TableCount());
        DatabaseBackup(context, &tally, number).Run(rule, survey, BackupTarget{root, kStamp});
        *counts = tally.Database(number);
    }

    TestServer m_server;
    OaTaskTables m_oa{m_server, kOa};
    LanguageTable m_language;
    QTemporaryDir m_scratch;
    QStringList m_tables;               // in the run's order
    QStringList m_innoDb;               // the tables of i1's InnoDB stream, in its order
    QStringList m_other;                // the other stream's tables, in its order
    QHash<QString, QByteArray> m_clean; // each table's own run, without its date
    qsizetype m_secondTableAt = -1;
};

QTEST_GUILESS_MAIN(TestBackupStream)

#include "test_backup_stream.moc"
