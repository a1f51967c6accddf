/*
 * Checks the helpers that guard a backup's files: telling a whole dump from a cut one, shortening
 * the dump program's output, claiming a time-point folder and locking a folder. It needs neither a
 * server nor a dump program. The tests share no state, so each can run alone.
 */
#include "DumpFiles.h"
#include "FolderLock.h"
#include "ProgramKind.h"
#include "QMUtility.h"
#include "TestFolders.h"

#include <QtTest>

#include <cerrno>

using namespace qmbackup;

class TestBackupFiles : public QObject
{
    Q_OBJECT

private slots:
    void dumpFileComplete_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("complete");
        // The filler puts more than 1000 bytes before the closing comment, so the mark has to be
        // found at the end of a longer file.
        const QByteArray body = "INSERT INTO `t` VALUES (1);\n" + QByteArray(1000, 'x') + "\n";
        QTest::newRow("dated comment") << body + "-- Dump completed on 2026-12-15  5:54:22\n" << true;
        QTest::newRow("undated comment") << body + "-- Dump completed\n" << true;
        QTest::newRow("no final line break") << body + "-- Dump completed on 2026-12-15" << true;
        QTest::newRow("cut mid-row") << body + "INSERT INTO `t` VALUES (2," << false;
        // The closing comment is there, but a row follows it, so finding the text somewhere in the
        // file is not enough.
        QTest::newRow("comment not last") << body + "-- Dump completed\nINSERT INTO `t` VALUES (3);\n"
                                          << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void dumpFileComplete()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, complete);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("t.sql"));
        WriteWholeFile(file, content);
        QCOMPARE(DumpFileComplete(file), complete);
        // A missing file counts as incomplete, just like an empty one.
        QVERIFY(!DumpFileComplete(dir.filePath(QStringLiteral("missing.sql"))));
    }

    // The program's own lines without the verbose comments, the last few KB of them.
    void dumpProgramMessage()
    {
        QCOMPARE(DumpProgramMessage(QStringLiteral("-- Connecting to 127.0.0.1...\n"
                                                   "-- Retrieving table structure for table t...\n"
                                                   "mysqldump: Got errno 28 on write\n")),
                 QStringLiteral("mysqldump: Got errno 28 on write"));
        // The 2000 lines come to 42890 characters, about ten times the limit checked below. The
        // newest line must survive the cut, and its line break is dropped.
        QString flood;
        for (int i = 0; i < 2000; ++i)
            flood += QStringLiteral("mysqldump: error %1\n").arg(i);
        const QString bounded = DumpProgramMessage(flood);
        QVERIFY(bounded.size() <= 4097);
        QVERIFY(bounded.endsWith(QStringLiteral("mysqldump: error 1999")));
    }

    // A stamp whose folder or archive exists is never used again.
    void timePointFolderNeverReused()
    {
        QTemporaryDir dir;
        const QString database = dir.path() + QLatin1Char('/');
        const QString stamp = CQMUtility::NowStamp();
        // The folder is made in advance, so the stamp is already taken when CreateTimePointFolder
        // is asked for it.
        QVERIFY(QDir().mkpath(database + stamp));
        WriteWholeFile(database + stamp + QStringLiteral("/user.sql"), "kept");
        const QString next = CreateTimePointFolder(database, stamp);
        QVERIFY(!next.isEmpty());
        QVERIFY(next != stamp);
        QVERIFY(QFileInfo(database + next).isDir());
        QCOMPARE(ReadWholeFile(database + stamp + QStringLiteral("/user.sql")), QStringLiteral("kept"));

        WriteWholeFile(database + next + QStringLiteral(".zip"), "archive of a run");
        // With the folder gone, just the .zip still holds the stamp, and that alone must keep it
        // from being used again.
        QVERIFY(QDir(database + next).removeRecursively());
        const QString third = CreateTimePointFolder(database, next);
        QVERIFY(!third.isEmpty() && third != next && third != stamp);

        // A folder that cannot be made tells the errno of its mkdir.
        int error = 0;
        // The parent folder does not exist and must not be created along the way, hence ENOENT.
        // Below, a plain file stands where the parent should be, which gives ENOTDIR.
        QVERIFY(CreateTimePointFolder(database + QStringLiteral("missing/"), stamp, &error).isEmpty());
        QCOMPARE(error, ENOENT);
        WriteWholeFile(database + QStringLiteral("file"), "not a folder");
        QVERIFY(CreateTimePointFolder(database + QStringLiteral("file/"), stamp, &error).isEmpty());
        QCOMPARE(error, ENOTDIR);
    }

    // One holder at a time; the lock goes with its holder.
    void folderLockExclusive()
    {
        QTemporaryDir dir;
        const QString folder = dir.path() + QLatin1Char('/');
        FolderLock first;
        QVERIFY(first.Acquire(folder, 0));
        FolderLock second;
        QVERIFY(!second.Acquire(folder, 200));
        // An error of 0 tells a lock held by someone else from one that could not be opened, as in
        // the ENOENT case below.
        QCOMPARE(second.OpenError(), 0);
        first.Release();
        // The object that was refused before can take the lock once the first has released it.
        QVERIFY(second.Acquire(folder, 0));

        FolderLock nowhere;
        QVERIFY(!nowhere.Acquire(folder + QStringLiteral("missing/"), 0));
        QCOMPARE(nowhere.OpenError(), ENOENT);
    }
};

QTEST_GUILESS_MAIN(TestBackupFiles)

#include "test_backup_files.moc"
