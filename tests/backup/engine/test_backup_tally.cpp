// A run's counts: each database's tables apart and the run's together, a database given up
// part way counting the tables it had not done as failed (never those done), and the
// outcome text telling the failed tables and the last failure.
#include "LanguageTable.h"
#include "ProgramKind.h"
#include "RunTally.h"

#include <QtTest>

using namespace qmbackup;

namespace {

QString Describe(const TableCounts& counts)
{
    return QStringLiteral("%1 tables, %2 saved, %3 failed, %4 kept")
        .arg(counts.tables)
        .arg(counts.saved)
        .arg(counts.failed)
        .arg(counts.kept);
}

} // namespace

class TestBackupTally : public QObject
{
    Q_OBJECT
private slots:
    void countsPerDatabase_data();
    void countsPerDatabase();
};

void TestBackupTally::countsPerDatabase_data()
{
    // Two databases of 3 and 4 tables; `steps` happen to the second: s saved, k kept,
    // f failed, g the database given up.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("run");
    QTest::addColumn<bool>("succeeded");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("all saved") << "ssss"
                               << "4 tables, 4 saved, 0 failed, 0 kept"
                               << "7 tables, 5 saved, 0 failed, 0 kept" << true << "";
    QTest::newRow("kept and saved") << "kkss"
                                    << "4 tables, 2 saved, 0 failed, 2 kept"
                                    << "7 tables, 3 saved, 0 failed, 2 kept" << true << "";
    QTest::newRow("one failed") << "sfss"
                                << "4 tables, 3 saved, 1 failed, 0 kept"
                                << "7 tables, 4 saved, 1 failed, 0 kept" << false
                                << "1个表导出失败，最后一个失败：table";
    QTest::newRow("given up after two")
        << "skg"
        << "4 tables, 1 saved, 2 failed, 1 kept"
        << "7 tables, 2 saved, 2 failed, 1 kept" << false << "2个表导出失败，最后一个失败：database";
    QTest::newRow("given up when done") << "ssssg"
                                        << "4 tables, 4 saved, 0 failed, 0 kept"
                                        << "7 tables, 5 saved, 0 failed, 0 kept" << false << "database";
}

void TestBackupTally::countsPerDatabase()
{
    QFETCH(QString, steps);
    LanguageTable language;
    RunTally tally;
    const int first = tally.AddDatabase(3);
    const int second = tally.AddDatabase(4);
    QCOMPARE(second, first + 1);
    tally.TableSaved(first);
    for (const QChar step : steps) {
        if (step == QLatin1Char('s'))
            tally.TableSaved(second);
        else if (step == QLatin1Char('k'))
            tally.TableKept(second);
        else if (step == QLatin1Char('f'))
            tally.TableFailed(second, QStringLiteral("table"));
        else
            tally.DatabaseFailed(second, QStringLiteral("database"));
    }
    QCOMPARE(Describe(tally.Database(first)), QStringLiteral("3 tables, 1 saved, 0 failed, 0 kept"));
    QTEST(Describe(tally.Database(second)), "second");
    QTEST(Describe(tally.Run()), "run");
    QTEST(tally.Succeeded(), "succeeded");
    QTEST(tally.FailureText(language), "outcome");
}

QTEST_GUILESS_MAIN(TestBackupTally)
#include "test_backup_tally.moc"
