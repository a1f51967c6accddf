// Renders the backup windows to PNG files without a display: the main window idle,
// during a run at 40 %, after the run, the settings dialog and the about box.
//
// Usage: QT_QPA_PLATFORM=offscreen QMBackupScreenshots <output folder>

#include "AboutDlg.h"
#include "DgSetting.h"
#include "GbkText.h"
#include "ProgramKind.h"
#include "QMBackupApp.h"
#include "QMBackupDlg.h"
#include "QMUtility.h"
#include "skin/SkinBtn.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextStream>

using namespace qmbackup;

namespace {

// The window as it appears on screen: the pixels its shape leaves out are transparent.
bool SaveShot(QWidget* window, const QString& file)
{
    QApplication::processEvents();
    QImage image = window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QRegion shape = window->mask().isEmpty() ? QRegion(window->rect()) : window->mask();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!shape.contains(QPoint(x, y)))
                image.setPixel(x, y, qRgba(0, 0, 0, 0));
    const bool ok = image.save(file, "PNG");
    QTextStream(ok ? stdout : stderr) << (ok ? "wrote " : "cannot write ") << file << "\n";
    return ok;
}

void Send(CQMBackupDlg& window, int percent, const QString& text, RgbValue colour, bool noBreak = false,
          bool time = false)
{
    ProgressReport report;
    report.crColor = colour;
    report.bNoBreak = noBreak ? 1 : 0;
    report.bTime = time ? 1 : 0;
    report.strText = text;
    window.ShowReport(percent, report);
}

// A table dump as the worker reports it: the padded start line, then the outcome.
void DumpLine(CQMBackupDlg& window, int percent, const QString& table, bool ok)
{
    Send(window, percent, GbkText::PadWithDots(QStringLiteral("开始导出 ") + table), ReportColor::Black,
         true);
    if (ok)
        Send(window, percent, QStringLiteral("成功"), ReportColor::DarkGreen);
    else
        Send(window, percent, table + QStringLiteral("导出失败"), ReportColor::Red);
}

const QStringList kTables = {
    QStringLiteral("address_book"),  QStringLiteral("attendance"),    QStringLiteral("calendar_event"),
    QStringLiteral("document_file"), QStringLiteral("flow_instance"), QStringLiteral("flow_step"),
    QStringLiteral("hr_employee"),   QStringLiteral("meeting_room"),  QStringLiteral("notice_board"),
    QStringLiteral("office_log"),    QStringLiteral("office_task"),   QStringLiteral("sys_parameter"),
    QStringLiteral("user_account"),  QStringLiteral("work_report"),
};

} // namespace

int main(int argc, char** argv)
{
    SetCurrentProgram(ProgramKind::Backup);
    QApplication application(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots-out");
    QDir().mkpath(out);
    const QString folder = QDir(out).absolutePath() + QLatin1Char('/');

    // A private program folder: no Service.ini or language choice of this machine applies.
    QTemporaryDir programFolder;
    CQMUtility::OverrideProgramFile(programFolder.path() + QStringLiteral("/QMBackup"));
    CQMBackupApp app;
    app.LoadLanguage();
    app.m_setup.m_strHost = QStringLiteral("127.0.0.1");
    app.m_setup.m_nPort = 3336; // the OA default; nothing listens there, so the list stays empty at once
    app.m_setup.m_strSavePath = QStringLiteral("/srv/qimooa/backup/");

    bool ok = true;
    CQMBackupDlg window(app);
    window.show();
    ok &= SaveShot(&window, folder + QStringLiteral("backup-idle.png"));

    window.StartButton()->click(); // no worker: only the window's side of a run
    const int running = 6;
    for (int i = 0; i < running; ++i)
        DumpLine(window, (i + 1) * 40 / running, kTables.at(i), i != 4);
    ok &= SaveShot(&window, folder + QStringLiteral("backup-running.png"));

    for (int i = running; i < kTables.size(); ++i)
        DumpLine(window, 40 + (i + 1 - running) * 55 / (kTables.size() - running), kTables.at(i), true);
    Send(window, 96, QStringLiteral("My.ini文件备份成功"), ReportColor::DarkGreen, true);
    Send(window, 96, QStringLiteral("不压缩备份文件"), ReportColor::DarkGreen);
    Send(window, 100, QStringLiteral("共%1个数据库表，").arg(kTables.size()), ReportColor::Blue, true);
    Send(window, 100, QStringLiteral("%1个导出成功，").arg(kTables.size() - 1), ReportColor::DarkGreen, true);
    Send(window, 100, QStringLiteral("1个导出失败."), ReportColor::Red);
    ok &= SaveShot(&window, folder + QStringLiteral("backup-finished.png"));

    CDgSetting settings(app, &window);
    settings.show();
    ok &= SaveShot(&settings, folder + QStringLiteral("backup-settings.png"));
    settings.hide();

    CAboutDlg about(&window);
    about.show();
    ok &= SaveShot(&about, folder + QStringLiteral("backup-about.png"));
    return ok ? 0 : 1;
}
