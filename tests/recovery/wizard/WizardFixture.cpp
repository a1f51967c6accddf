#include "WizardFixture.h"

#include "FixtureDatabase.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

WizardFixture::WizardFixture(const TestServer& server)
    : m_server(server), m_install(QStringLiteral("QMRecovery"))
{
}

void WizardFixture::WriteServiceIni(const QString& password) const
{
    m_install.WriteServiceIni(m_server.host, m_server.port, m_server.user, password, kOaDatabase);
}

bool WizardFixture::Create(const QStringList& stamps, QString* why)
{
    if (!m_install.IsValid()) {
        *why = QStringLiteral("no temporary folder");
        return false;
    }
    WriteServiceIni(m_server.password);
    bool ok = false;
    const QString out = m_server.RunSql(
        QStringLiteral("DROP DATABASE IF EXISTS %1; CREATE DATABASE %1; USE %1; CREATE TABLE SYS_PARA "
                       "(PARA_NAME VARCHAR(64), PARA_VALUE VARCHAR(255)); INSERT INTO SYS_PARA VALUES "
                       "('DEFAULT_ATTACH_PATH', '%2attach/');")
            .arg(kOaDatabase, m_install.Root()),
        QString(), &ok);
    if (!ok) {
        *why = out;
        return false;
    }
    if (!CreateFixtureDatabase(m_server, kFixture, why))
        return false;
    for (const QString& stamp : stamps) {
        const QString folder = BackupFolder() + kFixture + QLatin1Char('/') + stamp + QLatin1Char('/');
        QDir().mkpath(folder);
        for (const QString& table : FixtureBaseTables()) {
            if (!Dump(table, folder + table + QStringLiteral(".sql"), why))
                return false;
        }
    }
    return true;
}

void WizardFixture::AddFile(const QString& database, const QString& relativePath,
                            const QByteArray& content) const
{
    const QString path = BackupFolder() + database + QLatin1Char('/') + relativePath;
    QDir().mkpath(QFileInfo(path).absolutePath());
    WriteWholeFile(path, content);
}

bool WizardFixture::Dump(const QString& table, const QString& file, QString* why) const
{
    QProcess dump;
    dump.setProcessChannelMode(QProcess::MergedChannels);
    dump.start(QStringLiteral("mysqldump"),
               {QStringLiteral("--defaults-extra-file=") + m_server.OptionFile(),
                QStringLiteral("--single-transaction"), QStringLiteral("--default-character-set=utf8mb4"),
                QStringLiteral("-r"), file, kFixture, table});
    if (dump.waitForFinished(120000) && dump.exitStatus() == QProcess::NormalExit && dump.exitCode() == 0)
        return true;
    *why = QStringLiteral("mysqldump of %1 failed: %2").arg(table, QString::fromUtf8(dump.readAll()));
    return false;
}
