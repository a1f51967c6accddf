#pragma once

#include "TestServer.h"

#include <QString>
#include <QStringList>

// A utf8mb4 database holding one object of each kind a backup must carry: sequences,
// a system-versioned table with history, generated (virtual, persistent) and invisible
// columns, JSON, BIT, POINT, ENUM, DECIMAL(30,10), TIMESTAMP(6), binary data with 0x00
// and 0x27, NUL bytes and 4-byte emoji, a table named `select`, Aria, MyISAM, MEMORY,
// CSV and partitioned tables, a trigger, foreign keys in both directions, a 64-character
// name, names with blanks, quotes, back-quotes and letters GBK lacks, and rows of
// several megabytes. Dropped first when it exists.
bool CreateCorpusDatabase(const TestServer& server, const QString& database, QString* why);

// Every table-like object CreateCorpusDatabase makes (sequences included), sorted.
QStringList CorpusTables();
// The sequences among them.
QStringList CorpusSequences();
// The system-versioned tables among them.
QStringList CorpusVersionedTables();
