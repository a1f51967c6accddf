// The recovery wizard with the real page view, a private OA installation and the test
// server: the step table and its buttons, the choice chain, the connection check, the
// answer rules, hostile names, the keys that must not close it, and a whole restore
// driven through the page's own buttons.
#include "AboutDlg.h"
#include "FixtureDatabase.h"
#include "GbkText.h"
#include "IniFile.h"
#include "LanguageFiles.h"
#include "ManifestFixture.h"
#include "MySqlSession.h"
#include "PlantedFile.h"
#include "ProgramKind.h"
#include "QMRecoveryApp.h"
#include "QMRecoveryDlg.h"
#include "RestoreWorker.h"
#include "SftpServer.h"
#include "TestFolders.h"
#include "TestServer.h"
#include "Unprivileged.h"
#include "WebTestSupport.h"
#include "WizardFixture.h"

#include <QDeadlineTimer>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMutex>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>

using namespace qmrecovery;

namespace {

const QString kFixture = WizardFixture::kFixture;
const QString kStamp = QStringLiteral("20240102090507");
const QString kHostileDatabase = QStringLiteral("it's \"db\"");
const QString kHostileTable = QStringLiteral("<b>&x.sql");
const QString kCommaDatabase = QStringLiteral("qm_comma");
// Time points with manifests, made and removed by the test that shows their states.
const QString kStates = QStringLiteral("qm_wizard_states");
// A manifest that is a pipe in one time point, a table file that is a pipe in the next.
const QString kPlanted = QStringLiteral("qm_wizard_planted");

// The wizard dialog, recording every report the worker delivers to it.
class RecordingDlg : public CQMRecoveryDlg
{
public:
    using CQMRecoveryDlg::CQMRecoveryDlg;

    void OnRunReport(RunId run, int percent, const RestoreReport& report) override
    {
        {
            QMutexLocker lock(&m_lock);
            m_percents << percent;
        }
        CQMRecoveryDlg::OnRunReport(run, percent, report);
    }

    QList<int> Percents()
    {
        QMutexLocker lock(&m_lock);
        return m_percents;
    }

private:
    QMutex m_lock;
    QList<int> m_percents;
};

} // namespace

class RecoveryWizardTest : public QObject
{
    Q_OBJECT

    TestServer m_server;
    WizardFixture* m_fixture = nullptr;
    FakeInstallation* m_install = nullptr;
    CQMRecoveryApp* m_app = nullptr;
    RecordingDlg* m_dlg = nullptr;
    QStringList m_informed;
    bool m_answerYes = true;
    int m_asked = 0;
    // The question the close box asks during a run, and the answer given to it.
    QStringList m_closeQuestions;
    bool m_answerCloseYes = false;
    // The dialog's own confirmation, a real message box.
    std::function<bool(const QString&, const QString&)> m_realAskYesNo;

    QString DefaultFolder() const { return m_install->Root() + QStringLiteral("bak/"); }

    QVariant Js(const QString& script) { return EvalJs(m_dlg->View().page(), script); }
    // The page fits the window: nothing to scroll, nothing cut off.
    QVariant FitsView()
    {
        return Js(QStringLiteral("document.documentElement.scrollWidth <= window.innerWidth && "
                                 "document.documentElement.scrollHeight <= window.innerHeight"));
    }
    QString Title()
    {
        return Js(QStringLiteral("document.querySelector('#north h4').textContent")).toString();
    }
    QVariant Disabled(const QString& id)
    {
        return Js(QStringLiteral("document.getElementById('%1').disabled").arg(id));
    }
    void Click(const QString& selector)
    {
        Js(QStringLiteral("document.querySelector(\"%1\").click()").arg(selector));
    }
    void Type(const QString& text)
    {
        Js(QStringLiteral("var e = document.getElementById('textPath'); e.value = %1; "
                          "e.dispatchEvent(new KeyboardEvent('keyup'));")
               .arg(QStringLiteral("'") + text + QStringLiteral("'")));
    }

    // Presses a page button and waits for the step it leads to and its page.
    // The page enables a button only when the dialog's answer to a choice has arrived,
    // some time after the choice reached the dialog: a click before that is lost.
    void Press(const QString& button, WizardStep step, const QString& title)
    {
        QTRY_COMPARE_WITH_TIMEOUT(Disabled(button), QVariant(false), 10000);
        Click(QLatin1Char('#') + button);
        QTRY_COMPARE_WITH_TIMEOUT(m_dlg->Step(), step, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(Title(), title, 10000);
        QCOMPARE(FitsView(), QVariant(true));
    }

    void ToExplain()
    {
        while (m_dlg->Step() != WizardStep::Explain)
            m_dlg->OnPrev();
        QTRY_COMPARE(Title(), QStringLiteral("数据库恢复说明："));
    }

    void ToDatabasePage()
    {
        ToExplain();
        Press(QStringLiteral("next_step"), WizardStep::Folder,
              QStringLiteral("请选择备份文件所在的文件夹："));
        Press(QStringLiteral("next_step"), WizardStep::Database,
              QStringLiteral("请选择要恢复的数据库和要恢复到的时间点："));
    }

private slots:
    void initTestCase()
    {
        QM_REQUIRE_SERVER(m_server);
        m_fixture = new WizardFixture(m_server);
        m_install = &m_fixture->Installation();
        QString why;
        QVERIFY2(m_fixture->Create({kStamp}, &why), qPrintable(why));
        // A database folder without time points, with names that must stay text.
        for (const QString& name : {kHostileTable, QStringLiteral("a.sql"), QStringLiteral("ab.sql")})
            m_fixture->AddFile(kHostileDatabase, name, "SELECT 1;\n");
        // A table named x,user beside one named user, as the backup program writes them.
        for (const QString& name : {QStringLiteral("x,user.sql"), QStringLiteral("user.sql")})
            m_fixture->AddFile(kCommaDatabase, name, "SELECT 1;\n");

        m_app = new CQMRecoveryApp();
        m_app->PrepareLanguage();
        m_app->StartWorker();
        m_dlg = new RecordingDlg(*m_app);
        m_dlg->m_inform = [this](const QString& text, const QString& caption) {
            m_informed << caption + QLatin1Char('|') + text;
        };
        m_realAskYesNo = m_dlg->m_askYesNo;
        m_dlg->m_askYesNo = [this](const QString& text, const QString& caption) {
            if (caption == QStringLiteral("终止恢复")) {
                m_closeQuestions << text;
                return m_answerCloseYes;
            }
            ++m_asked;
            return text == QStringLiteral("数据恢复操作会覆盖现有的数据表，确定继续恢复吗？") &&
                   caption == QStringLiteral("确认恢复") && m_answerYes;
        };
        m_dlg->show();
        QTRY_COMPARE_WITH_TIMEOUT(Title(), QStringLiteral("数据库恢复说明："), 60000);
    }

    void cleanupTestCase()
    {
        delete m_dlg;
        delete m_app; // ends the worker
        delete m_fixture;
    }

    void window()
    {
        QCOMPARE(m_dlg->windowTitle(), QStringLiteral("Qimo数据库恢复工具"));
        QVERIFY(m_dlg->width() > 400 && m_dlg->height() > 250);
        QCOMPARE(m_dlg->View().geometry().topLeft(), QPoint(0, 0));
        QVERIFY(m_dlg->View().contextMenuPolicy() != Qt::DefaultContextMenu);
        QCOMPARE(CQMRecoveryDlg::ColourText(ReportColor::Red), QStringLiteral("#ff0000"));
        QCOMPARE(CQMRecoveryDlg::ColourText(ReportColor::DarkGreen), QStringLiteral("#007900"));
        QCOMPARE(CQMRecoveryDlg::ColourText(0xFF0A0B0C), QStringLiteral("#0a0b0c"));
    }

    void returnAndEscapeKeepTheDialog()
    {
        for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
            QTest::keyClick(m_dlg, key);
            QTest::keyClick(m_dlg->View().focusProxy(), key);
        }
        QTest::qWait(200);
        QVERIFY(m_dlg->isVisible());
        QCOMPARE(m_dlg->result(), 0);
    }

    void wrongPasswordStaysOnExplain()
    {
        ToExplain();
        m_fixture->WriteServiceIni(m_server.password + QStringLiteral("x"));
        m_informed.clear();
        Click(QStringLiteral("#next_step"));
        QTRY_COMPARE(m_informed.size(), 1);
        // The server's own reason follows.
        QVERIFY2(m_informed.first().startsWith(
                     QStringLiteral("QMRecovery|数据库参数不正确，请打开%1Service.ini文件修改数据库参数！ "
                                    "Access denied for user ")
                         .arg(m_install->ProgramFolder())),
                 qPrintable(m_informed.first()));
        QTest::qWait(200);
        QCOMPARE(m_dlg->Step(), WizardStep::Explain);
        QVERIFY(LogText().contains(QStringLiteral("数据库qm_wizard_oa连接失败!")));
        // The file is read anew on every attempt.
        m_fixture->WriteServiceIni(m_server.password);
        Press(QStringLiteral("next_step"), WizardStep::Folder,
              QStringLiteral("请选择备份文件所在的文件夹："));
        QCOMPARE(m_app->Selection().Folder(), DefaultFolder());
    }

    // Service.ini standing there unread: the message names the settings file's reason, as
    // the backup's task mode does, and nothing is tried on the defaults. Root reads
    // everything: the check runs while the process acts as the unprivileged user.
    void unreadableSettingsNamed()
    {
        Unprivileged user;
        if (!Unprivileged::Find(&user))
            QSKIP("no unprivileged user (nobody) on this system");
        const QString ini = m_install->ProgramFolder() + QStringLiteral("Service.ini");
        QVERIFY(QFile::setPermissions(ini, QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY(Unprivileged::OpenPath(m_install->ProgramFolder()));
        ToExplain();
        m_informed.clear();
        {
            AsUnprivileged as(user);
            QVERIFY(as.Active());
            m_dlg->OnNext();
        }
        QCOMPARE(m_informed,
                 QStringList{QStringLiteral("QMRecovery|数据库参数不正确，请打开%1文件修改数据库参数！ "
                                            "设置文件%1不能读取：Permission denied。")
                                 .arg(ini)});
        QCOMPARE(m_dlg->Step(), WizardStep::Explain);
        Press(QStringLiteral("next_step"), WizardStep::Folder,
              QStringLiteral("请选择备份文件所在的文件夹："));
    }

    void defaultFolderBesideAttachments_data()
    {
        QTest::addColumn<QString>("attach"); // empty: no such parameter
        QTest::addColumn<QString>("folder");
        QTest::newRow("with separator") << "/srv/oa/attach/"
                                        << "/srv/oa/bak/";
        QTest::newRow("without separator") << "/srv/oa/attach"
                                           << "/srv/oa/bak/";
        QTest::newRow("parameter absent") << ""
                                          << "../bak/";
        QTest::newRow("no parent") << "attach"
                                   << "";
    }

    void defaultFolderBesideAttachments()
    {
        QFETCH(QString, attach);
        QFETCH(QString, folder);
        ToExplain();
        const QString oa = WizardFixture::kOaDatabase;
        bool ok = false;
        m_server.RunSql(attach.isEmpty() ? QStringLiteral("DELETE FROM SYS_PARA;")
                                         : QStringLiteral("DELETE FROM SYS_PARA; INSERT INTO SYS_PARA VALUES "
                                                          "('DEFAULT_ATTACH_PATH', '%1');")
                                               .arg(attach),
                        oa, &ok);
        QVERIFY(ok);
        m_app->Selection().SetFolder(QStringLiteral("/chosen/before/"));
        Press(QStringLiteral("next_step"), WizardStep::Folder,
              QStringLiteral("请选择备份文件所在的文件夹："));
        QCOMPARE(m_app->Selection().Folder(), folder);
        // None of these folders is there: 下一步 waits for one that is.
        QTRY_COMPARE(Disabled(QStringLiteral("next_step")),
                     QVariant(folder.isEmpty() || !QFileInfo(folder).isDir()));
        m_server.RunSql(QStringLiteral("DELETE FROM SYS_PARA; INSERT INTO SYS_PARA VALUES "
                                       "('DEFAULT_ATTACH_PATH', '%1attach/');")
                            .arg(m_install->Root()),
                        oa, &ok);
        QVERIFY(ok);
    }

    void stepTable()
    {
        ToExplain();
        m_app->Selection().SetDatabase(QString());
        m_app->Selection().SetTimePoint(QString());
        m_app->Selection().SetTables({});
        Press(QStringLiteral("next_step"), WizardStep::Folder,
              QStringLiteral("请选择备份文件所在的文件夹："));
        QCOMPARE(Js(QStringLiteral("document.getElementById('textPath').value")).toString(), DefaultFolder());
        QTRY_COMPARE(Disabled(QStringLiteral("next_step")), QVariant(false));

        Press(QStringLiteral("next_step"), WizardStep::Database,
              QStringLiteral("请选择要恢复的数据库和要恢复到的时间点："));
        QTRY_COMPARE(Disabled(QStringLiteral("next_step")), QVariant(true));
        Click(QStringLiteral("input[value='%1']").arg(kFixture));
        QTRY_COMPARE(m_app->Selection().Database(), kFixture);
        QTRY_COMPARE(
            Js(QStringLiteral("document.getElementById('TIMER_0').nextSibling.textContent")).toString(),
            QStringLiteral("2024-01-02 09:05:07"));
        QCOMPARE(Disabled(QStringLiteral("next_step")), QVariant(true));
        Click(QStringLiteral("#TIMER_0"));
        QTRY_COMPARE(m_app->Selection().TimePoint(), kStamp);
        QTRY_COMPARE(Disabled(QStringLiteral("next_step")), QVariant(false));

        Press(QStringLiteral("next_step"), WizardStep::Tables,
              QStringLiteral("选择需要恢复的数据表：(共5个)"));
        QTRY_COMPARE(Disabled(QStringLiteral("next_step")), QVariant(true));
        Click(QStringLiteral("input[value='dept.sql']"));
        QTRY_COMPARE(ChosenTables(), QStringLiteral("dept.sql,"));
        QTRY_COMPARE(Disabled(QStringLiteral("next_step")), QVariant(false));

        Press(QStringLiteral("next_step"), WizardStep::Confirm, QStringLiteral("请确认要恢复的数据信息："));
        QTRY_COMPARE(Disabled(QStringLiteral("next_step")), QVariant(true));
        QCOMPARE(m_app->Selection().Verified(), false);
        Type(QString::number(Answer()));
        QTRY_COMPARE(m_app->Selection().Verified(), true);
        QTRY_COMPARE(Disabled(QStringLiteral("next_step")), QVariant(false));

        // "No" to the last question changes nothing.
        m_answerYes = false;
        m_asked = 0;
        Click(QStringLiteral("#next_step"));
        QTRY_COMPARE(m_asked, 1);
        QTest::qWait(200);
        QCOMPARE(m_dlg->Step(), WizardStep::Confirm);
        QCOMPARE(m_app->Selection().Verified(), true);
        m_answerYes = true;

        // Back through every page: the choices come back ticked.
        Press(QStringLiteral("prev_step"), WizardStep::Tables,
              QStringLiteral("选择需要恢复的数据表：(共5个)"));
        QCOMPARE(m_app->Selection().Verified(), false);
        QTRY_COMPARE(Js(QStringLiteral("GetSelectedTables()")).toString(), QStringLiteral("dept.sql,"));
        QTRY_COMPARE(Disabled(QStringLiteral("next_step")), QVariant(false));
        Press(QStringLiteral("prev_step"), WizardStep::Database,
              QStringLiteral("请选择要恢复的数据库和要恢复到的时间点："));
        QTRY_COMPARE(Js(QStringLiteral("document.querySelector(\"input[value='%1']\").checked && "
                                       "document.getElementById('TIMER_0').checked")
                            .arg(kFixture)),
                     QVariant(true));
        QTRY_COMPARE(Disabled(QStringLiteral("next_step")), QVariant(false));
        Press(QStringLiteral("prev_step"), WizardStep::Folder,
              QStringLiteral("请选择备份文件所在的文件夹："));
        Press(QStringLiteral("prev_step"), WizardStep::Explain, QStringLiteral("数据库恢复说明："));
    }

    // A page arrives with 下一步 as its choices allow: a press right after 上一步 or 下一步
    // is not lost to a button that is enabled only a moment later.
    void pagesArriveWithTheirNextButton()
    {
        ToDatabasePage();
        Click(QStringLiteral("input[value='%1']").arg(kFixture));
        QTRY_COMPARE(m_app->Selection().Database(), kFixture);
        Click(QStringLiteral("#TIMER_0"));
        QTRY_COMPARE(m_app->Selection().TimePoint(), kStamp);
        Press(QStringLiteral("next_step"), WizardStep::Tables,
              QStringLiteral("选择需要恢复的数据表：(共5个)"));
        m_app->Selection().SetTables(NavPages::ParsePageList(QStringLiteral("dept.sql,")));
        // The state of 下一步 in the moment each new page is in place, before any later script.
        Js(QStringLiteral(
            "window.nextStates = []; new MutationObserver(function () { var n = "
            "document.getElementById('next_step'); if (n) window.nextStates.push(n.disabled); })"
            ".observe(document.getElementById('NAV_BODY'), {childList: true});"));
        Press(QStringLiteral("prev_step"), WizardStep::Database,
              QStringLiteral("请选择要恢复的数据库和要恢复到的时间点："));
        QCOMPARE(Js(QStringLiteral("window.nextStates[0]")), QVariant(false));
        Js(QStringLiteral("window.nextStates = []"));
        Press(QStringLiteral("next_step"), WizardStep::Tables,
              QStringLiteral("选择需要恢复的数据表：(共5个)"));
        QCOMPARE(Js(QStringLiteral("window.nextStates[0]")), QVariant(false));
        Js(QStringLiteral("window.nextStates = []"));
        // Without a choice it arrives disabled.
        m_app->Selection().SetTables({});
        Press(QStringLiteral("prev_step"), WizardStep::Database,
              QStringLiteral("请选择要恢复的数据库和要恢复到的时间点："));
        Press(QStringLiteral("next_step"), WizardStep::Tables,
              QStringLiteral("选择需要恢复的数据表：(共5个)"));
        QCOMPARE(Js(QStringLiteral("window.nextStates.pop()")), QVariant(true));
        ToExplain();
    }

    void folderResetKeepsLaterChoices()
    {
        ToExplain();
        m_app->Selection().SetDatabase(kFixture);
        m_app->Selection().SetTimePoint(kStamp);
        m_app->Selection().SetTables(NavPages::ParsePageList(QStringLiteral("dept.sql,")));
        Press(QStringLiteral("next_step"), WizardStep::Folder,
              QStringLiteral("请选择备份文件所在的文件夹："));
        QCOMPARE(m_app->Selection().Folder(), DefaultFolder());
        QCOMPARE(m_app->Selection().Database(), kFixture);
        QCOMPARE(m_app->Selection().TimePoint(), kStamp);
        QCOMPARE(ChosenTables(), QStringLiteral("dept.sql,"));

        // Another folder clears the later choices; the default comes back after Explain.
        const QString other = m_install->Root() + QStringLiteral("other/");
        QString started;
        m_dlg->View().SetFolderPicker([&](const QString& start) {
            started = start;
            return other;
        });
        Click(QStringLiteral("#FileSelectInput"));
        QTRY_COMPARE(m_app->Selection().Folder(), other);
        QCOMPARE(started, DefaultFolder());
        QCOMPARE(m_app->Selection().Database(), QString());
        QCOMPARE(m_app->Selection().TimePoint(), QString());
        QCOMPARE(ChosenTables(), QString());
        QTRY_COMPARE(Js(QStringLiteral("document.getElementById('textPath').value")).toString(), other);

        // A cancelled picker changes nothing.
        m_app->Selection().SetDatabase(kFixture);
        m_dlg->View().SetFolderPicker([](const QString&) { return QString(); });
        Click(QStringLiteral("#FileSelectInput"));
        QTest::qWait(200);
        QCOMPARE(m_app->Selection().Folder(), other);
        QCOMPARE(m_app->Selection().Database(), kFixture);

        Press(QStringLiteral("prev_step"), WizardStep::Explain, QStringLiteral("数据库恢复说明："));
        Press(QStringLiteral("next_step"), WizardStep::Folder,
              QStringLiteral("请选择备份文件所在的文件夹："));
        // The default is another folder again: a database chosen in the other one is gone.
        QCOMPARE(m_app->Selection().Folder(), DefaultFolder());
        QCOMPARE(m_app->Selection().Database(), QString());
    }

    // The folder can be typed, and the backup window's save folder is offered as a link.
    void typedFolderAndSaveFolder()
    {
        const QString save = m_install->Root() + QStringLiteral("window saves/");
        // A folder the backup window has saved into: one database folder.
        QVERIFY(QDir().mkpath(save + QStringLiteral("qm_saved")));
        IniFile::Write(CQMSetup::SettingsFile(), QStringLiteral("QMBackup"), QStringLiteral("SAVE_FILEPATH"),
                       save);
        ToExplain();
        Press(QStringLiteral("next_step"), WizardStep::Folder,
              QStringLiteral("请选择备份文件所在的文件夹："));
        QCOMPARE(m_app->Selection().Folder(), DefaultFolder());
        QCOMPARE(Js(QStringLiteral("document.getElementById('saveFolder').textContent")).toString(), save);
        QCOMPARE(Js(QStringLiteral("document.getElementById('textPath').readOnly")), QVariant(false));

        m_app->Selection().SetDatabase(kFixture);
        Click(QStringLiteral("#saveFolder"));
        QTRY_COMPARE(m_app->Selection().Folder(), save);
        QCOMPARE(m_app->Selection().Database(), QString());
        QCOMPARE(Js(QStringLiteral("document.getElementById('textPath').value")).toString(), save);
        QTRY_COMPARE(Disabled(QStringLiteral("next_step")), QVariant(false));

        const auto typeFolder = [this](const QString& text) {
            Js(QStringLiteral("var e = document.getElementById('textPath'); e.value = '%1'; "
                              "e.dispatchEvent(new Event('input'));")
                   .arg(text));
        };
        typeFolder(QString());
        QTRY_COMPARE(m_app->Selection().Folder(), QString());
        QTRY_COMPARE(Disabled(QStringLiteral("next_step")), QVariant(true));
        // Typed without the closing separator: the folder is the same.
        typeFolder(DefaultFolder().chopped(1));
        QTRY_COMPARE(m_app->Selection().Folder(), DefaultFolder());
        QTRY_COMPARE(Disabled(QStringLiteral("next_step")), QVariant(false));
        Press(QStringLiteral("next_step"), WizardStep::Database,
              QStringLiteral("请选择要恢复的数据库和要恢复到的时间点："));
        QTRY_VERIFY(Js(QStringLiteral("document.querySelector(\"input[value='%1']\") !== null").arg(kFixture))
                        .toBool());
        IniFile::Write(CQMSetup::SettingsFile(), QStringLiteral("QMBackup"), QStringLiteral("SAVE_FILEPATH"),
                       DefaultFolder());
    }

    // Qt's own buttons speak the program's language: the confirmation offers 是 and 否.
    void confirmationBoxSpeaksChinese()
    {
        QStringList buttons;
        QTimer answer;
        connect(&answer, &QTimer::timeout, this, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                answer.stop();
                buttons << box->button(QMessageBox::Yes)->text() << box->button(QMessageBox::No)->text()
                        << box->windowTitle();
                box->button(QMessageBox::No)->click();
            }
        });
        answer.start(20);
        QVERIFY(!m_realAskYesNo(QStringLiteral("数据恢复操作会覆盖现有的数据表，确定继续恢复吗？"),
                                QStringLiteral("确认恢复")));
        QCOMPARE(buttons.size(), 3);
        QVERIFY2(buttons.at(0).startsWith(QStringLiteral("是")), qPrintable(buttons.join(QLatin1Char('|'))));
        QVERIFY2(buttons.at(1).startsWith(QStringLiteral("否")), qPrintable(buttons.join(QLatin1Char('|'))));
        QCOMPARE(buttons.at(2), QStringLiteral("确认恢复"));
    }

    // A folder that cannot be used says why on the folder page, and 下一步 waits until another
    // folder is given: neither the button nor a press that reaches the dialog leaves the page.
    void folderPageNamesAnUnusableFolder_data()
    {
        QTest::addColumn<QString>("folder"); // below the installation's root
        QTest::addColumn<QString>("state");  // %1: the folder; empty: no state
        QTest::newRow("missing") << "no such folder/"
                                 << "文件夹%1不存在，请选择或输入备份文件所在的文件夹。";
        QTest::newRow("no backups") << "empty folder/"
                                    << "文件夹%1中没有备份，请选择或输入备份文件所在的文件夹。";
        QTest::newRow("backups") << "bak/"
                                 << "";
    }

    void folderPageNamesAnUnusableFolder()
    {
        QFETCH(QString, folder);
        QFETCH(QString, state);
        QVERIFY(QDir().mkpath(m_install->Root() + QStringLiteral("empty folder")));
        const QString path = m_install->Root() + folder;
        const QString expected = state.isEmpty() ? QString() : state.arg(path);
        ToExplain();
        Press(QStringLiteral("next_step"), WizardStep::Folder,
              QStringLiteral("请选择备份文件所在的文件夹："));
        Js(QStringLiteral("var e = document.getElementById('textPath'); e.value = %1; "
                          "e.dispatchEvent(new Event('input'));")
               .arg(JsString(path)));
        QTRY_COMPARE(m_app->Selection().Folder(), path);
        QTRY_COMPARE(Js(QStringLiteral("document.getElementById('folderState').textContent")).toString(),
                     expected);
        QCOMPARE(FitsView(), QVariant(true));
        if (!expected.isEmpty()) {
            QTRY_COMPARE(Disabled(QStringLiteral("next_step")), QVariant(true));
            m_dlg->OnNext();
            QCOMPARE(m_dlg->Step(), WizardStep::Folder);
            QCOMPARE(Title(), QStringLiteral("请选择备份文件所在的文件夹："));
            ToExplain();
            return;
        }
        Press(QStringLiteral("next_step"), WizardStep::Database,
              QStringLiteral("请选择要恢复的数据库和要恢复到的时间点："));
        ToExplain();
    }

    // A folder the user cannot read is said to be so, with the system's reason, not taken
    // for one without backups. Root reads everything: the folder is set while the
    // process acts as the unprivileged user; as root the same folder is fine.
    void folderPageNamesAnUnreadableFolder()
    {
        Unprivileged user;
        if (!Unprivileged::Find(&user))
            QSKIP("no unprivileged user (nobody) on this system");
        const QString path = m_install->Root() + QStringLiteral("locked/");
        QVERIFY(QDir().mkpath(path + kFixture));
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(Unprivileged::OpenPath(m_install->Root()));
        const auto state = [this] {
            return Js(QStringLiteral("document.getElementById('folderState').textContent")).toString();
        };
        ToExplain();
        Press(QStringLiteral("next_step"), WizardStep::Folder,
              QStringLiteral("请选择备份文件所在的文件夹："));
        {
            AsUnprivileged as(user);
            QVERIFY(as.Active());
            m_dlg->View().SetFolderPath(path);
        }
        QTRY_COMPARE(state(),
                     QStringLiteral("不能读取文件夹%1：Permission denied。请选择或输入备份文件所在的文件夹。")
                         .arg(path));
        m_dlg->View().SetFolderPath(path);
        QTRY_COMPARE(state(), QString());
        m_dlg->View().SetFolderPath(DefaultFolder());
        ToExplain();
    }

    // A database folder holding only a copy under way has no backup yet: no time point is
    // offered in its place, and 下一步 waits.
    void copyUnderWayIsNoBackup()
    {
        const QString half = QStringLiteral("qm_half");
        const QString partial = DefaultFolder() + half + QStringLiteral("/20990101000000.partial/");
        QVERIFY(QDir().mkpath(partial));
        WriteWholeFile(partial + QStringLiteral("t.sql"), "SELECT 1;\n");
        ToDatabasePage();
        Click(QStringLiteral("input[value='%1']").arg(half));
        QTRY_COMPARE(m_app->Selection().Database(), half);
        QTRY_COMPARE(Js(QStringLiteral("document.getElementById('noTimePoints').textContent")).toString(),
                     QStringLiteral("数据库qm_half还没有可恢复的备份"));
        QCOMPARE(Js(QStringLiteral("document.querySelectorAll(\"input[name='TIMER']\").length")).toInt(), 0);
        QCOMPARE(m_app->Selection().TimePoint(), QString());
        QTRY_COMPARE(Disabled(QStringLiteral("next_step")), QVariant(true));
        m_dlg->OnNext();
        QCOMPARE(m_dlg->Step(), WizardStep::Database);
        ToExplain();
        QVERIFY(QDir(DefaultFolder() + half).removeRecursively());
    }

    // A database kept as tables of its own has no time point: the page and the
    // confirmation say what is restored instead.
    void perTableDatabaseSaysWhatIsRestored()
    {
        ToDatabasePage();
        Click(QStringLiteral("input[value='%1']").arg(kCommaDatabase));
        QTRY_COMPARE(m_app->Selection().TimePoint(), QStringLiteral("###"));
        QTRY_COMPARE(Js(QStringLiteral("document.getElementById('noTimePoints').textContent")).toString(),
                     QStringLiteral("此数据库的数据表单独保存，没有时间点可选，恢复的是每个表的最新备份。"
                                    "请点击“下一步”选择数据表。"));
        QCOMPARE(FitsView(), QVariant(true));
        Press(QStringLiteral("next_step"), WizardStep::Tables,
              QStringLiteral("选择需要恢复的数据表：(共2个)"));
        Js(QStringLiteral("document.getElementsByName('TABLES')[0].click()"));
        QTRY_COMPARE(int(m_app->Selection().Tables().size()), 1);
        Press(QStringLiteral("next_step"), WizardStep::Confirm, QStringLiteral("请确认要恢复的数据信息："));
        QVERIFY2(Js(QStringLiteral("document.getElementById('center').textContent"))
                     .toString()
                     .contains(QStringLiteral("备份时间：每个表的最新备份")),
                 qPrintable(Js(QStringLiteral("document.getElementById('center').textContent")).toString()));
        ToExplain();
    }

    void anotherDatabaseClearsLaterChoices()
    {
        ToDatabasePage();
        Click(QStringLiteral("input[value='%1']").arg(kFixture));
        QTRY_COMPARE(m_app->Selection().Database(), kFixture);
        Click(QStringLiteral("#TIMER_0"));
        QTRY_COMPARE(m_app->Selection().TimePoint(), kStamp);
        m_app->Selection().SetTables(NavPages::ParsePageList(QStringLiteral("dept.sql,")));

        // The same database again keeps them.
        Click(QStringLiteral("input[value='%1']").arg(kFixture));
        QTest::qWait(300);
        QCOMPARE(m_app->Selection().TimePoint(), kStamp);
        QCOMPARE(ChosenTables(), QStringLiteral("dept.sql,"));

        // Another one empties them; without time points it takes the "###" form.
        Js(QStringLiteral(
               "Array.from(document.getElementsByName('DB_NAME')).find(e => e.value == %1).click()")
               .arg(QStringLiteral("'it\\'s \"db\"'")));
        QTRY_COMPARE(m_app->Selection().Database(), kHostileDatabase);
        QTRY_COMPARE(m_app->Selection().TimePoint(), QStringLiteral("###"));
        QCOMPARE(ChosenTables(), QString());
        QTRY_COMPARE(Disabled(QStringLiteral("next_step")), QVariant(false));
    }

    void hostileNamesStayText()
    {
        ToDatabasePage();
        // The label shows the name itself, and choosing it hands it back unchanged.
        QCOMPARE(
            Js(QStringLiteral("Array.from(document.getElementsByTagName('label')).map(l => l.textContent)"
                              ".indexOf(%1) >= 0")
                   .arg(QStringLiteral("'it\\'s \"db\"'"))),
            QVariant(true));
        Js(QStringLiteral(
               "Array.from(document.getElementsByName('DB_NAME')).find(e => e.value == %1).click()")
               .arg(QStringLiteral("'it\\'s \"db\"'")));
        QTRY_COMPARE(m_app->Selection().Database(), kHostileDatabase);
        QTRY_COMPARE(m_app->Selection().TimePoint(), QStringLiteral("###"));
        QTRY_COMPARE(Disabled(QStringLiteral("next_step")), QVariant(false));
        Press(QStringLiteral("next_step"), WizardStep::Tables,
              QStringLiteral("选择需要恢复的数据表：(共3个)"));
        QCOMPARE(Js(QStringLiteral("document.getElementsByTagName('b').length")).toInt(), 0);
        Js(QStringLiteral(
            "Array.from(document.getElementsByName('TABLES')).find(e => e.value == '<b>&x.sql').click()"));
        QTRY_COMPARE(ChosenTables(), kHostileTable + QLatin1Char(','));
        QCOMPARE(
            Js(QStringLiteral("Array.from(document.getElementsByTagName('label')).map(l => l.textContent)"
                              ".indexOf('<b>&x') >= 0")),
            QVariant(true));
        // Coming back ticks exactly the chosen table: not a.sql for ab.sql.
        m_app->Selection().SetTables(NavPages::ParsePageList(QStringLiteral("ab.sql,")));
        Press(QStringLiteral("prev_step"), WizardStep::Database,
              QStringLiteral("请选择要恢复的数据库和要恢复到的时间点："));
        Press(QStringLiteral("next_step"), WizardStep::Tables,
              QStringLiteral("选择需要恢复的数据表：(共3个)"));
        QTRY_COMPARE(Js(QStringLiteral("GetSelectedTables()")).toString(), QStringLiteral("ab.sql,"));

        m_app->Selection().SetTables(NavPages::ParsePageList(kHostileTable + QLatin1Char(',')));
        Press(QStringLiteral("next_step"), WizardStep::Confirm, QStringLiteral("请确认要恢复的数据信息："));
        QCOMPARE(
            Js(QStringLiteral(
                "document.getElementById('center').textContent.indexOf('数 据 库：it\\'s \"db\"') >= 0 && "
                "document.getElementById('center').textContent.indexOf('数 据 表：<b>&x') >= 0")),
            QVariant(true));
        QCOMPARE(Js(QStringLiteral("document.getElementsByTagName('b').length")).toInt(), 0);
    }

    void tableNameWithCommaChosenExactly()
    {
        ToDatabasePage();
        Click(QStringLiteral("input[value='%1']").arg(kCommaDatabase));
        QTRY_COMPARE(m_app->Selection().TimePoint(), QStringLiteral("###"));
        Press(QStringLiteral("next_step"), WizardStep::Tables,
              QStringLiteral("选择需要恢复的数据表：(共2个)"));
        Js(QStringLiteral("Array.from(document.getElementsByName('TABLES'))"
                          ".find(e => e.nextSibling.textContent == 'x,user').click()"));
        QTRY_COMPARE(m_app->Selection().Tables(), QStringList{QStringLiteral("x,user.sql")});
        QCOMPARE(m_app->Selection().Tables(), QStringList{QStringLiteral("x,user.sql")});
        // Coming back, the page ticks that table and not user.sql.
        Press(QStringLiteral("prev_step"), WizardStep::Database,
              QStringLiteral("请选择要恢复的数据库和要恢复到的时间点："));
        Press(QStringLiteral("next_step"), WizardStep::Tables,
              QStringLiteral("选择需要恢复的数据表：(共2个)"));
        QTRY_COMPARE(
            Js(QStringLiteral("Array.from(document.getElementsByName('TABLES'))"
                              ".filter(e => e.checked).map(e => e.nextSibling.textContent).join('|')"))
                .toString(),
            QStringLiteral("x,user"));
        QCOMPARE(m_app->Selection().Tables(), QStringList{QStringLiteral("x,user.sql")});
    }

    void staleTimePointIgnored()
    {
        ToDatabasePage();
        Click(QStringLiteral("input[value='%1']").arg(kFixture));
        QTRY_COMPARE(m_app->Selection().Database(), kFixture);
        // Another database without time points; then a click that reaches the program
        // from the time-point radio of the first one, which the page has replaced.
        Click(QStringLiteral("input[value='%1']").arg(kCommaDatabase));
        QTRY_COMPARE(m_app->Selection().TimePoint(), QStringLiteral("###"));
        m_dlg->View().SelectTimer(kStamp);
        m_dlg->View().SelectDatabase(QStringLiteral("no such database"));
        QCOMPARE(m_app->Selection().Database(), kCommaDatabase);
        QCOMPARE(m_app->Selection().TimePoint(), QStringLiteral("###"));
        // A table list the page does not offer is not taken either.
        Press(QStringLiteral("next_step"), WizardStep::Tables,
              QStringLiteral("选择需要恢复的数据表：(共2个)"));
        m_dlg->View().SelectTable(QStringLiteral("dept.sql,"));
        QCOMPARE(m_app->Selection().Tables(), QStringList{});
    }

    void doubleNextOnTablesPage()
    {
        // At Tables with a table chosen, two presses of 下一步 arrive before the page
        // has changed: the second finds the confirmation unanswered and does nothing.
        QCOMPARE(m_dlg->Step(), WizardStep::Tables);
        Js(QStringLiteral("document.getElementsByName('TABLES')[0].click()"));
        QTRY_COMPARE(m_app->Selection().Tables().size(), 1);
        m_asked = 0;
        m_dlg->View().OnNext(QString());
        m_dlg->View().OnNext(QString());
        QTRY_COMPARE(m_dlg->Step(), WizardStep::Confirm);
        QTest::qWait(300);
        QCOMPARE(m_dlg->Step(), WizardStep::Confirm);
        QCOMPARE(m_asked, 0);
        QCOMPARE(m_app->Selection().Verified(), false);
        // Neither does a press with a wrong answer.
        Type(QString::number(Answer() + 1));
        QTRY_COMPARE(Disabled(QStringLiteral("next_step")), QVariant(true));
        m_dlg->OnNext();
        QCOMPARE(m_asked, 0);
        QCOMPARE(m_dlg->Step(), WizardStep::Confirm);
    }

    void verifyAnswer_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("offset"); // added to the answer
        QTest::addColumn<int>("verified");
        QTest::newRow("answer") << "" << 0 << 1;
        QTest::newRow("leading blank") << " " << 0 << 1;
        QTest::newRow("trailing letter") << "x" << 0 << 1;
        QTest::newRow("wrong") << "" << 1 << 0;
        QTest::newRow("empty") << "empty" << 0 << 0;
    }

    void verifyAnswer()
    {
        QFETCH(QString, typed);
        QFETCH(int, offset);
        QFETCH(int, verified);
        if (m_dlg->Step() != WizardStep::Confirm) {
            ToExplain();
            m_app->Selection().SetDatabase(kFixture);
            m_app->Selection().SetTimePoint(kStamp);
            m_app->Selection().SetTables(NavPages::ParsePageList(QStringLiteral("dept.sql,")));
            Press(QStringLiteral("next_step"), WizardStep::Folder,
                  QStringLiteral("请选择备份文件所在的文件夹："));
            Press(QStringLiteral("next_step"), WizardStep::Database,
                  QStringLiteral("请选择要恢复的数据库和要恢复到的时间点："));
            Press(QStringLiteral("next_step"), WizardStep::Tables,
                  QStringLiteral("选择需要恢复的数据表：(共5个)"));
            Press(QStringLiteral("next_step"), WizardStep::Confirm,
                  QStringLiteral("请确认要恢复的数据信息："));
        }
        const QString answer = QString::number(Answer() + offset);
        QString text = answer;
        if (typed == QLatin1String("empty"))
            text.clear();
        else if (typed == QLatin1String(" "))
            text = QLatin1Char(' ') + answer;
        else if (!typed.isEmpty())
            text = answer + typed;
        // Start from the other state so that a change is seen.
        m_app->Selection().CheckAnswer(verified ? QString() : QString::number(Answer()));
        Type(text);
        QTRY_COMPARE(int(m_app->Selection().Verified()), verified);
        QTRY_COMPARE(Disabled(QStringLiteral("next_step")), QVariant(verified == 0));
        // A wrong answer says so; an empty field or a right answer does not.
        const bool wrong = verified == 0 && !text.isEmpty();
        QTRY_COMPARE(Js(QStringLiteral("document.getElementById('verifyHint').style.visibility")).toString(),
                     wrong ? QStringLiteral("visible") : QStringLiteral("hidden"));
        // The field holds three digits whole.
        QCOMPARE(
            Js(QStringLiteral("var e = document.getElementById('textPath'); var c = "
                              "document.createElement('canvas').getContext('2d'); c.font = "
                              "getComputedStyle(e).font; e.clientWidth >= c.measureText('888').width + 4")),
            QVariant(true));
        // Enter in the field presses 下一步 when the answer is right: the last question
        // comes (answered "No" here); otherwise nothing happens.
        m_answerYes = false;
        const int asked = m_asked;
        Js(QStringLiteral("document.getElementById('textPath').dispatchEvent("
                          "new KeyboardEvent('keydown', {key: 'Enter', bubbles: true}))"));
        if (verified)
            QTRY_COMPARE(m_asked, asked + 1);
        else
            QTest::qWait(300);
        QCOMPARE(m_asked, asked + verified);
        QCOMPARE(m_dlg->Step(), WizardStep::Confirm);
        m_answerYes = true;
    }

    // A server's own schema typed as the target is refused on the page, in any letter
    // case, and 下一步 stays off even with the right answer; another name is taken.
    void intoServerSchemaRefused_data()
    {
        QTest::addColumn<QString>("into");
        QTest::newRow("mysql") << "mysql";
        QTest::newRow("letter case") << "MySQL";
        QTest::newRow("sys") << "sys";
        QTest::newRow("performance_schema") << "PERFORMANCE_SCHEMA";
        QTest::newRow("information_schema") << "information_schema";
    }

    void intoServerSchemaRefused()
    {
        QFETCH(QString, into);
        if (m_dlg->Step() != WizardStep::Confirm) {
            ToExplain();
            m_app->Selection().SetDatabase(kFixture);
            m_app->Selection().SetTimePoint(kStamp);
            m_app->Selection().SetTables(NavPages::ParsePageList(QStringLiteral("dept.sql,")));
            Press(QStringLiteral("next_step"), WizardStep::Folder,
                  QStringLiteral("请选择备份文件所在的文件夹："));
            Press(QStringLiteral("next_step"), WizardStep::Database,
                  QStringLiteral("请选择要恢复的数据库和要恢复到的时间点："));
            Press(QStringLiteral("next_step"), WizardStep::Tables,
                  QStringLiteral("选择需要恢复的数据表：(共5个)"));
            Press(QStringLiteral("next_step"), WizardStep::Confirm,
                  QStringLiteral("请确认要恢复的数据信息："));
        }
        const auto typeInto = [this](const QString& name) {
            Js(QStringLiteral("var e = document.getElementById('intoName'); e.value = %1; "
                              "e.dispatchEvent(new Event('input'));")
                   .arg(JsString(name)));
        };
        const auto state = [this] {
            return Js(QStringLiteral("document.getElementById('intoState').textContent")).toString();
        };
        Type(QString::number(Answer()));
        QTRY_COMPARE(Disabled(QStringLiteral("next_step")), QVariant(false));

        typeInto(into);
        QTRY_COMPARE(state(), QStringLiteral("%1是数据库服务器自己的数据库，不能恢复到其中").arg(into));
        QTRY_COMPARE(Disabled(QStringLiteral("next_step")), QVariant(true));
        QCOMPARE(m_app->Selection().Choices({}).strInto, into);
        // 下一步 pressed all the same: no last question, no run.
        const int asked = m_asked;
        m_dlg->OnNext();
        QTest::qWait(300);
        QCOMPARE(m_asked, asked);
        QCOMPARE(m_dlg->Step(), WizardStep::Confirm);

        typeInto(QStringLiteral("qm_wizard_into"));
        QTRY_COMPARE(state(), QString());
        QTRY_COMPARE(Disabled(QStringLiteral("next_step")), QVariant(false));
        // The chosen database's own name is no other target.
        typeInto(m_app->Selection().Database());
        QTRY_COMPARE(m_app->Selection().Choices({}).strInto, QString());
    }

    void statesAndSuspectTables()
    {
        QVERIFY(m_fixture->AddTimePointStates(kStates));

        ToDatabasePage();
        Click(QStringLiteral("input[value='%1']").arg(kStates));
        QTRY_COMPARE(m_app->Selection().Database(), kStates);
        QTRY_COMPARE(Js(QStringLiteral("Array.from(document.querySelectorAll('#center_right .state'))"
                                       ".map(e => e.textContent).join('|')"))
                         .toString(),
                     QStringLiteral("不完整：备份被终止，1个失败，1个未保存|完整|未校验（没有清单）|"
                                    "已损坏：1个文件校验失败，1个文件缺失|"
                                    "不完整：备份没有结束（仍在进行或已中断），0个失败，1个未保存|"
                                    "不完整：备份中断，0个失败，1个未保存"));
        // Only the complete one is grey once its items were checked.
        QCOMPARE(
            Js(QStringLiteral("Array.from(document.querySelectorAll('#center_right .state'))"
                              ".map(e => e.style.color === 'rgb(255, 0, 0)' ? 'red' : 'grey').join('|')"))
                .toString(),
            QStringLiteral("red|grey|grey|red|red|red"));
        Click(QStringLiteral("#TIMER_0"));
        QTRY_COMPARE(m_app->Selection().TimePoint(), QStringLiteral("20240301000000"));
        QTRY_COMPARE(Disabled(QStringLiteral("next_step")), QVariant(false));
        Click(QStringLiteral("#next_step"));
        QTRY_COMPARE(m_dlg->Step(), WizardStep::Tables);

        // Once checked: the state, the schema item under its label, the suspect tables in red,
        // and the count in the title takes in the two recorded but not on disk.
        QTRY_COMPARE_WITH_TIMEOUT(m_dlg->View().TablesChecked(), true, 30000);
        QTRY_COMPARE(Title(), QStringLiteral("选择需要恢复的数据表：(共5个)"));
        QCOMPARE(Js(QStringLiteral("document.getElementsByName('TABLES').length")).toInt(), 5);
        QTRY_COMPARE(Js(QStringLiteral("document.getElementById('check_state').textContent")).toString(),
                     QStringLiteral("不完整：备份被终止，1个失败，1个未保存"));
        QTRY_COMPARE(
            Js(QStringLiteral("Array.from(document.querySelectorAll('.suspect'))"
                              ".map(e => e.textContent).join('|')"))
                .toString(),
            QStringLiteral("b（校验失败，文件已损坏）|c（备份时失败或未保存）|d（备份时失败或未保存）"));
        QCOMPARE(Js(QStringLiteral("document.querySelector(\"input[value='_schema_objects_.sql']\")"
                                   ".nextSibling.textContent"))
                     .toString(),
                 QStringLiteral("视图、存储过程和事件"));
        QCOMPARE(Js(QStringLiteral("document.querySelector(\"input[value='c.sql']\").disabled")),
                 QVariant(true));

        // Built again with new marks, the page keeps a tick whose message has not reached
        // the dialog yet (set here without its event), and then tells the dialog.
        QVERIFY(m_app->Selection().Tables().isEmpty());
        Js(QStringLiteral("document.querySelector(\"input[value='a.sql']\").checked = true; "
                          "ReplaceTables(document.getElementById('NAV_BODY').innerHTML)"));
        QTRY_COMPARE(m_app->Selection().Tables(), QStringList{QStringLiteral("a.sql")});
        QCOMPARE(Js(QStringLiteral("document.querySelector(\"input[value='a.sql']\").checked")),
                 QVariant(true));
        // The page arrives with its next button disabled, as the program builds it; the
        // button the ticks had enabled stays enabled through the rebuild, so that a press
        // meanwhile is not lost.
        QTRY_COMPARE(Disabled(QStringLiteral("next_step")), QVariant(false));
        QCOMPARE(Js(QStringLiteral("var html = document.getElementById('NAV_BODY').innerHTML"
                                   ".replace('id=\"next_step\"', 'id=\"next_step\" disabled'); "
                                   "ReplaceTables(html); document.getElementById('next_step').disabled")),
                 QVariant(false));

        // 全选 ticks the sound items only; a suspect one is chosen by hand, and warned of.
        Click(QStringLiteral("#ALL_TABLES"));
        QTRY_COMPARE(m_app->Selection().Tables(),
                     (QStringList{QStringLiteral("_schema_objects_.sql"), QStringLiteral("a.sql")}));
        Click(QStringLiteral("input[value='b.sql']"));
        QTRY_COMPARE(m_app->Selection().Tables(),
                     (QStringList{QStringLiteral("_schema_objects_.sql"), QStringLiteral("a.sql"),
                                  QStringLiteral("b.sql")}));
        Press(QStringLiteral("next_step"), WizardStep::Confirm, QStringLiteral("请确认要恢复的数据信息："));
        QCOMPARE(Js(QStringLiteral("document.getElementById('verifyWarning').textContent")).toString(),
                 QStringLiteral("注意：以下所选数据表未通过校验：b（校验失败，文件已损坏）"));

        // Without b, nothing to warn of.
        Press(QStringLiteral("prev_step"), WizardStep::Tables,
              QStringLiteral("选择需要恢复的数据表：(共5个)"));
        Click(QStringLiteral("input[value='b.sql']"));
        QTRY_COMPARE(m_app->Selection().Tables(),
                     (QStringList{QStringLiteral("_schema_objects_.sql"), QStringLiteral("a.sql")}));
        Press(QStringLiteral("next_step"), WizardStep::Confirm, QStringLiteral("请确认要恢复的数据信息："));
        QCOMPARE(Js(QStringLiteral("document.getElementById('verifyWarning') === null")), QVariant(true));

        // A time point without a manifest: nothing marked, and the confirmation says it is unverified.
        ToDatabasePage();
        Click(QStringLiteral("#TIMER_2"));
        QTRY_COMPARE(m_app->Selection().TimePoint(), QStringLiteral("20240303000000"));
        Press(QStringLiteral("next_step"), WizardStep::Tables,
              QStringLiteral("选择需要恢复的数据表：(共1个)"));
        QTRY_COMPARE_WITH_TIMEOUT(m_dlg->View().TablesChecked(), true, 30000);
        QTRY_COMPARE(Js(QStringLiteral("document.getElementById('check_state').textContent")).toString(),
                     QStringLiteral("未校验（没有清单）"));
        Click(QStringLiteral("#ALL_TABLES"));
        QTRY_COMPARE(m_app->Selection().Tables(), (QStringList{QStringLiteral("a.sql")}));
        Press(QStringLiteral("next_step"), WizardStep::Confirm, QStringLiteral("请确认要恢复的数据信息："));
        QCOMPARE(Js(QStringLiteral("document.getElementById('verifyWarning').textContent")).toString(),
                 QStringLiteral("注意：此备份没有清单，所选数据表无法校验。"));

        ToExplain();
        m_app->Selection().SetDatabase(QString()); // clears the time point and tables too
        QVERIFY(QDir(DefaultFolder() + kStates).removeRecursively());
    }

    // A pipe in place of a manifest or a table file holds neither page: the time points
    // say they are damaged, in red, and the items say why.
    void plantedPipesAreDamaged()
    {
        const QString folder = m_fixture->BackupFolder() + kPlanted + QLatin1Char('/');
        const QList<FixtureItem> items{{QStringLiteral("a.sql"), "SELECT 1;\n"},
                                       {QStringLiteral("b.sql"), "SELECT 2;\n"}};
        QVERIFY(WriteManifestTimePoint(folder + QStringLiteral("20240401000000"), kPlanted, items,
                                       BackupManifest::Outcome::Complete));
        QVERIFY(WriteManifestTimePoint(folder + QStringLiteral("20240402000000"), kPlanted, items,
                                       BackupManifest::Outcome::Complete));
        QString why;
        QVERIFY2(
            PlantFile(folder + QStringLiteral("20240401000000/manifest.json"), QStringLiteral("fifo"), &why),
            qPrintable(why));
        QVERIFY2(PlantFile(folder + QStringLiteral("20240402000000/b.sql"), QStringLiteral("fifo"), &why),
                 qPrintable(why));

        ToDatabasePage();
        Click(QStringLiteral("input[value='%1']").arg(kPlanted));
        QTRY_COMPARE(m_app->Selection().Database(), kPlanted);
        QTRY_COMPARE_WITH_TIMEOUT(
            Js(QStringLiteral("Array.from(document.querySelectorAll('#center_right .state'))"
                              ".map(e => e.textContent).join('|')"))
                .toString(),
            QStringLiteral("已损坏：清单不是普通文件，所有文件都无法校验|"
                           "已损坏：1个文件校验失败，0个文件缺失"),
            30000);
        QCOMPARE(
            Js(QStringLiteral("Array.from(document.querySelectorAll('#center_right .state'))"
                              ".map(e => e.style.color === 'rgb(255, 0, 0)' ? 'red' : 'grey').join('|')"))
                .toString(),
            QStringLiteral("red|red"));

        const QStringList points{QStringLiteral("20240401000000"), QStringLiteral("20240402000000")};
        const QStringList suspects{QStringLiteral("a（清单已损坏，无法校验）|b（清单已损坏，无法校验）"),
                                   QStringLiteral("b（不是普通文件，不读取）")};
        for (int i = 0; i < points.size(); ++i) {
            ToDatabasePage();
            Click(QStringLiteral("#TIMER_%1").arg(i));
            QTRY_COMPARE(m_app->Selection().TimePoint(), points.at(i));
            QTRY_COMPARE(Disabled(QStringLiteral("next_step")), QVariant(false));
            Click(QStringLiteral("#next_step"));
            QTRY_COMPARE(m_dlg->Step(), WizardStep::Tables);
            QTRY_COMPARE_WITH_TIMEOUT(m_dlg->View().TablesChecked(), true, 30000);
            QTRY_COMPARE(Js(QStringLiteral("Array.from(document.querySelectorAll('.suspect'))"
                                           ".map(e => e.textContent).join('|')"))
                             .toString(),
                         suspects.at(i));
            // 全选 takes none of them.
            Click(QStringLiteral("#ALL_TABLES"));
            QTRY_VERIFY(!m_app->Selection().Tables().contains(QStringLiteral("b.sql")));
        }

        ToExplain();
        m_app->Selection().SetDatabase(QString());
        QVERIFY(QDir(folder).removeRecursively());
    }

    void timePointStatesWrapUnderTheirText_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("Chinese") << QStringLiteral("Chinese");
        QTest::newRow("English") << QStringLiteral("English");
    }

    // A state too long for its line goes on under the time point's text, never under the
    // radio button: measured on the page at the window's own size.
    void timePointStatesWrapUnderTheirText()
    {
        QFETCH(QString, language);
        const QString programFolder = m_install->ProgramFolder();
        QVERIFY(LanguageFiles::Use(programFolder, language));
        m_app->PrepareLanguage();
        QVERIFY(m_fixture->AddTimePointStates(kStates));
        const auto restore = qScopeGuard([&] {
            LanguageFiles::Drop(programFolder);
            m_app->PrepareLanguage();
            // Back to the first page, built anew in Chinese.
            while (m_dlg->Step() != WizardStep::Explain)
                m_dlg->OnPrev();
            m_app->Selection().SetDatabase(QString());
            QDir(DefaultFolder() + kStates).removeRecursively();
        });

        while (m_dlg->Step() != WizardStep::Explain)
            m_dlg->OnPrev();
        for (WizardStep step : {WizardStep::Folder, WizardStep::Database}) {
            QTRY_COMPARE_WITH_TIMEOUT(Disabled(QStringLiteral("next_step")), QVariant(false), 10000);
            Click(QStringLiteral("#next_step"));
            QTRY_COMPARE_WITH_TIMEOUT(m_dlg->Step(), step, 10000);
        }
        QTRY_VERIFY(Js(QStringLiteral("document.querySelector(\"input[value='%1']\") !== null").arg(kStates))
                        .toBool());
        Click(QStringLiteral("input[value='%1']").arg(kStates));
        // The complete run and the damaged one both show "checking" until their files were
        // read; then their states differ, and every state has its final length.
        QTRY_COMPARE_WITH_TIMEOUT(
            Js(QStringLiteral("document.getElementById('TIMER_STATE_1').textContent !== "
                              "document.getElementById('TIMER_STATE_3').textContent"))
                .toBool(),
            true, 30000);
        const int timePoints = Js(QStringLiteral("document.getElementsByName('TIMER').length")).toInt();
        QCOMPARE(Js(QStringLiteral("document.querySelectorAll('#center_right .state').length")).toInt(),
                 timePoints);

        // Per time point: its radio button's right edge, its text's left edge, and the left
        // edge of every line its state runs over.
        const QStringList rows =
            Js(QStringLiteral("Array.from(document.querySelectorAll('#center_right > div')).map(d => {"
                              "  const radio = d.querySelector('input').getBoundingClientRect();"
                              "  const text = d.querySelector('label').getBoundingClientRect();"
                              "  const lines = Array.from(d.querySelector('.state').getClientRects());"
                              "  return [Math.round(radio.right), Math.round(text.left)]"
                              "      .concat(lines.map(l => Math.round(l.left))).join(' ');"
                              "})"))
                .toStringList();
        QCOMPARE(rows.size(), timePoints);
        int wrapped = 0;
        for (const QString& row : rows) {
            const QStringList edges = row.split(QLatin1Char(' '));
            QVERIFY2(edges.size() >= 3, qPrintable(row));
            const int radioRight = edges.at(0).toInt(), textLeft = edges.at(1).toInt();
            QVERIFY2(radioRight <= textLeft, qPrintable(row));
            // The first line of the state follows the text; each further one starts where
            // the text starts.
            QVERIFY2(edges.at(2).toInt() > textLeft, qPrintable(row));
            for (int i = 3; i < edges.size(); ++i)
                QVERIFY2(qAbs(edges.at(i).toInt() - textLeft) <= 1, qPrintable(row));
            wrapped += edges.size() > 3;
        }
        // The long states do wrap at this size, so that the measure above means something.
        QVERIFY2(wrapped >= 2, qPrintable(rows.join(QLatin1Char('|'))));
    }

    void restoreThreeTables()
    {
        const QStringList tables{QStringLiteral("access_log"), QStringLiteral("dept"),
                                 QStringLiteral("staff")};
        const QStringList before = m_server.Checksums(kFixture, tables);
        bool ok = false;
        const QString out =
            m_server.RunSql(QStringLiteral("SET FOREIGN_KEY_CHECKS=0; DELETE FROM access_log; "
                                           "UPDATE dept SET name = 'x'; DELETE FROM staff WHERE id > 10;"),
                            kFixture, &ok);
        QVERIFY2(ok, qPrintable(out));
        QVERIFY(m_server.Checksums(kFixture, tables) != before);

        ToDatabasePage();
        Click(QStringLiteral("input[value='%1']").arg(kFixture));
        QTRY_COMPARE(m_app->Selection().Database(), kFixture);
        Click(QStringLiteral("#TIMER_0"));
        QTRY_COMPARE(Disabled(QStringLiteral("next_step")), QVariant(false));
        Press(QStringLiteral("next_step"), WizardStep::Tables,
              QStringLiteral("选择需要恢复的数据表：(共5个)"));
        Js(QStringLiteral("document.getElementsByName('TABLES').forEach(t => t.checked = false)"));
        for (const QString& table : tables)
            Click(QStringLiteral("input[value='%1.sql']").arg(table));
        QTRY_COMPARE(int(m_app->Selection().Tables().size()), 3);
        QTRY_COMPARE(Disabled(QStringLiteral("next_step")), QVariant(false));
        Press(QStringLiteral("next_step"), WizardStep::Confirm, QStringLiteral("请确认要恢复的数据信息："));
        Type(QString::number(Answer()));
        QTRY_COMPARE(Disabled(QStringLiteral("next_step")), QVariant(false));

        // The run may end before the running heading could be read; the end heading stays.
        Click(QStringLiteral("#next_step"));
        QTRY_COMPARE_WITH_TIMEOUT(m_dlg->Step(), WizardStep::Finished, 300000);
        QTRY_COMPARE(Title(), QStringLiteral("数据恢复已完成"));
        QTRY_COMPARE(Js(QStringLiteral("document.getElementById('next_step').value")).toString(),
                     QStringLiteral("完成"));
        QCOMPARE(Disabled(QStringLiteral("prev_step")), QVariant(false));
        QCOMPARE(Disabled(QStringLiteral("next_step")), QVariant(false));

        // Three tables, the line naming those not proven (this backup has no manifest) and
        // the summary.
        QCOMPARE(m_dlg->Percents(), (QList<int>{33, 66, 100, 100, 100}));
        QTRY_COMPARE(Js(QStringLiteral("document.getElementById('percent').style.width")).toString(),
                     QStringLiteral("100%"));
        // The bar says how many of how many, with the percentage.
        QCOMPARE(Js(QStringLiteral("document.getElementById('count').textContent")).toString(),
                 QStringLiteral("3/3个文件（100%）"));
        const QString lastLine =
            Js(QStringLiteral("document.getElementById('logs').lastElementChild.outerHTML")).toString();
        QCOMPARE(
            lastLine,
            QStringLiteral(
                "<div style=\"color:#000000;\">共3个文件，<span style=\"color:#007400;\">成功3个</span>，"
                "失败0个。</div>"));
        QCOMPARE(
            Js(QStringLiteral("Array.from(document.querySelectorAll('#logs div[style=\"color:#007900;\"]'))"
                              ".filter(d => d.textContent.indexOf('导入成功') > 0).length"))
                .toInt(),
            3);
        // Each line names its table, not the table's file.
        QStringList restored =
            Js(QStringLiteral("Array.from(document.querySelectorAll('#logs div[style=\"color:#007900;\"]'))"
                              ".map(d => d.textContent.split('.')[0]).join(',')"))
                .toString()
                .split(QLatin1Char(','));
        restored.sort();
        QCOMPARE(restored, tables);
        QCOMPARE(m_server.Checksums(kFixture, tables), before);

        // From Finished the user may go back to a new question; "完成" closes the wizard.
        Press(QStringLiteral("prev_step"), WizardStep::Confirm, QStringLiteral("请确认要恢复的数据信息："));
        QCOMPARE(m_app->Selection().Verified(), false);
    }

    // In English every page, the restore's lines and its summary are English: no Chinese
    // outside the names (here all ASCII).
    void englishThroughout()
    {
        const QString programFolder = m_install->ProgramFolder();
        QVERIFY(LanguageFiles::Use(programFolder, QStringLiteral("English")));
        m_app->PrepareLanguage();
        const auto restoreChinese = qScopeGuard([&] {
            LanguageFiles::Drop(programFolder);
            m_app->PrepareLanguage();
        });
        const auto askYesNo = m_dlg->m_askYesNo;
        m_dlg->m_askYesNo = [](const QString&, const QString&) { return true; };
        const auto restoreQuestion = qScopeGuard([&] { m_dlg->m_askYesNo = askYesNo; });
        QStringList pages;
        const auto readPage = [&] {
            pages << Js(QStringLiteral("document.body.innerText")).toString();
            return pages.last();
        };
        const auto next = [&](WizardStep step) {
            QTRY_COMPARE_WITH_TIMEOUT(Disabled(QStringLiteral("next_step")), QVariant(false), 10000);
            Click(QStringLiteral("#next_step"));
            QTRY_COMPARE_WITH_TIMEOUT(m_dlg->Step(), step, 10000);
            QCOMPARE(FitsView(), QVariant(true));
        };

        while (m_dlg->Step() != WizardStep::Explain)
            m_dlg->OnPrev();
        QTRY_VERIFY(LanguageFiles::ChineseIn(readPage()).isEmpty() && !pages.last().isEmpty());
        next(WizardStep::Folder);
        QTRY_VERIFY(!readPage().isEmpty());
        next(WizardStep::Database);
        Click(QStringLiteral("input[value='%1']").arg(kFixture));
        QTRY_COMPARE(m_app->Selection().Database(), kFixture);
        Click(QStringLiteral("#TIMER_0"));
        QTRY_COMPARE(m_app->Selection().TimePoint(), kStamp);
        readPage();
        next(WizardStep::Tables);
        QTRY_VERIFY(m_dlg->View().TablesChecked());
        Js(QStringLiteral("document.getElementsByName('TABLES').forEach(t => t.checked = false)"));
        Click(QStringLiteral("input[value='dept.sql']"));
        QTRY_COMPARE(ChosenTables(), QStringLiteral("dept.sql,"));
        readPage();
        next(WizardStep::Confirm);
        readPage();
        Type(QString::number(Answer()));
        QTRY_COMPARE(m_app->Selection().Verified(), true);
        Click(QStringLiteral("#next_step"));
        QTRY_COMPARE_WITH_TIMEOUT(m_dlg->Step(), WizardStep::Finished, 300000);
        QTRY_VERIFY(Js(QStringLiteral("document.getElementById('logs').textContent"))
                        .toString()
                        .contains(QStringLiteral("1 restored")));
        QCOMPARE(Js(QStringLiteral("document.getElementById('count').textContent")).toString(),
                 QStringLiteral("1 of 1 file (100%)"));
        const QString finished = readPage();
        // The table by its name, not its file's.
        QVERIFY2(finished.contains(QStringLiteral("dept..")) &&
                     !finished.contains(QStringLiteral("dept.sql")),
                 qPrintable(finished));
        for (const QString& page : std::as_const(pages))
            QVERIFY2(LanguageFiles::ChineseIn(page).isEmpty(), qPrintable(page));
    }

    void restoreFromRemote()
    {
        // The backup program's time-point archive on an SFTP remote, typed into the folder
        // field as rclone's location: fetched once chosen, checked, restored and proven.
        SftpServer sftp;
        QString why;
        QVERIFY2(sftp.Start(&why), qPrintable(why));
        const QStringList tables{QStringLiteral("dept"), QStringLiteral("staff")};
        QVERIFY2(m_fixture->BackupWithQMBackup(
                     qEnvironmentVariable("QM_BIN_DIR") + QStringLiteral("/QMBackup"), &why),
                 qPrintable(why));
        const QString local = DefaultFolder() + kFixture + QLatin1Char('/');
        const QStringList archives = QDir(local).entryList({QStringLiteral("2*.zip")}, QDir::Files);
        QCOMPARE(archives.size(), 1);
        QVERIFY(QDir().mkpath(sftp.StorageFolder() + QStringLiteral("/oa/") + kFixture));
        QVERIFY(QDir().rename(local + archives.first(), sftp.StorageFolder() + QStringLiteral("/oa/") +
                                                            kFixture + QLatin1Char('/') + archives.first()));
        const QStringList before = m_server.Checksums(kFixture, tables);
        bool ok = false;
        m_server.RunSql(QStringLiteral("SET FOREIGN_KEY_CHECKS=0; DELETE FROM staff; DELETE FROM dept;"),
                        kFixture, &ok);
        QVERIFY(ok);
        const QByteArray config = qgetenv("RCLONE_CONFIG");
        qputenv("RCLONE_CONFIG", sftp.ConfigFile().toLocal8Bit());
        // rclone a second slower than itself, so that the page's busy lines can be seen.
        const QString rclone = QStandardPaths::findExecutable(QStringLiteral("rclone"));
        QVERIFY(!rclone.isEmpty());
        QTemporaryDir slow;
        WriteWholeFile(slow.filePath(QStringLiteral("rclone")),
                       QStringLiteral("#!/bin/sh\nsleep 1\nexec '%1' \"$@\"\n").arg(rclone).toUtf8());
        QVERIFY(QFile::setPermissions(slow.filePath(QStringLiteral("rclone")),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(slow.path()) + ':' + path);
        const auto restorePath = qScopeGuard([path] { qputenv("PATH", path); });
        const auto busy = [this] {
            return Js(QStringLiteral("var b = document.getElementById('busyState'); b ? b.textContent : ''"))
                .toString();
        };
        const auto typeFolder = [this](const QString& folder) {
            Js(QStringLiteral("var e = document.getElementById('textPath'); e.value = %1; "
                              "e.dispatchEvent(new Event('input'));")
                   .arg(JsString(folder)));
            QTRY_COMPARE(m_app->Selection().Folder(), folder + QLatin1Char('/'));
        };

        ToExplain();
        Press(QStringLiteral("next_step"), WizardStep::Folder,
              QStringLiteral("请选择备份文件所在的文件夹："));
        const QString remote = sftp.SftpLocation(QStringLiteral("oa"));
        typeFolder(remote);
        // Nothing is read from a remote while it is typed.
        QCOMPARE(Js(QStringLiteral("document.getElementById('folderState').textContent")).toString(),
                 QString());
        Press(QStringLiteral("next_step"), WizardStep::Database,
              QStringLiteral("请选择要恢复的数据库和要恢复到的时间点："));
        // While rclone lists, the page says what it reads; the list follows.
        QTRY_COMPARE(busy(), QStringLiteral("正在读取远程备份位置%1/……").arg(remote));
        QTRY_VERIFY_WITH_TIMEOUT(
            Js(QStringLiteral("document.querySelector(\"input[value='%1']\") !== null").arg(kFixture))
                .toBool(),
            60000);
        QCOMPARE(busy(), QString());
        Click(QStringLiteral("input[value='%1']").arg(kFixture));
        QTRY_COMPARE(m_app->Selection().Database(), kFixture);
        QTRY_COMPARE(busy(), QStringLiteral("正在读取数据库%1的时间点……").arg(kFixture));
        QTRY_COMPARE_WITH_TIMEOUT(
            Js(QStringLiteral("document.querySelectorAll(\"input[name='TIMER']\").length")).toInt(), 1,
            60000);
        QCOMPARE(FitsView(), QVariant(true));
        QVERIFY(Js(QStringLiteral("document.getElementById('center_right').textContent"))
                    .toString()
                    .contains(QStringLiteral("远程，下一步时取回并校验")));
        Click(QStringLiteral("input[name='TIMER']"));
        QTRY_COMPARE(m_app->Selection().TimePoint(), archives.first());
        // The fetch says what it fetches, and 下一步 waits for it.
        QTRY_COMPARE(Disabled(QStringLiteral("next_step")), QVariant(false));
        Click(QStringLiteral("#next_step"));
        QTRY_VERIFY(busy().startsWith(QStringLiteral("正在从%1/取回数据库%2的").arg(remote, kFixture)));
        QCOMPARE(Disabled(QStringLiteral("next_step")), QVariant(true));
        QCOMPARE(m_dlg->Step(), WizardStep::Database);
        // A long line is cut, never pushing the buttons out of the window.
        QCOMPARE(FitsView(), QVariant(true));
        QTRY_COMPARE_WITH_TIMEOUT(m_dlg->Step(), WizardStep::Tables, 60000);
        QTRY_COMPARE(Title(), QStringLiteral("选择需要恢复的数据表：(共6个)"));
        QTRY_VERIFY_WITH_TIMEOUT(m_dlg->View().TablesChecked(), 30000);
        QTRY_COMPARE(Js(QStringLiteral("document.getElementById('check_state').textContent")).toString(),
                     QStringLiteral("完整"));
        for (const QString& table : tables)
            Click(QStringLiteral("input[value$='%1.sql']").arg(table));
        QTRY_COMPARE(int(m_app->Selection().Tables().size()), 2);
        Press(QStringLiteral("next_step"), WizardStep::Confirm, QStringLiteral("请确认要恢复的数据信息："));
        Type(QString::number(Answer()));
        QTRY_COMPARE(Disabled(QStringLiteral("next_step")), QVariant(false));
        Click(QStringLiteral("#next_step"));
        QTRY_COMPARE_WITH_TIMEOUT(m_dlg->Step(), WizardStep::Finished, 300000);
        QTRY_VERIFY(Js(QStringLiteral("document.getElementById('logs').textContent"))
                        .toString()
                        .contains(QStringLiteral("共2个文件，成功2个，失败0个。")));
        QCOMPARE(m_server.Checksums(kFixture, tables), before);

        // The same remote unreachable: the database page says why, in words, and offers nothing.
        sftp.Stop();
        ToExplain();
        Press(QStringLiteral("next_step"), WizardStep::Folder,
              QStringLiteral("请选择备份文件所在的文件夹："));
        typeFolder(QStringLiteral("x"));
        typeFolder(remote);
        // Pressed from here; rclone's retries on a refused connection take their time while the
        // page says what it reads.
        m_dlg->OnNext();
        QTRY_COMPARE_WITH_TIMEOUT(m_dlg->Step(), WizardStep::Database, 60000);
        QTRY_COMPARE(Title(), QStringLiteral("请选择要恢复的数据库和要恢复到的时间点："));
        QTRY_VERIFY_WITH_TIMEOUT(
            Js(QStringLiteral("document.getElementById('center_right').textContent"))
                .toString()
                .startsWith(QStringLiteral("无法读取远程备份位置") + remote + QStringLiteral("/：")),
            60000);
        QCOMPARE(Js(QStringLiteral("document.querySelectorAll(\"input[name='DB_NAME']\").length")).toInt(),
                 0);
        QCOMPARE(Disabled(QStringLiteral("next_step")), QVariant(true));
        QCOMPARE(FitsView(), QVariant(true));
        // The fetched time point went when another folder was chosen.
        QCOMPARE(QDir(m_install->ProgramFolder() + QStringLiteral("temp/"))
                     .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
                 QStringList());

        ToExplain();
        Press(QStringLiteral("next_step"), WizardStep::Folder,
              QStringLiteral("请选择备份文件所在的文件夹："));
        Js(QStringLiteral("var e = document.getElementById('textPath'); e.value = %1; "
                          "e.dispatchEvent(new Event('input'));")
               .arg(JsString(DefaultFolder())));
        QTRY_COMPARE(m_app->Selection().Folder(), DefaultFolder());
        ToExplain();
        if (config.isNull())
            qunsetenv("RCLONE_CONFIG");
        else
            qputenv("RCLONE_CONFIG", config);
    }

    void restoreFromQMBackupArchive()
    {
        // The backup program's own time-point archive, restored through the pages.
        const QStringList tables{QStringLiteral("dept"), QStringLiteral("staff_audit"),
                                 QStringLiteral("staff")};
        QString why;
        QVERIFY2(m_fixture->BackupWithQMBackup(
                     qEnvironmentVariable("QM_BIN_DIR") + QStringLiteral("/QMBackup"), &why),
                 qPrintable(why));
        const QStringList before = m_server.Checksums(kFixture, tables);
        bool ok = false;
        m_server.RunSql(
            QStringLiteral("SET FOREIGN_KEY_CHECKS=0; DELETE FROM staff_audit; DELETE FROM staff; "
                           "DELETE FROM dept;"),
            kFixture, &ok);
        QVERIFY(ok);
        QVERIFY(m_server.Checksums(kFixture, tables) != before);

        ToDatabasePage();
        Click(QStringLiteral("input[value='%1']").arg(kFixture));
        QTRY_COMPARE(m_app->Selection().Database(), kFixture);
        QTRY_VERIFY(
            Js(QStringLiteral("document.querySelector(\"input[name='TIMER'][value$='.zip']\") !== null"))
                .toBool());
        const QString archive =
            Js(QStringLiteral("document.querySelector(\"input[name='TIMER'][value$='.zip']\").value"))
                .toString();
        QVERIFY(archive.startsWith(QLatin1Char('2')));
        Click(QStringLiteral("input[name='TIMER'][value$='.zip']"));
        QTRY_COMPARE(m_app->Selection().TimePoint(), archive);
        QTRY_COMPARE(Disabled(QStringLiteral("next_step")), QVariant(false));
        Press(QStringLiteral("next_step"), WizardStep::Tables,
              QStringLiteral("选择需要恢复的数据表：(共6个)")); // five tables and the schema item
        for (const QString& table : tables)
            Click(QStringLiteral("input[value$='%1.sql']").arg(table));
        QTRY_COMPARE(int(m_app->Selection().Tables().size()), 3);
        Press(QStringLiteral("next_step"), WizardStep::Confirm, QStringLiteral("请确认要恢复的数据信息："));
        Type(QString::number(Answer()));
        QTRY_COMPARE(Disabled(QStringLiteral("next_step")), QVariant(false));
        // The run may end before the running heading could be read; the end heading stays.
        Click(QStringLiteral("#next_step"));
        QTRY_COMPARE_WITH_TIMEOUT(m_dlg->Step(), WizardStep::Finished, 300000);
        QTRY_COMPARE(Title(), QStringLiteral("数据恢复已完成"));
        QTRY_VERIFY(Js(QStringLiteral("document.getElementById('logs').textContent"))
                        .toString()
                        .contains(QStringLiteral("共3个文件，成功3个，失败0个。")));
        QCOMPARE(m_server.Checksums(kFixture, tables), before);
        Press(QStringLiteral("prev_step"), WizardStep::Confirm, QStringLiteral("请确认要恢复的数据信息："));
    }

    void stopBackAndNewRun()
    {
        // At Confirm after the archive restore, with its three tables chosen. A slow
        // client in the installation's client folder notes each call, then restores.
        QCOMPARE(m_dlg->Step(), WizardStep::Confirm);
        const QString calls = m_install->Root() + QStringLiteral("client-calls.txt");
        const QString client = m_install->Root() + QStringLiteral("mysql5/bin/mysql");
        const QString real = QStandardPaths::findExecutable(QStringLiteral("mysql"));
        QVERIFY(!real.isEmpty());
        QVERIFY(QDir().mkpath(QFileInfo(client).path()));
        WriteWholeFile(client, QStringLiteral("#!/bin/sh\necho call >> '%1'\nsleep 1\nexec '%2' \"$@\"\n")
                                   .arg(calls, real)
                                   .toUtf8());
        QFile::setPermissions(client,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const auto callCount = [&calls] { return int(ReadWholeFile(calls).count(QLatin1Char('\n'))); };
        const auto stops = [this] { return LogText().count(QStringLiteral("手动终止了数据库恢复操作！")); };
        const int stopsBefore = stops();

        Type(QString::number(Answer()));
        QTRY_COMPARE(m_app->Selection().Verified(), true);
        Press(QStringLiteral("next_step"), WizardStep::Running, QStringLiteral("正在恢复数据，请稍候......"));
        const RunId first = m_dlg->CurrentRun();
        QTRY_COMPARE_WITH_TIMEOUT(callCount(), 1, 60000);
        // Stop while the first table is restored: no way back, no second stop, until
        // the worker says the run has ended.
        Click(QStringLiteral("#next_step"));
        QTRY_COMPARE(m_dlg->Step(), WizardStep::Stopping);
        QTRY_COMPARE(Disabled(QStringLiteral("next_step")), QVariant(true));
        QCOMPARE(Disabled(QStringLiteral("prev_step")), QVariant(true));
        m_dlg->OnPrev();
        m_dlg->OnNext();
        QCOMPARE(m_dlg->Step(), WizardStep::Stopping);
        QTRY_COMPARE_WITH_TIMEOUT(m_dlg->Step(), WizardStep::Finished, 60000);
        QVERIFY(!m_app->Worker()->RunPending());
        QCOMPARE(stops(), stopsBefore + 1);
        QTest::qWait(1500);
        QCOMPARE(callCount(), 1);

        // Back, a new run, stopped at once: the stop is the new run's own and honoured;
        // a late line or end of the first run is not taken for the new one's.
        Press(QStringLiteral("prev_step"), WizardStep::Confirm, QStringLiteral("请确认要恢复的数据信息："));
        Type(QString::number(Answer()));
        QTRY_COMPARE(m_app->Selection().Verified(), true);
        m_dlg->OnNext();
        QCOMPARE(m_dlg->Step(), WizardStep::Running);
        const RunId second = m_dlg->CurrentRun();
        QVERIFY(second > first);
        m_dlg->OnNext();
        QCOMPARE(m_dlg->Step(), WizardStep::Stopping);
        m_dlg->OnRunEnded(first, RunOutcome::Succeeded);
        QCOMPARE(m_dlg->Step(), WizardStep::Stopping);
        QTRY_COMPARE_WITH_TIMEOUT(m_dlg->Step(), WizardStep::Finished, 60000);
        QVERIFY(!m_app->Worker()->RunPending());
        QCOMPARE(stops(), stopsBefore + 2);
        QVERIFY(callCount() <= 2);
        QFile::remove(client);
        Press(QStringLiteral("prev_step"), WizardStep::Confirm, QStringLiteral("请确认要恢复的数据信息："));
    }

    void closingDuringARunAsksAndStops()
    {
        // At Confirm after the restore. A slow client notes each call, then restores.
        QCOMPARE(m_dlg->Step(), WizardStep::Confirm);
        const QString calls = m_install->Root() + QStringLiteral("close-calls.txt");
        const QString client = m_install->Root() + QStringLiteral("mysql5/bin/mysql");
        const QString real = QStandardPaths::findExecutable(QStringLiteral("mysql"));
        QVERIFY(!real.isEmpty());
        QVERIFY(QDir().mkpath(QFileInfo(client).path()));
        WriteWholeFile(client, QStringLiteral("#!/bin/sh\necho call >> '%1'\nsleep 1\nexec '%2' \"$@\"\n")
                                   .arg(calls, real)
                                   .toUtf8());
        QFile::setPermissions(client,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const auto callCount = [&calls] { return int(ReadWholeFile(calls).count(QLatin1Char('\n'))); };
        const int stopsBefore = LogText().count(QStringLiteral("手动终止了数据库恢复操作！"));
        Type(QString::number(Answer()));
        QTRY_COMPARE(m_app->Selection().Verified(), true);
        m_dlg->OnNext();
        QCOMPARE(m_dlg->Step(), WizardStep::Running);
        QTRY_COMPARE_WITH_TIMEOUT(callCount(), 1, 60000);
        QSignalSpy finished(m_dlg, &QDialog::finished);

        // "No": the window and the run go on.
        m_closeQuestions.clear();
        m_answerCloseYes = false;
        QVERIFY(!m_dlg->close());
        QCOMPARE(m_closeQuestions, QStringList{QStringLiteral("数据恢复正在进行。终止恢复并关闭窗口吗？")});
        QCOMPARE(m_dlg->Step(), WizardStep::Running);
        QVERIFY(m_dlg->isVisible());

        // "Yes": the run is stopped, and the window goes only once the worker has ended it.
        m_answerCloseYes = true;
        QVERIFY(!m_dlg->close());
        QCOMPARE(m_dlg->Step(), WizardStep::Stopping);
        QVERIFY(m_dlg->isVisible());
        // A second close meanwhile asks nothing more.
        QVERIFY(!m_dlg->close());
        QCOMPARE(m_closeQuestions.size(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
        QCOMPARE(finished.first().first().toInt(), int(QDialog::Rejected));
        QVERIFY(!m_dlg->isVisible());
        QCOMPARE(m_dlg->Step(), WizardStep::Finished);
        QVERIFY(!m_app->Worker()->RunPending());
        QCOMPARE(Title(), QStringLiteral("数据恢复已终止"));
        QCOMPARE(LogText().count(QStringLiteral("手动终止了数据库恢复操作！")), stopsBefore + 1);
        const int stoppedCalls = callCount();
        QTest::qWait(1500);
        QCOMPARE(callCount(), stoppedCalls);
        QFile::remove(client);
    }

    void finishClosesTheWizard()
    {
        // The stopped run left the wizard on its progress page, finished.
        m_dlg->show();
        QCOMPARE(m_dlg->Step(), WizardStep::Finished);
        QTRY_COMPARE(Js(QStringLiteral("document.getElementById('next_step').value")).toString(),
                     QStringLiteral("完成"));
        QCOMPARE(Disabled(QStringLiteral("prev_step")), QVariant(false));
        // A late line or end changes nothing any more.
        m_dlg->OnRunReport(m_dlg->CurrentRun(), 100,
                           RestoreReport{ReportColor::Black, QStringLiteral("late")});
        m_dlg->OnRunEnded(m_dlg->CurrentRun(), RunOutcome::Succeeded);
        QCOMPARE(m_dlg->Step(), WizardStep::Finished);
        QTRY_COMPARE(Title(), QStringLiteral("数据恢复已终止"));
        QSignalSpy finished(m_dlg, &QDialog::finished);
        Click(QStringLiteral("#next_step"));
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(m_dlg->result(), int(QDialog::Accepted));
    }

    void programRunsTheWizardAndWaitsForTheWorker()
    {
        // The whole program: language, worker, the dialog run modally, then the worker's end.
        CQMRecoveryApp program;
        QString title;
        bool workerRunning = false;
        QTimer closer;
        connect(&closer, &QTimer::timeout, this, [&] {
            if (auto* dialog = qobject_cast<CQMRecoveryDlg*>(QApplication::activeModalWidget())) {
                title = dialog->windowTitle();
                workerRunning = program.Worker() && program.Worker()->isRunning();
                dialog->close();
            }
        });
        closer.start(100);
        QCOMPARE(program.InitInstance(), 0);
        QCOMPARE(title, QStringLiteral("Qimo数据库恢复工具"));
        QVERIFY(workerRunning);
        QVERIFY(!program.Worker());
        QVERIFY(QFile::exists(m_install->ProgramFolder() + QStringLiteral("setting.ini")));
    }

    void aboutBox()
    {
        QString item;
        QString caption;
        QString text;
        QTimer answer;
        connect(&answer, &QTimer::timeout, this, [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                if (!item.isEmpty())
                    return;
                item = menu->actions().value(0) ? menu->actions().value(0)->text() : QString();
                menu->setActiveAction(menu->actions().value(0));
                // Chosen from the event loop, so that this timer goes on to find the box.
                QMetaObject::invokeMethod(
                    menu, [menu] { QTest::keyClick(menu, Qt::Key_Return); }, Qt::QueuedConnection);
            } else if (auto* about = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget())) {
                caption = about->windowTitle();
                for (QLabel* label : about->findChildren<QLabel*>())
                    text += label->text();
                about->accept();
            }
        });
        answer.start(50);
        m_dlg->show();
        QTest::mouseClick(m_dlg->View().focusProxy(), Qt::RightButton, {}, QPoint(20, 20));
        QTRY_COMPARE(caption, QStringLiteral("关于 QMRecovery"));
        QCOMPARE(item, QStringLiteral("关于 QMRecovery(&A)..."));
        QCOMPARE(text, QStringLiteral("QMRecovery，1.0 版"));
    }

private:
    // The chosen tables in the page's form.
    QString ChosenTables() const { return NavPages::PageList(m_app->Selection().Tables()); }
    // The answer to the question the confirmation page shows ("a + b =" or "a - b =").
    int Answer()
    {
        const QStringList parts =
            Js(QStringLiteral("document.getElementById('textPath').previousElementSibling.textContent"))
                .toString()
                .split(' ');
        if (parts.size() < 3)
            return -1;
        const int a = parts[0].toInt(), b = parts[2].toInt();
        return parts[1] == QLatin1String("-") ? a - b : a + b;
    }
    // `text` as a JavaScript string literal.
    static QString JsString(QString text)
    {
        text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
            .replace(QLatin1Char('\''), QStringLiteral("\\'"));
        return QLatin1Char('\'') + text + QLatin1Char('\'');
    }
    QString LogText() const
    {
        QFile file(m_app->Log().DailyLogFile());
        return file.open(QIODevice::ReadOnly) ? GbkText::Decode(file.readAll()) : QString();
    }
};

QTEST_MAIN(RecoveryWizardTest)
#include "RecoveryWizardTest.moc"
