#include "ProgramRun.h"

QProcessEnvironment HeadlessEnvironment(const QString& path)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    if (!path.isNull())
        env.insert(QStringLiteral("PATH"), path);
    return env;
}

ProgramRun FinishProgram(QProcess& process)
{
    process.waitForFinished(600000);
    ProgramRun run;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}
