/*
 * Checks how dumped scripts become zip archives: one file at a time, a script replaced by its
 * archive, a whole folder, and a folder packed while its files are still being written. A test
 * writes its input below a temporary folder that init() renews, calls the packing code, then looks
 * at what is left on disk. ReadArchive reads archives through minizip, so their content is judged
 * by something other than the project's own reader. The PackDumpFolder tests also compare the
 * returned text, empty on success, with the lines a RecordingWindow collected. The language table
 * is filled once in initTestCase and shared by the tests that follow.
 */
#include "DumpFiles.h"
#include "EngineTestSupport.h"
#include "FolderPacker.h"
#include "LanguageTable.h"
#include "ProgramKind.h"
#include "QMSetup.h"
#include "RecordingWindow.h"
#include "TestFolders.h"
#include "TimePointArchive.h"
#include "ZipPacker.h"

#include <QtTest>

#include <unzip.h>

using namespace qmbackup;

namespace {

// The name is always decoded as UTF-8, whatever the archive declares, so the flag is kept apart
// for the tests to check on its own.
struct Entry
{
    QString name;
    bool utf8Flag;
    QByteArray data;
};

// Every entry of an archive with its name, bit-11 flag and content.
QList<Entry> ReadArchive(const QString& path)
{
    QList<Entry> entries;
    // minizip takes a byte path, so the name is first converted to the encoding the file system
    // uses.
    unzFile unz = unzOpen64(QFile::encodeName(path).constData());
    // An archive that cannot be opened gives an empty list, so a caller sees it as a wrong entry
    // count.
    if (!unz)
        return entries;
    // Stepping past the last entry returns a code other than UNZ_OK, as does an error, so either
    // one ends the loop with the entries read so far.
    for (int r = unzGoToFirstFile(unz); r == UNZ_OK; r = unzGoToNextFile(unz)) {
        unz_file_info64 info;
        char name[1024];
        // minizip terminates the name only when it is shorter than the buffer, so entry names used
        // in these tests must stay below 1024 bytes.
        unzGetCurrentFileInfo64(unz, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        // 0x800 is 1 << 11, the zip header bit that declares the entry name to be UTF-8.
        Entry entry{QString::fromUtf8(name), (info.flag & 0x800) != 0, QByteArray()};
        // An entry that cannot be opened is still listed, with empty data: the names then match
        // while the comparison of a non-empty content fails.
        if (unzOpenCurrentFile(unz) == UNZ_OK) {
            char buffer[4096];
            int n;
            // The read returns 0 at the end of the entry and a negative value on an error; both
            // stop the loop, and an error leaves the data short.
            while ((n = unzReadCurrentFile(unz, buffer, sizeof buffer)) > 0)
                entry.data.append(buffer, n);
            unzCloseCurrentFile(unz);
        }
        entries << entry;
    }
    unzClose(unz);
    return entries;
}

QStringList Names(const QList<Entry>& entries)
{
    QStringList names;
    for (const Entry& e : entries)
        names << e.name;
    // The order inside an archive depends on how it was packed, so names are compared sorted. The
    // sort goes by character code: expected lists must put "user.sql" before "流程.sql".
    names.sort();
    return names;
}

// A file that cannot be opened gives the same empty array as an empty one.
QByteArray Bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A dump folder as a backup run leaves it.
QString MakeDumpFolder(const QString& root)
{
    // The trailing slash is needed: file names are appended directly to this path, here and in the
    // tests. The archive is expected beside the folder, as QM_OA/20240102090507.zip.
    const QString folder = root + QStringLiteral("QM_OA/20240102090507/");
    QDir().mkpath(folder);
    WriteWholeFile(folder + QStringLiteral("user.sql"), "INSERT INTO user VALUES (1,'张三');\n");
    // 300000 filler bytes and the 4 of "end\n" make 300004, so the content takes many rounds of a
    // 4096-byte buffer, and a lost tail shows in the comparison.
    WriteWholeFile(folder + QStringLiteral("流程.sql"), QByteArray(300000, 'x') + "end\n");
    WriteWholeFile(folder + QStringLiteral("my.ini"), "[mysqld]\nport=3306\n");
    return folder;
}

} // namespace

// QtTest runs the private slots as tests. A slot ending in _data supplies the rows for the slot of
// the same name without that ending, which then runs once for each row.
class TestBackupZip : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this once before the first test, so the table is filled before a packer is
    // given a reference to it.
    void initTestCase()
    {
        m_language.InitPaths(ProgramKind::Backup);
        m_language.Load(QString());
    }
    void init()
    {
        // init() runs before each test and each data row. Assigning the new folder destroys the
        // previous QTemporaryDir, which deletes its tree, so rows that reuse a name such as t.zip
        // never meet each other's files.
        m_tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(m_tmp->isValid());
    }

    void addFileHoldsOneUtf8Entry_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::newRow("ascii") << "user.sql";
        QTest::newRow("chinese") << "用户表.sql";
        // The double quote is legal in POSIX file names but not in Windows ones. The row requires
        // the name to reach the archive without escaping.
        QTest::newRow("blank and quotes") << "a b\"c'd.sql";
    }
    void addFileHoldsOneUtf8Entry()
    {
        QFETCH(QString, fileName);
        const QString root = m_tmp->path() + QLatin1Char('/');
        const QString file = root + fileName;
        // The name is part of the content, so rows differ in data too. For user.sql a line is 6 +
        // 1 + 8 + 1 = 16 bytes, or 16000 bytes after 1000 repeats.
        const QByteArray content = QStringLiteral("内容 %1\n").arg(fileName).toUtf8().repeated(1000);
        WriteWholeFile(file, content);
        const QString archive = root + QStringLiteral("t.zip");
        // AddFile has to replace this file, not refuse it or append to it: exactly one entry is
        // expected afterwards. PackDumpFolder is held to the opposite rule in
        // packDumpFolderExistingArchive.
        WriteWholeFile(archive, "an older file of that name");

        ZipPacker packer(m_language);
        QString message;
        QVERIFY(packer.AddFile(archive, file, &message));
        QVERIFY(message.isEmpty());
        const QList<Entry> entries = ReadArchive(archive);
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries[0].name, fileName);
        // The flag is required for the plain ASCII name as well, not just where the name needs it.
        QVERIFY(entries[0].utf8Flag);
        QCOMPARE(entries[0].data, content);
    }

    void addFileFailureLeavesNoArchive()
    {
        const QString root = m_tmp->path() + QLatin1Char('/');
        const QString archive = root + QStringLiteral("missing.zip");
        ZipPacker packer(m_language);
        QString message;
        // The source is never written, so the call fails on the input side while the target itself
        // could be created.
        QVERIFY(!packer.AddFile(archive, root + QStringLiteral("missing.sql"), &message));
        // root ends with a slash, so "%1missing.sql" expands to the full path. This text ends with
        // a line break; the one for an archive that cannot be created does not.
        QCOMPARE(message, QStringLiteral("添加文件(%1missing.sql)到压缩文件失败！\n").arg(root));
        QVERIFY(!QFileInfo::exists(archive));
    }

    void addFileCannotCreate()
    {
        const QString root = m_tmp->path() + QLatin1Char('/');
        WriteWholeFile(root + QStringLiteral("a.sql"), "x");
        // The source exists and only the parent folders of the target are missing, so the failure
        // can only come from creating the archive. AddFile is expected not to make those folders.
        const QString archive = root + QStringLiteral("no/such/folder/a.zip");
        ZipPacker packer(m_language);
        QString message;
        QVERIFY(!packer.AddFile(archive, root + QStringLiteral("a.sql"), &message));
        QCOMPARE(message, QStringLiteral("创建压缩文件(%1)失败！").arg(archive));
    }

    // A finished script becomes its archive through a work archive, or fails with a text
    // naming why; the script never stays, nor does the work archive.
    void packScript_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        // An empty message stands for expected success; packScript derives both the return value
        // and the final checks from it.
        QTest::newRow("packed") << ""
                                << "";
        QTest::newRow("script missing") << "no script"
                                        << "添加文件(%1t.sql)到压缩文件失败！\n";
        QTest::newRow("final name taken by a folder") << "folder"
                                                      << "创建压缩文件(%1t.zip)失败！";
    }
    void packScript()
    {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        const QString root = m_tmp->path() + QLatin1Char('/');
        const QString script = root + QStringLiteral("t.sql");
        const QString archive = root + QStringLiteral("t.zip");
        // 26 bytes repeated 5000 times give 130000 bytes, enough for the content comparison to
        // cover more than one read.
        const QByteArray content = QByteArray("INSERT INTO t VALUES (1);\n").repeated(5000);
        if (fault != QLatin1String("no script"))
            WriteWholeFile(script, content);
        if (fault == QLatin1String("folder")) {
            // The rename onto the final name fails: a folder that is not empty is there.
            QVERIFY(QDir().mkpath(archive + QStringLiteral("/kept")));
        }

        ZipPacker packer(m_language);
        QString text;
        // A single column decides both outcomes: with an empty message the call must return true
        // and leave the text empty, otherwise it must return false and give the message with root
        // filled in.
        QCOMPARE(packer.PackScript(script, archive, &text), message.isEmpty());
        QCOMPARE(text, message.isEmpty() ? QString() : message.arg(root));
        QVERIFY(!QFileInfo::exists(script));
        QVERIFY(!QFileInfo::exists(ArchiveWorkFile(root)));
        if (fault == QLatin1String("folder")) {
            // The folder in the way must survive with its content: a failed rename may not clear
            // the target.
            QVERIFY(QFileInfo(archive + QStringLiteral("/kept")).isDir());
        } else if (message.isEmpty()) {
            const QList<Entry> entries = ReadArchive(archive);
            QCOMPARE(entries.size(), 1);
            QCOMPARE(entries[0].name, QStringLiteral("t.sql"));
            QCOMPARE(entries[0].data, content);
        } else {
            QVERIFY(!QFileInfo::exists(archive));
        }
    }

    void packFolderTopLevelEntries()
    {
        const QString root = m_tmp->path() + QLatin1Char('/');
        const QString folder = MakeDumpFolder(root);
        QDir().mkdir(folder + QStringLiteral("sub"));
        // A file one level down is packed too, but its entry is named "deep.sql", without the
        // "sub/" part.
        WriteWholeFile(folder + QStringLiteral("sub/deep.sql"), "deep");
        const QString archive = root + QStringLiteral("QM_OA/20240102090507.zip");
        ZipPacker packer(m_language);
        QString message;
        QVERIFY(packer.PackFolder(folder, archive, &message));
        QVERIFY(message.isEmpty());
        const QList<Entry> entries = ReadArchive(archive);
        QCOMPARE(Names(entries), (QStringList{"deep.sql", "my.ini", "user.sql", "流程.sql"}));
        for (const Entry& e : entries) {
            QVERIFY(e.utf8Flag);
            // Since the entry name has lost its folder, the source path is rebuilt here:
            // "deep.sql" is looked up below sub/, the others directly in the folder.
            QCOMPARE(e.data,
                     Bytes(folder + (e.name == QLatin1String("deep.sql") ? "sub/" + e.name : e.name)));
        }
    }

    void verifyFindsCorruption()
    {
        const QString root = m_tmp->path() + QLatin1Char('/');
        const QString file = root + QStringLiteral("data.sql");
        QByteArray noise(200000, Qt::Uninitialized);
        // The fixed seed gives the same bytes on each run. Random bytes hardly compress, so the
        // entry's data fills nearly the whole archive and its middle byte is certain to lie in
        // that data.
        QRandomGenerator random(42);
        for (char& c : noise)
            c = char(random.bounded(256));
        WriteWholeFile(file, noise);
        const QString archive = root + QStringLiteral("data.zip");
        ZipPacker packer(m_language);
        QString message;
        QVERIFY(packer.AddFile(archive, file, &message));
        QStringList names;
        QVERIFY(ZipPacker::Verify(archive, &names));
        QCOMPARE(names, QStringList{"data.sql"});

        QByteArray bytes = Bytes(archive);
        // XOR with a non-zero mask always changes the byte, whatever it was, so the damage cannot
        // turn out to be none.
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x5a); // inside the entry's data
        WriteWholeFile(archive, bytes);
        QVERIFY(!ZipPacker::Verify(archive));
        // After a well-formed archive with one wrong byte, this is the other extreme: content with
        // no zip structure at all.
        WriteWholeFile(archive, "not a zip file");
        QVERIFY(!ZipPacker::Verify(archive));
    }

    // The read-back shares the entries out between this thread and a job: a damaged entry
    // is found wherever its place, and a whole archive passes.
    void verifyHoldsInTwoHalves_data()
    {
        QTest::addColumn<int>("damaged"); // -1: none
        QTest::newRow("whole") << -1;
        // The four rows match the four files the test creates; change both loops together, or a
        // row would look for an entry that is not there.
        for (int i = 0; i < 4; ++i)
            QTest::newRow(qPrintable(QStringLiteral("entry %1 damaged").arg(i))) << i;
    }
    void verifyHoldsInTwoHalves()
    {
        QFETCH(int, damaged);
        const QString root = m_tmp->path() + QLatin1Char('/');
        QStringList files;
        for (int i = 0; i < 4; ++i) {
            files << root + QStringLiteral("part%1.sql").arg(i);
            QByteArray text;
            // 4000 differing rows keep the deflated data of each entry far longer than the 200
            // bytes the damage offset needs.
            for (int row = 0; row < 4000; ++row)
                text +=
                    "INSERT INTO t" + QByteArray::number(i) + " VALUES (" + QByteArray::number(row) + ");\n";
            WriteWholeFile(files.last(), text);
        }
        const QString archive = root + QStringLiteral("halves.zip");
        ZipPacker packer(m_language);
        QString message;
        QVERIFY(packer.PackFolder(root, archive, &message));
        if (damaged >= 0) {
            QByteArray bytes = Bytes(archive);
            // Inside the entry's deflate data, past its local header and name.
            const qsizetype at = bytes.indexOf(QStringLiteral("part%1.sql").arg(damaged).toUtf8());
            // The name cannot stand at 0, because the fixed part of a local header comes before
            // it; -1 would mean it was not found. The first match is the local header, as the
            // central directory with its copy of the name follows the entries.
            QVERIFY(at > 0);
            // The offset counts from the start of the name. "part0.sql" takes 9 bytes, so 200 is
            // well past it and still inside this entry's data.
            bytes[at + 200] = char(bytes[at + 200] ^ 0x5a);
            WriteWholeFile(archive, bytes);
        }
        JobQueue jobs(1);
        QCOMPARE(ZipPacker::VerifyHolds(archive, files, &jobs), damaged < 0);
        // Without a queue the check has to reach the same verdict as with one.
        QCOMPARE(ZipPacker::VerifyHolds(archive, files), damaged < 0);
        // A name missing from the archive fails it as well.
        QVERIFY(
            !ZipPacker::VerifyHolds(archive, files + QStringList{root + QStringLiteral("more.sql")}, &jobs));
    }

    // Packed after the dumps, or beside them: files handed over while others are still
    // to come, the rest taken from the folder at the end.
    void packDumpFolderSuccess_data()
    {
        QTest::addColumn<bool>("beside");
        QTest::newRow("after the dumps") << false;
        QTest::newRow("beside the dumps") << true;
    }
    void packDumpFolderSuccess()
    {
        QFETCH(bool, beside);
        const QString root = m_tmp->path() + QLatin1Char('/');
        const QString folder = MakeDumpFolder(root);
        // The queue is declared before the packer, so it is destroyed after it: a packer never
        // outlives the queue it was started on.
        JobQueue jobs(1);
        std::unique_ptr<FolderPacker> packer = beside ? StartPacking(folder, jobs) : nullptr;
        if (beside) {
            QVERIFY(packer);
            // Only two files are handed over. my.ini and manifest.json, the latter written after
            // packing began, are never passed to Add, so they reach the archive only if the final
            // pass over the folder finds them.
            packer->Add(folder + QStringLiteral("流程.sql"));
            packer->Add(folder + QStringLiteral("user.sql"));
            WriteWholeFile(folder + QStringLiteral("manifest.json"), "{}\n");
        }
        RecordingWindow window;
        // The packer stays owned by the test; only a raw pointer is passed, null in the row that
        // packs after the dumps.
        QCOMPARE(PackDumpFolder(WindowContext(m_setup, m_language, &window, jobs), folder, packer.get()),
                 QString());

        // The folder goes only once its archive is in place; the failing tests below require it to
        // stay.
        QVERIFY(!QFileInfo::exists(folder));
        const QList<Entry> entries = ReadArchive(root + QStringLiteral("QM_OA/20240102090507.zip"));
        QCOMPARE(Names(entries), beside ? (QStringList{"manifest.json", "my.ini", "user.sql", "流程.sql"})
                                        : (QStringList{"my.ini", "user.sql", "流程.sql"}));
        for (const Entry& entry : entries) {
            if (entry.name == QStringLiteral("流程.sql"))
                QCOMPARE(entry.data, QByteArray(300000, 'x') + "end\n");
        }
        QVERIFY(!QFileInfo::exists(TimePointArchiveOf(folder).work));
        const auto lines = window.Lines();
        // No empty line for the packer's silence; the outcome closes the database's row.
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines[0].report.strText, QStringLiteral("压缩成功"));
        QCOMPARE(lines[0].report.crColor, ReportColor::DarkGreen);
        QCOMPARE(lines[0].report.bNoBreak, 0);
    }

    void packDumpFolderExistingArchive()
    {
        const QString root = m_tmp->path() + QLatin1Char('/');
        const QString folder = MakeDumpFolder(root);
        const QString archive = root + QStringLiteral("QM_OA/20240102090507.zip");
        {
            // A complete archive of an earlier run in the same second.
            const QString other = root + QStringLiteral("other.sql");
            // The archive of that second already exists under the final name, and its bytes must
            // come through unchanged.
            WriteWholeFile(other, "older");
            ZipPacker packer(m_language);
            QString message;
            QVERIFY(packer.AddFile(archive, other, &message));
        }
        const QByteArray before = Bytes(archive);

        RecordingWindow window;
        JobQueue jobs(1);
        const QString failure = PackDumpFolder(WindowContext(m_setup, m_language, &window, jobs), folder);

        QCOMPARE(Bytes(archive), before);
        // Nothing was archived from this folder, so it still holds the only copy of the dumps and
        // must remain complete.
        QCOMPARE(FilesIn(folder), (QStringList{"my.ini", "user.sql", "流程.sql"}));
        const auto lines = window.Lines();
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0].report.crColor, ReportColor::Red);
        // One report names all failed files, one per line. The empty part after the last line
        // break is dropped, and the rest is sorted because the order of packing is not what is
        // tested.
        QStringList failed = lines[0].report.strText.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        failed.sort();
        QCOMPARE(failed, (QStringList{QStringLiteral("添加文件(%1my.ini)到压缩文件失败！").arg(folder),
                                      QStringLiteral("添加文件(%1user.sql)到压缩文件失败！").arg(folder),
                                      QStringLiteral("添加文件(%1流程.sql)到压缩文件失败！").arg(folder)}));
        QCOMPARE(lines[1].report.strText, QStringLiteral("压缩失败"));
        QCOMPARE(lines[1].report.crColor, ReportColor::Red);
        QCOMPARE(lines[1].report.bNoBreak, 0);
        // The caller gets the same text that closed the report.
        QCOMPARE(failure, QStringLiteral("压缩失败"));
    }

    void packDumpFolderUnreadableFileKeepsFolder_data() { packDumpFolderSuccess_data(); }
    void packDumpFolderUnreadableFileKeepsFolder()
    {
        QFETCH(bool, beside);
        const QString root = m_tmp->path() + QLatin1Char('/');
        const QString folder = MakeDumpFolder(root);
        // A file that cannot be opened, whoever runs the test (root reads any mode).
        QVERIFY(QFile::link(root + QStringLiteral("gone.sql"), folder + QStringLiteral("dangling.sql")));
        JobQueue jobs(1);
        // Beside the dumps the bad file is handed over explicitly; in the other row it is met only
        // when the folder is packed at the end. Both must end alike.
        std::unique_ptr<FolderPacker> packer = beside ? StartPacking(folder, jobs) : nullptr;
        if (beside)
            packer->Add(folder + QStringLiteral("dangling.sql"));

        RecordingWindow window;
        QCOMPARE(PackDumpFolder(WindowContext(m_setup, m_language, &window, jobs), folder, packer.get()),
                 QStringLiteral("压缩失败"));
        QVERIFY(!QFileInfo::exists(TimePointArchiveOf(folder).work));

        // One file that fails keeps the whole folder, including files that could be read, and no
        // archive may appear under the final name.
        QVERIFY(QFileInfo(folder + QStringLiteral("user.sql")).isFile());
        QVERIFY(!QFileInfo::exists(root + QStringLiteral("QM_OA/20240102090507.zip")));
        const auto lines = window.Lines();
        QCOMPARE(lines.size(), 2);
        // Only the link is named: the readable files must not be reported as failed.
        QCOMPARE(lines[0].report.strText,
                 QStringLiteral("添加文件(%1dangling.sql)到压缩文件失败！\n").arg(folder));
        QCOMPARE(lines[1].report.strText, QStringLiteral("压缩失败"));
    }

    // Two jobs deflate beside the dumps and add the files as they finish: every file goes
    // in whole, of any size and however compressible, and the archive reads back with the
    // project's reader, with minizip, and with unzip and Python's zipfile where installed.
    void packBesideWithTwoDeflateJobs()
    {
        const QString root = m_tmp->path() + QLatin1Char('/');
        const QString folder = root + QStringLiteral("QM_OA/20240102090508/");
        QDir().mkpath(folder);
        QMap<QString, QByteArray> files;
        files[QStringLiteral("empty.sql")] = QByteArray();
        files[QStringLiteral("one.sql")] = "x";
        // This file and the next stand on either side of a boundary, 262144 and 262145 bytes,
        // where a loop reading in blocks could drop or repeat a piece.
        files[QStringLiteral("chunk.sql")] = QByteArray(256 * 1024, 'c');
        files[QStringLiteral("chunk-plus-one.sql")] = QByteArray(256 * 1024 + 1, 'd');
        QByteArray noise(700000, Qt::Uninitialized);
        quint32 state = 12345;
        for (char& c : noise) {
            state = state * 1103515245u + 12345u;
            // The unsigned arithmetic wraps modulo 2^32, which makes the sequence repeatable. The
            // top byte is taken because the low bits of such a generator repeat after short
            // periods and would compress.
            c = char(state >> 24);
        }
        files[QStringLiteral("noise.sql")] = noise;
        // The filler grows from 0 bytes in the first file to 23000 in the last, so small and
        // larger files finish at different times.
        for (int i = 0; i < 24; ++i)
            files[QStringLiteral("表%1.sql").arg(i)] =
                QByteArray("INSERT INTO t VALUES ") + QByteArray(1000 * i, char('a' + i)) + ";\n";
        JobQueue jobs(1 + FolderPacker::kDeflateJobs);
        std::unique_ptr<FolderPacker> packer = StartPacking(folder, jobs);
        QVERIFY(packer);
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            // The file is complete before it is handed over, since a job may open it at once.
            WriteWholeFile(folder + it.key(), it.value());
            packer->Add(folder + it.key());
        }
        RecordingWindow window;
        QCOMPARE(PackDumpFolder(WindowContext(m_setup, m_language, &window, jobs), folder, packer.get()),
                 QString());
        const QString archive = root + QStringLiteral("QM_OA/20240102090508.zip");
        const QList<Entry> entries = ReadArchive(archive);
        QCOMPARE(Names(entries), [&] {
            QStringList names = files.keys();
            names.sort();
            return names;
        }());
        for (const Entry& entry : entries) {
            QVERIFY2(entry.data == files.value(entry.name), qPrintable(entry.name));
            // The flag may be absent only where it makes no difference: Latin-1 and UTF-8 bytes
            // agree only for ASCII names. For 表0.sql they differ, so that entry must carry it.
            QVERIFY(entry.utf8Flag || entry.name.toLatin1() == entry.name.toUtf8());
        }
        QVERIFY(ZipPacker::Verify(archive));
        // No work file of the deflate jobs is left beside the archive.
        QCOMPARE(QDir(root + QStringLiteral("QM_OA")).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"20240102090508.zip"});
        const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
        // Where the tool is not installed this check is skipped and the test can still pass.
        if (!unzip.isEmpty()) {
            QProcess test;
            test.start(unzip, {QStringLiteral("-tqq"), archive});
            QVERIFY(test.waitForFinished(60000));
            QCOMPARE(test.exitCode(), 0);
        }
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (!python.isEmpty()) {
            QProcess test;
            // testzip() returns the name of the first bad entry or None, which the script turns
            // into exit code 1 or 0.
            test.start(python, {QStringLiteral("-c"),
                                QStringLiteral("import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                                               "sys.exit(1 if z.testzip() is not None else 0)"),
                                archive});
            QVERIFY(test.waitForFinished(60000));
            QCOMPARE(test.exitCode(), 0);
        }
    }

    // A deflate job whose work file cannot be written fails the files it took: they are
    // named, the archive is removed and the folder stays.
    void packBesideDeflateWorkFileUnwritable()
    {
        const QString root = m_tmp->path() + QLatin1Char('/');
        const QString folder = MakeDumpFolder(root);
        // A folder where the first job's work file would go.
        QVERIFY(QDir().mkpath(DeflateWorkFile(root + QStringLiteral("QM_OA/"), 0)));
        JobQueue jobs(1);
        std::unique_ptr<FolderPacker> packer = StartPacking(folder, jobs);
        QVERIFY(packer);
        RecordingWindow window;
        // Add is never called here, so the three files come from the final pass over the folder,
        // and that route must report the failure too.
        QCOMPARE(PackDumpFolder(WindowContext(m_setup, m_language, &window, jobs), folder, packer.get()),
                 QStringLiteral("压缩失败"));
        QVERIFY(!QFileInfo::exists(root + QStringLiteral("QM_OA/20240102090507.zip")));
        QVERIFY(!QFileInfo::exists(TimePointArchiveOf(folder).work));
        QCOMPARE(FilesIn(folder), (QStringList{"my.ini", "user.sql", "流程.sql"}));
        const auto lines = window.Lines();
        QCOMPARE(lines.size(), 2);
        // Only the start of the text is checked: which files the failing job had taken is not
        // fixed.
        QVERIFY2(lines[0].report.strText.contains(QStringLiteral("添加文件(%1").arg(folder)),
                 qPrintable(lines[0].report.strText));
        QCOMPARE(lines[1].report.strText, QStringLiteral("压缩失败"));
    }

    void archiveNameWithoutFolder()
    {
        // A folder path without any separator packs into "压缩备份.zip" in the current folder.
        const QString old = QDir::currentPath();
        // The current folder belongs to the whole process, so it is saved first and must be put
        // back.
        QDir::setCurrent(m_tmp->path());
        QDir().mkdir(QStringLiteral("dump"));
        WriteWholeFile(QStringLiteral("dump/a.sql"), "a");
        RecordingWindow window;
        JobQueue jobs(1);
        const bool packed =
            PackDumpFolder(WindowContext(m_setup, m_language, &window, jobs), QStringLiteral("dump/"))
                .isEmpty();
        const bool exists = QFileInfo::exists(QStringLiteral("压缩备份.zip"));
        // The results are kept in variables and checked only after this line: a failing QVERIFY
        // returns at once and would leave later tests in a temporary folder that gets deleted.
        QDir::setCurrent(old);
        QVERIFY(packed);
        QVERIFY(exists);
    }

private:
    static QStringList FilesIn(const QString& folder)
    {
        // QDir::System adds what QDir::Files alone leaves out, such as links whose target is
        // missing.
        QStringList names = QDir(folder).entryList(QDir::Files | QDir::System);
        names.sort();
        return names;
    }

    // Held by pointer because a QTemporaryDir cannot be reassigned; init() swaps in a new one.
    std::unique_ptr<QTemporaryDir> m_tmp;
    CQMSetup m_setup;
    LanguageTable m_language;
};

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestBackupZip)

#include "test_backup_zip.moc"
