#include "DumpCommand.h"

#include "DumpProgram.h"
#include "QMSetup.h"

namespace qmbackup {

namespace {

// The options every table dump has, for tables of `engine`.
QStringList TableDumpOptions(int engine)
{
    QStringList args{QStringLiteral("--add-drop-table"), QStringLiteral("--add-locks"),
                     QStringLiteral("--quick"),          QStringLiteral("--extended-insert"),
                     QStringLiteral("--disable-keys"),   QStringLiteral("--quote-names"),
                     QStringLiteral("--hex-blob")};
    if (engine == kEngineInnoDb)
        args << QStringLiteral("--single-transaction") << QStringLiteral("--triggers")
             << QStringLiteral("--routines");
    else
        args << QStringLiteral("--lock-tables");
    return args;
}

} // namespace

DumpCommand DumpCommandBase(const QString& dumpProgram, const CQMSetup& setup)
{
    DumpCommand command;
    command.program = dumpProgram;
    command.password = setup.m_strPassword;
    // Names reach the program, and the data the file, in UTF-8 whatever the database stores.
    command.arguments << QStringLiteral("--default-character-set=") +
                             TraitsOfDumpProgram(dumpProgram).strCharset
                      << QStringLiteral("-h") + setup.m_strHost
                      << QStringLiteral("-P") + QString::number(setup.m_nPort)
                      << QStringLiteral("-u") + setup.m_strUser;
    return command;
}

QStringList DumpOutputOptions(const QStringList& arguments)
{
    QStringList options;
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("--"))
            break;
        if (argument.startsWith(QLatin1String("-h")) || argument.startsWith(QLatin1String("-P")) ||
            argument.startsWith(QLatin1String("-u")) ||
            argument.startsWith(QLatin1String("--result-file=")) || argument == QLatin1String("--verbose") ||
            argument == QLatin1String("--force"))
            continue;
        options << argument;
    }
    return options;
}

DumpCommand BuildDumpCommand(const QString& dumpProgram, const CQMSetup& setup, const QString& database,
                             const MYSQL_TABLE& table, const QString& resultPath)
{
    DumpCommand command = DumpCommandBase(dumpProgram, setup);
    command.resultFile = resultPath;
    QStringList& args = command.arguments;
    args << TableDumpOptions(table.engine) << QStringLiteral("--verbose") << QStringLiteral("--force");
    // Even for rows given whole the server opens the sequence of a column's default, and
    // under LOCK TABLES it refuses one not locked too: such a script does without them.
    if (table.sequenceDefault)
        args << QStringLiteral("--skip-add-locks");
    if (table.versioning == Versioning::Timestamp && TraitsOfDumpProgram(dumpProgram).bDumpHistory)
        args << QStringLiteral("--dump-history");
    else if (table.versioning != Versioning::None)
        command.historyLeftOut = table.name;
    args << QStringLiteral("--result-file=") + resultPath;
    // Names come last, after "--", so that no name can be taken for an option.
    args << QStringLiteral("--") << database << table.name;
    return command;
}

DumpCommand BuildBatchCommand(const QString& dumpProgram, const CQMSetup& setup, const QString& database,
                              int engine, const QStringList& tables)
{
    // Without --force: the program stops at the first error, so that every table whose
    // section was followed by the next one's was dumped whole. The output is the stream.
    DumpCommand command = DumpCommandBase(dumpProgram, setup);
    command.arguments << TableDumpOptions(engine) << QStringLiteral("--") << database << tables;
    return command;
}

} // namespace qmbackup
