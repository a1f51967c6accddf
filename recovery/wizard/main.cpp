#include "ProgramKind.h"
#include "QMRecoveryApp.h"
#include "QMUtility.h"
#include "QuietStart.h"

#include <QApplication>

#include <unistd.h>

int main(int argc, char* argv[])
{
    QuietStart();
    // The browser's sandbox cannot run as root; an operator restoring as root still
    // needs the wizard.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    SetCurrentProgram(ProgramKind::Recovery);
    CQMUtility::EnterProgramFolder();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    // No command-line argument is read: every start behaves the same.
    qmrecovery::CQMRecoveryApp recovery;
    return recovery.InitInstance();
}
