// Every kind of object the server holds, backed up by the backup program in task mode
// (dump folder, packed folder, per-table archives) and restored table by table by the
// restore worker into an emptied database: the same checksums, the same history, the
// same sequence state, the same triggers and foreign keys.
#include "BackupCatalogue.h"
#include "CorpusDatabase.h"
#include "MySqlSession.h"
#include "ProgramKind.h"
#include "ProgramRun.h"
#include "RestoreFixture.h"
#include "TestFolders.h"
#include "TestServer.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace qmrecovery;

namespace {

// A database and a backup folder with names GBK lacks.
const QString kDb = QStringLiteral("h16_corpus_ï");
const QString kOa = QStringLiteral("h16_corpus_oa");
constexpr int kTaskId = 16;

QString Quoted(const QString& name)
{
    return MySqlSession::QuoteIdentifier(name);
}

QString Literal(const QString& value)
{
    return QStringLiteral("UNHEX('%1')").arg(QString::fromLatin1(value.toUtf8().toHex()));
}

// Runs a copy of the built backup program from the installation's program folder.
} // namespace

class TestRecoveryCorpus : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void corpusRoundTrip_data();
    void corpusRoundTrip();
    void cleanupTestCase();

private:
    // Everything a restore must bring back, as comparable texts.
    QStringList State() const;
    bool PrepareTask(const QString& orders, const QString& hotBackupPath);

    TestServer m_server;
};

void TestRecoveryCorpus::initTestCase()
{
    QM_REQUIRE_SERVER(m_server);
}

QStringList TestRecoveryCorpus::State() const
{
    QStringList state = m_server.Checksums(kDb, CorpusTables());
    for (const QString& table : CorpusVersionedTables())
        state << m_server.RunSql(
            QStringLiteral("SELECT *, ROW_START, ROW_END FROM %1 FOR SYSTEM_TIME ALL ORDER BY 1, ROW_START;")
                .arg(Quoted(table)),
            kDb);
    for (const QString& sequence : CorpusSequences())
        state << m_server.RunSql(QStringLiteral("SELECT * FROM %1;").arg(Quoted(sequence)), kDb);
    const QString schema = QStringLiteral("'%1'").arg(kDb);
    state << m_server.RunSql(
        QStringLiteral("SELECT TRIGGER_NAME, EVENT_OBJECT_TABLE, ACTION_STATEMENT FROM "
                       "information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = %1 ORDER BY 1;")
            .arg(schema));
    state << m_server.RunSql(QStringLiteral("SELECT CONSTRAINT_NAME, TABLE_NAME, REFERENCED_TABLE_NAME FROM "
                                            "information_schema.REFERENTIAL_CONSTRAINTS WHERE "
                                            "CONSTRAINT_SCHEMA = %1 ORDER BY 1;")
                                 .arg(schema));
    // The server prints an Aria table's default PAGE_CHECKSUM=1 in its definition, so a
    // re-created table lists it as an explicit option; the table is the same.
    state << m_server.RunSql(QStringLiteral("SELECT TABLE_NAME, ENGINE, TABLE_TYPE, "
                                            "TRIM(REPLACE(CREATE_OPTIONS, 'page_checksum=1', '')) FROM "
                                            "information_schema.TABLES WHERE TABLE_SCHEMA = %1 ORDER BY 1;")
                                 .arg(schema));
    return state;
}

bool TestRecoveryCorpus::PrepareTask(const QString& orders, const QString& hotBackupPath)
{
    bool ok = false;
    const QString out = m_server.RunSql(
        QStringLiteral("DROP DATABASE IF EXISTS %1; CREATE DATABASE %1 CHARACTER SET utf8mb4; USE %1;"
                       "CREATE TABLE SYS_PARA (PARA_NAME VARCHAR(64) PRIMARY KEY, PARA_VALUE TEXT);"
                       "CREATE TABLE OFFICE_TASK (TASK_ID INT PRIMARY KEY, EXT_DATA TEXT, EXEC_FLAG CHAR(1), "
                       "EXEC_MSG VARCHAR(500));"
                       "INSERT INTO SYS_PARA VALUES ('HOT_BACKUP_PATH', %2);"
                       "INSERT INTO OFFICE_TASK VALUES (%3, %4, NULL, NULL);")
            .arg(kOa, Literal(hotBackupPath))
            .arg(kTaskId)
            .arg(Literal(orders)),
        QString(), &ok);
    if (!ok)
        qWarning("%s", qPrintable(out));
    return ok;
}

void TestRecoveryCorpus::corpusRoundTrip_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::newRow("dump folder") << QStringLiteral("zip=\"0\"");
    QTest::newRow("packed folder") << QStringLiteral("zip=\"1\"");
    QTest::newRow("per-table archives") << QStringLiteral("archive=\"1\"");
}

void TestRecoveryCorpus::corpusRoundTrip()
{
    QFETCH(QString, attributes);
    QString why;
    QVERIFY2(CreateCorpusDatabase(m_server, kDb, &why), qPrintable(why));
    const QStringList original = State();

    FakeInstallation install(QStringLiteral("QMRecovery"));
    install.WriteServiceIni(m_server.host, m_server.port, m_server.user, m_server.password, kOa);
    // The backup root comes from an OA parameter holding letters GBK lacks.
    const QString root = install.Root() + QStringLiteral("hot ï ø/");
    const QString orders = QStringLiteral("<tasks><db name=\"%1\" %2/></tasks>").arg(kDb, attributes);
    QVERIFY(PrepareTask(orders, root));
    const ProgramRun run =
        RunInstalledProgram(install, QStringLiteral("QMBackup"), {QString::number(kTaskId)});
    QVERIFY2(run.out == QLatin1String("+OK") && run.status == 0, qPrintable(run.out + run.err));

    const QStringList points = TimePoint::Entries(root + kDb + QLatin1Char('/'));
    QVERIFY2(points.size() <= 1, qPrintable(points.join(QLatin1Char(' '))));
    const QString timePoint = points.isEmpty() ? TimePoint::kTableArchives : points.first();
    const QStringList items = TimePoint::Read(root, kDb, timePoint).Items();
    QStringList labels;
    for (const QString& item : items)
        labels << TableLabel(item);
    labels.sort();
    // Beside the tables, the backup holds one item of views, routines and events.
    QCOMPARE(int(labels.removeAll(QStringLiteral("_schema_objects_"))), 1);
    QCOMPARE(labels, CorpusTables());

    // Nothing of the original is left for the restore to lean on.
    QVERIFY(RecreateDatabase(m_server, kDb, &why));
    QVERIFY(State() != original);

    RecordingWindow window;
    RunRestore(m_server, RestoreChoices::Of(TimePoint::Read(root, kDb, timePoint), items), &window);
    const QList<ReceivedReport> lines = window.Lines();
    QVERIFY(!lines.isEmpty());
    const int count = int(CorpusTables().size()) + 1; // and the views and routines
    QVERIFY2(lines.last().text == Summary(count, count, 0),
             qPrintable(window.Texts().join(QLatin1Char('\n'))));
    // Every kind of table, sequences and engines that are not InnoDB among them, proven.
    QVERIFY2(lines.at(lines.size() - 2).text == ProofSummary(count - 1),
             qPrintable(window.Texts().join(QLatin1Char('\n'))));

    const QStringList restored = State();
    for (int i = 0; i < original.size(); ++i)
        QCOMPARE(restored.at(i), original.at(i));

    // The sequences go on from where they were: the uncached one with its very next value.
    QCOMPARE(m_server.RunSql(QStringLiteral("SELECT NEXTVAL(seq_nocache);"), kDb).trimmed(),
             QStringLiteral("3"));
    QVERIFY(m_server.RunSql(QStringLiteral("SELECT NEXTVAL(seq_cached);"), kDb).trimmed().toInt() > 110);
}

void TestRecoveryCorpus::cleanupTestCase()
{
    m_server.RunSql(QStringLiteral("DROP DATABASE IF EXISTS %1; DROP DATABASE IF EXISTS %2;")
                        .arg(Quoted(kDb), Quoted(kOa)));
}

QTEST_GUILESS_MAIN(TestRecoveryCorpus)
#include "test_recovery_corpus.moc"
