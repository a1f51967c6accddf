#include "QMBackupApp.h"

#include "ProgramKind.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

#ifdef QM_WITH_WINDOWS
#include "InteractiveMode.h"
#endif

int main(int argc, char** argv)
{
    SetCurrentProgram(ProgramKind::Backup);
    qmbackup::CQMBackupApp app;
    app.LoadLanguage();

    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    app.m_nTaskId = qmbackup::TaskIdFromArguments(arguments);

    if (app.m_nTaskId > 0) {
        // A scheduled task runs headless: never a QApplication, no display needed.
        QCoreApplication core(argc, argv);
        return app.RunTaskMode();
    }
#ifdef QM_WITH_WINDOWS
    return RunInteractiveMode(argc, argv, app);
#else
    const QString text = Tr(app.m_language, "QMBackup_NoWindow_Text",
                            QStringLiteral("此版本没有窗口界面，请以任务号启动：QMBackup <任务号>"));
    const QByteArray bytes = (text + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    return 1;
#endif
}
