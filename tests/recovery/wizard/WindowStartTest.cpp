// The backup window starts the recovery program with arguments of its own; the real
// program, started that way, must open its wizard, not refuse them on its command line.
// Wizards started one after the other find each other by their locks.
#include "ProgramKind.h"
#include "RecoveryStart.h"
#include "TestFolders.h"
#include "WizardSlot.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

using qmrecovery::WizardSlot;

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

// Copies the built program and the language files into the installation.
bool InstallRecovery(const FakeInstallation& install, const QString& language)
{
    const QString program = install.ProgramFolder() + QStringLiteral("QMRecovery");
    if (!QFile::copy(qEnvironmentVariable("QM_BIN_DIR") + QStringLiteral("/QMRecovery"), program) ||
        !QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return false;
    const QString languages = install.ProgramFolder() + QStringLiteral("Language/");
    if (!QDir().mkpath(languages))
        return false;
    for (const QString& file : {QStringLiteral("Multi_ch.ini"), QStringLiteral("Multi_eng.ini")}) {
        if (!QFile::copy(qEnvironmentVariable("QM_SOURCE_DIR") + QStringLiteral("/Language/") + file,
                         languages + file))
            return false;
    }
    WriteWholeFile(install.ProgramFolder() + QStringLiteral("setting.ini"),
                   QStringLiteral("[Setting]\nLanguage=%1\n").arg(language).toUtf8());
    return true;
}

// Whether some process holds the lock of the wizard slot, looked at without taking it.
bool SlotHeld(const QString& folder, int slot)
{
    const int fd = ::open(QFile::encodeName(WizardSlot::SlotFile(folder, slot)).constData(), O_RDONLY);
    if (fd < 0)
        return false;
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const bool held = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

// Waits up to a minute for `condition`, serving events meanwhile.
template <class Condition> bool WaitFor(Condition condition)
{
    const QDeadlineTimer deadline(60000);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(100);
    }
    return true;
}

// Ends a started program: asked first, then killed.
void EndProgram(QProcess& process)
{
    if (process.state() != QProcess::Running)
        return;
    ::kill(pid_t(process.processId()), SIGTERM);
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(30000);
    }
}

} // namespace

class WindowStartTest : public QObject
{
    Q_OBJECT
private slots:
    void windowArgumentsOpenWizard_data();
    void windowArgumentsOpenWizard();
    void wizardsFindEachOtherByTheirLocks();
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
    QVERIFY(InstallRecovery(install, language));
    const QString program = install.ProgramFolder() + QStringLiteral("QMRecovery");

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
    EndProgram(process);
    const QString output = QString::fromUtf8(process.readAll());
    QVERIFY2(running,
             qPrintable(QStringLiteral("ended with status %1: %2").arg(process.exitCode()).arg(output)));
    QVERIFY2(wizard, qPrintable(output));
    QVERIFY2(!output.contains(QStringLiteral("/s")), qPrintable(output));
}

// The real wizard started twice: the second finds the first by its lock and takes the next
// slot. A wizard killed outright leaves its file but no lock, so the next start takes its
// slot and opens its window.
void WindowStartTest::wizardsFindEachOtherByTheirLocks()
{
    FakeInstallation install(QStringLiteral("QMRecovery"));
    QVERIFY(install.IsValid());
    QVERIFY(InstallRecovery(install, QStringLiteral("English")));
    QTemporaryDir runtime; // the programs' runtime folder, private as the user's is
    QVERIFY(runtime.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    QProcess wizards[3];
    for (QProcess& wizard : wizards) {
        wizard.setProcessEnvironment(environment);
        wizard.setWorkingDirectory(install.ProgramFolder());
        wizard.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    const auto start = [&](QProcess& wizard) {
        wizard.start(install.ProgramFolder() + QStringLiteral("QMRecovery"), RecoveryWindowArguments());
        return wizard.waitForStarted();
    };
    const auto cleanup = qScopeGuard([&wizards] {
        for (QProcess& wizard : wizards)
            EndProgram(wizard);
    });

    QVERIFY(start(wizards[0]));
    QVERIFY(WaitFor([&] { return SlotHeld(runtime.path(), 0); }));
    QVERIFY(start(wizards[1]));
    QVERIFY(WaitFor([&] { return SlotHeld(runtime.path(), 1); }));
    QVERIFY(wizards[0].state() == QProcess::Running && wizards[1].state() == QProcess::Running);

    ::kill(pid_t(wizards[0].processId()), SIGKILL);
    QVERIFY(wizards[0].waitForFinished(30000));
    QVERIFY(QFile::exists(WizardSlot::SlotFile(runtime.path(), 0)));
    QVERIFY(!SlotHeld(runtime.path(), 0));
    QVERIFY(SlotHeld(runtime.path(), 1));

    QVERIFY(start(wizards[2]));
    QVERIFY(WaitFor([&] { return SlotHeld(runtime.path(), 0); }));
    QVERIFY(WaitFor([&] { return HasBrowserChild(wizards[2].processId()); }));
    QVERIFY(!SlotHeld(runtime.path(), 2));
    QCOMPARE(wizards[2].state(), QProcess::Running);
}

QTEST_GUILESS_MAIN(WindowStartTest)
#include "WindowStartTest.moc"
