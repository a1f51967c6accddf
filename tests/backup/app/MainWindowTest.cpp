// The interactive backup window: the report handler, its three states and buttons,
// a real backup started by a click, and the single-instance mark.

#include "AboutDlg.h"
#include "DgSetting.h"
#include "DotPadding.h"
#include "FixtureDatabase.h"
#include "GbkText.h"
#include "IniFile.h"
#include "InstanceMark.h"
#include "InteractiveMode.h"
#include "MessageBox.h"
#include "ModalAnswer.h"
#include "ProgramKind.h"
#include "QMBackupApp.h"
#include "QMBackupDlg.h"
#include "QtTranslations.h"
#include "TestFolders.h"
#include "TestServer.h"
#include "skin/GradientProgressCtrl.h"
#include "skin/SkinBtn.h"
#include "skin/StaticLink.h"

#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QThread>

#include <memory>

using namespace qmbackup;

Q_DECLARE_METATYPE(QList<qmbackup::ProgressReport>)

namespace {

ProgressReport Line(const QString& text, RgbValue colour = ReportColor::Black, bool noBreak = false,
                    bool time = false)
{
    ProgressReport r;
    r.strText = text;
    r.crColor = colour;
    r.bNoBreak = noBreak ? 1 : 0;
    r.bTime = time ? 1 : 0;
    return r;
}

// Colour of the character at `position` of the log.
QColor ColourAt(QTextEdit* log, int position)
{
    QTextCursor cursor(log->document());
    cursor.setPosition(position);
    cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
    return cursor.charFormat().foreground().color();
}

struct Visibility
{
    bool start, settingLink, action, progress, log, recoveryLink;
};

void CheckVisibility(CQMBackupDlg& window, const Visibility& v)
{
    QCOMPARE(window.StartButton()->isVisible(), v.start);
    QCOMPARE(window.SettingLink()->isVisible(), v.settingLink);
    QCOMPARE(window.ActionButton()->isVisible(), v.action);
    QCOMPARE(window.Progress()->isVisible(), v.progress);
    QCOMPARE(window.Log()->isVisible(), v.log);
    QCOMPARE(window.RecoveryLink()->isVisible(), v.recoveryLink);
}

} // namespace

class MainWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void reportHandler_data();
    void reportHandler();
    void timePrefix();
    void onlyTheRunsOwnEndFinishes_data();
    void onlyTheRunsOwnEndFinishes();
    void reportFromWorkerThreadWaitsForWindow();
    void openingLayoutAndTexts();

    void statesAndButtons();
    void closeRefusedWhileRunning();
    void escapeAndEnterDoNothing_data();
    void escapeAndEnterDoNothing();

    void settingsLinkOpensSettingsDialog();
    void recoveryLinkStartsRecoveryProgram();
    void titleBandOffersAboutBox();

    void realBackupByClickingStart();
    void cancelWaitsForTheRunsEnd();

    void logRowsOfRealRuns_data();
    void logRowsOfRealRuns();

    void englishWindow();
    void englishRunReadsAsEnglish();
    void qtDialogsSpeakTheUsersLanguage();

    void secondStartShowsFirstWindow();
    void secondStartBoxShowsItsWholeTitle_data();
    void secondStartBoxShowsItsWholeTitle();
    void messageBoxesFitTheirTitles_data();
    void messageBoxesFitTheirTitles();
    void folderLinkSaysWhereWithoutAFileManager();
    void markLeftByAnEndedInstanceIsTakenOver();
    void runningProgramHoldsTheMark();
    void startWithoutRuntimeFolderIsQuiet();

private:
    // Copies the project's language files into the installation and loads `language`.
    void UseLanguage(const QString& language);
    void StartWorkerAgainst(const QString& host, int port, const QString& user, const QString& password,
                            const QString& database);

    QTemporaryDir m_runtime;
    std::unique_ptr<FakeInstallation> m_install;
    std::unique_ptr<CQMBackupApp> m_app;
    QString m_saveRoot;
};

void MainWindowTest::initTestCase()
{
    qRegisterMetaType<QList<ProgressReport>>();
    // The instance mark lives in the user's runtime folder; keep it private to this test.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    QFile::setPermissions(m_runtime.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void MainWindowTest::init()
{
    m_install = std::make_unique<FakeInstallation>(QStringLiteral("QMBackup"));
    m_saveRoot = m_install->Root() + QStringLiteral("save/");
    m_app = std::make_unique<CQMBackupApp>();
    m_app->LoadLanguage();
}

void MainWindowTest::cleanup()
{
    m_app.reset(); // ends a worker that was started
    m_install.reset();
}

void MainWindowTest::StartWorkerAgainst(const QString& host, int port, const QString& user,
                                        const QString& password, const QString& database)
{
    m_install->WriteServiceIni(host, port, user, password, database);
    IniFile::Write(m_install->ProgramFolder() + QStringLiteral("Service.ini"), QStringLiteral("QMBackup"),
                   QStringLiteral("SAVE_FILEPATH"), m_saveRoot);
    m_app->Setup().ReadAll(ProgramKind::Backup);
    m_app->StartWorker();
}

void MainWindowTest::UseLanguage(const QString& language)
{
    const QString folder = m_install->ProgramFolder() + QStringLiteral("Language/");
    QDir().mkpath(folder);
    for (const QString& file : {QStringLiteral("Multi_ch.ini"), QStringLiteral("Multi_eng.ini")})
        QVERIFY(QFile::copy(qEnvironmentVariable("QM_SOURCE_DIR") + QStringLiteral("/Language/") + file,
                            folder + file));
    m_app->Language().InitPaths(ProgramKind::Backup);
    m_app->Language().Load(language);
    QCOMPARE(m_app->Language().Language(), language);
}

void MainWindowTest::reportHandler_data()
{
    QTest::addColumn<QList<ProgressReport>>("reports");
    QTest::addColumn<QString>("expected");
    // Position in the log and the colour the character there must have.
    QTest::addColumn<QList<int>>("positions");
    QTest::addColumn<QList<QColor>>("colours");
    const RgbValue red = ReportColor::Red, green = ReportColor::DarkGreen, blue = ReportColor::Blue;

    QTest::newRow("two no-break reports then one make a line of three parts")
        << QList<ProgressReport>{Line(QStringLiteral("共3个数据库表，"), blue, true),
                                 Line(QStringLiteral("2个导出成功，"), green, true),
                                 Line(QStringLiteral("1个导出失败."), red)}
        << QStringLiteral("共3个数据库表， 2个导出成功， 1个导出失败.\n") << QList<int>{0, 10, 18}
        << QList<QColor>{QColor(0, 0, 255), QColor(0, 121, 0), QColor(255, 0, 0)};
    QTest::newRow("text ending in a line feed gets no second break")
        << QList<ProgressReport>{Line(QStringLiteral("first\n")), Line(QStringLiteral("second"))}
        << QStringLiteral("first\nsecond\n") << QList<int>{0} << QList<QColor>{QColor(0, 0, 0)};
    QTest::newRow("text ending in CR LF is one break")
        << QList<ProgressReport>{Line(QStringLiteral("first\r\n"), green)} << QStringLiteral("first\n")
        << QList<int>{0} << QList<QColor>{QColor(0, 121, 0)};
    QTest::newRow("empty text still breaks the line")
        << QList<ProgressReport>{Line(QString()), Line(QStringLiteral("after"), red)}
        << QStringLiteral("\nafter\n") << QList<int>{1} << QList<QColor>{QColor(255, 0, 0)};
}

void MainWindowTest::reportHandler()
{
    QFETCH(QList<ProgressReport>, reports);
    QFETCH(QString, expected);
    QFETCH(QList<int>, positions);
    QFETCH(QList<QColor>, colours);
    CQMBackupDlg window(*m_app);
    int percent = 10;
    for (const ProgressReport& report : reports)
        window.ShowReport(percent++, report);
    QCOMPARE(window.Log()->toPlainText(), expected);
    for (int i = 0; i < positions.size(); ++i)
        QCOMPARE(ColourAt(window.Log(), positions.at(i)), colours.at(i));
    // Nothing of the old text survives in another format.
    QCOMPARE(window.Progress()->GetPos(), percent - 1);
}

void MainWindowTest::timePrefix()
{
    CQMBackupDlg window(*m_app);
    window.ShowReport(5, Line(QStringLiteral("数据库QM_OA连接失败!"), ReportColor::Red, false, true));
    const QString text = window.Log()->toPlainText();
    QVERIFY2(
        QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d 数据库QM_OA连接失败!$"))
            .match(text)
            .hasMatch(),
        qPrintable(text));
    QCOMPARE(ColourAt(window.Log(), 0), QColor(255, 0, 0));
    QVERIFY(!window.Log()->document()->firstBlock().charFormat().font().bold());
}

void MainWindowTest::onlyTheRunsOwnEndFinishes_data()
{
    QTest::addColumn<int>("percent");
    QTest::newRow("0") << 0;
    QTest::newRow("50") << 50;
    QTest::newRow("100") << 100;
}

void MainWindowTest::onlyTheRunsOwnEndFinishes()
{
    QFETCH(int, percent);
    StartWorkerAgainst(QStringLiteral("127.0.0.1"), 1, QStringLiteral("root"), QString(),
                       QStringLiteral("QM_OA"));
    CQMBackupDlg window(*m_app);
    window.show();
    QTest::mouseClick(window.StartButton(), Qt::LeftButton);
    QCOMPARE(window.CurrentMode(), CQMBackupDlg::Mode::Running);
    const RunId run = window.CurrentRun();
    QVERIFY(run > 0);
    // No percentage ends the run, 100 included; neither does another run's line or end.
    window.OnRunReport(run, percent, Line(QStringLiteral("line")));
    QCOMPARE(window.Progress()->GetPos(), percent);
    window.OnRunReport(run + 1, 7, Line(QStringLiteral("other run")));
    window.OnRunEnded(run - 1, RunOutcome::Succeeded);
    window.OnRunEnded(run + 1, RunOutcome::Succeeded);
    QCOMPARE(window.Progress()->GetPos(), percent);
    QVERIFY(!window.Log()->toPlainText().contains(QStringLiteral("other run")));
    QCOMPARE(window.CurrentMode(), CQMBackupDlg::Mode::Running);
    // The worker's own end event does.
    QTRY_COMPARE_WITH_TIMEOUT(window.CurrentMode(), CQMBackupDlg::Mode::Finished, 60000);
    QVERIFY(!m_app->RunPending());
}

void MainWindowTest::reportFromWorkerThreadWaitsForWindow()
{
    CQMBackupDlg window(*m_app);
    bool returned = false;
    QThread* sender = QThread::create([&] {
        ProgressReport report = Line(QStringLiteral("from the worker"), ReportColor::DarkGreen);
        window.OnRunReport(window.CurrentRun(), 30, report);
        // The call returns only after the window has shown the line.
        returned = window.Log()->toPlainText().contains(QStringLiteral("from the worker"));
    });
    sender->start();
    QTRY_VERIFY(sender->isFinished());
    QVERIFY(returned);
    QCOMPARE(window.Progress()->GetPos(), 30);
    delete sender;
    // A report that only moves the bar (an off-site copy between its lines) adds no row.
    const QString log = window.Log()->toPlainText();
    ProgressReport bar;
    bar.bBarOnly = 1;
    window.OnRunReport(window.CurrentRun(), 45, bar);
    QCOMPARE(window.Progress()->GetPos(), 45);
    QCOMPARE(window.Log()->toPlainText(), log);
}

void MainWindowTest::openingLayoutAndTexts()
{
    CQMBackupDlg window(*m_app);
    QCOMPARE(window.size(), QSize(483, 372));
    QCOMPARE(window.StartButton()->geometry(), QRect(483 / 2 - 209 / 2, 372 / 2 - 209 / 2, 209, 209));
    QCOMPARE(window.ActionButton()->geometry(), QRect(window.Progress()->width() + 20, 55, 73, 27));
    QCOMPARE(window.SettingLink()->text(), QStringLiteral("高级设置"));
    QCOMPARE(window.RecoveryLink()->text(), QStringLiteral("数据库恢复工具"));
    QCOMPARE(window.FooterText(), QStringLiteral("Copyright (C) QimoOA Tools 版本号 2017-07-19"));
    QCOMPARE(window.CurrentMode(), CQMBackupDlg::Mode::Idle);
    QCOMPARE(window.Progress()->Lower(), 0);
    QCOMPARE(window.Progress()->Upper(), 100);
    QVERIFY(window.Log()->isReadOnly());
}

void MainWindowTest::statesAndButtons()
{
    // Nothing listens on port 1: the run fails quickly and ends at 100.
    StartWorkerAgainst(QStringLiteral("127.0.0.1"), 1, QStringLiteral("root"), QString(),
                       QStringLiteral("QM_OA"));
    CQMBackupDlg window(*m_app);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    CheckVisibility(window, {true, true, false, false, false, true});

    window.ShowReport(40, Line(QStringLiteral("old line")));
    QTest::mouseClick(window.StartButton(), Qt::LeftButton);
    // The reports are delivered through this thread's queue: nothing has arrived yet.
    QCOMPARE(window.CurrentMode(), CQMBackupDlg::Mode::Running);
    CheckVisibility(window, {false, false, true, true, true, false});
    QCOMPARE(window.ActionButton()->text(), QStringLiteral("取消备份"));
    QCOMPARE(window.Log()->toPlainText(), QString());

    // The failed connection ends the run; its end event, not a click, turns the action
    // button into "返回". With no table surveyed every line carries 0 %.
    QTRY_COMPARE_WITH_TIMEOUT(window.CurrentMode(), CQMBackupDlg::Mode::Finished, 60000);
    QCOMPARE(window.ActionButton()->text(), QStringLiteral("返回"));
    QVERIFY(window.ActionButton()->isEnabled());
    QVERIFY(window.Log()->toPlainText().contains(QStringLiteral("个导出失败.")));
    QCOMPARE(window.Progress()->GetPos(), 0);
    CheckVisibility(window, {false, false, true, true, true, false});

    QTest::mouseClick(window.ActionButton(), Qt::LeftButton);
    QCOMPARE(window.CurrentMode(), CQMBackupDlg::Mode::Idle);
    CheckVisibility(window, {true, true, false, false, false, true});
}

void MainWindowTest::closeRefusedWhileRunning()
{
    CQMBackupDlg window(*m_app);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(window.StartButton(), Qt::LeftButton);
    QString text, title;
    CloseNextMessageBox(&text, &title);
    QTest::mouseClick(window.CloseButton(), Qt::LeftButton);
    QCOMPARE(text, QStringLiteral("正在备份数据库，请稍候！"));
    QCOMPARE(title, QStringLiteral("Qimo温馨提醒"));
    QVERIFY(window.isVisible());
    QCOMPARE(window.CurrentMode(), CQMBackupDlg::Mode::Running);

    // Closing from outside goes the same way.
    CloseNextMessageBox(&text);
    text.clear();
    window.close();
    QCOMPARE(text, QStringLiteral("正在备份数据库，请稍候！"));
    QVERIFY(window.isVisible());

    // Without a worker there is no run to wait for: the end of run 0 lets it close.
    QCOMPARE(window.CurrentRun(), 0);
    window.OnRunEnded(0, RunOutcome::Succeeded);
    QCOMPARE(window.CurrentMode(), CQMBackupDlg::Mode::Running);
    QTest::mouseClick(window.ActionButton(), Qt::LeftButton);
    QCOMPARE(window.CurrentMode(), CQMBackupDlg::Mode::Finished);
    QTest::mouseClick(window.CloseButton(), Qt::LeftButton);
    QVERIFY(!window.isVisible());
    QCOMPARE(window.result(), int(QDialog::Rejected));
}

void MainWindowTest::escapeAndEnterDoNothing_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Escape") << int(Qt::Key_Escape);
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter") << int(Qt::Key_Enter);
}

void MainWindowTest::escapeAndEnterDoNothing()
{
    QFETCH(int, key);
    CQMBackupDlg window(*m_app);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    for (QWidget* target : {static_cast<QWidget*>(&window), static_cast<QWidget*>(window.StartButton())})
        QTest::keyClick(target, Qt::Key(key));
    QTest::qWait(20);
    QVERIFY(window.isVisible());
    QCOMPARE(window.CurrentMode(), CQMBackupDlg::Mode::Idle);

    // The Escape hook holds for every window of the program, a plain one included.
    QWidget other;
    other.show();
    bool escapeReached = false;
    struct Probe : QObject
    {
        bool* reached;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape)
                *reached = true;
            return false;
        }
    } probe;
    probe.reached = &escapeReached;
    other.installEventFilter(&probe);
    QTest::keyClick(&other, Qt::Key_Escape);
    QVERIFY(!escapeReached);
}

void MainWindowTest::settingsLinkOpensSettingsDialog()
{
    m_app->Setup().m_strHost = QStringLiteral("127.0.0.1");
    m_app->Setup().m_nPort = 1;
    CQMBackupDlg window(*m_app);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    bool opened = false;
    AnswerNextModal<CDgSetting>([&opened](CDgSetting* dialog) {
        opened = true;
        dialog->reject();
    });
    QTest::mouseClick(window.SettingLink(), Qt::LeftButton);
    QTRY_VERIFY(opened);
    QCOMPARE(window.CurrentMode(), CQMBackupDlg::Mode::Idle);
}

void MainWindowTest::recoveryLinkStartsRecoveryProgram()
{
    // A stand-in recovery program that records its arguments.
    const QString record = m_install->Root() + QStringLiteral("recovery-args.txt");
    const QString program = m_install->ProgramFolder() + QStringLiteral("QMRecovery");
    WriteWholeFile(program, QStringLiteral("#!/bin/sh\nprintf '%s' \"$*\" > '%1'\n").arg(record).toUtf8());
    QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    CQMBackupDlg window(*m_app);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(window.RecoveryLink(), Qt::LeftButton);
    QTRY_COMPARE(ReadWholeFile(record), QStringLiteral("/s"));
    QCOMPARE(window.CurrentMode(), CQMBackupDlg::Mode::Idle);
}

void MainWindowTest::titleBandOffersAboutBox()
{
    CQMBackupDlg window(*m_app);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QString item, caption;
    QTimer pickAbout;
    connect(&pickAbout, &QTimer::timeout, this, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            pickAbout.stop();
            item = menu->actions().value(0)->text();
            AnswerNextModal<CAboutDlg>([&caption](CAboutDlg* about) {
                caption = about->windowTitle();
                about->accept();
            });
            menu->actions().value(0)->trigger();
            menu->close();
        }
    });
    pickAbout.start(20);
    QContextMenuEvent onTitle(QContextMenuEvent::Mouse, QPoint(100, 20), window.mapToGlobal(QPoint(100, 20)));
    QApplication::sendEvent(&window, &onTitle);
    QCOMPARE(item, QStringLiteral("关于 QMBackup(&A)..."));
    QTRY_COMPARE(caption, QStringLiteral("关于 QMBackup"));

    // Below the title band there is no menu.
    item.clear();
    pickAbout.start(20);
    QContextMenuEvent below(QContextMenuEvent::Mouse, QPoint(100, 200), window.mapToGlobal(QPoint(100, 200)));
    QApplication::sendEvent(&window, &below);
    QTest::qWait(100);
    pickAbout.stop();
    QVERIFY(item.isEmpty());
}

void MainWindowTest::realBackupByClickingStart()
{
    TestServer server;
    QM_REQUIRE_SERVER(server);
    const QString database = QStringLiteral("qm_h4_window_oa");
    QString why;
    QVERIFY2(CreateFixtureDatabase(server, database, &why), qPrintable(why));
    StartWorkerAgainst(server.host, server.port, server.user, server.password, database);

    CQMBackupDlg window(*m_app);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(window.StartButton(), Qt::LeftButton);
    QCOMPARE(window.CurrentMode(), CQMBackupDlg::Mode::Running);
    // 100 % comes with the last table; the run's closing lines follow it.
    QTRY_COMPARE_WITH_TIMEOUT(window.CurrentMode(), CQMBackupDlg::Mode::Finished, 300000);
    QCOMPARE(window.ActionButton()->text(), QStringLiteral("返回"));
    QTRY_VERIFY_WITH_TIMEOUT(window.Log()->toPlainText().contains(QStringLiteral("个导出失败.")), 120000);
    // A failed run's summary ends with the failure, after the totals.
    QTRY_VERIFY_WITH_TIMEOUT(!window.Log()->toPlainText().trimmed().endsWith(QStringLiteral("个导出失败.")),
                             60000);
    QCOMPARE(window.Progress()->GetPos(), 100);

    const QString log = window.Log()->toPlainText();
    const int tables = int(FixtureBaseTables().size());
    // The run's summary: total, dumped and failed on one line, in their colours.
    const QString summary = QStringLiteral("个数据库表， ");
    QVERIFY2(log.contains(summary), qPrintable(log));
    // The counts' row; a database of the run that does not exist adds its failure after it.
    QTextBlock last = window.Log()->document()->lastBlock();
    while (last.isValid() && !last.text().contains(QStringLiteral("个导出成功，")))
        last = last.previous();
    QVERIFY2(last.isValid(), qPrintable(log));
    QVERIFY2(last.text().contains(QStringLiteral("个导出失败.")), qPrintable(last.text()));
    const int total = int(last.text().indexOf(QStringLiteral("共")));
    QVERIFY(total >= 0);
    QCOMPARE(ColourAt(window.Log(), last.position() + total), QColor(0, 0, 255));
    // Every table dumped (QM_OA_ARCHIVE and QM_APP of the shared server add theirs when present).
    QVERIFY2(last.text().contains(QStringLiteral(" 0个导出失败.")), qPrintable(last.text()));
    for (const QString& table : FixtureBaseTables())
        QVERIFY2(log.contains(table), qPrintable(table));

    // One dump folder of this database with one script per base table.
    const QDir databaseFolder(m_saveRoot + database);
    const QStringList stamps = databaseFolder.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(stamps.size(), 1);
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{14}$")).match(stamps.first()).hasMatch());
    const QDir dump(databaseFolder.filePath(stamps.first()));
    for (const QString& table : FixtureBaseTables()) {
        const QFileInfo script(dump.filePath(table + QStringLiteral(".sql")));
        QVERIFY2(script.isFile() && script.size() > 0, qPrintable(script.filePath()));
    }
    // Beside them the database's views, routines and events.
    QVERIFY(dump.exists(QStringLiteral("_schema_objects_.sql")));
    QCOMPARE(int(dump.entryList({QStringLiteral("*.sql")}, QDir::Files).size()), tables + 1);
    server.RunSql(QStringLiteral("DROP DATABASE IF EXISTS `%1`;").arg(database));
}

void MainWindowTest::cancelWaitsForTheRunsEnd()
{
    TestServer server;
    QM_REQUIRE_SERVER(server);
    const QString database = QStringLiteral("qm_h4_window_cancel");
    QString why;
    QVERIFY2(CreateFixtureDatabase(server, database, &why), qPrintable(why));
    // A slow dump program in the installation's client folder: it notes each run that
    // dumps tables (one table, or several at once; not the dump of one table's structure
    // that shows how a dump ends), takes its time, then does the work.
    const QString calls = m_install->Root() + QStringLiteral("dump-calls.txt");
    const QString dump = m_install->Root() + QStringLiteral("mysql5/bin/mysqldump");
    const QString real = QStandardPaths::findExecutable(QStringLiteral("mysqldump"));
    QVERIFY(!real.isEmpty());
    QVERIFY(QDir().mkpath(QFileInfo(dump).path()));
    WriteWholeFile(dump,
                   QStringLiteral("#!/bin/sh\ncase \" $* \" in *' --where=0=1 '*) ;; *' --add-drop-table '*) "
                                  "echo run >> '%1'; sleep 1;; esac\nexec '%2' \"$@\"\n")
                       .arg(calls, real)
                       .toUtf8());
    QFile::setPermissions(dump, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const auto callCount = [&calls] { return int(ReadWholeFile(calls).count(QLatin1Char('\n'))); };
    StartWorkerAgainst(server.host, server.port, server.user, server.password, database);
    const QString savedHost = m_app->Setup().m_strHost;

    CQMBackupDlg window(*m_app);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(window.StartButton(), Qt::LeftButton);
    const RunId first = window.CurrentRun();
    QTRY_VERIFY_WITH_TIMEOUT(callCount() >= 1, 60000);

    // Cancel while the first table is dumped: "返回" at once, but disabled until the
    // worker says the run has ended; no start, no settings meanwhile.
    QTest::mouseClick(window.ActionButton(), Qt::LeftButton);
    QCOMPARE(window.CurrentMode(), CQMBackupDlg::Mode::Ending);
    QCOMPARE(window.ActionButton()->text(), QStringLiteral("返回"));
    QVERIFY(!window.ActionButton()->isEnabled());
    CheckVisibility(window, {false, false, true, true, true, false});
    QTest::mouseClick(window.ActionButton(), Qt::LeftButton);
    QTest::mouseClick(window.StartButton(), Qt::LeftButton);
    QCOMPARE(window.CurrentMode(), CQMBackupDlg::Mode::Ending);
    QCOMPARE(window.CurrentRun(), first);
    {
        CDgSetting settings(*m_app, &window);
        settings.HostEdit()->setText(QStringLiteral("changed.example"));
        QTest::mouseClick(settings.SaveButton(), Qt::LeftButton);
    }
    QCOMPARE(m_app->Setup().m_strHost, savedHost);
    QString text;
    CloseNextMessageBox(&text);
    QTest::mouseClick(window.CloseButton(), Qt::LeftButton);
    QCOMPARE(text, QStringLiteral("正在备份数据库，请稍候！"));

    QTRY_COMPARE_WITH_TIMEOUT(window.CurrentMode(), CQMBackupDlg::Mode::Finished, 60000);
    QVERIFY(!m_app->RunPending());
    QVERIFY(window.Log()->toPlainText().contains(QStringLiteral("操作已终止")));
    // The cancelled run started nothing after the runs under way (one for the InnoDB
    // tables, one for the others) and saved no table after the one it was waiting for.
    const int cancelledCalls = callCount();
    QVERIFY(cancelledCalls <= 2);
    QTest::qWait(1500);
    QCOMPARE(callCount(), cancelledCalls);
    QVERIFY(window.Log()->toPlainText().count(QStringLiteral("开始导出 ")) <= 1);

    // Back and start again: the new run is followed to its own end; a late line or end
    // of the first run changes nothing.
    QTest::mouseClick(window.ActionButton(), Qt::LeftButton);
    QCOMPARE(window.CurrentMode(), CQMBackupDlg::Mode::Idle);
    QTest::mouseClick(window.StartButton(), Qt::LeftButton);
    const RunId second = window.CurrentRun();
    QVERIFY(second > first);
    window.OnRunReport(first, 100, Line(QStringLiteral("late line")));
    window.OnRunEnded(first, RunOutcome::Stopped);
    QCOMPARE(window.CurrentMode(), CQMBackupDlg::Mode::Running);
    QVERIFY(!window.Log()->toPlainText().contains(QStringLiteral("late line")));
    QTRY_COMPARE_WITH_TIMEOUT(window.CurrentMode(), CQMBackupDlg::Mode::Finished, 300000);
    QVERIFY(!m_app->RunPending());
    QVERIFY(callCount() > cancelledCalls);
    QVERIFY(window.Log()->toPlainText().contains(QStringLiteral(" 0个导出失败.")));
    server.RunSql(QStringLiteral("DROP DATABASE IF EXISTS `%1`;").arg(database));
}

void MainWindowTest::logRowsOfRealRuns_data()
{
    QTest::addColumn<int>("zip");
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<bool>("withApp"); // QM_APP exists as well: nothing fails
    QTest::newRow("two databases, folders") << 0 << true << false;
    QTest::newRow("two databases, packed") << 1 << true << false;
    QTest::newRow("three databases, all saved") << 0 << true << true;
    QTest::newRow("connection failure") << 0 << false << false;
}

void MainWindowTest::logRowsOfRealRuns()
{
    QFETCH(int, zip);
    QFETCH(bool, reachable);
    QFETCH(bool, withApp);
    TestServer server;
    QM_REQUIRE_SERVER(server);
    const QString database = QStringLiteral("qm_i15_rows_oa");
    bool ok = false;
    const QString out = server.RunSql(
        QStringLiteral(
            "DROP DATABASE IF EXISTS `%1`; CREATE DATABASE `%1`;"
            "CREATE TABLE `%1`.flow_run (id INT) ENGINE=InnoDB; INSERT INTO `%1`.flow_run VALUES (1);"
            "CREATE TABLE `%1`.flow_step (id INT) ENGINE=MyISAM;"
            "DROP DATABASE IF EXISTS QM_OA_ARCHIVE; CREATE DATABASE QM_OA_ARCHIVE;"
            "CREATE TABLE QM_OA_ARCHIVE.old_log (id INT);"
            "DROP DATABASE IF EXISTS QM_APP;")
                .arg(database) +
            (withApp ? QStringLiteral("CREATE DATABASE QM_APP; CREATE TABLE QM_APP.app_form (id INT);")
                     : QString()),
        QString(), &ok);
    QVERIFY2(ok, qPrintable(out));
    StartWorkerAgainst(server.host, reachable ? server.port : 1, server.user, server.password, database);
    m_app->Setup().m_nZip = zip;

    CQMBackupDlg window(*m_app);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(window.StartButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(window.CurrentMode(), CQMBackupDlg::Mode::Finished, 120000);

    // The rows as the user reads them, the time in front of a row written as "<t>".
    QStringList rows = window.Log()->toPlainText().split(QLatin1Char('\n'));
    rows.replaceInStrings(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d ")),
                          QStringLiteral("<t> "));
    // The server's own reason follows a failed connection; its wording is the server's.
    rows.replaceInStrings(QRegularExpression(QStringLiteral("连接失败! .*$")),
                          QStringLiteral("连接失败! <reason>"));
    const QString closing = QStringLiteral("My.ini文件备份成功 ") +
                            (zip ? QStringLiteral("压缩成功") : QStringLiteral("不压缩备份文件"));
    const auto dumped = [](const QString& table) {
        return PadWithDots(QStringLiteral("开始导出 ") + table, ProgramKind::Backup) +
               QStringLiteral(" 成功");
    };
    const QString schema = PadWithDots(QStringLiteral("开始导出视图、存储过程和事件"), ProgramKind::Backup) +
                           QStringLiteral(" 成功");
    // Each database's rows begin with its name.
    const auto heading = [](const QString& name) { return QStringLiteral("<t> 数据库%1：").arg(name); };
    QStringList expected;
    if (reachable) {
        expected << heading(database) << dumped(QStringLiteral("flow_run"))
                 << dumped(QStringLiteral("flow_step")) << schema << closing
                 << heading(QStringLiteral("QM_OA_ARCHIVE")) << dumped(QStringLiteral("old_log")) << schema
                 << closing;
        if (withApp)
            expected << heading(QStringLiteral("QM_APP")) << dumped(QStringLiteral("app_form")) << schema
                     << closing << QStringLiteral("共4个数据库表， 4个导出成功， 0个导出失败.");
        else
            expected << QStringLiteral("<t> 数据库QM_APP连接失败! <reason>")
                     << QStringLiteral("共3个数据库表， 3个导出成功， 0个导出失败.")
                     << QStringLiteral("数据库QM_APP连接失败! <reason>");
    } else {
        // A database that cannot be surveyed gets no folder, so no closing row either.
        for (const QString& name : {database, QStringLiteral("QM_OA_ARCHIVE"), QStringLiteral("QM_APP")})
            expected << QStringLiteral("<t> 数据库%1连接失败! <reason>").arg(name);
        expected << QStringLiteral("共0个数据库表， 0个导出成功， 0个导出失败.")
                 << QStringLiteral("数据库QM_APP连接失败! <reason>");
    }
    // The last row says whether the run is done and links the folder the backups went to.
    const bool done = reachable && withApp;
    expected << (done ? QStringLiteral("完成，备份保存在： ")
                      : QStringLiteral("备份没有全部完成，请查看上面红色的行。备份保存在： ")) +
                    m_saveRoot;
    QCOMPARE(rows, expected);
    // The daily log holds the same run, line by line, as a task run's log would (the
    // window's own last row aside).
    QTRY_VERIFY_WITH_TIMEOUT(!m_app->RunPending(), 60000);
    QFile daily(m_app->Worker()->Log().DailyLogFile());
    QVERIFY2(daily.open(QIODevice::ReadOnly), qPrintable(daily.fileName()));
    QStringList logged = GbkText::Decode(daily.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    logged.replaceInStrings(QRegularExpression(QStringLiteral("^\\[[^]]*\\] ")), QString());
    const QRegularExpression blanks(QStringLiteral("\\s+"));
    QString shown = window.Log()->toPlainText();
    shown.truncate(shown.lastIndexOf(QLatin1Char('\n')));
    shown.replace(QRegularExpression(QStringLiteral("(^|\n)\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d ")),
                  QStringLiteral("\\1"));
    QCOMPARE(logged.join(QLatin1Char(' ')).replace(blanks, QStringLiteral(" ")).trimmed(),
             shown.replace(blanks, QStringLiteral(" ")).trimmed());
    // Each part keeps its colour: the closing row green, the totals blue, then the counts
    // green and red, or black at zero; a failure after them red, and the last row green
    // when done, red otherwise.
    const QTextDocument* document = window.Log()->document();
    const QTextBlock totals = document->findBlockByNumber(
        int(std::find_if(rows.cbegin(), rows.cend(),
                         [](const QString& row) { return row.startsWith(QStringLiteral("共")); }) -
            rows.cbegin()));
    QVERIFY(totals.text().startsWith(QStringLiteral("共")));
    QCOMPARE(ColourAt(window.Log(), totals.position()), QColor(0, 0, 255));
    const QColor black(0, 0, 0), green(0, 121, 0), red(255, 0, 0);
    QCOMPARE(ColourAt(window.Log(),
                      totals.position() + int(totals.text().indexOf(QStringLiteral("个导出成功"))) - 1),
             reachable ? green : black);
    QCOMPARE(
        ColourAt(window.Log(), totals.position() + int(totals.text().indexOf(QStringLiteral("0个导出失败")))),
        black);
    if (!done)
        QCOMPARE(ColourAt(window.Log(), totals.next().position()), red);
    if (reachable) {
        const QTextBlock closingRow = document->findBlockByNumber(int(rows.indexOf(closing)));
        QCOMPARE(ColourAt(window.Log(), closingRow.position()), green);
    }
    const QTextBlock end = document->lastBlock();
    QCOMPARE(ColourAt(window.Log(), end.position()), done ? green : red);
    const QTextCharFormat folderLink = [&] {
        QTextCursor cursor(window.Log()->document());
        cursor.setPosition(end.position() + end.length() - 2);
        cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
        return cursor.charFormat();
    }();
    QVERIFY(folderLink.isAnchor());
    QCOMPARE(QUrl(folderLink.anchorHref()).toLocalFile(), m_saveRoot);
    server.RunSql(QStringLiteral(
                      "DROP DATABASE IF EXISTS `%1`; DROP DATABASE IF EXISTS QM_OA_ARCHIVE; DROP DATABASE IF "
                      "EXISTS QM_APP;")
                      .arg(database));
}

void MainWindowTest::englishWindow()
{
    UseLanguage(QStringLiteral("English"));
    const QString record = m_install->Root() + QStringLiteral("recovery-args.txt");
    const QString program = m_install->ProgramFolder() + QStringLiteral("QMRecovery");
    WriteWholeFile(program, QStringLiteral("#!/bin/sh\nprintf '%s' \"$*\" > '%1'\n").arg(record).toUtf8());
    QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_app->Setup().m_strHost = QStringLiteral("127.0.0.1");
    m_app->Setup().m_nPort = 1;

    CQMBackupDlg window(*m_app);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Every visible text from the English file: title, big button, links, footer.
    QCOMPARE(window.windowTitle(), QStringLiteral("Qimo database one-click backup"));
    QCOMPARE(window.StartButton()->text(), QStringLiteral("One-click backup"));
    QCOMPARE(window.SettingLink()->text(), QStringLiteral("Settings"));
    QCOMPARE(window.RecoveryLink()->text(), QStringLiteral("Database recovery tool"));
    QVERIFY(window.FooterText().contains(QStringLiteral("Version")));
    // The captions keep clear of their buttons' edges.
    window.ActionButton()->setText(Tr(m_app->Language(), "QMBackup_Execute_Button1", QString()));
    QCOMPARE(window.ActionButton()->text(), QStringLiteral("Cancel"));
    for (CSkinBtn* button : {window.StartButton(), window.ActionButton()})
        QVERIFY2(QFontMetrics(button->FittedCaptionFont()).horizontalAdvance(button->text()) + 8 <=
                     button->CaptionArea().width(),
                 qPrintable(button->text()));

    // The links: whole texts, inside the window, apart from each other.
    for (CStaticLink* link : {window.SettingLink(), window.RecoveryLink()}) {
        QVERIFY2(link->width() >= link->fontMetrics().horizontalAdvance(link->text()),
                 qPrintable(link->text()));
        QVERIFY(window.rect().contains(link->geometry()));
    }
    QVERIFY(!window.SettingLink()->geometry().intersects(window.RecoveryLink()->geometry()));

    // A click where a text stands reaches the link of that text.
    const auto clickAt = [&window](CStaticLink* link) {
        const QPoint centre = link->geometry().center();
        QWidget* hit = window.childAt(centre);
        QCOMPARE(hit, static_cast<QWidget*>(link));
        QTest::mouseClick(hit, Qt::LeftButton, Qt::NoModifier, hit->mapFrom(&window, centre));
    };
    bool opened = false;
    QString title;
    QStringList overlaps;
    AnswerNextModal<CDgSetting>([&](CDgSetting* dialog) {
        opened = true;
        title = dialog->windowTitle();
        // The English labels are longer than the Chinese ones: none may run under a field.
        const QList<QLabel*> labels = dialog->findChildren<QLabel*>();
        for (QLabel* label : labels) {
            const QRect text(label->pos(), QSize(label->sizeHint().width(), label->height()));
            for (QWidget* field : dialog->findChildren<QWidget*>()) {
                if ((qobject_cast<QLineEdit*>(field) || qobject_cast<QComboBox*>(field)) &&
                    field->parentWidget() == dialog && text.intersects(field->geometry()))
                    overlaps << label->text();
            }
        }
        dialog->reject();
    });
    clickAt(window.SettingLink());
    QTRY_VERIFY(opened);
    QCOMPARE(title, QStringLiteral("Qimo database one-click backup"));
    QVERIFY2(overlaps.isEmpty(), qPrintable(overlaps.join(QLatin1Char('|'))));
    QTest::qWait(200);
    QVERIFY2(!QFileInfo::exists(record), "the settings link started the recovery program");
    clickAt(window.RecoveryLink());
    QTRY_COMPARE(ReadWholeFile(record), QStringLiteral("/s"));
}

// A whole run in English: every row English (the names here are ASCII), the pieces of a
// row apart from each other, the last row saying it is done.
void MainWindowTest::englishRunReadsAsEnglish()
{
    UseLanguage(QStringLiteral("English"));
    TestServer server;
    QM_REQUIRE_SERVER(server);
    const QString database = QStringLiteral("qm_e_english_oa");
    bool ok = false;
    const QString out = server.RunSql(
        QStringLiteral(
            "DROP DATABASE IF EXISTS `%1`; CREATE DATABASE `%1`; CREATE TABLE `%1`.flow_run (id INT);"
            "DROP DATABASE IF EXISTS QM_OA_ARCHIVE; CREATE DATABASE QM_OA_ARCHIVE;"
            "CREATE TABLE QM_OA_ARCHIVE.old_log (id INT);"
            "DROP DATABASE IF EXISTS QM_APP; CREATE DATABASE QM_APP; CREATE TABLE QM_APP.app_form (id INT);")
            .arg(database),
        QString(), &ok);
    QVERIFY2(ok, qPrintable(out));
    StartWorkerAgainst(server.host, server.port, server.user, server.password, database);

    CQMBackupDlg window(*m_app);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(window.StartButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(window.CurrentMode(), CQMBackupDlg::Mode::Finished, 120000);
    const QString log = window.Log()->toPlainText();
    for (const QChar c : log)
        QVERIFY2(c.unicode() < 0x2E80, qPrintable(log));
    for (const QString& row :
         {QStringLiteral("Database QM_APP:"), QStringLiteral("my.ini backed up, left unpacked."),
          QStringLiteral("3 tables in total, 3 exported, 0 failed."),
          QStringLiteral("Done. The backups are in: ") + m_saveRoot})
        QVERIFY2(log.contains(row), qPrintable(row + QStringLiteral(" in\n") + log));
    server.RunSql(QStringLiteral("DROP DATABASE IF EXISTS `%1`; DROP DATABASE IF EXISTS QM_OA_ARCHIVE; DROP "
                                 "DATABASE IF EXISTS QM_APP;")
                      .arg(database));
}

void MainWindowTest::qtDialogsSpeakTheUsersLanguage()
{
    // The program installs Qt's own translation for the language table's locale; its
    // message boxes then answer in that language.
    UseLanguage(QStringLiteral("Chinese"));
    QVERIFY(InstallQtTranslations(m_app->Language()));
    QString ok;
    AnswerNextModal<QMessageBox>([&ok](QMessageBox* box) {
        ok = box->button(QMessageBox::Ok)->text();
        box->accept();
    });
    RefuseSecondInstance(m_app->Language());
    QCOMPARE(ok, QStringLiteral("确定"));

    QMessageBox question(QMessageBox::Question, QString(), QString(), QMessageBox::Yes | QMessageBox::No);
    QVERIFY(question.button(QMessageBox::Yes)->text().startsWith(QStringLiteral("是")));
    QVERIFY(question.button(QMessageBox::No)->text().startsWith(QStringLiteral("否")));
}

void MainWindowTest::secondStartShowsFirstWindow()
{
    CInstanceMark first;
    QVERIFY(first.Claim());
    CQMBackupDlg window(*m_app);
    first.SetWindow(&window);
    window.showMinimized();
    QTRY_VERIFY(window.windowState() & Qt::WindowMinimized);

    CInstanceMark second;
    QVERIFY(!second.Claim());
    QString text, title;
    int width = 0, titleWidth = -1;
    AnswerNextModal<QMessageBox>([&](QMessageBox* box) {
        text = box->text();
        title = box->windowTitle();
        // The box is wide enough for its whole title.
        width = box->width();
        titleWidth = QFontMetrics(box->font()).horizontalAdvance(title);
        box->accept();
    });
    RefuseSecondInstance(m_app->Language());
    QCOMPARE(text, QStringLiteral("程序已经在运行中！"));
    // One title per program: the box says which window is running.
    QCOMPARE(title, QStringLiteral("Qimo数据库一键备份"));
    QVERIFY2(width > titleWidth + 40, qPrintable(QStringLiteral("%1 for %2").arg(width).arg(titleWidth)));
    QTRY_VERIFY(!(window.windowState() & Qt::WindowMinimized));
    QVERIFY(window.isVisible());
}

void MainWindowTest::secondStartBoxShowsItsWholeTitle_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("Chinese") << QStringLiteral("Chinese");
    QTest::newRow("English") << QStringLiteral("English");
}

// The box's long title has room in a window manager's title bar, bold, beside the icon
// and the caption buttons, in each language.
void MainWindowTest::secondStartBoxShowsItsWholeTitle()
{
    QFETCH(QString, language);
    UseLanguage(language);
    QString title;
    int width = 0, needed = 0, plain = 0;
    AnswerNextModal<QMessageBox>([&](QMessageBox* box) {
        title = box->windowTitle();
        width = box->width();
        needed = TitleBarWidth(title, box->font());
        plain = QFontMetrics(box->font()).horizontalAdvance(title);
        box->accept();
    });
    RefuseSecondInstance(m_app->Language());
    QCOMPARE(title, ProgramTitle(m_app->Language()));
    QVERIFY2(width >= needed, qPrintable(QStringLiteral("%1 for %2").arg(width).arg(needed)));
    // The room counts more than the plain text: the bold title and the bar's buttons.
    QVERIFY2(needed > plain + 60, qPrintable(QStringLiteral("%1 for %2").arg(needed).arg(plain)));
}

void MainWindowTest::messageBoxesFitTheirTitles_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("box"); // second start, settings message, settings question
    for (const QString language : {"Chinese", "English"})
        for (const QString box : {"second start", "settings message", "settings question"})
            QTest::newRow(qPrintable(language + QLatin1Char(' ') + box)) << language << box;
}

// Every box the program shows is a small dialog without a maximise button, wide enough
// for the window manager to show its whole title.
void MainWindowTest::messageBoxesFitTheirTitles()
{
    QFETCH(QString, language);
    QFETCH(QString, box);
    UseLanguage(language);
    QString title;
    Qt::WindowFlags flags;
    int width = 0, needed = 0;
    bool wholeText = false;
    AnswerNextModal<QMessageBox>([&](QMessageBox* shown) {
        title = shown->windowTitle();
        flags = shown->windowFlags();
        width = shown->width();
        needed = TitleBarWidth(title, shown->font());
        // The message shows whole at the label's width: wrapped, never cut.
        const auto* label = shown->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        wholeText = label && label->isVisible() &&
                    (label->wordWrap() ? label->heightForWidth(label->width()) <= label->height()
                                       : label->sizeHint().width() <= label->width());
        shown->button(QMessageBox::No) ? shown->button(QMessageBox::No)->click() : shown->accept();
    });
    if (box == QLatin1String("second start")) {
        RefuseSecondInstance(m_app->Language());
    } else {
        // A port nobody listens on: 保存 asks whether to save anyway; port 0 is refused.
        m_app->Setup().m_nPort = 1;
        CDgSetting dialog(*m_app);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        if (box == QLatin1String("settings message"))
            dialog.PortEdit()->setText(QStringLiteral("0"));
        QTest::mouseClick(dialog.SaveButton(), Qt::LeftButton);
    }
    QTRY_VERIFY(!title.isEmpty());
    QVERIFY2(!(flags & Qt::WindowMaximizeButtonHint) && (flags & Qt::CustomizeWindowHint) &&
                 (flags & Qt::WindowTitleHint),
             qPrintable(QString::number(int(flags), 16)));
    QVERIFY2(width >= needed, qPrintable(QStringLiteral("%1 for %2 (%3)").arg(width).arg(needed).arg(title)));
    QVERIFY(wholeText);
}

// On a machine with no program to open folders, the log's folder link says where the
// backups are, in a box whose text can be selected and copied.
void MainWindowTest::folderLinkSaysWhereWithoutAFileManager()
{
    // No launcher anywhere on the path, none named by the environment.
    QTemporaryDir emptyPath;
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", emptyPath.path().toLocal8Bit());
    qunsetenv("BROWSER");
    qunsetenv("DEFAULT_BROWSER");
    // Nothing listens on port 1: the run ends at once, its last row linking the folder.
    StartWorkerAgainst(QStringLiteral("127.0.0.1"), 1, QStringLiteral("root"), QString(),
                       QStringLiteral("QM_OA"));
    CQMBackupDlg window(*m_app);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(window.StartButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(window.CurrentMode(), CQMBackupDlg::Mode::Finished, 120000);

    QString text;
    Qt::TextInteractionFlags selectable;
    AnswerNextModal<QMessageBox>([&](QMessageBox* box) {
        text = box->text();
        selectable = box->textInteractionFlags();
        box->accept();
    });
    // A click on the path at the end of the last row, as the user clicks it.
    QTextCursor cursor(window.Log()->document());
    cursor.movePosition(QTextCursor::End);
    cursor.movePosition(QTextCursor::PreviousCharacter);
    QVERIFY(cursor.charFormat().isAnchor());
    const QPoint where = window.Log()->cursorRect(cursor).center();
    QTest::mouseClick(window.Log()->viewport(), Qt::LeftButton, {}, where);
    QTRY_COMPARE(text, QStringLiteral("没有可以打开文件夹的程序。备份保存在：\n") + m_saveRoot);
    QVERIFY(selectable & Qt::TextSelectableByMouse);
    qputenv("PATH", path);
}

void MainWindowTest::markLeftByAnEndedInstanceIsTakenOver()
{
    // A socket file nobody listens on, as a crashed instance leaves it.
    WriteWholeFile(CInstanceMark::ServerName(), QByteArray());
    QVERIFY(QFileInfo::exists(CInstanceMark::ServerName()));
    QVERIFY(!CInstanceMark::AskToShow());
    CInstanceMark mark;
    QVERIFY(mark.Claim());
    QVERIFY(CInstanceMark::AskToShow());
}

void MainWindowTest::runningProgramHoldsTheMark()
{
    // The real program, started without arguments, opens its window and marks itself.
    const QString program = qEnvironmentVariable("QM_BIN_DIR") + QStringLiteral("/QMBackup");
    QVERIFY2(QFileInfo(program).isExecutable(), qPrintable(program));
    QProcess first;
    first.setProgram(program);
    first.start();
    QVERIFY(first.waitForStarted());
    // Asking never claims, so the probe cannot take the mark before the program does.
    QTRY_VERIFY_WITH_TIMEOUT(CInstanceMark::AskToShow(), 20000);
    QVERIFY(!CInstanceMark().Claim());
    QCOMPARE(first.state(), QProcess::Running);

    // Once it is gone, even without tidying up, the next start takes the mark over.
    first.kill();
    QVERIFY(first.waitForFinished());
    CInstanceMark next;
    QVERIFY(next.Claim());
}

void MainWindowTest::startWithoutRuntimeFolderIsQuiet()
{
    // Without XDG_RUNTIME_DIR the program uses the private folder Qt would fall back to,
    // keeps its mark there, and says nothing about it on standard error.
    QTemporaryDir temp;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    environment.insert(QStringLiteral("TMPDIR"), temp.path());
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProgram(qEnvironmentVariable("QM_BIN_DIR") + QStringLiteral("/QMBackup"));
    program.start();
    QVERIFY(program.waitForStarted());
    const auto markFolder = [&temp] {
        const QStringList found =
            QDir(temp.path()).entryList({QStringLiteral("runtime-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
        return found.isEmpty() ? QString() : temp.path() + QLatin1Char('/') + found.first();
    };
    QTRY_VERIFY_WITH_TIMEOUT(
        !markFolder().isEmpty() && QFileInfo::exists(markFolder() + QStringLiteral("/QMBackup")), 20000);
    QCOMPARE(QFileInfo(markFolder()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
             QFileDevice::Permissions());
    program.kill();
    QVERIFY(program.waitForFinished());
    const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
    QVERIFY2(!errors.contains(QStringLiteral("XDG_RUNTIME_DIR")), qPrintable(errors));
}

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
