/*
 * Describes benchmark databases as plain lists and builds them on a test server. The shape
 * functions touch no server; CreateBenchDatabase turns such a list into one SQL script and sends
 * it in a single RunSql call.
 */
#include "BenchDatabase.h"

#include "MySqlSession.h"
#include "TestServer.h"

// These prefixes must stay in step with the names built in OaBenchShape, or a pattern selects no
// table.
const QString kBenchSmallTables = QStringLiteral("oa_form%");
const QString kBenchLargeTables = QStringLiteral("oa_flow%");

QList<BenchTable> OaBenchShape()
{
    QList<BenchTable> tables;
    for (int t = 1; t <= 150; ++t)
        tables.append(
            {QStringLiteral("oa_form_%1").arg(t, 3, 10, QLatin1Char('0')), QStringLiteral("InnoDB"), 200});
    for (int t = 1; t <= 4; ++t)
        tables.append({QStringLiteral("oa_flow_%1").arg(t),
                       t == 4 ? QStringLiteral("MyISAM") : QStringLiteral("InnoDB"), 200000});
    return tables;
}

QList<BenchTable> UniformBenchShape(int tables, int rows)
{
    QList<BenchTable> shape;
    // Counting from 0 makes oa_t0000 InnoDB and oa_t0001 MyISAM.
    for (int t = 0; t < tables; ++t)
        shape.append({QStringLiteral("oa_t%1").arg(t, 4, 10, QLatin1Char('0')),
                      t % 2 ? QStringLiteral("MyISAM") : QStringLiteral("InnoDB"), rows});
    return shape;
}

bool CreateBenchDatabase(const TestServer& server, const QString& database, const QList<BenchTable>& tables,
                         QString* why)
{
    const QString db = MySqlSession::QuoteIdentifier(database);
    QString sql =
        QStringLiteral("DROP DATABASE IF EXISTS %1; CREATE DATABASE %1 CHARACTER SET utf8mb4; USE %1;\n")
            .arg(db);
    // Rows come from the server's sequence tables, so that filling costs one statement
    // per table; every value derives from the row number, so the data is the same on
    // every call and as compressible as an OA's documents.
    for (const BenchTable& table : tables) {
        // ELT counts from 1, hence 1 + seq % 4: an index of 0 would give NULL, which the NOT NULL
        // title cannot hold. Row 1000 gets user_id 7000 % 5000 = 2000, dept_id 30 and state 0.
        sql += QStringLiteral(
                   "CREATE TABLE %1 (id INT NOT NULL PRIMARY KEY, user_id INT NOT NULL, "
                   "dept_id SMALLINT NOT NULL, state TINYINT NOT NULL, title VARCHAR(100) NOT NULL, "
                   "author VARCHAR(32), created DATETIME NOT NULL, body TEXT, KEY (created)) "
                   "ENGINE=%2;\n"
                   "INSERT INTO %1 SELECT seq, seq * 7 % 5000, seq % 97, seq % 5, "
                   "CONCAT('公文 ', seq, ' 关于', ELT(1 + seq % 4, '会议安排', '费用报销', "
                   "'人事调动', '项目进度'), '的通知'), CONCAT('user', seq % 331), "
                   "'2020-01-01' + INTERVAL seq * 37 MINUTE, "
                   "CONCAT(MD5(seq), ' ', SHA1(seq * 3), ' 审批意见：同意办理。', seq) FROM seq_1_to_%3;\n")
                   .arg(MySqlSession::QuoteIdentifier(table.name), table.engine)
                   .arg(table.rows);
    }
    bool ok = false;
    // The script selects its database with USE, as that may not exist beforehand. The drop comes
    // first, so a later failure does not bring the old tables back.
    const QString out = server.RunSql(sql, QString(), &ok);
    // A null why is allowed; on success *why stays untouched.
    if (!ok && why)
        *why = out.left(500);
    return ok;
}
