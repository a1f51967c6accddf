#include "RestoreFixture.h"

#include "GbkText.h"
#include "MySqlSession.h"

#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QProcess>

#include <zip.h>

using namespace qmrecovery;

bool WriteZip(const QString& archive, const QList<ZipItem>& items)
{
    zipFile zip = zipOpen64(QFile::encodeName(archive).constData(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    bool ok = true;
    for (const ZipItem& item : items) {
        const QByteArray name = item.gbkName ? GbkText::Encode(item.name) : item.name.toUtf8();
        zip_fileinfo info{};
        const uLong flags = item.gbkName ? 0 : (1u << 11);
        ok = ok && zipOpenNewFileInZip4_64(zip, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                                           Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                           Z_DEFAULT_STRATEGY, nullptr, 0, 0, flags, 0) == ZIP_OK;
        ok = ok && zipWriteInFileInZip(zip, item.data.constData(), unsigned(item.data.size())) == ZIP_OK;
        ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
    }
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

void RecordingWindow::OnExecProgress(int percent, const ProgressReport& report)
{
    const ReceivedReport line{percent, report.crColor, report.strText};
    {
        QMutexLocker locker(&m_lock);
        m_lines << line;
    }
    if (onReport)
        onReport(line);
}

QList<ReceivedReport> RecordingWindow::Lines() const
{
    QMutexLocker locker(&m_lock);
    return m_lines;
}

QStringList RecordingWindow::Texts() const
{
    QStringList texts;
    for (const ReceivedReport& line : Lines())
        texts << line.text;
    return texts;
}

CQMSetup SettingsFor(const TestServer& server)
{
    CQMSetup setup;
    setup.m_strHost = server.host;
    setup.m_nPort = server.port;
    setup.m_strUser = server.user;
    setup.m_strPassword = server.password;
    setup.m_strCharset = QStringLiteral("utf8");
    return setup;
}

void RunRestore(const TestServer& server, const RestoreChoices& choices, RecordingWindow* window,
                const std::function<void(CExecuteThread*)>& beforeStart)
{
    auto* worker = new CExecuteThread;
    worker->SetSettings(SettingsFor(server));
    worker->SetChoices(choices);
    worker->SetNotifyWindow(window);
    if (beforeStart)
        beforeStart(worker);
    worker->start();
    worker->PostThreadMessage(WorkerMessage::WM_EXEC_START);
    worker->PostThreadMessage(WorkerMessage::WM_EXEC_QUIT);
    g_eventWorkerExit.acquire();
    delete worker;
}

namespace {

struct TableInfo
{
    QString name;
    QString engine;
};

QList<TableInfo> BaseTablesWithEngines(const TestServer& server, const QString& database)
{
    bool ok = false;
    const QString out = server.RunSql(
        QStringLiteral("SELECT TABLE_NAME, ENGINE FROM information_schema.TABLES WHERE TABLE_SCHEMA = '%1' "
                       "AND TABLE_TYPE = 'BASE TABLE' ORDER BY TABLE_NAME;")
            .arg(QString(database).replace(QLatin1Char('\''), QLatin1String("''"))),
        QString(), &ok);
    QList<TableInfo> tables;
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        tables << TableInfo{line.section(QLatin1Char('\t'), 0, 0), line.section(QLatin1Char('\t'), 1, 1)};
    return tables;
}

bool DumpTableWithEngine(const TestServer& server, const QString& database, const TableInfo& table,
                         const QString& resultFile, QString* why)
{
    // The options the backup program gives the dump program.
    QStringList args{QStringLiteral("--defaults-extra-file=") + server.OptionFile(),
                     QStringLiteral("--add-drop-table"),
                     QStringLiteral("--add-locks"),
                     QStringLiteral("--quick"),
                     QStringLiteral("--force"),
                     QStringLiteral("--extended-insert"),
                     QStringLiteral("--disable-keys"),
                     QStringLiteral("--quote-names"),
                     QStringLiteral("--hex-blob")};
    if (table.engine.compare(QLatin1String("InnoDB"), Qt::CaseInsensitive) == 0)
        args << QStringLiteral("--single-transaction") << QStringLiteral("--triggers")
             << QStringLiteral("--routines");
    else
        args << QStringLiteral("--lock-tables");
    args << QStringLiteral("--result-file=") + resultFile << database << table.name;
    QProcess dump;
    dump.setProcessChannelMode(QProcess::MergedChannels);
    dump.start(QStringLiteral("mysqldump"), args);
    if (!dump.waitForFinished(600000) || dump.exitStatus() != QProcess::NormalExit || dump.exitCode() != 0) {
        *why =
            QStringLiteral("mysqldump of %1 failed: %2").arg(table.name, QString::fromUtf8(dump.readAll()));
        return false;
    }
    return true;
}

QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

bool DumpTable(const TestServer& server, const QString& database, const QString& table,
               const QString& resultFile, QString* why)
{
    for (const TableInfo& info : BaseTablesWithEngines(server, database)) {
        if (info.name == table)
            return DumpTableWithEngine(server, database, info, resultFile, why);
    }
    *why = QStringLiteral("no base table %1 in %2").arg(table, database);
    return false;
}

bool MakeBackup(const TestServer& server, const QString& database, const QString& root, BackupLayout layout,
                QString* timePoint, QString* why)
{
    const QString stamp = QStringLiteral("20240102090507");
    const QString dbFolder = root + database + QLatin1Char('/');
    const QString folder = dbFolder + stamp + QLatin1Char('/');
    if (!QDir().mkpath(folder)) {
        *why = QStringLiteral("cannot create %1").arg(folder);
        return false;
    }
    const QList<TableInfo> tables = BaseTablesWithEngines(server, database);
    if (tables.isEmpty()) {
        *why = QStringLiteral("no tables in %1").arg(database);
        return false;
    }
    for (const TableInfo& table : tables) {
        if (!DumpTableWithEngine(server, database, table, folder + table.name + QStringLiteral(".sql"), why))
            return false;
    }
    const QByteArray myIni("[mysqld]\nport=3336\n");
    QFile ini(folder + QStringLiteral("my.ini"));
    if (!ini.open(QIODevice::WriteOnly) || ini.write(myIni) != myIni.size()) {
        *why = QStringLiteral("cannot write my.ini");
        return false;
    }
    ini.close();

    switch (layout) {
    case BackupLayout::TimePointFolder:
        *timePoint = stamp;
        return true;
    case BackupLayout::TimePointArchive: {
        QList<ZipItem> items;
        for (const QString& name : QDir(folder).entryList(QDir::Files))
            items << ZipItem{name, FileBytes(folder + name)};
        *timePoint = stamp + QStringLiteral(".zip");
        if (!WriteZip(dbFolder + *timePoint, items)) {
            *why = QStringLiteral("cannot write %1").arg(*timePoint);
            return false;
        }
        break;
    }
    case BackupLayout::TableArchives:
        for (const TableInfo& table : tables) {
            const QString sql = table.name + QStringLiteral(".sql");
            if (!WriteZip(dbFolder + table.name + QStringLiteral(".zip"),
                          {ZipItem{sql, FileBytes(folder + sql)}})) {
                *why = QStringLiteral("cannot write the archive of %1").arg(table.name);
                return false;
            }
        }
        *timePoint = QStringLiteral("###");
        break;
    }
    return QDir(folder).removeRecursively();
}

QString TableItems(const QStringList& tables, const QString& suffix)
{
    QString items;
    for (const QString& table : tables)
        items += table + suffix + QLatin1Char(',');
    return items;
}

bool RecreateDatabase(const TestServer& server, const QString& database, QString* why)
{
    bool ok = false;
    const QString out = server.RunSql(QStringLiteral("DROP DATABASE IF EXISTS %1; CREATE DATABASE %1;")
                                          .arg(MySqlSession::QuoteIdentifier(database)),
                                      QString(), &ok);
    if (!ok)
        *why = out;
    return ok;
}
