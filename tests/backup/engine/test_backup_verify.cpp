/*
 * Builds small backups in temporary folders, damages some of them in a known way and checks what
 * BackupVerifier::Verify and the QMBackup program report about them. MakeTimePoint and
 * MakeTableArchives write the files together with a manifest of their sizes and hashes, so a
 * change made afterwards shows as a mismatch. A test therefore builds first, damages next and
 * verifies last, then compares statuses by location. Tests share no files, since those that touch
 * the disk create their own QTemporaryDir. Tests that start the program need QM_BIN_DIR to hold
 * the folder it lies in.
 */
#include "BackupVerifier.h"
#include "LanguageTable.h"
#include "PlantedFile.h"
#include "ProgramKind.h"
#include "ProgramRun.h"
#include "TestFolders.h"
#include "ZipPacker.h"

#include <QtTest>

#include <unzip.h>

using namespace qmbackup;
using Status = VerifiedItem::Status;

// Lets the enum travel in a QVariant, which the "status" column of faults_data and its QTEST
// comparison rely on. The macro has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(VerifiedItem::Status)

namespace {

// Names the time-point folder and is also the stamp inside the manifests. The expected locations
// are built from it, but the hand-written JSON in manifestRoundTrip repeats the digits and must be
// changed with it.
const QString kStamp = QStringLiteral("20261215061500");

// A manifest item describing the file as it is now.
ManifestItem Describe(const QString& path, const QString& table, ManifestItem::Kind kind)
{
    // The size and hash are taken from the disk at this moment, so the file must be completely
    // written before the call and damaged only after it. Sha256OfFile fills in the size through
    // its second argument.
    ManifestItem item;
    item.file = QFileInfo(path).fileName();
    item.name = table;
    item.kind = kind;
    item.sha256 = Sha256OfFile(path, &item.bytes);
    return item;
}

// <root>/QM_OA/<stamp>/ with three tables (one named with a comma and Chinese) and
// my.ini, described by a manifest of a complete run.
// Text that does not repeat: damage inside its compressed form always changes it (in a
// run of one letter, a changed match distance copies the same letter).
QByteArray VariedText(int size)
{
    // The product wraps at 32 bits, which is well defined for unsigned numbers, so the text is the
    // same in each run. It begins "0,427799,901187,": for i = 2 the product wraps to 1013904226,
    // and its remainder by 1000003 is 901187.
    QByteArray text;
    for (quint32 i = 0; text.size() < size; ++i)
        text += QByteArray::number(i * 2654435761u % 1000003u) + ',';
    // The last number appended may run past the wanted size; cutting it makes the length exact.
    text.truncate(size);
    return text;
}

// Returns the folder of the new time point, or an empty string when the manifest could not be
// saved, which callers check before using the path. Only the folder follows the database argument:
// the manifest says QM_OA in either case, and databaseFolderBesideTimePoint still expects its
// items to be Ok.
QString MakeTimePoint(const QString& root, const QString& database = QStringLiteral("QM_OA"))
{
    const QString folder = root + QLatin1Char('/') + database + QLatin1Char('/') + kStamp;
    QDir().mkpath(folder);
    BackupManifest manifest;
    manifest.database = QStringLiteral("QM_OA");
    manifest.stamp = kStamp;
    // The 200000 bytes of the second table make it by far the largest entry once the folder is
    // packed, so LargestEntryData finds it. They also leave room for the flip at offset 123456 in
    // faults(). The other two tables are only a few dozen bytes long.
    const QList<QPair<QString, QByteArray>> tables{
        {QStringLiteral("user"), QByteArray("INSERT INTO `user` VALUES (1);\n-- Dump completed\n")},
        {QStringLiteral("x,用户"), VariedText(200000)},
        {QStringLiteral("dept"), QByteArray("INSERT INTO dept VALUES (2);\n")}};
    for (const auto& t : tables) {
        const QString path = folder + QLatin1Char('/') + t.first + QStringLiteral(".sql");
        WriteWholeFile(path, t.second);
        manifest.items.append(Describe(path, t.first, ManifestItem::Kind::Table));
    }
    // The settings file is an item as well, with an empty table name, so an intact time point
    // gives four items: three tables and my.ini. The manifest itself is not counted among them.
    WriteWholeFile(folder + QStringLiteral("/my.ini"), "[mysqld]\n");
    manifest.items.append(
        Describe(folder + QStringLiteral("/my.ini"), QString(), ManifestItem::Kind::Settings));
    if (!manifest.Save(folder))
        return QString();
    return folder;
}

// <root>/QM_OA_ARCHIVE/ with one archive per table and their manifest.
QString MakeTableArchives(const QString& root, const LanguageTable& language)
{
    const QString folder = root + QStringLiteral("/QM_OA_ARCHIVE");
    QDir().mkpath(folder);
    BackupManifest manifest;
    manifest.layout = BackupManifest::Layout::TableArchives;
    manifest.database = QStringLiteral("QM_OA_ARCHIVE");
    manifest.stamp = kStamp;
    ZipPacker packer(language);
    // Each table is written as plain SQL, described, packed and then removed, in that order: the
    // description needs the SQL file, and so does the packer.
    for (const QString& table : {QStringLiteral("FLOW_RUN_1"), QStringLiteral("FLOW_RUN_2")}) {
        const QString sql = folder + QLatin1Char('/') + table + QStringLiteral(".sql");
        QByteArray text;
        for (int i = 0; i < 5000; ++i)
            text += "INSERT INTO t VALUES (" + QByteArray::number(i * 7919) + ");\n";
        WriteWholeFile(sql, text);
        // Size and hash are those of the SQL text, while the file name set on the next line is the
        // archive's. A verifier must therefore unpack the entry to compare it; hashing the .zip
        // itself would not match.
        ManifestItem item = Describe(sql, table, ManifestItem::Kind::Table);
        item.file = table + QStringLiteral(".zip");
        QString message;
        if (!packer.AddFile(folder + QLatin1Char('/') + item.file, sql, &message))
            return QString();
        // Leaves just the archives and the manifest in the folder, so that it contributes exactly
        // two items to the counts the tests expect.
        QFile::remove(sql);
        manifest.items.append(item);
    }
    if (!manifest.Save(folder))
        return QString();
    return folder;
}

// Where the compressed data of the archive's largest entry lies: its start and length.
QPair<qint64, qint64> LargestEntryData(const QString& archive)
{
    // A start of -1 means that no entry was found, also when the archive could not be opened:
    // minizip then returns an error for the null handle and the loop does not run. Callers check
    // the start before using it.
    QPair<qint64, qint64> largest{-1, 0};
    unzFile unz = unzOpen64(QFile::encodeName(archive).constData());
    for (int r = unzGoToFirstFile(unz); r == UNZ_OK; r = unzGoToNextFile(unz)) {
        unz_file_info64 info;
        // The order of these conditions matters: an entry is opened only when it is larger than
        // the best so far, so skipping one never leaves it open.
        if (unzGetCurrentFileInfo64(unz, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
            qint64(info.compressed_size) <= largest.second || unzOpenCurrentFile(unz) != UNZ_OK)
            continue;
        // The stream position is known only while the entry is open, and it is the start of the
        // compressed data only as long as nothing has been read from it.
        largest = {qint64(unzGetCurrentFileZStreamPos64(unz)), qint64(info.compressed_size)};
        unzCloseCurrentFile(unz);
    }
    unzClose(unz);
    return largest;
}

// Changes one bit of one byte and keeps the file's length, so a check of the size alone would not
// notice. A failed QVERIFY in here marks the test as failed but returns only from this helper; the
// calling test goes on.
void FlipByte(const QString& path, qint64 offset)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.seek(offset));
    char c = 0;
    QVERIFY(file.getChar(&c));
    // Reading the byte moved the position one further, so without this second seek the changed
    // value would overwrite the following byte.
    QVERIFY(file.seek(offset));
    QVERIFY(file.putChar(char(c ^ 0x20)));
}

// Indexes the items by location for lookup. If two items had the same location, the later one
// would replace the earlier, so the size of the map is no count of the items.
QMap<QString, Status> ByLocation(const QList<VerifiedItem>& items)
{
    QMap<QString, Status> map;
    for (const VerifiedItem& item : items)
        map.insert(item.location, item.status);
    return map;
}

// Result of one run of the program. The exit code stays -1, with both texts empty, when the
// program did not start, crashed or ran out of time, so a comparison with 0, 1 or 2 fails in these
// cases.
struct CommandRun
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the real program and waits up to 60 seconds. On a timeout the early return destroys the
// QProcess, which kills the child, so a hanging run does not outlive its test.
CommandRun RunQMBackup(const QStringList& arguments)
{
    QProcess process;
    process.setProcessEnvironment(HeadlessEnvironment());
    process.start(qEnvironmentVariable("QM_BIN_DIR") + QStringLiteral("/QMBackup"), arguments);
    CommandRun run;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

} // namespace

// Qt Test calls the private slots in the order they are declared. A slot ending in _data is not a
// test of its own: it fills the table of rows for the slot of the same name, which then runs once
// per row.
class TestBackupVerify : public QObject
{
    Q_OBJECT

private slots:
    void manifestRoundTrip();
    void intactBackupIsOk();
    void faults_data();
    void faults();
    void timePointArchive();
    void withoutManifest();
    void databaseFolderBesideTimePoint_data();
    void databaseFolderBesideTimePoint();
    void commandLine();
    void plantedFiles_data();
    void plantedFiles();
    void oversizedManifestIsDamaged();

private:
    const LanguageTable m_language; // the built-in texts
};

void TestBackupVerify::manifestRoundTrip()
{
    // The values are chosen to need care in JSON: quotes and a Chinese character in the database
    // name, a comma in a table name, and one item that has neither size nor hash.
    BackupManifest m;
    m.programVersion = QStringLiteral("1.0");
    m.dumpVersion = QStringLiteral("mysqldump  Ver 10.19");
    m.serverVersion = QStringLiteral("10.11.6-MariaDB");
    m.database = QStringLiteral("库 \"q\"");
    m.stamp = kStamp;
    m.layout = BackupManifest::Layout::TableArchives;
    m.outcome = BackupManifest::Outcome::Stopped;
    ManifestItem saved{QStringLiteral("x,user.zip"),
                       QStringLiteral("x,user"),
                       ManifestItem::Kind::Table,
                       ManifestItem::State::Saved,
                       42,
                       QByteArray(64, 'a'),
                       {QStringLiteral("--hex-blob")}};
    ManifestItem notSaved{QStringLiteral("b.zip"),
                          QStringLiteral("b"),
                          ManifestItem::Kind::Table,
                          ManifestItem::State::NotSaved,
                          0,
                          QByteArray(),
                          {}};
    m.items = {saved, notSaved};

    BackupManifest back;
    QString error;
    QVERIFY2(BackupManifest::FromJson(m.ToJson(), &back, &error), qPrintable(error));
    // Comparing the JSON of both covers whatever ToJson writes. A field it left out would be
    // absent on both sides and go unnoticed, which is why some fields are also compared directly
    // below.
    QCOMPARE(back.ToJson(), m.ToJson());
    QCOMPARE(back.items.size(), 2);
    QCOMPARE(back.items.at(0).name, QStringLiteral("x,user"));
    QCOMPARE(back.items.at(0).bytes, 42);
    QCOMPARE(back.items.at(1).state, ManifestItem::State::NotSaved);

    // Put replaces the item of the same file.
    saved.bytes = 7;
    // The file name is the key, so the count stays at 2 and Find returns the new size 7 in place
    // of 42.
    back.Put(saved);
    QCOMPARE(back.items.size(), 2);
    QCOMPARE(back.Find(QStringLiteral("x,user.zip"))->bytes, 7);

    // How the InnoDB tables came to one state goes and comes back; a manifest written
    // before it was recorded reads as not telling, and writes none.
    m.consistency = {QStringLiteral("one snapshot"), QStringLiteral("BACKUP STAGE BLOCK_COMMIT"), 3};
    QVERIFY2(BackupManifest::FromJson(m.ToJson(), &back, &error), qPrintable(error));
    QCOMPARE(back.consistency.state, QStringLiteral("one snapshot"));
    QCOMPARE(back.consistency.method, QStringLiteral("BACKUP STAGE BLOCK_COMMIT"));
    QCOMPARE(back.consistency.streams, 3);
    // At this point back still holds the consistency read just before, so the checks that follow
    // also show that FromJson does not leave old values standing for keys that are absent.
    const QByteArray older =
        R"({"format":"qmbackup-manifest","formatVersion":1,"database":"d","stamp":"20261215061500",)"
        R"("layout":"time-point","outcome":"complete","items":[]})";
    QVERIFY2(BackupManifest::FromJson(older, &back, &error), qPrintable(error));
    QVERIFY(back.consistency.state.isEmpty());
    QVERIFY(!back.ToJson().contains("consistency"));
    // So is the scope of the orders; one written before it was recorded is unknown.
    QCOMPARE(back.scope.kind, ManifestScope::Kind::Unknown);
    QVERIFY(!back.ToJson().contains("scope"));
    m.scope = {ManifestScope::Kind::Tables, {QStringLiteral("FLOW_%"), QStringLiteral("user")}};
    QVERIFY2(BackupManifest::FromJson(m.ToJson(), &back, &error), qPrintable(error));
    QCOMPARE(back.scope.tables, m.scope.tables);
    // Two scopes are equal when they have the same kind and the same names, whatever their order.
    // A missing name or another kind makes them differ, as the next two checks show.
    QVERIFY(back.scope ==
            (ManifestScope{ManifestScope::Kind::Tables, {QStringLiteral("user"), QStringLiteral("FLOW_%")}}));
    QVERIFY(back.scope != (ManifestScope{ManifestScope::Kind::Tables, {QStringLiteral("user")}}));
    QVERIFY(back.scope != (ManifestScope{ManifestScope::Kind::Database, {}}));

    // Three different reasons for refusal: valid JSON without the format mark, text that is not
    // JSON at all, and the right format with a version number the reader does not accept.
    for (const QByteArray& bad : {QByteArray("{}"), QByteArray("not json"),
                                  QByteArray(R"({"format":"qmbackup-manifest","formatVersion":99})")})
        QVERIFY(!BackupManifest::FromJson(bad, &back));
}

void TestBackupVerify::intactBackupIsOk()
{
    QTemporaryDir root;
    // The two fixtures lie side by side under one root: four items from the time point and two
    // from the table archives make the six expected below.
    QVERIFY(!MakeTimePoint(root.path()).isEmpty());
    QVERIFY(!MakeTableArchives(root.path(), m_language).isEmpty());
    QList<VerifiedItem> items;
    QList<int> progress;
    QVERIFY(BackupVerifier::Verify(root.path(), &items, [&](int done, int) { progress << done; }));
    QCOMPARE(items.size(), 6);
    for (const VerifiedItem& item : items)
        QVERIFY2(item.status == Status::Ok, qPrintable(item.location));
    // Items come sorted by location, so indexes 0 to 3 belong to QM_OA and 4 and 5 to
    // QM_OA_ARCHIVE. The locations are relative to the path given to Verify.
    QCOMPARE(items.at(0).location, QStringLiteral("QM_OA/") + kStamp + QStringLiteral("/dept.sql"));
    QCOMPARE(items.at(4).location, QStringLiteral("QM_OA_ARCHIVE/FLOW_RUN_1.zip"));
    QCOMPARE(items.at(4).table, QStringLiteral("FLOW_RUN_1"));
    QVERIFY(!progress.isEmpty());
}

// The "fault" word selects the branch in faults() that does the damage. A new row needs a branch
// there too: without one nothing is damaged, and the row fails because its location is unknown or
// still Ok.
void TestBackupVerify::faults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("location");
    QTest::addColumn<Status>("status");
    const QString tp = QStringLiteral("QM_OA/") + kStamp + QLatin1Char('/');
    QTest::newRow("flipped byte") << "flip" << tp + QStringLiteral("x,用户.sql") << Status::Damaged;
    QTest::newRow("truncated table") << "truncate-sql" << tp + QStringLiteral("user.sql") << Status::Damaged;
    QTest::newRow("missing file") << "delete" << tp + QStringLiteral("dept.sql") << Status::Missing;
    QTest::newRow("stopped run") << "stopped" << tp + QStringLiteral("dept.sql") << Status::Incomplete;
    QTest::newRow("failed table") << "failed" << tp + QStringLiteral("dept.sql") << Status::Incomplete;
    QTest::newRow("file the manifest does not know")
        << "extra" << tp + QStringLiteral("stray.sql") << Status::Unverifiable;
    QTest::newRow("truncated table archive")
        << "truncate-zip" << QStringLiteral("QM_OA_ARCHIVE/FLOW_RUN_2.zip") << Status::Damaged;
    QTest::newRow("missing table archive")
        << "delete-zip" << QStringLiteral("QM_OA_ARCHIVE/FLOW_RUN_1.zip") << Status::Missing;
}

void TestBackupVerify::faults()
{
    QFETCH(QString, fault);
    QFETCH(QString, location);
    QTemporaryDir root;
    const QString tp = MakeTimePoint(root.path());
    const QString archives = MakeTableArchives(root.path(), m_language);
    QVERIFY(!tp.isEmpty() && !archives.isEmpty());

    if (fault == QLatin1String("flip")) {
        // The offset lies inside the 200000 bytes of this table. The length stays as recorded, so
        // only the hash can reveal the change.
        FlipByte(tp + QStringLiteral("/x,用户.sql"), 123456);
    } else if (fault == QLatin1String("truncate-sql")) {
        // Keeps just "INSERT INTO `user` V", 20 of the recorded bytes.
        QVERIFY(QFile::resize(tp + QStringLiteral("/user.sql"), 20));
    } else if (fault == QLatin1String("delete")) {
        // The manifest still records the table as saved, which makes its absence Missing. In the
        // branch after this one the file is gone too, but the manifest says why, and the result is
        // Incomplete.
        QVERIFY(QFile::remove(tp + QStringLiteral("/dept.sql")));
    } else if (fault == QLatin1String("stopped") || fault == QLatin1String("failed")) {
        BackupManifest m;
        QVERIFY(BackupManifest::Load(tp, &m));
        // Works on a copy and gives it back through Put, which replaces the entry with the same
        // file name. The pointer from Find may be dereferenced here because MakeTimePoint always
        // lists dept.sql.
        ManifestItem item = *m.Find(QStringLiteral("dept.sql"));
        item.state =
            fault == QLatin1String("stopped") ? ManifestItem::State::NotSaved : ManifestItem::State::Failed;
        m.Put(item);
        m.outcome = fault == QLatin1String("stopped") ? BackupManifest::Outcome::Stopped
                                                      : BackupManifest::Outcome::HadFailures;
        QVERIFY(m.Save(tp));
        // A stopped or failed table leaves no file.
        QVERIFY(QFile::remove(tp + QStringLiteral("/dept.sql")));
    } else if (fault == QLatin1String("extra")) {
        WriteWholeFile(tp + QStringLiteral("/stray.sql"), "SELECT 1;\n");
    } else if (fault == QLatin1String("truncate-zip")) {
        const QString zip = archives + QStringLiteral("/FLOW_RUN_2.zip");
        QVERIFY(QFile::resize(zip, QFileInfo(zip).size() / 2));
    } else if (fault == QLatin1String("delete-zip")) {
        QVERIFY(QFile::remove(archives + QStringLiteral("/FLOW_RUN_1.zip")));
    }

    QList<VerifiedItem> items;
    // Verify returns true although something is damaged: the return value says whether there was a
    // backup to check, and the findings are in the items.
    QVERIFY(BackupVerifier::Verify(root.path(), &items));
    const QMap<QString, Status> states = ByLocation(items);
    // This check must come before the lookup: for an unknown key QMap::value returns a default
    // status, which could be mistaken for a real finding.
    QVERIFY2(states.contains(location), qPrintable(states.keys().join(QLatin1Char(' '))));
    QTEST(states.value(location), "status");
    // Exactly the item concerned is reported.
    for (auto it = states.cbegin(); it != states.cend(); ++it)
        if (it.key() != location)
            QVERIFY2(it.value() == Status::Ok, qPrintable(it.key()));
}

void TestBackupVerify::timePointArchive()
{
    QTemporaryDir root;
    const QString tp = MakeTimePoint(root.path());
    QVERIFY(!tp.isEmpty());
    const QString zip = tp + QStringLiteral(".zip");
    ZipPacker packer(m_language);
    QString message;
    QVERIFY2(packer.PackFolder(tp, zip, &message), qPrintable(message));
    // With the folder gone the archive is the only backup under the root, so the later check of
    // the whole root can find damage only in the archive.
    QVERIFY(QDir(tp).removeRecursively());

    QList<VerifiedItem> items;
    QVERIFY(BackupVerifier::Verify(zip, &items));
    QCOMPARE(items.size(), 4);
    for (const VerifiedItem& item : items)
        QVERIFY2(item.status == Status::Ok, qPrintable(item.location));
    // When the path given is the archive itself, locations begin with its file name, as in
    // "20261215061500.zip/dept.sql".
    QCOMPARE(items.at(0).location, kStamp + QStringLiteral(".zip/dept.sql"));

    // Damage inside the compressed data of the large entry: its CRC no longer checks.
    const QPair<qint64, qint64> data = LargestEntryData(zip);
    // Guards the flip below: a start of -1 would mean that LargestEntryData found no entry.
    QVERIFY(data.first > 0);
    FlipByte(zip, data.first + data.second / 2);
    QVERIFY(BackupVerifier::Verify(root.path(), &items));
    int damaged = 0;
    for (const VerifiedItem& item : items)
        damaged += item.status == Status::Damaged;
    QVERIFY(damaged >= 1);

    // An archive cut in half cannot even be opened: the archive itself is damaged.
    QVERIFY(QFile::resize(zip, QFileInfo(zip).size() / 2));
    QVERIFY(BackupVerifier::Verify(zip, &items));
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.at(0).status, Status::Damaged);
}

void TestBackupVerify::withoutManifest()
{
    QTemporaryDir root;
    const QString tp = MakeTimePoint(root.path());
    QVERIFY(QFile::remove(tp + QStringLiteral("/manifest.json")));
    QList<VerifiedItem> items;
    QVERIFY(BackupVerifier::Verify(tp, &items));
    // The files are still found and listed without a manifest, my.ini included, but there is
    // nothing to compare them with.
    QCOMPARE(items.size(), 4);
    for (const VerifiedItem& item : items)
        QCOMPARE(item.status, Status::Unverifiable);
    // An empty folder is no backup.
    QTemporaryDir empty;
    QVERIFY(!BackupVerifier::Verify(empty.path(), &items));
}

// A database folder of table archives holds its own manifest, the runs' logs and time
// points of other runs beside them: each archive is checked by the SQL text inside it,
// each time point by its manifest, and a log is no item at all.
void TestBackupVerify::databaseFolderBesideTimePoint_data()
{
    QTest::addColumn<bool>("packed");
    QTest::addColumn<QString>("suffix"); // appended to the folder's path
    QTest::newRow("time-point folder beside") << false << QString();
    QTest::newRow("time-point archive beside") << true << QString();
    QTest::newRow("path ending in a slash") << false << QStringLiteral("/");
}

void TestBackupVerify::databaseFolderBesideTimePoint()
{
    QFETCH(bool, packed);
    QFETCH(QString, suffix);
    QTemporaryDir root;
    const QString archives = MakeTableArchives(root.path(), m_language);
    QVERIFY(!archives.isEmpty());
    // Placed inside the folder of the table archives, so two manifests are involved: the one
    // beside the archives and the one in the time point below it.
    const QString tp = MakeTimePoint(root.path(), QStringLiteral("QM_OA_ARCHIVE"));
    QVERIFY(!tp.isEmpty());
    // Leaves the time point as a .zip in the same folder as the tables' archives, so the verifier
    // has to tell the two sorts of archive apart.
    if (packed) {
        ZipPacker packer(m_language);
        QString message;
        QVERIFY2(packer.PackFolder(tp, tp + QStringLiteral(".zip"), &message), qPrintable(message));
        QVERIFY(QDir(tp).removeRecursively());
    }
    for (const QString& log :
         {QStringLiteral("Log20261215061500.log"), QStringLiteral("Log20261216020000.log")})
        WriteWholeFile(archives + QLatin1Char('/') + log, "[2026-12-15 06:15:00] 开始导出 FLOW_RUN_1\r\n");

    QList<VerifiedItem> items;
    QVERIFY(BackupVerifier::Verify(archives + suffix, &items));
    QStringList locations;
    for (const VerifiedItem& item : items) {
        locations << item.location;
        QVERIFY2(item.status == Status::Ok, qPrintable(item.location));
    }
    const QString point = packed ? kStamp + QStringLiteral(".zip/") : kStamp + QLatin1Char('/');
    // Compares the complete list, order included: the time point's four items come first because
    // digits sort before letters, and the two logs do not appear. The expected locations are the
    // same with and without the trailing slash.
    QCOMPARE(locations, (QStringList{point + QStringLiteral("dept.sql"), point + QStringLiteral("my.ini"),
                                     point + QStringLiteral("user.sql"), point + QStringLiteral("x,用户.sql"),
                                     QStringLiteral("FLOW_RUN_1.zip"), QStringLiteral("FLOW_RUN_2.zip")}));
    const CommandRun run = RunQMBackup({QStringLiteral("--verify"), archives + suffix});
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
}

void TestBackupVerify::commandLine()
{
    QTemporaryDir root;
    const QString tp = MakeTimePoint(root.path());
    QVERIFY(!MakeTableArchives(root.path(), m_language).isEmpty());

    CommandRun run = RunQMBackup({QStringLiteral("--verify"), root.path()});
    QCOMPARE(run.exitCode, 0);
    QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Six item lines in the order of Verify, followed by one summary line that holds the count.
    QCOMPARE(lines.size(), 7);
    QVERIFY2(lines.at(1).endsWith(QStringLiteral("/my.ini")), qPrintable(run.out));
    QVERIFY2(lines.last().contains(QStringLiteral("6")), qPrintable(run.out));

    // Offset 3 is the E of INSERT, which becomes a lower-case e: same length, different hash.
    FlipByte(tp + QStringLiteral("/user.sql"), 3);
    run = RunQMBackup({QStringLiteral("--verify"), root.path()});
    QCOMPARE(run.exitCode, 1);
    lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 7);
    // The first line is dept.sql, which is intact, so its text before the tab serves as the word
    // for a good item. Lines starting with anything else are counted, and mid(0, 6) keeps the
    // summary out of it.
    int notOk = 0;
    for (const QString& line : lines.mid(0, 6))
        notOk += !line.startsWith(lines.at(0).section(QLatin1Char('\t'), 0, 0));
    QVERIFY2(lines.at(2).endsWith(QStringLiteral("/user.sql")) && notOk == 1, qPrintable(run.out));

    // A path that does not exist is named as such; an existing one that is no backup too.
    run = RunQMBackup({QStringLiteral("--verify"), root.path() + QStringLiteral("/nothing")});
    // Exit code 1 covers damage as well as a path that cannot be verified; the message on the
    // error stream tells these apart. A wrong use of the options gives 2, as checked further down.
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.err, root.path() + QStringLiteral("/nothing不存在\n"));
    QTemporaryDir empty;
    run = RunQMBackup({QStringLiteral("--verify"), empty.path()});
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.err, empty.path() + QStringLiteral("不是备份\n"));

    run = RunQMBackup({QStringLiteral("--verify")});
    QCOMPARE(run.exitCode, 2);
    QVERIFY(run.err.contains(QStringLiteral("--verify")));

    run = RunQMBackup({QStringLiteral("--help")});
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.out.contains(QStringLiteral("--verify")));

    run = RunQMBackup({QStringLiteral("--version")});
    QCOMPARE(run.exitCode, 0);
    // QM_PROGRAM_VERSION must be defined as a string literal, because it is joined to the text
    // before it at compile time.
    QCOMPARE(run.out.trimmed(), QStringLiteral("QMBackup " QM_PROGRAM_VERSION));
}

// What stands in place of a manifest or a table file is read only when it is a regular
// file, and only as far as its record says: a pipe, a link to a pipe or to /dev/zero ends
// the check at once as damaged, and a manifest that cannot be read damages its time point
// instead of making it an old one without a manifest.
void TestBackupVerify::plantedFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("lines"); // the time point's lines, after its path
    const QString manifestDamaged = QStringLiteral("损坏（清单无法读取）\t");
    // When the manifest cannot be read, the four files are reported as damaged for that reason,
    // whatever their own content. They follow the line for manifest.json itself, so such a row
    // expects five lines.
    const QStringList underDamagedManifest{
        manifestDamaged + QStringLiteral("dept.sql"), manifestDamaged + QStringLiteral("my.ini"),
        manifestDamaged + QStringLiteral("user.sql"), manifestDamaged + QStringLiteral("x,用户.sql")};
    for (const QString& kind : PlantedKinds()) {
        // A file cut short is still a regular file and is reported as plainly damaged. The other
        // kinds get the status that says they are not a regular file.
        const QString status =
            kind == QLatin1String("cut") ? QStringLiteral("损坏") : QStringLiteral("损坏（不是普通文件）");
        QTest::addRow("manifest %s", qPrintable(kind))
            << "manifest.json" << kind
            << QStringList{status + QStringLiteral("\tmanifest.json")} + underDamagedManifest;
        // With a readable manifest the damage stays with the one table, and the other three files
        // are still reported as intact.
        QTest::addRow("table %s", qPrintable(kind))
            << "user.sql" << kind
            << QStringList{QStringLiteral("完好\tdept.sql"), QStringLiteral("完好\tmy.ini"),
                           status + QStringLiteral("\tuser.sql"), QStringLiteral("完好\tx,用户.sql")};
    }
}

void TestBackupVerify::plantedFiles()
{
    QFETCH(QString, file);
    QFETCH(QString, kind);
    QFETCH(QStringList, lines);
    QTemporaryDir root;
    const QString tp = MakeTimePoint(root.path());
    QVERIFY(!tp.isEmpty());
    // A changed table beside a manifest cut short must not pass as an old backup's.
    if (file == BackupManifest::kFileName)
        FlipByte(tp + QStringLiteral("/user.sql"), 3);
    QString why;
    QVERIFY2(PlantFile(tp + QLatin1Char('/') + file, kind, &why), qPrintable(why));

    // RunQMBackup gives up after a minute: a hang fails here instead of blocking the suite.
    const QString prefix = QStringLiteral("QM_OA/") + kStamp + QLatin1Char('/');
    CommandRun run = RunQMBackup({QStringLiteral("--verify"), root.path()});
    QVERIFY2(run.exitCode == 1, qPrintable(run.out + run.err));
    QStringList expected;
    // Puts the time point's path between status and file name: a line with "user.sql" after the
    // tab is expected as "QM_OA/20261215061500/user.sql" after the same tab.
    for (const QString& line : lines)
        expected << line.section(QLatin1Char('\t'), 0, 0) + QLatin1Char('\t') + prefix +
                        line.section(QLatin1Char('\t'), 1);
    QStringList found = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Besides checking the summary line, takeLast removes it from the list, which the comparison
    // below depends on. The test for an empty list has to come first, as takeLast needs at least
    // one element.
    QVERIFY2(!found.isEmpty() && found.takeLast().startsWith(QStringLiteral("共")), qPrintable(run.out));
    QCOMPARE(found, expected);

    // The dry run of the retention rule reads every time point's manifest: it ends too.
    run = RunQMBackup({QStringLiteral("--prune-dry-run"), root.path() + QStringLiteral("/QM_OA"),
                       QStringLiteral("--keep"), QStringLiteral("1")});
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
    QVERIFY2(run.out.contains(QStringLiteral("\t") + tp), qPrintable(run.out));
}

// A manifest larger than any backup writes is not read whole: the time point is damaged.
void TestBackupVerify::oversizedManifestIsDamaged()
{
    QTemporaryDir root;
    const QString tp = MakeTimePoint(root.path());
    QVERIFY(!tp.isEmpty());
    // Grows the file to one byte over the limit. The valid JSON is still at its start, so it is
    // the size that must lead to the refusal.
    QVERIFY(QFile::resize(tp + QStringLiteral("/manifest.json"), BackupManifest::kMaxBytes + 1));
    BackupManifest manifest;
    QCOMPARE(BackupManifest::Read(tp, &manifest), BackupManifest::Reading::Unreadable);
    QList<VerifiedItem> items;
    QVERIFY(BackupVerifier::Verify(tp, &items));
    // One item for the manifest and four for the files, which are damaged along with it although
    // their content is unchanged.
    QCOMPARE(items.size(), 5);
    for (const VerifiedItem& item : items)
        QVERIFY2(item.status == Status::Damaged, qPrintable(item.location));
}

// Runs the tests with a QCoreApplication, so they need no display.
QTEST_GUILESS_MAIN(TestBackupVerify)

#include "test_backup_verify.moc"
