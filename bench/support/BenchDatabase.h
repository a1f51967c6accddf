#pragma once

#include <QList>
#include <QString>

struct TestServer;

// One table of a generated benchmark database.
struct BenchTable
{
    QString name;
    QString engine; // InnoDB or MyISAM
    int rows = 0;
};

// The shape of an OA database as the backup issue measured it: 150 small tables of 200
// rows (names matching kBenchSmallTables) and 4 large ones of 200,000 rows (matching
// kBenchLargeTables), the last large one MyISAM, every other table InnoDB; about 164 MB
// of dump.
QList<BenchTable> OaBenchShape();
// `tables` tables of `rows` rows each, InnoDB and MyISAM taking turns.
QList<BenchTable> UniformBenchShape(int tables, int rows);

// Table-list patterns (LIKE, as a backup rule takes them) of the OA shape's two halves.
extern const QString kBenchSmallTables;
extern const QString kBenchLargeTables;

// Drops and recreates `database` with `tables`, each filled on the server from a
// sequence (ints, varchars, a datetime, a text, Chinese text; about 200 bytes of dump
// per row, the same rows on every call). False with the client's output in *why.
bool CreateBenchDatabase(const TestServer& server, const QString& database, const QList<BenchTable>& tables,
                         QString* why);
