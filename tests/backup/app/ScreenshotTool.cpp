// Renders the backup windows into PNG files, driving the real window and worker through
// a real backup against the test server: the window idle, during a run and after it, the
// settings dialog and the about box in Chinese, and the window and settings in English.
// Usage: backup_window_screenshots <output folder>
#include "AboutDlg.h"
#include "DgSetting.h"
#include "IniFile.h"
#include "ProgramKind.h"
#include "QMBackupApp.h"
#include "QMBackupDlg.h"
#include "QMUtility.h"
#include "QtTranslations.h"
#include "QuietStart.h"
#include "TestServer.h"
#include "skin/GradientProgressCtrl.h"
#include "skin/SkinBtn.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>

#include <cstdio>
#include <functional>

using namespace qmbackup;

namespace {

// The OA's own tables, a few rows each, and the application tables that make the run
// long enough to be seen.
const QStringList kOaTables = {
    QStringLiteral("address_book"),  QStringLiteral("attendance"),    QStringLiteral("calendar_event"),
    QStringLiteral("document_file"), QStringLiteral("flow_instance"), QStringLiteral("flow_step"),
    QStringLiteral("hr_employee"),   QStringLiteral("meeting_room"),  QStringLiteral("notice_board"),
    QStringLiteral("office_log"),    QStringLiteral("office_task"),   QStringLiteral("sys_parameter"),
    QStringLiteral("user_account"),  QStringLiteral("work_report"),
};
// Seed pads the number to three digits, so 300 gives app_form_001 to app_form_300; from 1000 on
// the names would grow longer.
constexpr int kAppTables = 300;

// Returns 1 so that main can report and leave in one statement. The text goes to stderr, apart
// from the lines SaveShot prints on stdout.
int Fail(const QString& why)
{
    std::fprintf(stderr, "screenshots: %s\n", qPrintable(why));
    return 1;
}

// Waits in an event loop of its own, so timers, painting and signals queued by other threads are
// still handled; a plain sleep would freeze the window that is being watched. The application
// object must exist by then.
void Pause(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// The condition is tested before the deadline, so one that already holds succeeds even with a
// timeout of 0. Between two tests the event loop runs for 20 ms, so a timeout can be overrun by
// about that much. The condition runs on the calling thread and may read widgets.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        Pause(20);
    }
    return true;
}

// The window as it appears on screen: the pixels its shape leaves out are transparent.
bool SaveShot(QWidget* window, const QString& file)
{
    // Gives a window that was just shown the chance to finish its pending layout and painting
    // before it is grabbed.
    QApplication::processEvents();
    // The loop below writes pixels with alpha 0, which needs a format with an alpha channel that
    // takes qRgba values as they are.
    QImage image = window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // A window without a mask reports an empty region. Taken literally, that would blank every
    // pixel, so the whole rectangle is used instead.
    const QRegion shape = window->mask().isEmpty() ? QRegion(window->rect()) : window->mask();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!shape.contains(QPoint(x, y)))
                image.setPixel(x, y, qRgba(0, 0, 0, 0));
    // A failed save is printed and handed back rather than ending the run, so main still tries the
    // pictures that follow.
    const bool ok = image.save(file, "PNG");
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(file));
    return ok;
}

// Builds one long script and sends it in a single RunSql call. The three databases are dropped
// first, so the leftovers of a broken-off run cannot make a CREATE fail; whatever the server holds
// under these names is lost. On failure *why receives the script's output, on success it is left
// alone.
bool Seed(const TestServer& server, QString* why)
{
    QString sql = QStringLiteral("DROP DATABASE IF EXISTS QM_OA; DROP DATABASE IF EXISTS QM_OA_ARCHIVE;"
                                 "DROP DATABASE IF EXISTS QM_APP; CREATE DATABASE QM_OA CHARACTER SET utf8;"
                                 "CREATE DATABASE QM_OA_ARCHIVE CHARACTER SET utf8;"
                                 "CREATE DATABASE QM_APP CHARACTER SET utf8;");
    // The pattern names %1 twice, and the single arg call replaces both places.
    for (const QString& table : kOaTables)
        sql += QStringLiteral("CREATE TABLE QM_OA.%1 (ID INT PRIMARY KEY, NOTE VARCHAR(64)) ENGINE=InnoDB;"
                              "INSERT INTO QM_OA.%1 VALUES (1, '记录一'), (2, '记录二');")
                   .arg(table);
    for (const QString& table : {QStringLiteral("flow_run_2022"), QStringLiteral("office_log_2022")})
        sql += QStringLiteral("CREATE TABLE QM_OA_ARCHIVE.%1 (ID INT PRIMARY KEY) ENGINE=MyISAM;").arg(table);
    // The number is written with width 3, base 10 and leading zeros: 7 becomes app_form_007.
    for (int i = 1; i <= kAppTables; ++i)
        sql += QStringLiteral("CREATE TABLE QM_APP.app_form_%1 (ID INT PRIMARY KEY, TITLE VARCHAR(64));"
                              "INSERT INTO QM_APP.app_form_%1 VALUES (1, '表单');")
                   .arg(i, 3, 10, QLatin1Char('0'));
    bool ok = false;
    const QString out = server.RunSql(sql, QString(), &ok);
    if (!ok)
        *why = out;
    return ok;
}

// A private OA installation: program folder with the project's language files and a
// Service.ini that points at the test server.
bool PrepareInstallation(const QString& root, const TestServer& server, QString* why)
{
    // Paths are made by plain concatenation, so root has to end in a slash: /tmp/x/ gives
    // /tmp/x/bin/.
    const QString bin = root + QStringLiteral("bin/");
    QDir().mkpath(bin + QStringLiteral("Language"));
    // With the variable unset this becomes /Language/ at the top of the disk, and the copy below
    // then fails with the hint in its message.
    const QString source = qEnvironmentVariable("QM_SOURCE_DIR") + QStringLiteral("/Language/");
    for (const QString& file : {QStringLiteral("Multi_ch.ini"), QStringLiteral("Multi_eng.ini")}) {
        if (!QFile::copy(source + file, bin + QStringLiteral("Language/") + file)) {
            *why = QStringLiteral("cannot copy %1 (is QM_SOURCE_DIR set?)").arg(source + file);
            return false;
        }
    }
    // Done before main makes the first CQMBackupApp. The path lies in the new bin folder, next to
    // the Language folder and Service.ini.
    CQMUtility::OverrideProgramFile(bin + QStringLiteral("QMBackup"));
    const QString ini = bin + QStringLiteral("Service.ini");
    const QString section = QStringLiteral("MySQL");
    // The keys go out in one call. When it fails *why gets no text here, and main puts in its own
    // message if why is still empty.
    return IniFile::Write(
        ini, {{section, QStringLiteral("HOST"), server.host},
              {section, QStringLiteral("PORT"), QString::number(server.port)},
              {section, QStringLiteral("USER"), server.user},
              {section, QStringLiteral("Password"), server.password},
              {section, QStringLiteral("DBName"), QStringLiteral("QM_OA")},
              {QStringLiteral("QMBackup"), QStringLiteral("SAVE_FILEPATH"), root + QStringLiteral("backup/")},
              {QStringLiteral("QMBackup"), QStringLiteral("ZIP"), QStringLiteral("0")}});
}

// The program's start in one language: the table, Qt's own texts, the settings.
void StartIn(CQMBackupApp& app, const QString& language)
{
    // The order counts: the table is loaded before InstallQtTranslations is handed the language
    // object.
    app.Language().InitPaths(ProgramKind::Backup);
    app.Language().Load(language);
    InstallQtTranslations(app.Language());
    app.Setup().ReadAll(ProgramKind::Backup);
}

// Uses show, not exec, so the call does not block: the dialog is drawn, grabbed and destroyed on
// return.
bool ShootSettings(CQMBackupApp& app, QWidget* owner, const QString& file)
{
    CDgSetting settings(app, owner);
    settings.show();
    return SaveShot(&settings, file);
}

} // namespace

// A failure during the preparation ends the program before a window opens. From then on failures
// only clear ok, so one run makes as many pictures as it can, and the exit code is 0 only when all
// of them were written.
int main(int argc, char** argv)
{
    QuietStart();
    QApplication application(argc, argv);
    if (argc < 2)
        return Fail(QStringLiteral("usage: backup_window_screenshots <output folder>"));
    const QString folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath() + QLatin1Char('/');
    QDir().mkpath(folder);

    TestServer server;
    QString why;
    // The short circuit keeps Seed from running on a server that could not be loaded; both report
    // through the same why.
    if (!TestServer::Load(&server, &why) || !Seed(server, &why))
        return Fail(why);
    // The folder is removed when root is destroyed, so it is declared outside the blocks below and
    // outlives both application objects.
    QTemporaryDir root;
    if (!root.isValid() || !PrepareInstallation(root.path() + QLatin1Char('/'), server, &why))
        return Fail(why.isEmpty() ? QStringLiteral("cannot prepare the installation") : why);

    bool ok = true;
    {
        // The block destroys the window and then the application object before the English pair is
        // made, so two of them never exist side by side.
        CQMBackupApp app;
        StartIn(app, QStringLiteral("Chinese"));
        app.StartWorker();
        CQMBackupDlg window(app);
        window.show();
        ok &= SaveShot(&window, folder + QStringLiteral("backup-idle.png"));

        // A real run: the picture is taken while the worker waits on a report, once the
        // OA's databases are done and the application's tables are under way.
        window.StartButton()->click();
        // The picture is taken only if the wait succeeded. &= evaluates its right side even when
        // ok is already false, so an earlier failure does not skip this step. The limit is two
        // minutes.
        ok &= WaitUntil([&] { return window.Progress()->GetPos() >= 6; }, 120000) &&
              SaveShot(&window, folder + QStringLiteral("backup-running.png"));
        // Both signs are required, the mode and the summary line in the log, so the picture cannot
        // be taken before the closing text is there. The limit is ten minutes.
        ok &= WaitUntil(
                  [&] {
                      return window.CurrentMode() == CQMBackupDlg::Mode::Finished &&
                             window.Log()->toPlainText().contains(QStringLiteral("个导出失败."));
                  },
                  600000) &&
              SaveShot(&window, folder + QStringLiteral("backup-finished.png"));

        ok &= ShootSettings(app, &window, folder + QStringLiteral("backup-settings.png"));
        CAboutDlg about(app.Language(), &window);
        about.show();
        ok &= SaveShot(&about, folder + QStringLiteral("backup-about.png"));
        // Stops the worker while the window and the application object still exist; the end of the
        // block destroys both.
        app.QuitWorkerAndWait();
    }
    {
        // No worker is started in this block, since no backup is run in English.
        CQMBackupApp app;
        StartIn(app, QStringLiteral("English"));
        CQMBackupDlg window(app);
        window.show();
        ok &= SaveShot(&window, folder + QStringLiteral("backup-idle-en.png"));
        ok &= ShootSettings(app, &window, folder + QStringLiteral("backup-settings-en.png"));
    }
    // The result is not looked at: the pictures exist by now, and Seed drops leftovers on the next
    // run.
    server.RunSql(QStringLiteral("DROP DATABASE QM_OA; DROP DATABASE QM_OA_ARCHIVE; DROP DATABASE QM_APP;"));
    return ok ? 0 : Fail(QStringLiteral("not every picture was made"));
}
