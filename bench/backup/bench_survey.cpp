// Survey benchmark: how long the backup takes to find the tables its orders name, and how
// many statements it sends the server for them.
//
//   scripts/test-server.sh start build/bench-server
//   QM_TEST_SERVER_ENV=build/bench-server/server.env build/bin/bench_survey [options]
//   scripts/test-server.sh stop build/bench-server
//
// Options: --tables N (1000) empty tables in the database; --names N (700000) names in the
// orders, every other one a table (each table named many times over), the rest names that
// are no table; one pattern follows them. Prints, for the whole database (no list) and
// for the long list, the time of the survey and the statements the server counted for it
// (its Questions status, less what reading that status costs).
#include "BenchOutput.h"
#include "DatabaseSurvey.h"
#include "DecisionRule.h"
#include "LanguageTable.h"
#include "ProgramKind.h"
#include "TestServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>

using namespace qmbackup;

namespace {

const QString kDb = QStringLiteral("qm_bench_survey");

qint64 Questions(const TestServer& server)
{
    const QString out = server.RunSql(QStringLiteral("SHOW GLOBAL STATUS LIKE 'Questions';"));
    return out.section(QLatin1Char('\t'), -1).trimmed().toLongLong();
}

// Surveys the rule and prints what it took.
void Measure(const QString& label, const TestServer& server, const LanguageTable& language,
             const CDecisionRule& rule)
{
    const qint64 first = Questions(server);
    const qint64 reading = Questions(server) - first; // what one reading of the status costs
    const qint64 before = Questions(server);
    QElapsedTimer clock;
    clock.start();
    const DatabaseSurvey survey = DatabaseSurvey::Of(rule, server.Setup(kDb), language);
    const qint64 ms = clock.elapsed();
    const qint64 statements = Questions(server) - before - reading;
    Print(QStringLiteral("%1: %2 ms, %3 statements; %4 tables, %5 names that are no table, %6 patterns "
                         "without a table")
              .arg(label)
              .arg(ms)
              .arg(statements)
              .arg(survey.tables.size())
              .arg(survey.missing.size())
              .arg(survey.unmatched.size()));
    if (!survey.failure.isEmpty())
        Print(QStringLiteral("  survey failed: ") + survey.failure);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption tablesOption(QStringLiteral("tables"), QStringLiteral("tables"),
                                          QStringLiteral("n"), QStringLiteral("1000"));
    const QCommandLineOption namesOption(QStringLiteral("names"), QStringLiteral("names in the orders"),
                                         QStringLiteral("n"), QStringLiteral("700000"));
    parser.addOptions({tablesOption, namesOption});
    parser.addHelpOption();
    parser.process(app);
    const int tables = qMax(1, parser.value(tablesOption).toInt());
    const int names = qMax(1, parser.value(namesOption).toInt());

    TestServer server;
    QString why;
    if (!TestServer::Load(&server, &why)) {
        Print(QStringLiteral("no server: ") + why);
        return 1;
    }
    LanguageTable language;
    language.InitPaths(ProgramKind::Backup);
    language.Load(QString());

    Print(QStringLiteral("generating %1 tables ...").arg(tables));
    QString sql = QStringLiteral("DROP DATABASE IF EXISTS %1; CREATE DATABASE %1; USE %1;").arg(kDb);
    for (int i = 0; i < tables; ++i)
        sql += QStringLiteral("CREATE TABLE t%1 (id INT) ENGINE=%2;")
                   .arg(i)
                   .arg(i % 2 ? QStringLiteral("MyISAM") : QStringLiteral("InnoDB"));
    bool ok = false;
    const QString out = server.RunSql(sql, QString(), &ok);
    if (!ok) {
        Print(QStringLiteral("generating failed: ") + out);
        return 1;
    }

    CDecisionRule all;
    all.m_strDatabase = kDb;
    Measure(QStringLiteral("whole database"), server, language, all);

    QString list;
    list.reserve(qsizetype(names) * 10);
    for (int i = 0; i < names; ++i)
        list += i % 2 ? QStringLiteral("m%1,").arg(i) : QStringLiteral("t%1,").arg(i / 2 % tables);
    list += QStringLiteral("t1%,");
    CDecisionRule listed;
    listed.m_strDatabase = kDb;
    listed.m_strTableList = list;
    Measure(QStringLiteral("%1 names and a pattern").arg(names), server, language, listed);

    server.RunSql(QStringLiteral("DROP DATABASE IF EXISTS %1;").arg(kDb));
    return 0;
}
