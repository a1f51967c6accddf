#include "CommandLineRestore.h"
#include "PrivateFiles.h"
#include "ProgramKind.h"
#include "QMRecoveryApp.h"
#include "QMUtility.h"
#include "QuietStart.h"
#include "RecoveryStart.h"
#include "RunFolder.h"

#include <QApplication>
#include <QTextStream>

#include <unistd.h>

int main(int argc, char* argv[])
{
    KeepNewFilesPrivate();
    QuietStart();
    // The browser's sandbox cannot run as root; an operator restoring as root still
    // needs the wizard.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    SetCurrentProgram(ProgramKind::Recovery);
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
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    qmrecovery::CQMRecoveryApp recovery;
    return recovery.InitInstance();
}
