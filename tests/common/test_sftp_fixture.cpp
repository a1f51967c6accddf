// The SFTP fixture as the off-site tests use it: rclone writes, lists and reads back
// through it, and a stopped server is unreachable.
#include "ProgramRun.h"
#include "SftpServer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Works on a copy of the process environment, so the fixture's settings reach rclone without
// changing the test program's own environment. The caller gets the exit status and both outputs
// and has to check the status itself.
ProgramRun Rclone(const SftpServer& server, const QStringList& arguments)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    server.Configure(&env);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("rclone"), arguments);
    return FinishProgram(process);
}

} // namespace

class TestSftpFixture : public QObject
{
    Q_OBJECT

private slots:
    void RemotesCarryFiles_data()
    {
        QTest::addColumn<bool>("bSftp");
        QTest::newRow("sftp") << true;
        QTest::newRow("local") << false;
    }

    void RemotesCarryFiles()
    {
        QFETCH(bool, bSftp);
        SftpServer server;
        QString why;
        QVERIFY2(server.Start(&why), qPrintable(why));

        QTemporaryDir local;
        QVERIFY(local.isValid());
        // One line is 18 bytes in UTF-8, six of them for the two Chinese characters, so the file
        // holds 90000 bytes.
        const QByteArray bytes = QByteArray("中文 table rows\n").repeated(5000);
        QFile file(local.filePath(QStringLiteral("t.zip")));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        // Closing flushes the buffered bytes; rclone, a separate process, could otherwise read a
        // shorter file.
        file.close();

        // Both kinds of location get the same relative path, which lets the check at the end look
        // in a single place.
        const QString target = bSftp ? server.SftpLocation(QStringLiteral("oa/db1"))
                                     : server.LocalLocation(QStringLiteral("oa/db1"));
        ProgramRun run =
            Rclone(server, {QStringLiteral("copyto"), file.fileName(), target + QStringLiteral("/t.zip")});
        QVERIFY2(run.status == 0, qPrintable(run.err));

        run = Rclone(server, {QStringLiteral("lsf"), target});
        QVERIFY2(run.status == 0, qPrintable(run.err));
        QCOMPARE(run.out, QStringLiteral("t.zip\n"));

        // Runs rclone directly instead of through the helper, because the content must be compared
        // as raw bytes while the helper's output is a QString.
        QProcess cat;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        server.Configure(&env);
        cat.setProcessEnvironment(env);
        cat.start(QStringLiteral("rclone"), {QStringLiteral("cat"), target + QStringLiteral("/t.zip")});
        QVERIFY(cat.waitForFinished(60000));
        QCOMPARE(cat.exitCode(), 0);
        QCOMPARE(cat.readAllStandardOutput(), bytes);

        // Both remotes land in the storage folder the tests inspect.
        QFile landed(server.StorageFolder() + QStringLiteral("/oa/db1/t.zip"));
        QVERIFY(landed.open(QIODevice::ReadOnly));
        QCOMPARE(landed.readAll(), bytes);
    }

    void StoppedServerIsUnreachable()
    {
        SftpServer server;
        QString why;
        QVERIFY2(server.Start(&why), qPrintable(why));
        // Gives the listing a known entry; rclone lsf marks a folder with a trailing slash, hence
        // "x/".
        QVERIFY(QDir().mkpath(server.StorageFolder() + QStringLiteral("/x")));
        ProgramRun run = Rclone(server, {QStringLiteral("lsf"), server.SftpLocation()});
        QVERIFY2(run.status == 0, qPrintable(run.err));
        QCOMPARE(run.out, QStringLiteral("x/\n"));

        server.Stop();
        QVERIFY(!server.Running());
        // The listing worked before the stop, so a failure now is due to the stop. Limiting both
        // kinds of retries keeps rclone from repeating the attempt for long.
        run = Rclone(server,
                     {QStringLiteral("--retries"), QStringLiteral("1"), QStringLiteral("--low-level-retries"),
                      QStringLiteral("1"), QStringLiteral("lsf"), server.SftpLocation()});
        QVERIFY(run.status != 0);
    }
};

QTEST_GUILESS_MAIN(TestSftpFixture)
#include "test_sftp_fixture.moc"
