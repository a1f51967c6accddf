/*
 * Tests the step that turns a backup rule into the tables to be saved. initTestCase builds one
 * database with a table for each engine of interest, a quoted name and a view; the later tests
 * survey it and send no SQL that changes it. The table list is first split at its commas, then
 * resolved against the server into tables with an engine class, names that are not there and
 * patterns without a match. The last two tests put several rules together: one adds the counts up
 * in a RunTally, the other looks at the failure text when no server answers.
 */
#include "DecisionRule.h"
#include "EngineTestSupport.h"
#include "LanguageTable.h"
#include "ProgramKind.h"

#include <QtTest>

using namespace qmbackup;

namespace {

// Holds a blank and a backquote, so quoting is put to the test. The SQL in initTestCase and
// cleanupTestCase spells the same name by hand with the backquote doubled; change all of them
// together.
const QString kDb = QStringLiteral("h2 sur`vey");

// Joins name and engine class in survey order, such as "user:2 log_a:0", so one string comparison
// checks the selection, its order and the classes.
QString Describe(const QList<MYSQL_TABLE>& tables)
{
    QStringList parts;
    for (const MYSQL_TABLE& t : tables)
        parts << QStringLiteral("%1:%2").arg(t.name).arg(t.engine);
    return parts.join(QLatin1Char(' '));
}

} // namespace

class TestBackupSurvey : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QM_REQUIRE_SERVER(m_server);
        bool ok = false;
        // The DROP clears what an aborted run left behind. The engines cover the three classes:
        // InnoDB 2, MEMORY 1, the others 0. The CSV column is NOT NULL because that engine accepts
        // no nullable columns.
        const QString out = m_server.RunSql(QStringLiteral(R"SQL(
DROP DATABASE IF EXISTS `h2 sur``vey`;
CREATE DATABASE `h2 sur``vey`;
USE `h2 sur``vey`;
CREATE TABLE user (id INT PRIMARY KEY, name VARCHAR(20)) ENGINE=InnoDB;
CREATE TABLE log_a (id INT) ENGINE=MyISAM;
CREATE TABLE log_b (id INT) ENGINE=MEMORY;
CREATE TABLE t_csv (id INT NOT NULL) ENGINE=CSV;
CREATE TABLE `it's` (id INT) ENGINE=Aria;
CREATE VIEW v_user AS SELECT id FROM user;
)SQL"),
                                            QString(), &ok);
        QVERIFY2(ok, qPrintable(out));
    }

    void engineClass_data()
    {
        // Case does not matter in an engine name: "innodb" and "INNODB" give 2 like "InnoDB".
        // Engines other than InnoDB and MEMORY give 0.
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("expected");
        QTest::newRow("InnoDB") << "InnoDB" << 2;
        QTest::newRow("innodb") << "innodb" << 2;
        QTest::newRow("INNODB") << "INNODB" << 2;
        QTest::newRow("MyISAM") << "MyISAM" << 0;
        QTest::newRow("MEMORY") << "MEMORY" << 1;
        QTest::newRow("memory") << "memory" << 1;
        QTest::newRow("ARCHIVE") << "ARCHIVE" << 0;
        QTest::newRow("CSV") << "CSV" << 0;
        QTest::newRow("Aria") << "Aria" << 0;
    }
    void engineClass()
    {
        QFETCH(QString, engine);
        QFETCH(int, expected);
        QCOMPARE(EngineClass(engine), expected);
    }

    void splitTableList_data()
    {
        // An entry counts only once its comma is reached, and the first empty entry ends the walk.
        // So "a,,b," gives just "a", and "user" without a comma gives nothing. Blanks stay part of
        // the name.
        QTest::addColumn<QString>("list");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("two terminated") << "user,flow_run," << QStringList{"user", "flow_run"};
        QTest::newRow("text after last comma dropped") << "user,flow_run" << QStringList{"user"};
        QTest::newRow("no comma") << "user" << QStringList{};
        QTest::newRow("leading comma ends walk") << ",user," << QStringList{};
        QTest::newRow("empty entry in the middle") << "a,,b," << QStringList{"a"};
        QTest::newRow("blanks kept") << " a ,b," << QStringList{" a ", "b"};
        QTest::newRow("empty") << "" << QStringList{};
    }
    void splitTableList()
    {
        QFETCH(QString, list);
        QFETCH(QStringList, entries);
        QCOMPARE(CDecisionRule::SplitTableList(list), entries);
    }

    // A million names split in one pass (a split that copies the rest of the list for
    // every entry would not finish within the test's time limit); the tail and an empty
    // entry still end the walk where they stand.
    void splitMillionNames()
    {
        constexpr int kNames = 1000000;
        QString list;
        // The longest entry, "t999999,", has 8 characters, so 12 for each name leaves room and the
        // list grows without being copied.
        list.reserve(kNames * 12);
        for (int i = 0; i < kNames; ++i)
            list += QStringLiteral("t%1,").arg(i);
        // "tail" has no comma after it and is dropped, which leaves t999999 as the last entry.
        const QStringList entries = CDecisionRule::SplitTableList(list + QStringLiteral("tail"));
        QCOMPARE(entries.size(), kNames);
        QCOMPARE(entries.first(), QStringLiteral("t0"));
        QCOMPARE(entries.at(kNames / 2), QStringLiteral("t%1").arg(kNames / 2));
        QCOMPARE(entries.last(), QStringLiteral("t%1").arg(kNames - 1));
        // The list already ends in a comma, so this puts an empty entry after the millionth name;
        // "after" is not reached although it is terminated.
        const QStringList cut = CDecisionRule::SplitTableList(list + QStringLiteral(",after,"));
        QCOMPARE(cut.size(), kNames);
    }

    void survey_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("missing");
        QTest::addColumn<QStringList>("unmatched");
        // An empty list stands for all tables. They come sorted by name, and the view v_user is
        // neither a table nor missing.
        QTest::newRow("all, view skipped")
            << ""
            << "it's:0 log_a:0 log_b:1 t_csv:0 user:2" << QStringList() << QStringList();
        // Tables follow the order of the list, with a pattern's matches at the pattern's place:
        // user comes before log_a here, unlike in the row above.
        QTest::newRow("user,log_%,") << "user,log_%,"
                                     << "user:2 log_a:0 log_b:1" << QStringList() << QStringList();
        // A list that is not empty but yields no entry selects nothing; it must not be mistaken
        // for the empty list, which selects all.
        QTest::newRow("user without comma") << "user"
                                            << "" << QStringList() << QStringList();
        QTest::newRow(",user,") << ",user,"
                                << "" << QStringList() << QStringList();
        QTest::newRow("nosuch,user,") << "nosuch,user,"
                                      << "user:2" << QStringList{"nosuch"} << QStringList();
        QTest::newRow("listed twice") << "user,user,"
                                      << "user:2" << QStringList() << QStringList();
        // u% finds user again and %_b finds log_b again; each stays where it first appeared and is
        // not repeated.
        QTest::newRow("named and matched") << "user,u%,log_b,%_b,"
                                           << "user:2 log_b:1" << QStringList() << QStringList();
        QTest::newRow("missing twice") << "nosuch,nosuch,"
                                       << "" << QStringList{"nosuch"} << QStringList();
        // A listed view exists, so it is not reported as missing, yet it is not surveyed as a
        // table either.
        QTest::newRow("view listed") << "v_user,user,"
                                     << "user:2" << QStringList() << QStringList();
        QTest::newRow("case is part of the name") << "USER,user,"
                                                  << "user:2" << QStringList{"USER"} << QStringList();
        QTest::newRow("quote in name") << "it's,"
                                       << "it's:0" << QStringList() << QStringList();
        QTest::newRow("pattern with quote") << "it'%,"
                                            << "it's:0" << QStringList() << QStringList();
        QTest::newRow("pattern matching nothing") << "zz%,log_b,"
                                                  << "log_b:1" << QStringList() << QStringList{"zz%"};
        // The % makes the entry a pattern, so it ends up in unmatched; the next row has no % and
        // ends up in missing. In both, the quotes have to reach the server as part of the text, or
        // the condition would match other tables.
        QTest::newRow("injected pattern") << "%' OR '1'='1,"
                                          << "" << QStringList() << QStringList{"%' OR '1'='1"};
        QTest::newRow("injected name") << "x' OR '1'='1,"
                                       << "" << QStringList{"x' OR '1'='1"} << QStringList();
        // The list holds log\_%, where the backslash makes the underscore a literal one for LIKE;
        // log_a and log_b still match.
        QTest::newRow("escaped underscore in a pattern")
            << "log\\_%,"
            << "log_a:0 log_b:1" << QStringList() << QStringList();
    }
    void survey()
    {
        QFETCH(QString, list);
        QFETCH(QString, expected);
        const CQMSetup setup = m_server.Setup();
        CDecisionRule rule;
        rule.m_strDatabase = kDb;
        rule.m_strTableList = list;
        const DatabaseSurvey survey = DatabaseSurvey::Of(rule, setup, m_language);
        QCOMPARE(Describe(survey.tables), expected);
        QTEST(survey.missing, "missing");
        QTEST(survey.unmatched, "unmatched");
        // A missing name counts as a table: it is to fail, not to vanish.
        QCOMPARE(survey.TableCount(), int(survey.tables.size() + survey.missing.size()));
        // Missing names and unmatched patterns are results of a survey, not a failure of it.
        QVERIFY(survey.failure.isEmpty());
    }

    // Many names, found and not, in one survey: each once, in the order of the list.
    void surveyManyNames()
    {
        constexpr int kNames = 20000;
        QString list;
        QStringList missing;
        for (int i = 0; i < kNames; ++i) {
            list += QStringLiteral("n%1,").arg(i);
            missing << QStringLiteral("n%1").arg(i);
            if (i == kNames / 2)
                list += QStringLiteral("log_b,user,log_b,");
        }
        CDecisionRule rule;
        rule.m_strDatabase = kDb;
        rule.m_strTableList = list + QStringLiteral("user,");
        const DatabaseSurvey survey = DatabaseSurvey::Of(rule, m_server.Setup(), m_language);
        // 20000 missing names plus log_b and user, the repeats not counted.
        QCOMPARE(survey.TableCount(), kNames + 2);
        QCOMPARE(Describe(survey.tables), QStringLiteral("log_b:1 user:2"));
        QCOMPARE(survey.missing, missing);
    }

    void countTablesSumsRules()
    {
        const CQMSetup setup = m_server.Setup();
        CDecisionRuleArray rules;
        // The three lists give 5 tables, 3 tables and 1 missing name; the rule for an unknown
        // database is added after them and gives 0.
        for (const QString& list : {QString(), QStringLiteral("user,log_%,"), QStringLiteral("nosuch,")}) {
            auto rule = std::make_unique<CDecisionRule>();
            rule->m_strDatabase = kDb;
            rule->m_strTableList = list;
            rules.Add(std::move(rule));
        }
        auto missing = std::make_unique<CDecisionRule>();
        missing->m_strDatabase = QStringLiteral("h2_no_such_db");
        rules.Add(std::move(missing));
        RunTally tally;
        QStringList failures;
        for (int i = 0; i < rules.GetSize(); ++i) {
            const DatabaseSurvey survey = DatabaseSurvey::Of(*rules.GetAt(i), setup, m_language);
            // The index returned follows the order of the calls from 0 on. A database whose survey
            // failed gets one as well, with a count of 0.
            QCOMPARE(tally.AddDatabase(survey.TableCount()), i);
            failures << survey.failure;
        }
        // "nosuch" counts: a named table that is not there fails the run.
        QCOMPARE(tally.Run().tables, 5 + 3 + 1 + 0);
        // Index 1 is the rule "user,log_%,": user, log_a and log_b.
        QCOMPARE(tally.Database(1).tables, 3);
        // The server's own reason follows the text.
        QCOMPARE(
            failures,
            (QStringList{QString(), QString(), QString(),
                         QStringLiteral("数据库h2_no_such_db连接失败! Unknown database 'h2_no_such_db'")}));

        rules.Clear();
        QCOMPARE(rules.GetSize(), 0);
    }

    void unreachableServer()
    {
        // A local object, so the changed port does not reach the other tests.
        CQMSetup setup = m_server.Setup();
        setup.m_nPort = UnusedPort();
        CDecisionRuleArray rules;
        for (const QString& list : {QString(), QStringLiteral("user,")}) {
            auto rule = std::make_unique<CDecisionRule>();
            rule->m_strDatabase = list.isEmpty() ? QStringLiteral("db_all") : QStringLiteral("db_listed");
            rule->m_strTableList = list;
            rules.Add(std::move(rule));
        }
        const DatabaseSurvey all = DatabaseSurvey::Of(*rules.GetAt(0), setup, m_language);
        const DatabaseSurvey listed = DatabaseSurvey::Of(*rules.GetAt(1), setup, m_language);
        QCOMPARE(all.TableCount(), 0);
        // The listed user is not counted as missing here: without a connection nothing is known
        // about it, so only the failure text tells of the rule.
        QCOMPARE(listed.TableCount(), 0);
        QVERIFY2(all.failure.startsWith(QStringLiteral("数据库db_all连接失败! Can't connect")),
                 qPrintable(all.failure));
        QVERIFY2(listed.failure.startsWith(QStringLiteral("数据库db_listed连接失败! Can't connect")),
                 qPrintable(listed.failure));
    }

    void cleanupTestCase() { m_server.RunSql(QStringLiteral("DROP DATABASE IF EXISTS `h2 sur``vey`;")); }

private:
    TestServer m_server;
    // Used as constructed, without a Load call; the Chinese texts expected above are the ones it
    // gives in that state.
    LanguageTable m_language;
};

QTEST_GUILESS_MAIN(TestBackupSurvey)

#include "test_backup_survey.moc"
