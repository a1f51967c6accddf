// Retention on the copy of a database folder on an rclone remote (rclone's local
// backend): the same rule as the local folder, remote-only time points judged by what can
// be read of them, a remote that refuses deletions or cannot be listed.

#include "DatabasePruning.h"
#include "EngineTestSupport.h"
#include "LanguageTable.h"
#include "ProgramKind.h"
#include "QMSetup.h"
#include "RcloneSandbox.h"
#include "RemoteStore.h"
#include "TestFolders.h"

#include <QtTest>

using namespace qmbackup;
using Outcome = BackupManifest::Outcome;

namespace {

const QString kDb = QStringLiteral("h2_remote");
const QString kNewest = QStringLiteral("20260310020000.zip");
const QString kSecond = QStringLiteral("20260309020000");
const QString kFailed = QStringLiteral("20260309120000"); // a failed run, never copied
const QString kNotCopied = QStringLiteral("20260308020000.zip");
const QStringList kOld{QStringLiteral("20260301020000"), QStringLiteral("20260215020000.zip")};
const QString kRemoteOnlyFolder = QStringLiteral("20260105020000");      // complete, by its manifest
const QString kRemoteOnlyArchive = QStringLiteral("20260106020000.zip"); // state unreadable there
const QString kPartial = QStringLiteral("20260101020000.zip.partial");

QStringList Names(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    return names;
}

QStringList Sorted(QStringList names)
{
    names.sort();
    return names;
}

} // namespace

class TestBackupPruneRemote : public QObject
{
    Q_OBJECT

private slots:
    void init();
    // Each sandbox puts the environment back as it goes: one at a time.
    void cleanup() { m_sandbox.reset(); }
    void localAndRemotePrunedByTheRule();
    void remoteRefusingDeletionsKeepsTheLocalOnes();
    void remoteNotListedDeletesNothing();

private:
    // Runs the pruning with keep="2"; the time point kNotCopied has no verified copy.
    RunTally Prune(RecordingWindow* window);
    QString Local() const { return m_sandbox->Path(QStringLiteral("backup/") + kDb + QLatin1Char('/')); }
    QString RemoteFolder() const { return m_sandbox->Path(QStringLiteral("remote/") + kDb); }

    std::unique_ptr<RcloneSandbox> m_sandbox;
    LanguageTable m_language;
};

void TestBackupPruneRemote::init()
{
    m_sandbox = std::make_unique<RcloneSandbox>();
    QVERIFY(m_sandbox->IsValid());
    const Outcome complete = Outcome::Complete, failed = Outcome::HadFailures;
    const QString local = Local();
    for (const QString& name : QStringList{kNewest, kSecond, kNotCopied} + kOld)
        QVERIFY(SeedTimePoint(local, name.left(14), &complete, name.endsWith(QLatin1String(".zip"))));
    QVERIFY(SeedTimePoint(local, kFailed, &failed, false));
    RemoteStore remote(m_sandbox->Remote(QStringLiteral("remote")));
    QString reason;
    for (const QString& name : QStringList{kNewest, kSecond, kNotCopied} + kOld)
        QVERIFY2(remote.Upload(local + name, kDb + QLatin1Char('/') + name, &reason), qPrintable(reason));
    // Left there by earlier runs whose local time points are gone, and a cut copy.
    const QString elsewhere = m_sandbox->Path(QStringLiteral("elsewhere/"));
    QVERIFY(SeedTimePoint(elsewhere, kRemoteOnlyFolder, &complete, false));
    QVERIFY(SeedTimePoint(elsewhere, kRemoteOnlyArchive.left(14), &complete, true));
    for (const QString& name : {kRemoteOnlyFolder, kRemoteOnlyArchive})
        QVERIFY2(remote.Upload(elsewhere + name, kDb + QLatin1Char('/') + name, &reason), qPrintable(reason));
    WriteWholeFile(RemoteFolder() + QLatin1Char('/') + kPartial, "half");
}

RunTally TestBackupPruneRemote::Prune(RecordingWindow* window)
{
    CQMSetup setup;
    JobQueue jobs(1);
    const BackupContext context = WindowContext(setup, m_language, window, jobs);
    CDecisionRule rule;
    rule.m_strDatabase = kDb;
    rule.m_retention.keep = 2;
    RunTally tally;
    RemoteStore remote(m_sandbox->Remote(QStringLiteral("remote")), &m_language);
    PruneTimePoints(
        context, &tally, rule, Local(), kNewest.left(14),
        [](const QString& stamp) { return stamp != kNotCopied.left(14); }, &remote);
    return tally;
}

void TestBackupPruneRemote::localAndRemotePrunedByTheRule()
{
    RecordingWindow window;
    const RunTally tally = Prune(&window);
    QVERIFY2(tally.Succeeded(), qPrintable(tally.LastFailure()));

    // Here: the two newest complete ones and the one without its verified copy.
    QCOMPARE(Names(Local()), Sorted({kNewest, kSecond, kNotCopied}));
    // There: the two newest complete ones, the archive whose state cannot be read, and the
    // cut copy, which is no time point. The copy of kNotCopied goes by the rule: it is no
    // verified copy.
    QCOMPARE(Names(RemoteFolder()), Sorted({kNewest, kSecond, kRemoteOnlyArchive, kPartial}));

    const QStringList rows = window.Rows();
    const QString remoteRoot =
        m_sandbox->Remote(QStringLiteral("remote")) + QLatin1Char('/') + kDb + QLatin1Char('/');
    for (const QString& name : kOld + QStringList{kNotCopied, kRemoteOnlyFolder})
        QCOMPARE(rows.filter(QStringLiteral("已删除异地时间点") + remoteRoot + name).size(), 1);
    for (const QString& name : kOld + QStringList{kFailed})
        QCOMPARE(rows.filter(QStringLiteral("已删除时间点") + Local() + name).size(), 1);
    QCOMPARE(rows.filter(QStringLiteral("已删除")).size(), 7);
    QCOMPARE(rows.filter(QStringLiteral("异地保留3个时间点，删除4个")).size(), 1);
    QCOMPARE(rows.filter(QRegularExpression(QStringLiteral("^保留3个时间点，删除3个$"))).size(), 1);
    // Each summary is followed by what stays beyond the rule, and the local line says why.
    const QString beyond = QStringLiteral("超出保留规则而保留的时间点：");
    QCOMPARE(rows.value(rows.indexOf(QStringLiteral("异地保留3个时间点，删除4个")) + 1),
             beyond + QStringLiteral("状态无法读取（1个）"));
    QCOMPARE(rows.value(rows.indexOf(QStringLiteral("保留3个时间点，删除3个")) + 1),
             beyond + QStringLiteral("异地复制未校验（1个）"));
    QCOMPARE(rows.filter(QStringLiteral("保留时间点")),
             QStringList{QStringLiteral("保留时间点%1：异地复制未校验").arg(Local() + kNotCopied)});
}

void TestBackupPruneRemote::remoteRefusingDeletionsKeepsTheLocalOnes()
{
    const QStringList localBefore = Names(Local());
    const QStringList remoteBefore = Names(RemoteFolder());
    m_sandbox->FakeRclone(QStringLiteral("case \"$1\" in purge|deletefile)\n"
                                         "  echo 'permission denied' >&2; exit 1 ;;\n"
                                         "esac\n"
                                         "exec \"$REAL\" \"$@\""));
    RecordingWindow window;
    const RunTally tally = Prune(&window);
    QVERIFY(!tally.Succeeded());
    QVERIFY2(tally.LastFailure().startsWith(QStringLiteral("时间点") +
                                            m_sandbox->Remote(QStringLiteral("remote"))),
             qPrintable(tally.LastFailure()));
    QVERIFY2(tally.LastFailure().contains(QStringLiteral("删除失败：")), qPrintable(tally.LastFailure()));
    QCOMPARE(Names(RemoteFolder()), remoteBefore);
    // What stays there stays here, so that the next run still reads its state; the failed
    // run that was never copied goes.
    QStringList expected = localBefore;
    expected.removeOne(kFailed);
    QCOMPARE(Names(Local()), expected);
    // And the run says why they stay.
    const QStringList rows = window.Rows();
    for (const QString& name : kOld)
        QCOMPARE(rows.filter(QStringLiteral("保留时间点%1：异地的时间点未能删除").arg(Local() + name)).size(),
                 1);
    QCOMPARE(
        rows.value(rows.indexOf(QStringLiteral("保留5个时间点，删除1个")) + 1),
        QStringLiteral("超出保留规则而保留的时间点：异地复制未校验（1个）；异地的时间点未能删除（2个）"));
}

void TestBackupPruneRemote::remoteNotListedDeletesNothing()
{
    const QStringList localBefore = Names(Local());
    const QStringList remoteBefore = Names(RemoteFolder());
    m_sandbox->FakeRclone(QStringLiteral("case \"$1\" in lsf|lsjson)\n"
                                         "  echo 'connection refused' >&2; exit 1 ;;\n"
                                         "esac\n"
                                         "exec \"$REAL\" \"$@\""));
    RecordingWindow window;
    const RunTally tally = Prune(&window);
    QVERIFY(!tally.Succeeded());
    QVERIFY2(tally.LastFailure().startsWith(QStringLiteral("不能列出异地的时间点")),
             qPrintable(tally.LastFailure()));
    QCOMPARE(Names(Local()), localBefore);
    QCOMPARE(Names(RemoteFolder()), remoteBefore);
}

QTEST_GUILESS_MAIN(TestBackupPruneRemote)
#include "test_backup_prune_remote.moc"
