#include "CommandLineRestore.h"
#include "LanguageTable.h"
#include "PrivateFiles.h"
#include "ProgramKind.h"
#include "QMUtility.h"
#include "QuietStart.h"
#include "RecoveryStart.h"
#include "RunFolder.h"

#include <QCoreApplication>
#include <QTextStream>

#include <unistd.h>

#ifdef QM_WITH_WINDOWS
#include "QMRecoveryApp.h"

#include <QApplication>
#endif

namespace {

#ifdef QM_WITH_WINDOWS
int RunWizard(int argc, char* argv[])
{
    // The browser's sandbox cannot run as root; an operator restoring as root still
    // needs the wizard.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    qmrecovery::CQMRecoveryApp recovery;
    return recovery.InitInstance();
}
#else
// A build without windows (the sanitizer build, a server without a desktop) still
// restores from its command line; a window start says so instead of doing nothing.
int RunWizard(int, char*[])
{
    LanguageTable language;
    language.InitPaths(ProgramKind::Recovery);
    language.Load(QString());
    QTextStream(stderr) << Tr(language, "QMRecovery_NoWindow_Text",
                              QStringLiteral("此版本没有窗口界面，请用命令行恢复：QMRecovery --help"))
                        << Qt::endl;
    return qmrecovery::kExitBadArguments;
}
#endif

} // namespace

int main(int argc, char* argv[])
{
    KeepNewFilesPrivate();
    QuietStart();
    CQMUtility::EnterProgramFolder();
    // What a killed restore extracted (whole tables' data) goes at the next start.
    qmrecovery::RunFolder::RemoveDeadRuns();
    // Any argument but the backup window's means the command line, which needs no
    // display: decided before a QApplication would look for one.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (!IsRecoveryWindowStart(arguments)) {
        QCoreApplication application(argc, argv);
        QTextStream out(stdout);
        QTextStream err(stderr);
        return qmrecovery::RunCommandLine(application.arguments().mid(1), out, err);
    }
    return RunWizard(argc, argv);
}
