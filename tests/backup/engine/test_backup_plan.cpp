// Spreading the InnoDB tables over the streams that share one snapshot: each stream gets
// about the same work, for a few large tables as for thousands of small ones.
#include "ProgramKind.h"
#include "StreamPlan.h"

#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>

using namespace qmbackup;

namespace {

// Each table's stream; fails the test when a table is in none or in two, or a stream's
// tables are out of table order.
QList<int> StreamOfEach(const QList<QList<qsizetype>>& plan, qsizetype tables)
{
    QList<int> streamOf(tables, -1);
    for (int s = 0; s < plan.size(); ++s) {
        if (!std::is_sorted(plan.at(s).cbegin(), plan.at(s).cend()))
            return {};
        for (const qsizetype table : plan.at(s)) {
            if (table < 0 || table >= tables || streamOf.at(table) != -1)
                return {};
            streamOf[table] = s;
        }
    }
    return streamOf.contains(-1) ? QList<int>() : streamOf;
}

QList<qint64> Loads(const QList<QList<qsizetype>>& plan, const QList<qint64>& sizes)
{
    QList<qint64> loads;
    for (const QList<qsizetype>& stream : plan) {
        qint64 load = 0;
        for (const qsizetype table : stream)
            load += sizes.at(table);
        loads << load;
    }
    return loads;
}

} // namespace

class TestBackupPlan : public QObject
{
    Q_OBJECT

private slots:
    void streamCount_data()
    {
        QTest::addColumn<int>("cores");
        QTest::addColumn<qsizetype>("tables");
        QTest::addColumn<int>("streams");
        QTest::newRow("one core still two") << 1 << qsizetype(10) << 2;
        QTest::newRow("two cores") << 2 << qsizetype(3000) << 2;
        QTest::newRow("six cores") << 6 << qsizetype(3000) << 6;
        QTest::newRow("many cores capped") << 64 << qsizetype(3000) << kMaxSnapshotStreams;
        QTest::newRow("fewer tables than cores") << 6 << qsizetype(3) << 3;
        QTest::newRow("one table") << 4 << qsizetype(1) << 1;
        QTest::newRow("no table") << 4 << qsizetype(0) << 0;
    }
    void streamCount()
    {
        QFETCH(int, cores);
        QFETCH(qsizetype, tables);
        QFETCH(int, streams);
        QCOMPARE(SnapshotStreamCount(cores, tables), streams);
    }

    // Two large tables never share a stream while another stream is empty; the small ones
    // go with the smaller.
    void largeTablesApart()
    {
        const QList<qint64> sizes{1000, 900'000'000, 2000, 880'000'000, 0};
        const QList<QList<qsizetype>> plan = SpreadBySize(sizes, 2);
        const QList<int> streamOf = StreamOfEach(plan, sizes.size());
        QVERIFY(!streamOf.isEmpty());
        QVERIFY(streamOf.at(1) != streamOf.at(3));
        for (const qsizetype small : {0, 2, 4})
            QCOMPARE(streamOf.at(small), streamOf.at(3));
    }

    // The many-tables case: thousands of equal small tables (and empty ones, which the
    // catalogue reports as 0 bytes) split evenly by count over every stream.
    void smallTablesSpreadEvenly_data()
    {
        QTest::addColumn<int>("streams");
        QTest::addColumn<qint64>("size");
        QTest::newRow("2 streams, 16 KiB") << 2 << qint64(16384);
        QTest::newRow("5 streams, 16 KiB") << 5 << qint64(16384);
        QTest::newRow("8 streams, empty") << 8 << qint64(0);
    }
    void smallTablesSpreadEvenly()
    {
        QFETCH(int, streams);
        QFETCH(qint64, size);
        const QList<qint64> sizes(3000, size);
        const QList<QList<qsizetype>> plan = SpreadBySize(sizes, streams);
        QCOMPARE(plan.size(), streams);
        QVERIFY(!StreamOfEach(plan, sizes.size()).isEmpty());
        for (const QList<qsizetype>& stream : plan)
            QVERIFY2(qAbs(stream.size() - 3000 / streams) <= 1, qPrintable(QString::number(stream.size())));
    }

    // Mixed sizes: no stream carries more than the lightest one plus the largest table (the
    // bound of largest-first to the lightest), every table placed once, in table order.
    void mixedSizesBalanced()
    {
        QRandomGenerator random(20261218);
        for (int round = 0; round < 50; ++round) {
            QList<qint64> sizes;
            const int tables = random.bounded(1, 400);
            for (int i = 0; i < tables; ++i)
                sizes << (random.bounded(10) == 0 ? qint64(random.bounded(1 << 30))
                                                  : random.bounded(1 << 20));
            const int streams = random.bounded(2, 9);
            const QList<QList<qsizetype>> plan = SpreadBySize(sizes, streams);
            QVERIFY(!StreamOfEach(plan, sizes.size()).isEmpty());
            // With the fixed share per table the loads compare in costs, not bytes.
            QList<qint64> costs = sizes;
            for (qint64& cost : costs)
                cost += kTableCostBytes;
            const QList<qint64> loads = Loads(plan, costs);
            const qint64 largest = *std::max_element(costs.cbegin(), costs.cend());
            const qint64 lightest = *std::min_element(loads.cbegin(), loads.cend());
            const qint64 heaviest = *std::max_element(loads.cbegin(), loads.cend());
            QVERIFY2(heaviest <= lightest + largest, qPrintable(QStringLiteral("round %1").arg(round)));
        }
    }
};

QTEST_GUILESS_MAIN(TestBackupPlan)

#include "test_backup_plan.moc"
