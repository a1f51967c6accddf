// The settings dialog against the private server: the database list, the combo's
// edit field, port validation, saving all keys in one go after trying them, Back, Browse,
// and where its pop-ups open.

#include "DgSetting.h"
#include "IniFile.h"
#include "ModalAnswer.h"
#include "ProgramKind.h"
#include "QMBackupApp.h"
#include "TestFolders.h"
#include "TestServer.h"
#include "skin/SkinBtn.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <memory>

using namespace qmbackup;

// Each test function runs between init and cleanup with its own installation and application
// object, so it may change the ini file and Setup freely. The databases from initTestCase are
// shared, so a test should only read them. Qt Test finds the functions because they are private
// slots; one whose name ends in _data supplies the rows for the function of the same name without
// the ending.
class SettingsDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void listsDatabasesWithoutSystemDatabases();
    void unreachableServerLeavesListEmpty();
    void typingIntoComboKeepsDatabase();
    void layoutAndTexts();
    void portValidation_data();
    void portValidation();
    void saveWritesAllKeysInOneGo();
    void retentionAndCopyShowAsStored();
    void copyTargetMustBeRemote_data();
    void copyTargetMustBeRemote();
    void saveTriesTheConnection_data();
    void saveTriesTheConnection();
    void saveTriesTheCopyRemote_data();
    void saveTriesTheCopyRemote();
    void popupsOpenAtTheirDialog();
    void popupsFollowADialogPlacedUntold();
    void clickBesideOpenListReachesItsControl_data();
    void clickBesideOpenListReachesItsControl();
    void backLeavesEverythingUnchanged();
    void browseFillsSaveFolder();

private:
    // Usable only between init and cleanup, because m_install is null outside them. The function
    // shares its name with the class IniFile; in IniFile::Read the compiler looks only for types
    // and namespaces before the ::, so the class is still found.
    QString IniFile() const { return m_install->ProgramFolder() + QStringLiteral("Service.ini"); }
    QString RcloneConfig() const { return m_install->Root() + QStringLiteral("rclone.conf"); }
    // Reads from the file, not from Setup, so a test sees what a save really wrote. The fallback
    // text keeps an absent key apart from one that is stored empty.
    QString Key(const QString& section, const QString& key) const
    {
        return IniFile::Read(IniFile(), section, key, QStringLiteral("<missing>"), 128, ProgramKind::Backup);
    }

    TestServer m_server;
    // Declared before m_app, so that the reverse order of destruction ends the application object
    // first, the same order cleanup uses.
    std::unique_ptr<FakeInstallation> m_install;
    std::unique_ptr<CQMBackupApp> m_app;
};

void SettingsDialogTest::initTestCase()
{
    // m_server is filled here once; init and the tests take host, port, user and password from it.
    QM_REQUIRE_SERVER(m_server);
    // IF NOT EXISTS lets the run start on a server where an earlier one left these databases
    // behind.
    m_server.RunSql(QStringLiteral("CREATE DATABASE IF NOT EXISTS `qm_h4_list_b`; "
                                   "CREATE DATABASE IF NOT EXISTS `QM_H4_list_a`;"
                                   "CREATE DATABASE IF NOT EXISTS `qm_h4_list_ünï 表`;"));
}

void SettingsDialogTest::cleanupTestCase()
{
    m_server.RunSql(
        QStringLiteral("DROP DATABASE IF EXISTS `qm_h4_list_b`; DROP DATABASE IF EXISTS `QM_H4_list_a`;"
                       "DROP DATABASE IF EXISTS `qm_h4_list_ünï 表`;"));
}

void SettingsDialogTest::init()
{
    // Made first, because the paths from IniFile() and RcloneConfig() are derived from it.
    m_install = std::make_unique<FakeInstallation>(QStringLiteral("QMBackup"));
    // rclone's configuration of the test's own: one remote, "here", on the local disk.
    WriteWholeFile(RcloneConfig(), "[here]\ntype = local\n");
    // rclone reads this variable itself, and a child process inherits it. It is set again for each
    // test because the file belongs to that test's installation.
    qputenv("RCLONE_CONFIG", RcloneConfig().toLocal8Bit());
    m_install->WriteServiceIni(m_server.host, m_server.port, m_server.user, m_server.password,
                               QStringLiteral("QM_OA"));
    // A key the dialog never writes, which a save must keep.
    IniFile::Write(IniFile(), QStringLiteral("QMBackup"), QStringLiteral("LOGINFOLEVEL"),
                   QStringLiteral("2"));
    // The ini file has to be complete at this point: ReadAll takes its values into Setup, and the
    // dialogs show what Setup holds. A test that writes to the file later must call ReadAll again.
    m_app = std::make_unique<CQMBackupApp>();
    m_app->LoadLanguage();
    m_app->Setup().ReadAll(ProgramKind::Backup);
}

void SettingsDialogTest::cleanup()
{
    // The application object goes first, while the installation it was set up on still exists.
    m_app.reset();
    m_install.reset();
}

void SettingsDialogTest::listsDatabasesWithoutSystemDatabases()
{
    // The dialog is never shown here: its constructor already fills the list.
    CDgSetting dialog(*m_app);
    QStringList items;
    for (int i = 0; i < dialog.DatabaseBox()->count(); ++i)
        items.append(dialog.DatabaseBox()->itemText(i));
    // The server has them all; none holds OA data.
    bool ok = false;
    // Asks the server directly as well. Were a system database not there at all, its absence from
    // the box would prove nothing.
    const QString all = m_server.RunSql(QStringLiteral("SHOW DATABASES;"), QString(), &ok);
    QVERIFY(ok);
    for (const QString system : {"information_schema", "mysql", "performance_schema", "sys"}) {
        QVERIFY2(all.contains(system), qPrintable(all));
        QVERIFY2(!items.contains(system, Qt::CaseInsensitive), qPrintable(items.join(QLatin1Char(','))));
    }
    // The dialog's own list and the box must agree in number, so that a name dropped from one is
    // dropped from the other.
    QCOMPARE(dialog.m_arrDatabases.size(), items.size());
    // The box sorts without regard to case.
    QVERIFY(items.indexOf(QStringLiteral("QM_H4_list_a")) >= 0);
    // indexOf gives -1 for a name that is not there. The check above rules that out for the first
    // name, and for the second -1 makes this comparison fail.
    QVERIFY(items.indexOf(QStringLiteral("QM_H4_list_a")) < items.indexOf(QStringLiteral("qm_h4_list_b")));
    // A name with letters GBK lacks is listed exactly.
    QVERIFY2(items.contains(QStringLiteral("qm_h4_list_ünï 表")), qPrintable(items.join(QLatin1Char(','))));
    // The box starts on the configured database, not on the first entry of the sorted list.
    QCOMPARE(dialog.DatabaseBox()->currentText(), QStringLiteral("QM_OA"));
}

void SettingsDialogTest::unreachableServerLeavesListEmpty()
{
    // Changed in memory only, and before the dialog is made, since the constructor is what asks
    // the server.
    m_app->Setup().m_strHost = QStringLiteral("127.0.0.1");
    m_app->Setup().m_nPort = 1;
    CDgSetting dialog(*m_app);
    QCOMPARE(dialog.DatabaseBox()->count(), 0);
    // The edit field can show a name that has no entry in the list, so the configured database
    // stays visible without a connection.
    QCOMPARE(dialog.DatabaseBox()->currentText(), QStringLiteral("QM_OA"));
    // Port 1 is not 3336: Save is offered at once.
    QVERIFY(dialog.SaveButton()->isEnabled());
}

void SettingsDialogTest::typingIntoComboKeepsDatabase()
{
    CDgSetting dialog(*m_app);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QComboBox* box = dialog.DatabaseBox();
    box->lineEdit()->clear();
    QTest::keyClicks(box->lineEdit(), QStringLiteral("typed_name"));
    QCOMPARE(box->currentText(), QStringLiteral("typed_name"));
    // m_strDBName does not follow the text of the edit field, so a half-typed name cannot become
    // the database.
    QCOMPARE(dialog.m_strDBName, QStringLiteral("QM_OA"));

    // Choosing an entry of the list does change it.
    const int index = box->findText(QStringLiteral("qm_h4_list_b"));
    // findText gives -1 when there is no such entry, and the signal below would then carry an
    // index that stands for nothing.
    QVERIFY(index >= 0);
    // Qt emits activated for a user's choice but not for setCurrentIndex, so the test emits it by
    // hand. This alone does not change the entry the box shows.
    emit box->activated(index);
    QCOMPARE(dialog.m_strDBName, QStringLiteral("qm_h4_list_b"));
}

void SettingsDialogTest::layoutAndTexts()
{
    CDgSetting dialog(*m_app);
    QCOMPARE(dialog.size(), QSize(450, 398));
    // Placed from the bottom right corner: x is 450 - 175 = 275 and y is 398 - 35 = 363, so the
    // button ends 8 pixels above the lower edge.
    QCOMPARE(dialog.SaveButton()->geometry(), QRect(450 - 175, 398 - 35, 73, 27));
    // Starts 10 pixels after Save, at 275 + 73 + 10 = 358, and ends at 431, which leaves 19 pixels
    // to the right edge.
    QCOMPARE(dialog.BackButton()->geometry(), QRect(450 - 175 + 73 + 10, 398 - 35, 73, 27));
    const QRect path = dialog.SavePathEdit()->geometry();
    // QRect::right() is the last pixel inside the rectangle, hence the + 1 to get past it. The
    // button then stands 3 pixels further right and 2 pixels higher than the field.
    QCOMPARE(dialog.BrowseButton()->pos(), QPoint(path.right() + 1 + 3, path.top() - 2));
    QCOMPARE(dialog.SaveButton()->text(), QStringLiteral("保存"));
    QCOMPARE(dialog.BackButton()->text(), QStringLiteral("返回"));
    QCOMPARE(dialog.BrowseButton()->text(), QStringLiteral("浏览"));
    QCOMPARE(dialog.ZipCheck()->text(), QStringLiteral("压缩保存备份数据"));
    QStringList labels;
    // The labels have no accessors of their own, so they are gathered from the dialog's children
    // and looked up by text, whatever their order.
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        labels.append(label->text());
    for (const char* text : {"主机", "用户名", "端口", "密码", "数据库", "保存目录", "异地复制", "保留规则",
                             "个数", "天数", "周数", "月数", "QimoOA2009及以上版本MySQL数据库端口3336",
                             "QimoOA2008及以下版本MySQL数据库端口3306"})
        QVERIFY2(labels.contains(QString::fromUtf8(text)), text);
    // The copy field lines up with the folder field; the counts follow each other in one
    // row, left of the dialog's edge, without touching.
    QCOMPARE(dialog.CopyToEdit()->x(), dialog.SavePathEdit()->x());
    QCOMPARE(dialog.CopyToEdit()->width(), dialog.SavePathEdit()->width());
    QVERIFY(dialog.CopyToEdit()->y() > dialog.SavePathEdit()->geometry().bottom());
    // The indexes 0 to 3 stand for KEEP, KEEP_DAYS, KEEP_WEEKS and KEEP_MONTHS, as the saving test
    // shows. Each count is also compared with each label, so a longer text that runs into a field
    // is caught.
    for (int i = 0; i < 4; ++i) {
        const QRect edit = dialog.KeepEdit(i)->geometry();
        QVERIFY(edit.top() > dialog.CopyToEdit()->geometry().bottom());
        QVERIFY(edit.right() < dialog.width() - 10);
        if (i > 0)
            QVERIFY(edit.left() > dialog.KeepEdit(i - 1)->geometry().right());
        for (const QLabel* label : dialog.findChildren<QLabel*>())
            QVERIFY2(!label->geometry().intersects(edit), qPrintable(label->text()));
    }
    QCOMPARE(dialog.PasswordEdit()->echoMode(), QLineEdit::Password);
    // Read-only bars typing, not setText, which the saving test uses to fill this field.
    QVERIFY(dialog.SavePathEdit()->isReadOnly());
    QCOMPARE(dialog.HostEdit()->text(), m_server.host);
    QCOMPARE(dialog.PortEdit()->text(), QString::number(m_server.port));
}

// 0 and 65536 lie just outside the range on either side. 99999999999 is larger than a 32-bit
// integer can hold (2147483647), so it gets the message for something that is no number, as an
// empty field does, and not the one about the range.
void SettingsDialogTest::portValidation_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("message");
    QTest::newRow("0") << QStringLiteral("0") << QStringLiteral("Enter an integer between 1 and 65535.");
    QTest::newRow("65536") << QStringLiteral("65536")
                           << QStringLiteral("Enter an integer between 1 and 65535.");
    QTest::newRow("empty") << QString() << QStringLiteral("Enter an integer.");
    QTest::newRow("too long for a number")
        << QStringLiteral("99999999999") << QStringLiteral("Enter an integer.");
}

void SettingsDialogTest::portValidation()
{
    QFETCH(QString, port);
    QFETCH(QString, message);
    // Taken before the dialog exists, so the comparison at the end also covers anything that
    // opening the dialog might write.
    const QByteArray before = ReadWholeFile(IniFile()).toUtf8();
    CDgSetting dialog(*m_app);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.PortEdit()->setText(port);
    // A valid change beside the bad port: it must not reach the file or Setup either, since a
    // refused save stores nothing.
    dialog.HostEdit()->setText(QStringLiteral("changed-host"));
    QString text, title;
    // Armed before the click, because the message box runs its own event loop and the click does
    // not return until the box is closed.
    CloseNextMessageBox(&text, &title);
    QTest::mouseClick(dialog.SaveButton(), Qt::LeftButton);
    QCOMPARE(text, message);
    QCOMPARE(title, QStringLiteral("Qimo温馨提醒"));
    QVERIFY(dialog.isVisible());
    QCOMPARE(ReadWholeFile(IniFile()).toUtf8(), before);
    QCOMPARE(m_app->Setup().m_strHost, m_server.host);
    QCOMPARE(m_app->Setup().m_nPort, m_server.port);
}

void SettingsDialogTest::saveWritesAllKeysInOneGo()
{
    CDgSetting dialog(*m_app);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.HostEdit()->setText(QStringLiteral("db.example.lan"));
    dialog.UserEdit()->setText(QStringLiteral("backup_user"));
    // The equals sign and the blank have to survive the key=value form of the ini file.
    dialog.PasswordEdit()->setText(QStringLiteral("p=ss word"));
    dialog.PortEdit()->setText(QStringLiteral("3306"));
    // Clicks near the left edge, where the square is; the middle of a wide check box can lie
    // beyond its text, where a click does nothing.
    QTest::mouseClick(dialog.ZipCheck(), Qt::LeftButton, {}, QPoint(5, dialog.ZipCheck()->height() / 2));
    QVERIFY(dialog.ZipCheck()->isChecked());
    emit dialog.DatabaseBox()->activated(dialog.DatabaseBox()->findText(QStringLiteral("qm_h4_list_b")));
    dialog.SavePathEdit()->setText(QStringLiteral("/srv/备份/"));
    // The blanks at both ends are there to be trimmed: the stored value is expected without them.
    dialog.CopyToEdit()->setText(QStringLiteral(" offsite:oa-backups "));
    // Only digits reach a count.
    const char* counts[4] = {"7", "1x4", "", "12"};
    // Typed key by key, so that the field can refuse single characters: 1x4 ends up as 14. The
    // field left empty is stored as 0.
    for (int i = 0; i < 4; ++i)
        QTest::keyClicks(dialog.KeepEdit(i), QString::fromLatin1(counts[i]));
    // No server answers there, and rclone knows no remote "offsite": saved anyway when the
    // user says so to each.
    QString question, remoteQuestion, text;
    // Save opens three boxes in turn: the database question, the remote question and the report.
    // Each answer serves one window, so the next one is armed inside the current answer, before
    // the click that lets Save go on. Three armed at once could all meet the first box.
    AnswerNextModal<QMessageBox>([&](QMessageBox* box) {
        question = box->text();
        AnswerNextModal<QMessageBox>([&](QMessageBox* second) {
            remoteQuestion = second->text();
            // The third answer must be waiting before Yes is clicked, or the report would stay
            // open with nobody to close it.
            CloseNextMessageBox(&text);
            second->button(QMessageBox::Yes)->click();
        });
        box->button(QMessageBox::Yes)->click();
    });
    QTest::mouseClick(dialog.SaveButton(), Qt::LeftButton);
    QVERIFY2(question.startsWith(QStringLiteral("无法连接数据库qm_h4_list_b：")), qPrintable(question));
    // From here the checks retry while events are handled, since the later boxes may open only
    // after the mouse click has returned.
    QTRY_VERIFY2(remoteQuestion.startsWith(QStringLiteral("无法访问异地复制目标offsite:oa-backups：")),
                 qPrintable(remoteQuestion));
    QTRY_COMPARE(text, QStringLiteral("保存成功！"));
    QVERIFY(!dialog.isVisible());
    // Save closes the dialog with the same result as Back, so a caller cannot tell the two apart
    // by it; what was saved shows in Setup and in the file.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));

    const QString mysql = QStringLiteral("MySQL"), backup = QStringLiteral("QMBackup");
    QCOMPARE(Key(mysql, QStringLiteral("HOST")), QStringLiteral("db.example.lan"));
    QCOMPARE(Key(mysql, QStringLiteral("USER")), QStringLiteral("backup_user"));
    QCOMPARE(Key(mysql, QStringLiteral("Password")), QStringLiteral("p=ss word"));
    QCOMPARE(Key(mysql, QStringLiteral("DBName")), QStringLiteral("qm_h4_list_b"));
    QCOMPARE(Key(mysql, QStringLiteral("Port")), QStringLiteral("3306"));
    QCOMPARE(Key(backup, QStringLiteral("SAVE_FILEPATH")), QStringLiteral("/srv/备份/"));
    QCOMPARE(Key(backup, QStringLiteral("ZIP")), QStringLiteral("1"));
    QCOMPARE(Key(backup, QStringLiteral("LOGINFOLEVEL")), QStringLiteral("2"));
    QCOMPARE(Key(backup, QStringLiteral("COPY_TO")), QStringLiteral("offsite:oa-backups"));
    QCOMPARE(Key(backup, QStringLiteral("KEEP")), QStringLiteral("7"));
    QCOMPARE(Key(backup, QStringLiteral("KEEP_DAYS")), QStringLiteral("14"));
    QCOMPARE(Key(backup, QStringLiteral("KEEP_WEEKS")), QStringLiteral("0"));
    QCOMPARE(Key(backup, QStringLiteral("KEEP_MONTHS")), QStringLiteral("12"));
    // The running program works with the saved values from now on.
    QCOMPARE(m_app->Setup().m_strHost, QStringLiteral("db.example.lan"));
    QCOMPARE(m_app->Setup().m_nPort, 3306);
    QCOMPARE(m_app->Setup().m_strDBName, QStringLiteral("qm_h4_list_b"));
    QCOMPARE(m_app->Setup().m_nZip, 1);
    QCOMPARE(m_app->Setup().m_strCopyTo, QStringLiteral("offsite:oa-backups"));
    QCOMPARE(m_app->Setup().m_nKeepDays, 14);
}

// A local path has no remote name before a colon. In the messages the control characters appear as
// escapes, a tab as \t and the byte 1B as \x1B, so that the user can see what is wrong with the
// text.
void SettingsDialogTest::copyTargetMustBeRemote_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("message");
    QTest::newRow("local path") << "/mnt/backup"
                                << "/mnt/backup不是rclone远端";
    // A control character would reach rclone's command line and the record of copies.
    QTest::newRow("tab in the path") << "offsite:oa\t--config=x"
                                     << "offsite:oa\\t--config=x含有控制字符";
    // A hex escape takes in every hex digit that follows it. It ends here because s is not one; a
    // letter from a to f in that place would become part of the character.
    QTest::newRow("escape in the remote")
        << QStringLiteral("off\x1bsite:oa") << "off\\x1Bsite:oa含有控制字符";
}

void SettingsDialogTest::copyTargetMustBeRemote()
{
    QFETCH(QString, target);
    QFETCH(QString, message);
    const QByteArray before = ReadWholeFile(IniFile()).toUtf8();
    CDgSetting dialog(*m_app);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.CopyToEdit()->setText(target);
    QString text;
    // The answer takes the first box that opens, so the refusal has to be the first thing the
    // dialog says.
    CloseNextMessageBox(&text);
    QTest::mouseClick(dialog.SaveButton(), Qt::LeftButton);
    QCOMPARE(text, message);
    // The dialog stays open with the refused text in it, so the user can correct the target.
    QVERIFY(dialog.isVisible());
    QCOMPARE(ReadWholeFile(IniFile()).toUtf8(), before);
}

void SettingsDialogTest::retentionAndCopyShowAsStored()
{
    const QString backup = QStringLiteral("QMBackup");
    // Covers three kinds of count: KEEP and KEEP_MONTHS are positive, KEEP_WEEKS is negative, and
    // KEEP_DAYS is not written here.
    IniFile::Write(IniFile(), {{backup, QStringLiteral("COPY_TO"), QStringLiteral("sftp-oa:backups/oa")},
                               {backup, QStringLiteral("KEEP"), QStringLiteral("5")},
                               {backup, QStringLiteral("KEEP_WEEKS"), QStringLiteral("-3")},
                               {backup, QStringLiteral("KEEP_MONTHS"), QStringLiteral("6")}});
    // init has already filled Setup from the earlier file, so the new keys count only after this
    // second reading.
    m_app->Setup().ReadAll(ProgramKind::Backup);
    CDgSetting dialog(*m_app);
    QCOMPARE(dialog.CopyToEdit()->text(), QStringLiteral("sftp-oa:backups/oa"));
    // A count that is none shows blank, a negative one too.
    const QStringList shown{QStringLiteral("5"), QString(), QString(), QStringLiteral("6")};
    // By index: 5 as stored, blank for the days not written here, blank for the -3 weeks, and 6 as
    // stored.
    for (int i = 0; i < 4; ++i)
        QCOMPARE(dialog.KeepEdit(i)->text(), shown.at(i));
}

void SettingsDialogTest::saveTriesTheConnection_data()
{
    QTest::addColumn<bool>("reachable"); // the test server, or a port nothing listens on
    QTest::addColumn<bool>("saveAnyway");
    QTest::addColumn<QString>("said"); // the box after the save; empty: none, nothing saved
    // When the connection works there is no question, and one box reports both the connection and
    // the save. After a refusal the user has already heard about the server, so the report names
    // only the save.
    QTest::newRow("connection works") << true << false << "数据库连接成功。\n保存成功！";
    QTest::newRow("refused, saved anyway") << false << true << "保存成功！";
    QTest::newRow("refused, not saved") << false << false << "";
}

void SettingsDialogTest::saveTriesTheConnection()
{
    QFETCH(bool, reachable);
    QFETCH(bool, saveAnyway);
    QFETCH(QString, said);
    // Nothing listens on port 1: the connection is refused at once.
    const int deadPort = 1;
    const QByteArray before = ReadWholeFile(IniFile()).toUtf8();

    CDgSetting dialog(*m_app);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.PortEdit()->setText(QString::number(reachable ? m_server.port : deadPort));
    // Chooses a database that exists, so on the test server the connection can succeed, and a
    // refusal must name it in the question.
    emit dialog.DatabaseBox()->activated(dialog.DatabaseBox()->findText(QStringLiteral("qm_h4_list_b")));
    QString question, text;
    int boxes = 0;
    // The first box decides the path. A Yes button marks it as the question about saving anyway;
    // without one it is already the report. If the answer is Yes, the report that follows is left
    // to CloseNextMessageBox, armed before the click.
    AnswerNextModal<QMessageBox>([&](QMessageBox* box) {
        ++boxes;
        if (box->button(QMessageBox::Yes)) {
            question = box->text();
            if (saveAnyway)
                CloseNextMessageBox(&text);
            box->button(saveAnyway ? QMessageBox::Yes : QMessageBox::No)->click();
        } else {
            text = box->text();
            box->accept();
        }
    });
    QTest::mouseClick(dialog.SaveButton(), Qt::LeftButton);
    // When nothing is to be said this holds at once, so the checks on boxes and question below are
    // what prove that the user was asked.
    QTRY_COMPARE(text, said);
    // Counts only the boxes that reached the answer above, so it is 1 in every row; the report
    // after a Yes goes to the other answer and is not counted.
    QCOMPARE(boxes, 1);
    if (reachable) {
        QVERIFY(question.isEmpty());
    } else {
        QVERIFY2(question.startsWith(QStringLiteral("无法连接数据库qm_h4_list_b：")), qPrintable(question));
        QVERIFY2(question.endsWith(QStringLiteral("\n仍然保存这些设置吗？")), qPrintable(question));
    }
    if (said.isEmpty()) {
        QVERIFY(dialog.isVisible());
        QCOMPARE(ReadWholeFile(IniFile()).toUtf8(), before);
        QCOMPARE(m_app->Setup().m_nPort, m_server.port);
    } else {
        // The text is recorded before its box closes, so the dialog may still be open for a
        // moment.
        QTRY_VERIFY(!dialog.isVisible());
        // After a refusal that was overridden, the file holds the dead port itself, not the old
        // one.
        QCOMPARE(Key(QStringLiteral("MySQL"), QStringLiteral("Port")),
                 QString::number(reachable ? m_server.port : deadPort));
    }
}

// The drop-down's list and the message boxes open over the dialog, wherever it was moved.
void SettingsDialogTest::saveTriesTheCopyRemote_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("saveAnyway");
    QTest::addColumn<QString>("said"); // the box after the save; empty: none, nothing saved
    // The remote "here" is the one init writes to rclone's configuration, and %1 becomes a folder
    // below the installation. "nosuch" is not in that configuration, so rclone cannot resolve it.
    QTest::newRow("remote answers") << "here:%1" << false
                                    << "数据库连接成功。\n异地复制目标可以访问。\n保存成功！";
    QTest::newRow("unknown remote, saved anyway") << "nosuch:oa" << true << "数据库连接成功。\n保存成功！";
    QTest::newRow("unknown remote, not saved") << "nosuch:oa" << false << "";
}

// 保存 lists the copy's remote through rclone, as a backup would reach it: one rclone cannot
// reach is named with rclone's reason, and kept only when the user says so.
void SettingsDialogTest::saveTriesTheCopyRemote()
{
    QFETCH(QString, target);
    QFETCH(bool, saveAnyway);
    QFETCH(QString, said);
    // A target without %1 passes through unchanged; Qt only prints a warning about the unused
    // argument.
    target = target.arg(m_install->Root() + QStringLiteral("offsite"));
    const QByteArray before = ReadWholeFile(IniFile()).toUtf8();

    CDgSetting dialog(*m_app);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The database exists and the server answers, so the connection check passes and a question
    // can only be about the remote.
    emit dialog.DatabaseBox()->activated(dialog.DatabaseBox()->findText(QStringLiteral("qm_h4_list_b")));
    dialog.CopyToEdit()->setText(target);
    QString question, text;
    // A box without a Yes button is the report and ends the exchange. Otherwise it is the
    // question, and the report after a Yes needs an answer of its own, armed before the click.
    AnswerNextModal<QMessageBox>([&](QMessageBox* box) {
        if (!box->button(QMessageBox::Yes)) {
            text = box->text();
            box->accept();
            return;
        }
        question = box->text();
        if (saveAnyway)
            CloseNextMessageBox(&text);
        box->button(saveAnyway ? QMessageBox::Yes : QMessageBox::No)->click();
    });
    QTest::mouseClick(dialog.SaveButton(), Qt::LeftButton);
    if (target.startsWith(QLatin1String("nosuch"))) {
        // Waits, because the question comes only after rclone has run and failed.
        QTRY_VERIFY(!question.isEmpty());
        // rclone's own reason, after what could not be reached.
        QVERIFY2(question.startsWith(QStringLiteral("无法访问异地复制目标nosuch:oa：rclone退出状态")) &&
                     question.contains(QLatin1String("nosuch")) &&
                     question.endsWith(QStringLiteral("\n仍然保存这些设置吗？")),
                 qPrintable(question));
    } else {
        QVERIFY2(question.isEmpty(), qPrintable(question));
    }
    if (said.isEmpty()) {
        QVERIFY(dialog.isVisible());
        // Answering No keeps the whole file as it was, not only the copy target.
        QCOMPARE(ReadWholeFile(IniFile()).toUtf8(), before);
        return;
    }
    QTRY_COMPARE(text, said);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(Key(QStringLiteral("QMBackup"), QStringLiteral("COPY_TO")), target);
}

void SettingsDialogTest::popupsOpenAtTheirDialog()
{
    CDgSetting dialog(*m_app);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QRect screen = dialog.screen()->geometry();
    // Two different places, so a popup that opens at a fixed point or in the middle of the screen
    // fails at one of them at least.
    for (const QPoint& where : {QPoint(screen.width() / 3, screen.height() / 4), QPoint(40, 60)}) {
        dialog.move(where);
        // A window manager may carry out a move later, so the position is waited for before
        // anything is measured against it.
        QTRY_COMPARE(dialog.pos(), where);
        // The frame includes the title bar, so a box that overlaps it still counts as over the
        // dialog.
        const QRect area = dialog.frameGeometry();
        QComboBox* box = dialog.DatabaseBox();
        QVERIFY(box->count() > 0);
        box->showPopup();
        // The combo box puts its list into a separate top-level window; the view's window() is the
        // way to reach it.
        QWidget* popup = box->view()->window();
        QTRY_VERIFY(popup->isVisible());
        const QRect list = popup->geometry();
        // Only the top left corner has to be inside: a long list may run past the dialog's lower
        // edge.
        QVERIFY2(area.intersects(list) && area.contains(list.topLeft()),
                 qPrintable(QStringLiteral("list %1,%2 %3x%4 outside the dialog at %5,%6 %7x%8")
                                .arg(list.x())
                                .arg(list.y())
                                .arg(list.width())
                                .arg(list.height())
                                .arg(area.x())
                                .arg(area.y())
                                .arg(area.width())
                                .arg(area.height())));
        // Just under (or over) its box.
        const QRect boxArea(box->mapToGlobal(QPoint(0, 0)), box->size());
        QVERIFY(qAbs(list.left() - boxArea.left()) < 8);
        // Closed before the next step, since an open popup would take the click meant for Save.
        box->hidePopup();

        QRect message;
        AnswerNextModal<QMessageBox>([&](QMessageBox* shown) {
            message = shown->frameGeometry();
            // Leaves a question with No, so nothing is saved, and a plain message with accept.
            // Either way the dialog stays open for the second place.
            shown->button(QMessageBox::No) ? shown->button(QMessageBox::No)->click() : shown->accept();
        });
        // Port 0 is refused, which brings up a box without touching the server or the file.
        dialog.PortEdit()->setText(QStringLiteral("0"));
        QTest::mouseClick(dialog.SaveButton(), Qt::LeftButton);
        QTRY_VERIFY(message.isValid());
        QVERIFY2(area.contains(message.center()),
                 qPrintable(QStringLiteral("box at %1,%2").arg(message.x()).arg(message.y())));
    }
}

// A window manager may place a dialog (over its owner, say) without telling Qt, which then
// keeps the place it asked for. The press on the list's arrow comes from the window system
// with the pointer on the screen and in the window; the list and the question open at the
// dialog's real place, on every opening.
void SettingsDialogTest::popupsFollowADialogPlacedUntold()
{
    // The offset grows from 150 to 300 pixels, so a correction remembered from the first opening
    // would not fit the second.
    for (int opening = 1; opening <= 2; ++opening) {
        CDgSetting dialog(*m_app);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QPoint recorded = dialog.pos();
        // The window is not really moved; only the event below says where it stands. With a
        // recorded place of 100,100 the first round claims 250,190.
        const QPoint real = recorded + QPoint(150 * opening, 90);
        QComboBox* box = dialog.DatabaseBox();
        QVERIFY(box->count() > 0);
        // The arrow, in the window and on the screen as the dialog really stands.
        const QPoint arrow = box->mapTo(&dialog, QPoint(box->width() - 6, box->height() / 2));
        // The event carries the arrow's place in the window and on the screen. Their difference is
        // the dialog's real corner: an arrow at 400,150 in the window with the corner at 250,190
        // is at 650,340 on the screen.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(arrow), QPointF(arrow), QPointF(real + arrow),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        // Sent to the native window's object rather than to the combo box, because an event given
        // straight to the widget would bypass the level where window system events arrive.
        QCoreApplication::sendEvent(dialog.windowHandle(), &press);
        QWidget* popup = box->view()->window();
        QTRY_VERIFY(popup->isVisible());
        const QPoint boxPlace = real + box->mapTo(&dialog, QPoint(0, 0));
        const QRect list = popup->geometry();
        // The list may open above or below its box. With the box at y 200 and 22 high and a list
        // of 120, its top may lie from 80 to 230.
        QVERIFY2(qAbs(list.left() - boxPlace.x()) < 8 && list.top() >= boxPlace.y() - list.height() &&
                     list.top() <= boxPlace.y() + box->height() + 8,
                 qPrintable(QStringLiteral("opening %1: list at %2,%3, its box at %4,%5")
                                .arg(opening)
                                .arg(list.x())
                                .arg(list.y())
                                .arg(boxPlace.x())
                                .arg(boxPlace.y())));
        box->hidePopup();
        // The press has corrected Qt's record, so pos() now gives the real corner and no longer
        // the one asked for.
        QCOMPARE(dialog.pos(), real);

        QRect message;
        AnswerNextModal<QMessageBox>([&](QMessageBox* shown) {
            message = shown->frameGeometry();
            shown->accept();
        });
        dialog.PortEdit()->setText(QStringLiteral("0"));
        QTest::mouseClick(dialog.SaveButton(), Qt::LeftButton);
        QTRY_VERIFY(message.isValid());
        // Measured against the real corner; a box centred on the recorded place would lie 150 or
        // 300 pixels too far left.
        QVERIFY2(QRect(real, dialog.size()).contains(message.center()),
                 qPrintable(QStringLiteral("opening %1: question at %2,%3, dialog at %4,%5")
                                .arg(opening)
                                .arg(message.x())
                                .arg(message.y())
                                .arg(real.x())
                                .arg(real.y())));
        // The dialog never moved by itself meanwhile.
        QCOMPARE(dialog.pos(), real);
    }
}

void SettingsDialogTest::clickBesideOpenListReachesItsControl_data()
{
    // The rows carry a word and not a widget, because they are made before the dialog exists.
    QTest::addColumn<QString>("control");
    QTest::newRow("archive check box") << QStringLiteral("zip");
    QTest::newRow("user field") << QStringLiteral("user");
    QTest::newRow("Back") << QStringLiteral("back");
}

// With the database list open, one click on another control closes the list and works
// on that control. The clicks go through the dialog's window, as the window system's do,
// so that the open list sees them first.
void SettingsDialogTest::clickBesideOpenListReachesItsControl()
{
    QFETCH(QString, control);
    CDgSetting dialog(*m_app);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The branches yield different widget classes, so each is cast to QWidget* to give the
    // expression one type.
    QWidget* target = control == QLatin1String("zip")    ? static_cast<QWidget*>(dialog.ZipCheck())
                      : control == QLatin1String("user") ? static_cast<QWidget*>(dialog.UserEdit())
                                                         : static_cast<QWidget*>(dialog.BackButton());
    const bool zipBefore = dialog.ZipCheck()->isChecked();
    // Were the focus there from the start, the check after the click would prove nothing.
    QVERIFY(!dialog.UserEdit()->hasFocus());

    QWindow* window = dialog.windowHandle();
    QComboBox* box = dialog.DatabaseBox();
    // Opens the list by its arrow, 6 pixels from the right edge of the box.
    QTest::mouseClick(window, Qt::LeftButton, {},
                      box->mapTo(&dialog, QPoint(box->width() - 6, box->height() / 2)));
    QWidget* list = box->view()->window();
    QTRY_VERIFY(list->isVisible());
    // Makes sure the list is the popup that gets the next click first; otherwise the test would
    // pass without trying the case.
    QCOMPARE(QApplication::activePopupWidget(), list);

    // Left in the control, where a check box has its square.
    QTest::mouseClick(window, Qt::LeftButton, {}, target->mapTo(&dialog, QPoint(6, target->height() / 2)));
    QTRY_VERIFY(!list->isVisible());
    if (control == QLatin1String("zip")) {
        // Exactly one toggle: a click delivered twice would bring the box back to its old state
        // and fail here.
        QCOMPARE(dialog.ZipCheck()->isChecked(), !zipBefore);
    } else if (control == QLatin1String("user")) {
        QTRY_VERIFY(dialog.UserEdit()->hasFocus());
    } else {
        QTRY_VERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }
    // The box kept what it showed: the click chose nothing in the list.
    QCOMPARE(box->currentText(), QStringLiteral("QM_OA"));
    QCOMPARE(dialog.m_strDBName, QStringLiteral("QM_OA"));
}

void SettingsDialogTest::backLeavesEverythingUnchanged()
{
    // The three edits below cover both ways a setting changes: text fields, and a choice from the
    // list, which sets the dialog's m_strDBName at once.
    const QByteArray before = ReadWholeFile(IniFile()).toUtf8();
    CDgSetting dialog(*m_app);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.HostEdit()->setText(QStringLiteral("elsewhere"));
    dialog.PortEdit()->setText(QStringLiteral("3306"));
    emit dialog.DatabaseBox()->activated(dialog.DatabaseBox()->findText(QStringLiteral("qm_h4_list_b")));
    QTest::mouseClick(dialog.BackButton(), Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(ReadWholeFile(IniFile()).toUtf8(), before);
    QCOMPARE(m_app->Setup().m_strHost, m_server.host);
    // The choice reached the dialog's own copy of the name only; Setup is left for Save to change.
    QCOMPARE(m_app->Setup().m_strDBName, QStringLiteral("QM_OA"));
}

void SettingsDialogTest::browseFillsSaveFolder()
{
    QTemporaryDir target;
    CDgSetting dialog(*m_app);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Switched off by hand, so that finding it enabled afterwards can only be the work of Browse.
    dialog.SaveButton()->setEnabled(false);
    AnswerNextModal<QFileDialog>([&](QFileDialog* chooser) {
        chooser->setDirectory(target.path());
        // accept is protected in QFileDialog, so it is called by name through the meta-object. It
        // confirms the folder set just before.
        QMetaObject::invokeMethod(chooser, "accept");
    });
    QTest::mouseClick(dialog.BrowseButton(), Qt::LeftButton);
    // The path is stored with a slash at the end, so /tmp/x is shown and kept as /tmp/x/.
    QCOMPARE(dialog.SavePathEdit()->text(), target.path() + QLatin1Char('/'));
    QCOMPARE(dialog.m_strSavePath, target.path() + QLatin1Char('/'));
    QVERIFY(dialog.SaveButton()->isEnabled());

    // A cancelled choice keeps the folder and still offers Save.
    dialog.SaveButton()->setEnabled(false);
    AnswerNextModal<QFileDialog>([](QFileDialog* chooser) { chooser->reject(); });
    QTest::mouseClick(dialog.BrowseButton(), Qt::LeftButton);
    QCOMPARE(dialog.SavePathEdit()->text(), target.path() + QLatin1Char('/'));
    QVERIFY(dialog.SaveButton()->isEnabled());
}

QTEST_MAIN(SettingsDialogTest)
#include "SettingsDialogTest.moc"
