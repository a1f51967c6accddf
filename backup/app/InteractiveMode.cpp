#include "InteractiveMode.h"

#include "InstanceMark.h"
#include "LanguageTable.h"
#include "QMBackupApp.h"
#include "QMBackupDlg.h"
#include "QtTranslations.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QMessageBox>

namespace qmbackup {

int TitleBarWidth(const QString& title, const QFont& font)
{
    QFont bold = font;
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    const int captionButton = metrics.height() + 10;
    return metrics.horizontalAdvance(title) + 5 * captionButton;
}

void RefuseSecondInstance(const LanguageTable& table)
{
    const QString title = Tr(table, "QMBackup_Box_Title", QStringLiteral("Backup - QimoOA 一键备份管理工具"));
    QMessageBox box(QMessageBox::Warning, title,
                    Tr(table, "QMBackup_Box_Text2", QStringLiteral("程序已经在运行中！")), QMessageBox::Ok);
    // A box as narrow as its short message cuts its long title in the title bar. The
    // message alone takes the whole width: the box is wider still by its icon.
    box.setStyleSheet(
        QStringLiteral("QLabel#qt_msgbox_label { min-width: %1px; }").arg(TitleBarWidth(title, box.font())));
    box.exec();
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
    app.Setup().ReadAll();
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
