// Renders every page of the recovery wizard into PNG files, driving the real dialog
// through its pages against the test server: explanation, folder, database with time
// points, tables with a few ticked, confirmation, and the progress page during and
// after a run; then the folder given as an rclone remote on an SSH server of its own. Usage:
// recovery_wizard_screenshots <output folder>
#include "LanguageFiles.h"
#include "ProgramKind.h"
#include "QMRecoveryApp.h"
#include "QMRecoveryDlg.h"
#include "QuietStart.h"
#include "RestoreWorker.h"
#include "SftpServer.h"
#include "WebTestSupport.h"
#include "WizardFixture.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>

#include <cstdio>
#include <functional>

using namespace qmrecovery;

namespace {

// Waits by running a nested event loop, so the dialog, its page and calls queued from the worker
// are still served meanwhile. A plain sleep would freeze the very things the tool is waiting for.
void Pause(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Tests the condition before the deadline, so one that already holds returns true without any
// pause. The limit is only looked at between tests: a condition that itself runs a script can wait
// up to 10 seconds more inside EvalJs.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 30000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        Pause(50);
    }
    return true;
}

// The dialog, taking one picture while the worker waits on its report of `percent`.
class ShotDlg : public CQMRecoveryDlg
{
public:
    using CQMRecoveryDlg::CQMRecoveryDlg;

    // Set by shootAll before the run is started; while it is empty, a report of shotAt takes no
    // picture.
    std::function<void()> duringRun;
    int shotAt = 66;

    // The base class handles the report first, so the picture is asked for after it. The blocking
    // queued call holds the reporting thread until the dialog's thread has finished the picture,
    // which keeps the run from moving on. Called from the dialog's own thread it would deadlock.
    // The comparison is exact: a run that never reports 66 leaves no picture.
    void OnRunReport(RunId run, int percent, const RestoreReport& report) override
    {
        CQMRecoveryDlg::OnRunReport(run, percent, report);
        if (percent == shotAt && duringRun)
            QMetaObject::invokeMethod(this, duringRun, Qt::BlockingQueuedConnection);
    }
};

// Works the page by scripts and takes pictures of the dialog. It does not own the dialog, which
// has to outlive it.
class Shooter
{
public:
    Shooter(ShotDlg* dlg, const QString& folder, const QString& prefix)
        : m_dlg(dlg), m_folder(folder), m_prefix(prefix)
    {
    }

    QVariant Js(const QString& script) { return EvalJs(m_dlg->View().page(), script); }
    // Comes back empty while the page has no such heading, as the script then yields no value.
    // Callers use that as the sign that a page has not loaded yet.
    QString Title()
    {
        return Js(QStringLiteral("document.querySelector('#north h4').textContent")).toString();
    }

    bool Shot(const QString& name)
    {
        Pause(800); // let the browser paint what the scripts changed
        const QPixmap picture = m_dlg->grab();
        // The parts are joined as they are, so the folder must end in a slash: "/tmp/out/",
        // "recovery-" and "1-explain" give /tmp/out/recovery-1-explain.png.
        const QString file = m_folder + m_prefix + name + QStringLiteral(".png");
        const bool saved = picture.save(file);
        std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(file));
        return saved;
    }

    // Presses 下一步 and waits for the step and its page (a title other than before).
    bool Next(WizardStep step)
    {
        // Must be read before the click; afterwards it might already be the new page's title, and
        // the wait below would never see a change.
        const QString before = Title();
        Js(QStringLiteral("document.getElementById('next_step').click()"));
        // The step alone is not enough, since it can change before the new page is there, and the
        // title is empty in between. Two neighbouring pages with the same heading would run into
        // the time limit.
        return WaitUntil([&] { return m_dlg->Step() == step && Title() != before && !Title().isEmpty(); });
    }

private:
    ShotDlg* m_dlg;
    QString m_folder;
    QString m_prefix;
};

// Returns 1 so that a caller can report and set its exit status in one statement. The m_inform
// handlers use only the printing, so a message by itself does not end the run.
int Fail(const QString& why)
{
    std::fprintf(stderr, "screenshots: %s\n", qPrintable(why));
    return 1;
}

} // namespace

int main(int argc, char* argv[])
{
    QuietStart();
    // Qt WebEngine needs this attribute, and it has to be set before the application object is
    // built.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    // Checked after QApplication has taken its own options out of argc, so "-platform offscreen"
    // does not count as the folder.
    if (argc < 2)
        return Fail(QStringLiteral("usage: recovery_wizard_screenshots <output folder>"));
    const QString folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath() + QLatin1Char('/');
    QDir().mkpath(folder);

    TestServer server;
    QString why;
    if (!TestServer::Load(&server, &why))
        return Fail(why);
    WizardFixture fixture(server);
    if (!fixture.Create({QStringLiteral("20240102090507"), QStringLiteral("20240215183000")}, &why))
        return Fail(why);
    fixture.AddFile(WizardFixture::kFixture, QStringLiteral("20240301120000/my.ini"), "[mysqld]\n");
    for (const QString& database : {QStringLiteral("QM_APP"), QStringLiteral("QM_OA_ARCHIVE")})
        fixture.AddFile(database, QStringLiteral("20240102090507/my.ini"), "[mysqld]\n");

    // Each language once: the Chinese pages, then the English ones.
    const auto shootAll = [&](const QString& prefix) {
        CQMRecoveryApp app;
        app.PrepareLanguage();
        app.StartWorker();
        int status = 0;
        {
            // The inner block destroys the dialog before EndWorker() below, while the app it was
            // built on still exists.
            ShotDlg dlg(app);
            // Answers yes at once, as nobody is there to press a button.
            dlg.m_askYesNo = [](const QString&, const QString&) { return true; };
            dlg.m_inform = [](const QString& text, const QString&) { Fail(text); };
            dlg.show();
            Shooter shooter(&dlg, folder, prefix);
            const QString fixtureDb = WizardFixture::kFixture;
            // One chain of conditions: the first step that fails skips all later ones and their
            // pictures. Steps of several statements are lambdas called on the spot, so that they
            // fit into the chain.
            const bool ok =
                WaitUntil([&] { return !shooter.Title().isEmpty(); }, 60000) &&
                shooter.Shot(QStringLiteral("1-explain")) && shooter.Next(WizardStep::Folder) &&
                shooter.Shot(QStringLiteral("2-folder")) && shooter.Next(WizardStep::Database) &&
                [&] {
                    shooter.Js(QStringLiteral("document.querySelector(\"input[value='%1']\").click()")
                                   .arg(fixtureDb));
                    return WaitUntil([&] {
                        return shooter.Js(QStringLiteral("document.getElementById('TIMER_1') !== null"))
                            .toBool();
                    });
                }() &&
                [&] {
                    shooter.Js(QStringLiteral("document.getElementById('TIMER_1').click()"));
                    // Waits on the app's selection rather than on the page, which proves that the
                    // click reached the program.
                    return WaitUntil([&] { return !app.Selection().TimePoint().isEmpty(); });
                }() &&
                shooter.Shot(QStringLiteral("3-database")) && shooter.Next(WizardStep::Tables) &&
                [&] {
                    WaitUntil([&] { return dlg.View().TablesChecked(); });
                    for (const char* table : {"dept.sql", "staff.sql", "access_log.sql"})
                        shooter.Js(QStringLiteral("document.querySelector(\"input[value='%1']\").click()")
                                       .arg(QLatin1String(table)));
                    // Exactly the three tables clicked above must be selected; this count, not the
                    // wait before the clicks, decides the step.
                    return WaitUntil([&] { return app.Selection().Tables().size() == 3; });
                }() &&
                shooter.Shot(QStringLiteral("4-tables")) && shooter.Next(WizardStep::Confirm) &&
                [&] {
                    // The answer to the question the page shows ("a + b =" or "a - b =").
                    shooter.Js(QStringLiteral(
                        "var q = "
                        "document.getElementById('textPath').previousElementSibling.textContent.split(' '); "
                        "var e = document.getElementById('textPath'); "
                        "e.value = q[1] == '-' ? (+q[0]) - (+q[2]) : (+q[0]) + (+q[2]); "
                        "e.dispatchEvent(new KeyboardEvent('keyup'));"));
                    // For "12 - 5 =" the split gives 12, -, 5 and =, and the script enters 7. The
                    // unary plus turns the texts into numbers; without it 12 + 5 would become 125.
                    // Setting a value from a script raises no event, so the keyup is sent by hand.
                    return WaitUntil([&] { return app.Selection().Verified(); });
                }() &&
                shooter.Shot(QStringLiteral("5-confirm")) &&
                [&] {
                    bool during = false;
                    // Has to be in place before Next() starts the run. The callback is served by
                    // the event loop inside the waits below, and `during` is read last, once the
                    // run has finished.
                    dlg.duringRun = [&] { during = shooter.Shot(QStringLiteral("6-progress-running")); };
                    return shooter.Next(WizardStep::Running) &&
                           WaitUntil([&] { return dlg.Step() == WizardStep::Finished; }, 300000) && during;
                }() &&
                shooter.Shot(QStringLiteral("7-progress-finished"));
            if (!ok)
                status = Fail(QStringLiteral("the wizard did not reach every page"));
            // Takes the dialog away from the worker before the dialog is destroyed at the end of
            // this block.
            app.Worker()->SetReportWindow(nullptr);
        }
        app.EndWorker();
        return status;
    };
    // The folder as an rclone remote: typed in, its time points, and the remote unreachable.
    SftpServer sftp;
    if (!sftp.Start(&why))
        return Fail(why);
    // Lays the fixture's backups out as oa/database/time point below the server's storage folder,
    // the tree the wizard is later pointed at.
    const QString stored = sftp.StorageFolder() + QStringLiteral("/oa/") + WizardFixture::kFixture;
    QDir().mkpath(stored);
    for (const QString& stamp : {QStringLiteral("20240102090507"), QStringLiteral("20240215183000")}) {
        QDir().mkpath(stored + QLatin1Char('/') + stamp);
        const QString from =
            fixture.BackupFolder() + WizardFixture::kFixture + QLatin1Char('/') + stamp + '/';
        for (const QString& file : QDir(from).entryList(QDir::Files))
            QFile::copy(from + file, stored + QLatin1Char('/') + stamp + QLatin1Char('/') + file);
    }
    // rclone takes the path of its configuration from this variable, and processes started from
    // here inherit it, so it is set before shootRemote starts a worker.
    qputenv("RCLONE_CONFIG", sftp.ConfigFile().toLocal8Bit());
    const auto shootRemote = [&](const QString& prefix) {
        CQMRecoveryApp app;
        app.PrepareLanguage();
        app.StartWorker();
        int status = 0;
        {
            ShotDlg dlg(app);
            dlg.m_inform = [](const QString& text, const QString&) { Fail(text); };
            dlg.show();
            Shooter shooter(&dlg, folder, prefix);
            const auto type = [&](const QString& location) {
                shooter.Js(QStringLiteral("var e = document.getElementById('textPath'); e.value = '%1'; "
                                          "e.dispatchEvent(new Event('input'));")
                               .arg(location));
                // The selection holds the folder with a slash at its end, so typing "name:oa" is
                // done once Folder() is "name:oa/". The location goes into a quoted script string
                // and must hold no single quote or backslash.
                return WaitUntil([&] { return app.Selection().Folder() == location + QLatin1Char('/'); });
            };
            const bool ok =
                WaitUntil([&] { return !shooter.Title().isEmpty(); }, 60000) &&
                shooter.Next(WizardStep::Folder) && type(sftp.SftpLocation(QStringLiteral("oa"))) &&
                shooter.Shot(QStringLiteral("8-remote-folder")) && shooter.Next(WizardStep::Database) &&
                [&] {
                    // The remote's databases and time points arrive once rclone has listed them.
                    const QString database = QStringLiteral("document.querySelector(\"input[value='%1']\")")
                                                 .arg(WizardFixture::kFixture);
                    // `database` is a piece of script used twice: with " !== null" to see whether
                    // the entry is there, then with ".click()" to choose it.
                    if (!WaitUntil(
                            [&] { return shooter.Js(database + QStringLiteral(" !== null")).toBool(); },
                            60000))
                        return false;
                    shooter.Js(database + QStringLiteral(".click()"));
                    return WaitUntil(
                        [&] {
                            return shooter.Js(QStringLiteral("document.getElementById('TIMER_1') !== null"))
                                .toBool();
                        },
                        60000);
                }() &&
                shooter.Shot(QStringLiteral("9-remote-database")) &&
                [&] {
                    // Stopped before the new location is entered, so its listing finds no server.
                    // "gone" also differs from "oa"; with the same text the wait in type() would
                    // be over before the page had answered.
                    sftp.Stop();
                    dlg.OnPrev();
                    return WaitUntil([&] { return dlg.Step() == WizardStep::Folder; }) &&
                           type(sftp.SftpLocation(QStringLiteral("gone")));
                }() &&
                [&] {
                    // rclone's retries take a while; the page says why once they gave up.
                    dlg.OnNext();
                    // The step comes first: a view that has not begun to list is not busy either,
                    // and would end the second wait too early.
                    return WaitUntil([&] { return dlg.Step() == WizardStep::Database; }) &&
                           WaitUntil([&] { return !dlg.View().Busy(); }, 120000);
                }() &&
                shooter.Shot(QStringLiteral("10-remote-unreachable"));
            if (!ok)
                status = Fail(QStringLiteral("the wizard did not reach every remote page"));
            app.Worker()->SetReportWindow(nullptr);
        }
        app.EndWorker();
        return status;
    };
    int status = shootAll(QStringLiteral("recovery-"));
    // Shares the prefix with the run before it, as its pictures carry on the numbering from 8 to
    // 10.
    if (status == 0)
        status = shootRemote(QStringLiteral("recovery-"));
    if (status == 0) {
        // Done between the runs: each one builds a new app that prepares its language afresh, so
        // only the later ones meet the English file.
        if (!LanguageFiles::Use(fixture.Installation().ProgramFolder(), QStringLiteral("English")))
            return Fail(QStringLiteral("cannot lay out the English language file"));
        status = shootAll(QStringLiteral("recovery-en-"));
    }
    // The first remote run stopped the server for its last picture, so it is started again here.
    if (status == 0 && sftp.Start(&why))
        status = shootRemote(QStringLiteral("recovery-en-"));
    return status;
}
