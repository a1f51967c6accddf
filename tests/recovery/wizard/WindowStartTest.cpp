// The backup window starts the recovery program with arguments of its own; the real
// program, started that way, must open its wizard, not refuse them on its command line.
#include "ProgramKind.h"
#include "RecoveryStart.h"
#include "TestFolders.h"
#include "TestMain.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <csignal>

namespace {

// The wizard's pages live in a browser view, whose renderer runs as a process of its own.
bool HasBrowserChild(qint64 pid)
{
    const QString parent = QString::number(pid);
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (comm) state ppid ...": the name may hold blanks, so read from its end.
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        const QByteArray comm = line.mid(line.indexOf('(') + 1, close - line.indexOf('(') - 1);
        if (fields.size() > 1 && fields.at(1) == parent.toLatin1() && comm.startsWith("QtWebEngine"))
            return true;
    }
    return false;
}

} // namespace

class WindowStartTest : public QObject
{
    Q_OBJECT
private slots:
    void windowArgumentsOpenWizard_data();
    void windowArgumentsOpenWizard();
};

void WindowStartTest::windowArgumentsOpenWizard_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("Chinese") << QStringLiteral("Chinese");
    QTest::newRow("English") << QStringLiteral("English");
}

void WindowStartTest::windowArgumentsOpenWizard()
{
    QFETCH(QString, language);
    FakeInstallation install(QStringLiteral("QMRecovery"));
    QVERIFY(install.IsValid());
    const QString program = install.ProgramFolder() + QStringLiteral("QMRecovery");
    QVERIFY(QFile::copy(qEnvironmentVariable("QM_BIN_DIR") + QStringLiteral("/QMRecovery"), program));
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString languages = install.ProgramFolder() + QStringLiteral("Language/");
    QVERIFY(QDir().mkpath(languages));
    for (const QString& file : {QStringLiteral("Multi_ch.ini"), QStringLiteral("Multi_eng.ini")})
        QVERIFY(QFile::copy(qEnvironmentVariable("QM_SOURCE_DIR") + QStringLiteral("/Language/") + file,
                            languages + file));
    WriteWholeFile(install.ProgramFolder() + QStringLiteral("setting.ini"),
                   QStringLiteral("[Setting]\nLanguage=%1\n").arg(language).toUtf8());

    // Started as the window starts it, on the offscreen platform of the test run.
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(install.ProgramFolder());
    process.start(program, RecoveryWindowArguments());
    QVERIFY(process.waitForStarted());
    bool wizard = false;
    for (int waited = 0; !wizard && waited < 120000 && process.state() == QProcess::Running; waited += 200) {
        process.waitForFinished(200);
        wizard = process.state() == QProcess::Running && HasBrowserChild(process.processId());
    }
    const bool running = process.state() == QProcess::Running;
    if (running) {
        ::kill(pid_t(process.processId()), SIGTERM);
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished(30000);
        }
    }
    const QString output = QString::fromUtf8(process.readAll());
    QVERIFY2(running,
             qPrintable(QStringLiteral("ended with status %1: %2").arg(process.exitCode()).arg(output)));
    QVERIFY2(wizard, qPrintable(output));
    QVERIFY2(!output.contains(QStringLiteral("/s")), qPrintable(output));
}

QM_TEST_MAIN(WindowStartTest, ProgramKind::Recovery)
#include "WindowStartTest.moc"
