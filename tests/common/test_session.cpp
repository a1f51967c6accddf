/*
 * Checks MySqlSession and the lookup functions built on it against a running MySQL server. The
 * set-up creates one database per character set, plus one without the parameter table, and the
 * clean-up drops them all. Set-up statements and expected values go through RunSql, a route
 * separate from the session under test, so a fault in the session cannot hide itself. A test
 * usually opens its own session through Connect, runs statements or lookups and compares what
 * comes back. The databases are shared state, so the parameter test empties its table before it
 * fills it.
 */
#include "MySqlSession.h"
#include "TestServer.h"

#include <QtTest>

namespace {

// Literal for the setup statements run through the mysql client.
QString Literal(const QString& value)
{
    QString v = value;
    v.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    v.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + v + QLatin1Char('\'');
}

// The order matters: initTestCase gives SYS_PARA to the first four names only, so the database
// without the table must stay last. A new name here also needs its own CREATE DATABASE statement
// there.
const QStringList kDatabases{QStringLiteral("qm_s_utf8"), QStringLiteral("qm_s_gbk"),
                             QStringLiteral("qm_s_latin1"), QStringLiteral("qm_s_utf8mb4"),
                             QStringLiteral("qm_s_nopara")};

} // namespace

class TestSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void characterSetChosen_data();
    void characterSetChosen();
    void parameters_data();
    void parameters();
    void missingParameterTable();
    void baseDir();
    void localhostConnectsOverTcp();
    void reconnectKeepsCharacterSet_data();
    void reconnectKeepsCharacterSet();
    void closeIsHarmless();
    void failures();
    void hostileNameRoundTrip_data();
    void hostileNameRoundTrip();

private:
    // Hands back the result of ConnectDatabase unchecked, so the caller has to wrap the call in
    // QVERIFY for a failed login to stop the test.
    bool Connect(MySqlSession* session, const QString& database) const
    {
        return ConnectDatabase(session, m_server.host, m_server.user, m_server.password, database,
                               m_server.port);
    }
    // Supplies the address and login for sessions as well as the RunSql route, so both reach the
    // same server.
    TestServer m_server;
};

void TestSession::initTestCase()
{
    QM_REQUIRE_SERVER(m_server);
    QString sql;
    // Databases left by a run that was cut short are dropped first; otherwise the plain CREATE
    // DATABASE statements below would fail.
    for (const QString& db : kDatabases)
        sql += QStringLiteral("DROP DATABASE IF EXISTS %1;").arg(db);
    sql += QStringLiteral("CREATE DATABASE qm_s_utf8 CHARACTER SET utf8;"
                          "CREATE DATABASE qm_s_gbk CHARACTER SET gbk;"
                          "CREATE DATABASE qm_s_latin1 CHARACTER SET latin1;"
                          "CREATE DATABASE qm_s_utf8mb4 CHARACTER SET utf8mb4;"
                          "CREATE DATABASE qm_s_nopara CHARACTER SET utf8;");
    // mid(0, 4) leaves out qm_s_nopara, which missingParameterTable needs without the table.
    // PARA_VALUE may be NULL because one row of the parameter test stores NULL there.
    for (const QString& db : kDatabases.mid(0, 4))
        sql += QStringLiteral(
                   "CREATE TABLE %1.SYS_PARA (PARA_NAME VARCHAR(64) NOT NULL, PARA_VALUE VARCHAR(255));")
                   .arg(db);
    bool ok = false;
    const QString out = m_server.RunSql(sql, QString(), &ok);
    QVERIFY2(ok, qPrintable(out));
}

void TestSession::cleanupTestCase()
{
    QString sql;
    for (const QString& db : kDatabases)
        sql += QStringLiteral("DROP DATABASE IF EXISTS %1;").arg(db);
    // The outcome is not checked: a database that survives this is dropped by the next
    // initTestCase.
    m_server.RunSql(sql);
}

// The databases differ in their own character set, while the expected answer is the same for them
// all, so the test needs no column for it.
void TestSession::characterSetChosen_data()
{
    QTest::addColumn<QString>("database");
    QTest::newRow("utf8 database") << QStringLiteral("qm_s_utf8");
    QTest::newRow("gbk database") << QStringLiteral("qm_s_gbk");
    QTest::newRow("latin1 database") << QStringLiteral("qm_s_latin1");
    QTest::newRow("utf8mb4 database") << QStringLiteral("qm_s_utf8mb4");
}

void TestSession::characterSetChosen()
{
    // Whatever the database's own character set, the connection speaks utf8mb4.
    QFETCH(QString, database);
    MySqlSession session;
    QVERIFY(Connect(&session, database));
    // These three variables cover what the server assumes about incoming statements, what it
    // converts them to, and how it encodes results. A mismatch in one of them is enough to garble
    // text in one direction.
    QVERIFY(session.Query(QStringLiteral(
        "SELECT @@character_set_client, @@character_set_connection, @@character_set_results")));
    QVERIFY(session.FetchRow());
    for (int column = 0; column < 3; ++column)
        QCOMPARE(session.Column(column), QStringLiteral("utf8mb4"));
    session.FreeResult();
    session.Close();
}

void TestSession::parameters_data()
{
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("rows"); // VALUES list for SYS_PARA, empty for none
    QTest::addColumn<QString>("attach");
    QTest::addColumn<QString>("hot");

    const QString chinese = QStringLiteral("/数据/附件 目录/");
    // In GBK the character 乗 is the byte pair 0x81 0x5C, and 0x5C is also the backslash. Code that
    // escapes GBK text byte by byte would damage it, which is why it stands right after a real
    // backslash here.
    const QString backslashes = QStringLiteral("D:\\QMOA\\乗表\\attach");
    const QString hot = QStringLiteral("/备份/热备/");
    // Both values go into one arg call, which fills the places in a single pass. With chained
    // calls a %2 inside the first value would be replaced too.
    const QString rowChinese = QStringLiteral("('DEFAULT_ATTACH_PATH', %1), ('HOT_BACKUP_PATH', %2)")
                                   .arg(Literal(chinese), Literal(hot));
    for (const QString& db : {QStringLiteral("qm_s_utf8"), QStringLiteral("qm_s_gbk")}) {
        // Cuts the five characters "qm_s_" off, so "qm_s_gbk" gives the tag "gbk" and the row
        // names stay distinct between the two rounds of the loop.
        const QByteArray tag = db.mid(5).toLatin1();
        // The default "../attach" stands in for a missing row only. A row holding NULL or an empty
        // string, as in the next two cases, yields an empty path, and the hot backup path has no
        // default at all.
        QTest::newRow((tag + ": no row").constData())
            << db << QString() << QStringLiteral("../attach") << QString();
        QTest::newRow((tag + ": NULL value").constData())
            << db << QStringLiteral("('DEFAULT_ATTACH_PATH', NULL)") << QString() << QString();
        QTest::newRow((tag + ": empty value").constData())
            << db << QStringLiteral("('DEFAULT_ATTACH_PATH', ''), ('HOT_BACKUP_PATH', '')") << QString()
            << QString();
        QTest::newRow((tag + ": Chinese values").constData()) << db << rowChinese << chinese << hot;
        QTest::newRow((tag + ": backslashes and a 0x5C trail byte").constData())
            << db << QStringLiteral("('DEFAULT_ATTACH_PATH', %1)").arg(Literal(backslashes)) << backslashes
            << QString();
        // One stored name is longer than the wanted one and the other is shorter, so a lookup that
        // matched by prefix in either direction would pick up 'x' or 'y' instead of the
        // missing-row results.
        QTest::newRow((tag + ": other parameters only").constData())
            << db << QStringLiteral("('DEFAULT_ATTACH_PATH_X', 'x'), ('HOT_BACKUP', 'y')")
            << QStringLiteral("../attach") << QString();
    }
    QTest::newRow("utf8mb4: Chinese values")
        << QStringLiteral("qm_s_utf8mb4") << rowChinese << chinese << hot;
    // Characters GBK lacks: letters with diacritics, and one beyond the BMP where the
    // database can store it.
    const QString letters = QStringLiteral("/srv/ünïcødé 表/");
    const QString emoji = QStringLiteral("/srv/热备 \U0001F600/");
    QTest::newRow("utf8: letters outside GBK")
        << QStringLiteral("qm_s_utf8") << QStringLiteral("('DEFAULT_ATTACH_PATH', %1)").arg(Literal(letters))
        << letters << QString();
    QTest::newRow("utf8mb4: letters and an emoji outside GBK")
        << QStringLiteral("qm_s_utf8mb4")
        << QStringLiteral("('DEFAULT_ATTACH_PATH', %1), ('HOT_BACKUP_PATH', %2)")
               .arg(Literal(letters), Literal(emoji))
        << letters << emoji;
    // These letters all exist in latin1, so the column can hold them, and the server converts them
    // on the way to the utf8mb4 connection.
    QTest::newRow("latin1: letters outside GBK")
        << QStringLiteral("qm_s_latin1") << QStringLiteral("('DEFAULT_ATTACH_PATH', 'ünïcødé')")
        << QStringLiteral("ünïcødé") << QString();
    QTest::newRow("latin1: plain value")
        << QStringLiteral("qm_s_latin1") << QStringLiteral("('DEFAULT_ATTACH_PATH', '/srv/attach')")
        << QStringLiteral("/srv/attach") << QString();
}

void TestSession::parameters()
{
    QFETCH(QString, database);
    QFETCH(QString, rows);
    QFETCH(QString, attach);
    // The rows of this test share one table per database, so what the row before left is removed
    // first. With an empty rows string the table simply stays empty.
    QString sql = QStringLiteral("DELETE FROM SYS_PARA;");
    if (!rows.isEmpty())
        sql += QStringLiteral("INSERT INTO SYS_PARA VALUES %1;").arg(rows);
    bool ok = false;
    const QString out = m_server.RunSql(sql, database, &ok);
    QVERIFY2(ok, qPrintable(out));

    MySqlSession session;
    QVERIFY(Connect(&session, database));
    const QString value = GetDefaultAttachPath(&session);
    QCOMPARE(value, attach);
    // QCOMPARE takes a null QString and an empty one as equal, so the NULL and empty rows need
    // this separate check that the result is empty but not null.
    QVERIFY(!value.isNull());
    // QTEST reads the expected value from the "hot" column itself, which is why that column has no
    // QFETCH above.
    QTEST(GetHotBackupPath(&session), "hot");
    // The lookups leave no result set behind: the session is ready for the next statement.
    QVERIFY(!session.FetchRow());
    QVERIFY(session.Query(QStringLiteral("SELECT 1")));
    session.FreeResult();
}

void TestSession::missingParameterTable()
{
    MySqlSession session;
    QVERIFY(Connect(&session, QStringLiteral("qm_s_nopara")));
    // Shows first that the query really fails here. The two lookups below then have to turn that
    // failure into the same results as a missing row: "../attach" and an empty string.
    QVERIFY(!session.Select(
        {QStringLiteral("SYS_PARA"), QStringLiteral("PARA_VALUE"), QStringLiteral("1=1"), {}, {}}));
    QCOMPARE(GetDefaultAttachPath(&session), QStringLiteral("../attach"));
    QCOMPARE(GetHotBackupPath(&session), QString());
}

void TestSession::baseDir()
{
    MySqlSession session;
    QVERIFY(Connect(&session, QStringLiteral("qm_s_gbk")));
    // The expected value comes through RunSql, and trimmed() takes off the line end of its output.
    // The check for emptiness keeps two empty strings from passing as a match.
    const QString expected = m_server.RunSql(QStringLiteral("SELECT @@basedir;")).trimmed();
    QVERIFY(!expected.isEmpty());
    QCOMPARE(GetMySqlBaseDir(&session), expected);
    QCOMPARE(GetMySqlBaseDir(nullptr), QString());
}

void TestSession::localhostConnectsOverTcp()
{
    // The settings name a port, so "localhost" must reach that port, not a local socket.
    MySqlSession session;
    // On Unix the MySQL client library takes the host name "localhost" as a request for the local
    // socket and ignores the port, unless TCP is asked for explicitly.
    QVERIFY(ConnectDatabase(&session, QStringLiteral("localhost"), m_server.user, m_server.password,
                            QStringLiteral("qm_s_utf8"), m_server.port));
    QVERIFY(session.Query(QStringLiteral("SELECT @@port")));
    QVERIFY(session.FetchRow());
    QCOMPARE(session.Column(0), QString::number(m_server.port));
}

void TestSession::reconnectKeepsCharacterSet_data()
{
    QTest::addColumn<QString>("database");
    QTest::newRow("utf8") << QStringLiteral("qm_s_utf8");
    QTest::newRow("gbk") << QStringLiteral("qm_s_gbk");
}

void TestSession::reconnectKeepsCharacterSet()
{
    // Automatic reconnection is on; a new connection must speak the same character set
    // as the one the values are decoded in.
    QFETCH(QString, database);
    MySqlSession session;
    QVERIFY(Connect(&session, database));
    QVERIFY(session.Query(QStringLiteral("SELECT CONNECTION_ID()")));
    QVERIFY(session.FetchRow());
    const QString id = session.Column(0);
    session.FreeResult();
    // The kill comes from another connection, so the session learns of it only when it sends its
    // next statement. The id has to be read and its result freed before that.
    m_server.RunSql(QStringLiteral("KILL %1;").arg(id));
    session.Query(QStringLiteral("SELECT 1")); // may fail once while the connection is found dead
    session.FreeResult();
    QVERIFY(
        session.Query(QStringLiteral("SELECT CONNECTION_ID(), @@character_set_client, '中文ü\U0001F600'")));
    QVERIFY(session.FetchRow());
    // A changed id proves that the session really reconnected. Without this check the character
    // set comparison could pass on the old connection.
    QVERIFY(session.Column(0) != id);
    QCOMPARE(session.Column(1), QStringLiteral("utf8mb4"));
    // The text mixes Chinese, a letter with a diacritic and a four-byte character, so it comes
    // back whole only if both directions use utf8mb4.
    QCOMPARE(session.Column(2), QStringLiteral("中文ü\U0001F600"));
}

void TestSession::closeIsHarmless()
{
    {
        // A session that was never connected must answer with false or empty values, and closing
        // it twice must do no harm. The inner block also runs its destructor after those closes.
        MySqlSession never;
        never.Close();
        never.Close();
        QVERIFY(!never.Query(QStringLiteral("SELECT 1")));
        QVERIFY(!never.FetchRow());
        QCOMPARE(never.Column(0), QString());
        // Escaping has to work without a connection as well: it's becomes it\'s. The same is
        // expected below after a connection was opened and closed.
        QCOMPARE(never.EscapeString(QStringLiteral("it's")), QStringLiteral("it\\'s"));
        QVERIFY(!never.SetUtf8Connection());
    }
    MySqlSession session;
    QVERIFY(Connect(&session, QStringLiteral("qm_s_utf8")));
    // The result is neither read nor freed before Close, so Close has to deal with an open result
    // set, and FetchRow afterwards must not reach into it.
    QVERIFY(session.Query(QStringLiteral("SELECT 1")));
    session.Close();
    session.Close();
    QVERIFY(!session.Execute(QStringLiteral("SELECT 1")));
    QVERIFY(!session.FetchRow());
    QCOMPARE(session.EscapeString(QStringLiteral("it's")), QStringLiteral("it\\'s"));
    // A closed session counts as a failed lookup and gives the default path. A null session gives
    // an empty string instead, as the failures test checks.
    QCOMPARE(GetDefaultAttachPath(&session), QStringLiteral("../attach"));
    // Connecting again after a close works.
    QVERIFY(Connect(&session, QStringLiteral("qm_s_gbk")));
    QVERIFY(session.Query(QStringLiteral("SELECT DATABASE()")));
    QVERIFY(session.FetchRow());
    QCOMPARE(session.Column(0), QStringLiteral("qm_s_gbk"));
}

void TestSession::failures()
{
    MySqlSession session;
    QVERIFY(!ConnectDatabase(&session, m_server.host, m_server.user, m_server.password + QLatin1Char('x'),
                             QStringLiteral("qm_s_utf8"), m_server.port));
    QVERIFY(!session.LastError().isEmpty());
    // The password sent is the real one with an x added, so this check finds the real one in the
    // message even if the whole wrong password were quoted there.
    QVERIFY(!session.LastError().contains(m_server.password));
    QVERIFY(
        !ConnectDatabase(nullptr, m_server.host, m_server.user, m_server.password, QString(), m_server.port));
    QCOMPARE(GetDefaultAttachPath(nullptr), QString());
    QCOMPARE(GetHotBackupPath(nullptr), QString());

    // Uses the object whose login was refused above: a failed connect must leave it fit for
    // another try.
    QVERIFY(Connect(&session, QStringLiteral("qm_s_utf8")));
    QVERIFY(!session.Execute(QStringLiteral("SELEC nonsense")));
    QVERIFY(!session.LastError().isEmpty());
    QVERIFY(!session.Query(QStringLiteral("SELECT * FROM no_such_table")));
    // A failed Query must leave no rows to fetch, neither its own nor those of an earlier
    // statement.
    QVERIFY(!session.FetchRow());
}

void TestSession::hostileNameRoundTrip_data()
{
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    const QString chinese = QStringLiteral("a'b\"c\\d`e 中文乗");
    // Unescaped, the first quote would end the literal and add a condition that is true for any
    // row, while the final backslash would swallow the closing quote.
    const QString hostile = QStringLiteral("' OR '1'='1\\");
    QTest::newRow("utf8 database") << QStringLiteral("qm_s_utf8") << chinese << chinese + hostile;
    QTest::newRow("gbk database") << QStringLiteral("qm_s_gbk") << chinese << chinese + hostile;
    QTest::newRow("utf8mb4 database") << QStringLiteral("qm_s_utf8mb4") << chinese << chinese + hostile;
    // A name outside GBK; 4-byte characters are allowed in values only (identifiers are
    // limited to the BMP by the server).
    QTest::newRow("utf8mb4 database, name outside GBK")
        << QStringLiteral("qm_s_utf8mb4") << QStringLiteral("ünïcødé 表`'")
        << QStringLiteral("ünïcødé \U0001F600") + hostile;
}

void TestSession::hostileNameRoundTrip()
{
    QFETCH(QString, database);
    QFETCH(QString, name);
    QFETCH(QString, value);
    MySqlSession session;
    QVERIFY(Connect(&session, database));
    // The quoted form goes into the statements; the plain name is kept for the comparison with
    // SHOW TABLES, which returns names without quoting.
    const QString table = MySqlSession::QuoteIdentifier(name);
    QVERIFY2(session.Execute(QStringLiteral("CREATE TABLE %1 (%2 VARCHAR(100))")
                                 .arg(table, MySqlSession::QuoteIdentifier(QStringLiteral("列`v")))),
             qPrintable(session.LastError()));
    // The second row, 'other', is there to be filtered out: if the value broke out of its literal
    // in the condition below, this row would be fetched as well.
    QVERIFY2(session.Execute(QStringLiteral("INSERT INTO %1 VALUES ('%2'), ('other')")
                                 .arg(table, session.EscapeString(value))),
             qPrintable(session.LastError()));

    SelectQuery query;
    query.table = table;
    query.columns = MySqlSession::QuoteIdentifier(QStringLiteral("列`v"));
    query.condition = QStringLiteral("%1 = '%2'").arg(query.columns, session.EscapeString(value));
    QVERIFY2(session.Select(query), qPrintable(session.LastError()));
    QVERIFY(session.FetchRow());
    QCOMPARE(session.Column(0), value);
    // Exactly one row may match. A second one would mean that the condition was read as something
    // other than a comparison with the value.
    QVERIFY(!session.FetchRow());
    session.FreeResult();

    QVERIFY(session.Query(QStringLiteral("SHOW TABLES")));
    QStringList tables;
    while (session.FetchRow())
        tables << session.Column(0);
    session.FreeResult();
    QVERIFY2(tables.contains(name), qPrintable(tables.join(QLatin1Char('|'))));
    // The databases outlive the test, so the table is removed here. If a check above fails, it
    // stays until cleanupTestCase drops the whole database.
    QVERIFY(session.Execute(QStringLiteral("DROP TABLE %1").arg(table)));
}

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_GUILESS_MAIN(TestSession)
#include "test_session.moc"
