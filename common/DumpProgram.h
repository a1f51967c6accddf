#pragma once

#include <QString>

// What the installed dump program can do, as far as the backup cares.
struct DumpProgramTraits
{
    bool bDumpHistory = false;                      // knows --dump-history
    QString strCharset = QStringLiteral("utf8mb4"); // its connection character set
    QString strVersion; // its version line ("mysqldump  Ver ..."), recorded in manifests
};

// Read from the program's --help text, once per program and process.
DumpProgramTraits TraitsOfDumpProgram(const QString& program);
// The same from a --help text; a text without a version keeps utf8mb4, a release
// before utf8mb4 existed (MySQL 5.5.3) gets utf8.
DumpProgramTraits ParseDumpProgramHelp(const QString& help);

// The name of the table-like object (table, sequence, view) that the first progress
// line "-- Retrieving <kind> structure for ..." of the dump's verbose output names;
// empty when there is no such line.
QString DumpedObjectName(const QString& output);
