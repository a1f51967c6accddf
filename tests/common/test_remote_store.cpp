// The rclone layer against rclone's local backend: what counts as a remote; a folder and
// a file copied, listed, hashed, fetched back and removed; a copy cut by killing rclone
// leaves nothing under the final name and the next copy clears its leftover; a remote
// that refuses writes and a stop fail the copy.
#include "BackupManifest.h"
#include "RcloneSandbox.h"
#include "RemoteStore.h"
#include "TestFolders.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Fills a buffer from a 32-bit xorshift generator with a fixed seed, taking the low byte of each
// state. The content is the same on every run, and a shorter result equals the beginning of a
// longer one. The seed must stay non-zero: from zero, the shifts would yield zeros for ever.
QByteArray RandomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 x = 2463534242u;
    for (char& c : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = char(x);
    }
    return bytes;
}

// A time-point-like folder: two files and a subfolder.
void MakeTimePoint(const QString& folder, qsizetype bigBytes)
{
    // mkpath makes missing parents too, so this one call provides both the folder and its
    // subfolder before files are written into them.
    QDir().mkpath(folder + QStringLiteral("/sub"));
    WriteWholeFile(folder + QStringLiteral("/big.sql"), RandomBytes(bigBytes));
    WriteWholeFile(folder + QStringLiteral("/manifest.json"), "{}\n");
    WriteWholeFile(folder + QStringLiteral("/sub/my.ini"), "[mysqld]\n");
}

} // namespace

// Qt Test runs the private slots in the order declared here and pairs a slot with its _data
// namesake, running it once per row. The tests that copy build their own sandbox, so none of them
// relies on files left by another.
class TestRemoteStore : public QObject
{
    Q_OBJECT
private slots:
    void isRemote_data();
    void isRemote();
    void roundTrip();
    void killedCopyLeavesNoFinalName();
    void refusedWriteFails_data();
    void refusedWriteFails();
};

void TestRemoteStore::isRemote_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<bool>("remote");

    QTest::newRow("remote with path") << "offsite:oa-backups" << true;
    QTest::newRow("remote root") << "offsite:" << true;
    // Dots, dashes and blanks are fine inside a remote name; a dash at its start is not, as a row
    // below shows.
    QTest::newRow("name with dot, dash, blank") << "my.box-2 b:x" << true;
    QTest::newRow("absolute path") << "/data/backup" << false;
    QTest::newRow("absolute path with colon") << "/data/a:b" << false;
    // A slash ahead of the first colon makes the text a path, so the colon here does not end a
    // remote name.
    QTest::newRow("relative path with colon") << "data/a:b" << false;
    QTest::newRow("relative path") << "backup" << false;
    // Nothing stands before the first colon, so there is no name of a configured remote.
    QTest::newRow("inline backend") << ":sftp,host=x:path" << false;
    // Starting with a dash, this would be taken for an option on a command line.
    QTest::newRow("option-like name") << "-x:path" << false;
    QTest::newRow("empty") << "" << false;
}

void TestRemoteStore::isRemote()
{
    QFETCH(QString, location);
    QFETCH(bool, remote);
    QCOMPARE(RemoteStore::IsRemote(location), remote);
}

void TestRemoteStore::roundTrip()
{
    RcloneSandbox sandbox;
    QVERIFY(sandbox.IsValid());
    const QString local = sandbox.Path(QStringLiteral("local/20260101120000"));
    // 3 MiB and 17 bytes, 3,145,745 in all, so the size is no multiple of a round block.
    MakeTimePoint(local, 3 * 1024 * 1024 + 17);
    WriteWholeFile(sandbox.Path(QStringLiteral("local/user.zip")), RandomBytes(4096));

    RemoteStore store(sandbox.Remote(QStringLiteral("remote")));
    // Start values that no copy reports: if the callback never ran, the comparison with 4096 below
    // would fail.
    qint64 lastBytes = -1;
    qint64 lastTotal = -1;
    store.SetProgress([&](qint64 bytes, qint64 total, double) {
        lastBytes = bytes;
        lastTotal = total;
    });
    QString reason;
    QVERIFY2(store.Upload(local, QStringLiteral("db/20260101120000"), &reason), qPrintable(reason));
    QVERIFY2(
        store.Upload(sandbox.Path(QStringLiteral("local/user.zip")), QStringLiteral("db/user.zip"), &reason),
        qPrintable(reason));
    // Both numbers belong to the last copy, the 4096-byte file. The folder sent before it is not
    // added in, so progress is counted per Upload.
    QCOMPARE(lastBytes, lastTotal);
    QCOMPARE(lastTotal, qint64(4096));

    QStringList entries;
    QVERIFY2(store.List(QStringLiteral("db"), &entries, &reason), qPrintable(reason));
    // Sorted because the order of a listing is not under test. The trailing slash tells a folder
    // from a file.
    entries.sort();
    QCOMPARE(entries, QStringList({QStringLiteral("20260101120000/"), QStringLiteral("user.zip")}));
    // A folder not there yet lists as empty.
    QVERIFY(store.List(QStringLiteral("nothing"), &entries, &reason));
    // The list still held two names from the call before, so this also checks that List replaces
    // its content.
    QVERIFY(entries.isEmpty());

    QMap<QString, QByteArray> sums;
    QVERIFY2(store.HashSums(QStringLiteral("db/20260101120000"), &sums, &reason), qPrintable(reason));
    // QMap hands out its keys sorted. The names are paths relative to the hashed folder and
    // include files in subfolders.
    QCOMPARE(sums.keys(), QStringList({QStringLiteral("big.sql"), QStringLiteral("manifest.json"),
                                       QStringLiteral("sub/my.ini")}));
    for (auto it = sums.cbegin(); it != sums.cend(); ++it)
        QCOMPARE(it.value(), Sha256OfFile(local + QLatin1Char('/') + it.key()));
    QVERIFY(store.HashSums(QStringLiteral("db/user.zip"), &sums, &reason));
    // A single file yields one sum under an empty name. The folder's three sums must be gone from
    // the map for this to match.
    QCOMPARE(sums, (QMap<QString, QByteArray>{{QString(), Sha256OfFile(sandbox.Path("local/user.zip"))}}));
    // Unlike List, which takes an absent folder for an empty one, HashSums reports an absent path
    // as a failure.
    QVERIFY(!store.HashSums(QStringLiteral("db/absent"), &sums, &reason));

    const QString back = sandbox.Path(QStringLiteral("back"));
    QVERIFY2(store.Fetch(QStringLiteral("db/20260101120000"), back, &reason), qPrintable(reason));
    QCOMPARE(Sha256OfFile(back + QStringLiteral("/big.sql")),
             Sha256OfFile(local + QStringLiteral("/big.sql")));
    QCOMPARE(ReadWholeFile(back + QStringLiteral("/sub/my.ini")), QStringLiteral("[mysqld]\n"));

    // A second copy under the same name replaces the first, not merges with it.
    QFile::remove(local + QStringLiteral("/sub/my.ini"));
    QVERIFY(store.Upload(local, QStringLiteral("db/20260101120000"), &reason));
    QVERIFY(store.HashSums(QStringLiteral("db/20260101120000"), &sums, &reason));
    QVERIFY(!sums.contains(QStringLiteral("sub/my.ini")));

    QVERIFY2(store.Remove(QStringLiteral("db/20260101120000"), &reason), qPrintable(reason));
    QVERIFY(store.Remove(QStringLiteral("db/user.zip"), &reason));
    QVERIFY(store.Remove(QStringLiteral("db/user.zip"), &reason)); // gone already: no failure
    // The listing is empty whether or not db itself still exists, since an absent folder lists the
    // same way.
    QVERIFY(store.List(QStringLiteral("db"), &entries, &reason));
    QVERIFY(entries.isEmpty());
}

// The fake shell script ends in exec, so the real rclone takes over the script's process id. In
// the background subshell $$ still means that id, so the kill after one second hits rclone itself.
// At 1 MiB a second the 8 MiB file needs about eight seconds, so the copy is surely unfinished.
// Commands other than copyto pass through unchanged.
void TestRemoteStore::killedCopyLeavesNoFinalName()
{
    RcloneSandbox sandbox;
    QVERIFY(sandbox.IsValid());
    const QString local = sandbox.Path(QStringLiteral("local/20260101120000"));
    MakeTimePoint(local, 8 * 1024 * 1024);
    // The copy is slowed down and killed part way, like a machine that lost power.
    sandbox.FakeRclone(QStringLiteral("case \"$1\" in copyto)\n"
                                      "  ( sleep 1; kill -9 $$ ) &\n"
                                      "  exec \"$REAL\" \"$@\" --bwlimit 1M ;;\n"
                                      "esac\n"
                                      "exec \"$REAL\" \"$@\""));
    RemoteStore store(sandbox.Remote(QStringLiteral("remote")));
    QString reason;
    QVERIFY(!store.Upload(local, QStringLiteral("db/20260101120000"), &reason));
    // The reason has to carry the signal number, 9 for SIGKILL.
    QVERIFY2(reason.contains(QLatin1String("9")), qPrintable(reason));
    const QString remoteDb = sandbox.Path(QStringLiteral("remote/db"));
    QVERIFY(!QFileInfo::exists(remoteDb + QStringLiteral("/20260101120000")));
    // Data arrives under the name with .partial added, so a cut copy leaves that and no folder
    // that looks finished.
    QVERIFY(QFileInfo::exists(remoteDb + QStringLiteral("/20260101120000.partial")));
    QStringList entries;
    QVERIFY(store.List(QStringLiteral("db"), &entries, &reason));
    // The leftover is there on disk, yet List leaves it out, so a caller does not take it for a
    // complete copy.
    QVERIFY(entries.isEmpty());

    // The next copy, uncut, clears the leftover and stands complete.
    sandbox.FakeRclone(QStringLiteral("exec \"$REAL\" \"$@\""));
    QVERIFY2(store.Upload(local, QStringLiteral("db/20260101120000"), &reason), qPrintable(reason));
    QVERIFY(!QFileInfo::exists(remoteDb + QStringLiteral("/20260101120000.partial")));
    QCOMPARE(Sha256OfFile(remoteDb + QStringLiteral("/20260101120000/big.sql")),
             Sha256OfFile(local + QStringLiteral("/big.sql")));
}

void TestRemoteStore::refusedWriteFails_data()
{
    QTest::addColumn<QString>("fake"); // the fake rclone's body; empty: the real one
    QTest::addColumn<bool>("stop");    // the caller stops the copy

    // A remote root below a regular file: no folder can be made there, even for root.
    QTest::newRow("root below a file") << QString() << false;
    // The message goes to standard error and has to turn up in the reason.
    QTest::newRow("rclone exits non-zero") << QStringLiteral("echo 'permission denied' >&2\nexit 1") << false;
    // 4 MiB at 1 MiB a second take about four seconds, far longer than the 500 ms after which the
    // caller asks to stop.
    QTest::newRow("stopped by the caller")
        << QStringLiteral("case \"$1\" in copyto) exec \"$REAL\" \"$@\" --bwlimit 1M ;; esac\n"
                          "exec \"$REAL\" \"$@\"")
        << true;
}

void TestRemoteStore::refusedWriteFails()
{
    QFETCH(QString, fake);
    QFETCH(bool, stop);
    RcloneSandbox sandbox;
    QVERIFY(sandbox.IsValid());
    const QString local = sandbox.Path(QStringLiteral("local/20260101120000"));
    MakeTimePoint(local, 4 * 1024 * 1024);
    // The first row uses this regular file as the parent of its remote root.
    WriteWholeFile(sandbox.Path(QStringLiteral("file")), "x");
    if (!fake.isEmpty())
        sandbox.FakeRclone(fake);
    RemoteStore store(fake.isEmpty() ? sandbox.Remote(QStringLiteral("file/remote"))
                                     : sandbox.Remote(QStringLiteral("remote")));
    // The stop function reads this clock by reference and turns true once more than 500 ms have
    // passed since this point, not since the start of the copy itself.
    QElapsedTimer clock;
    clock.start();
    if (stop)
        store.SetStop([&clock] { return clock.elapsed() > 500; });
    QString reason;
    QVERIFY(!store.Upload(local, QStringLiteral("db/20260101120000"), &reason));
    QVERIFY(!reason.isEmpty());
    if (!fake.isEmpty() && !stop)
        QVERIFY2(reason.contains(QLatin1String("permission denied")), qPrintable(reason));
    QVERIFY(!QFileInfo::exists(sandbox.Path(QStringLiteral("remote/db/20260101120000"))));
    // The local copy is untouched.
    QVERIFY(QFileInfo::exists(local + QStringLiteral("/big.sql")));
}

QTEST_GUILESS_MAIN(TestRemoteStore)
#include "test_remote_store.moc"
