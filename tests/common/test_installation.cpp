// The OA installation model: the installation folder above the programs and the lookup
// of the MySQL client programs both programs share.
#include "OaInstallation.h"
#include "TestFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

class TestInstallation : public QObject
{
    Q_OBJECT

    static void Executable(const QString& path)
    {
        QDir().mkpath(QFileInfo(path).path());
        WriteWholeFile(path, "#!/bin/sh\n");
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

private slots:
    void installationFolderIsAboveTheProgramFolder()
    {
        FakeInstallation install(QStringLiteral("QMBackup"));
        QCOMPARE(OaInstallation::InstallationFolder(), install.Root());
    }

    // The bundled client first, then one beside the program, then the one on PATH; for
    // both programs and both clients alike.
    void clientLookupOrder_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("client");
        QTest::newRow("backup, mysqldump") << "QMBackup"
                                           << "mysqldump";
        QTest::newRow("recovery, mysql") << "QMRecovery"
                                         << "mysql";
    }

    void clientLookupOrder()
    {
        QFETCH(QString, program);
        QFETCH(QString, client);
        FakeInstallation install(program);
        QTemporaryDir pathFolder;
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(pathFolder.path()));
        QCOMPARE(OaInstallation::FindClientProgram(client), QString());
        Executable(pathFolder.path() + QLatin1Char('/') + client);
        QCOMPARE(OaInstallation::FindClientProgram(client), pathFolder.path() + QLatin1Char('/') + client);
        Executable(install.ProgramFolder() + client);
        QCOMPARE(OaInstallation::FindClientProgram(client), install.ProgramFolder() + client);
        Executable(install.Root() + QStringLiteral("mysql5/bin/") + client);
        QCOMPARE(OaInstallation::FindClientProgram(client),
                 install.Root() + QStringLiteral("mysql5/bin/") + client);
        qputenv("PATH", path);
    }
};

QTEST_GUILESS_MAIN(TestInstallation)

#include "test_installation.moc"
