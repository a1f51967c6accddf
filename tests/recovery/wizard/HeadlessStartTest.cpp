// A build without windows still restores from its command line. Started as the backup
// window or a desktop starts it, the program must say that it has no window and fail,
// not do nothing, crash or look for a display.
#include "CommandLineRestore.h"
#include "LanguageFiles.h"
#include "ProgramKind.h"
#include "ProgramRun.h"
#include "RecoveryStart.h"
#include "TestFolders.h"

#include <QFile>
#include <QProcess>
#include <QtTest>

namespace {

// The text of `key` in a language file of the source tree.
QString LanguageText(const QString& file, const QString& key)
{
    const QString path = qEnvironmentVariable("QM_SOURCE_DIR") + QStringLiteral("/Language/") + file;
    const QString prefix = key + QLatin1Char('=');
    const QStringList lines = ReadWholeFile(path).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed();
    }
    return QString();
}

} // namespace

class HeadlessStartTest : public QObject
{
    Q_OBJECT
private slots:
    void windowStartRefused_data();
    void windowStartRefused();
};

void HeadlessStartTest::windowStartRefused_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("arguments");
    const QStringList none;
    for (const auto& [language, file] :
         {std::pair{"Chinese", "Multi_ch.ini"}, std::pair{"English", "Multi_eng.ini"}}) {
        QTest::addRow("%s, no arguments", language) << language << file << none;
        QTest::addRow("%s, the backup window's", language) << language << file << RecoveryWindowArguments();
    }
}

void HeadlessStartTest::windowStartRefused()
{
    QFETCH(QString, language);
    QFETCH(QString, file);
    QFETCH(QStringList, arguments);
    const QString expected = LanguageText(file, QStringLiteral("QMRecovery_NoWindow_Text"));
    QVERIFY(!expected.isEmpty());

    FakeInstallation install(QStringLiteral("QMRecovery"));
    QVERIFY(install.IsValid());
    const QString program = install.ProgramFolder() + QStringLiteral("QMRecovery");
    QVERIFY(QFile::copy(qEnvironmentVariable("QM_BIN_DIR") + QStringLiteral("/QMRecovery"), program));
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(LanguageFiles::Use(install.ProgramFolder(), language));

    QProcess process;
    process.setProcessEnvironment(HeadlessEnvironment());
    process.setWorkingDirectory(install.ProgramFolder());
    process.start(program, arguments);
    QVERIFY(process.waitForStarted());
    const ProgramRun run = FinishProgram(process);
    QCOMPARE(run.status, int(qmrecovery::kExitBadArguments));
    QVERIFY2(run.err.contains(expected), qPrintable(run.err));
    QVERIFY2(run.out.isEmpty(), qPrintable(run.out));
}

QTEST_GUILESS_MAIN(HeadlessStartTest)
#include "HeadlessStartTest.moc"
