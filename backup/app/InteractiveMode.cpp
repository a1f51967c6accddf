#include "InteractiveMode.h"

#include "InstanceMark.h"
#include "LanguageTable.h"
#include "MessageBox.h"
#include "QMBackupApp.h"
#include "QMBackupDlg.h"
#include "QtTranslations.h"

#include <QApplication>

namespace qmbackup {

void RefuseSecondInstance(const LanguageTable& table)
{
    // Titled as the window it stands for.
    ShowMessageBox(nullptr, QMessageBox::Warning, ProgramTitle(table),
                   Tr(table, "QMBackup_Box_Text2", QStringLiteral("程序已经在运行中！")), QMessageBox::Ok);
    CInstanceMark::AskToShow();
}

int RunInteractiveMode(int& argc, char** argv, CQMBackupApp& app)
{
    QApplication application(argc, argv);
    InstallQtTranslations(app.Language());
    CInstanceMark mark;
    if (!mark.Claim()) {
        RefuseSecondInstance(app.Language());
        return 0;
    }
    app.Setup().ReadAll(ProgramKind::Backup);
    app.StartWorker();
    CQMBackupDlg window(app);
    mark.SetWindow(&window);
    window.exec();
    mark.SetWindow(nullptr);
    // Detaches the window before waiting, so a report still on its way cannot block the
    // worker, which may be finishing a cancelled run.
    app.QuitWorkerAndWait();
    return 0;
}

} // namespace qmbackup
