// The visible folder picker: a confirmed folder comes back with a trailing "/", a
// cancelled one as the empty text; BrowseForEdit starts at and fills the edit; with
// Qt's Chinese translation installed the chooser speaks Chinese.

#include "FolderPicker.h"
#include "LanguageTable.h"
#include "ModalAnswer.h"
#include "ProgramKind.h"
#include "QtTranslations.h"
#include "TestFolders.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

// Drives the chooser from inside: a test arms AnswerNextModal first and then opens the picker,
// because the picking call returns only once the dialog has closed. The handler copies what it saw
// into locals captured by reference, and the checks follow after the call.
class FolderPickerTest : public QObject
{
    Q_OBJECT

private slots:
    void confirmedFolderGetsSeparator_data();
    void confirmedFolderGetsSeparator();
    void cancelGivesEmptyText();
    void browseForEditStartsAtAndFillsTheEdit();
    // Qt Test runs the slots in declaration order, so the translation installed here comes after
    // the other tests.
    void chooserSpeaksChinese();

private:
    // Shared by all tests of the run and deleted with the test object.
    QTemporaryDir m_dir;
};

// Qt Test calls this before confirmedFolderGetsSeparator and then runs that test once per row. The
// second row covers a space and non-ASCII characters in a path.
void FolderPickerTest::confirmedFolderGetsSeparator_data()
{
    QTest::addColumn<QString>("sub");
    QTest::addColumn<QString>("expectedTail");
    QTest::newRow("plain folder") << QStringLiteral("backups") << QStringLiteral("backups/");
    QTest::newRow("Chinese name") << QStringLiteral("备份 目录") << QStringLiteral("备份 目录/");
}

void FolderPickerTest::confirmedFolderGetsSeparator()
{
    QFETCH(QString, sub);
    QFETCH(QString, expectedTail);
    QVERIFY(QDir(m_dir.path()).mkpath(sub));
    const QString folder = m_dir.path() + QLatin1Char('/') + sub;
    QString title;
    // Starts as a mode other than the expected one, so the check fails if the handler never ran.
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    AnswerNextModal<QFileDialog>([&](QFileDialog* dialog) {
        title = dialog->windowTitle();
        mode = dialog->fileMode();
        dialog->setDirectory(folder);
        // QFileDialog declares accept() protected, so it is called by name through the
        // meta-object.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    CFolderPicker picker(ProgramKind::Backup);
    const QString chosen = picker.Browse(m_dir.path());
    QCOMPARE(chosen, m_dir.path() + QLatin1Char('/') + expectedTail);
    // This picker was given no language table and shows the English title; chooserSpeaksChinese
    // passes a table and expects the Chinese one.
    QCOMPARE(title, QStringLiteral("Select directory:"));
    QCOMPARE(mode, QFileDialog::Directory);
}

void FolderPickerTest::cancelGivesEmptyText()
{
    AnswerNextModal<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
    CFolderPicker picker(ProgramKind::Backup);
    // A null and an empty QString compare equal, so either would pass here.
    QCOMPARE(picker.Browse(m_dir.path()), QString());
}

void FolderPickerTest::browseForEditStartsAtAndFillsTheEdit()
{
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("start/inner")));
    QWidget window;
    auto* edit = new QLineEdit(&window);
    edit->setText(m_dir.path() + QStringLiteral("/start/"));
    QString startedAt;
    AnswerNextModal<QFileDialog>([&](QFileDialog* dialog) {
        startedAt = dialog->directory().absolutePath();
        // Moves away from the starting folder, so the edit can match the result only if the picker
        // wrote to it.
        dialog->setDirectory(m_dir.path() + QStringLiteral("/start/inner"));
        QMetaObject::invokeMethod(dialog, "accept");
    });
    CFolderPicker picker(ProgramKind::Backup);
    const QString chosen = picker.BrowseForEdit(edit);
    // absolutePath() has no trailing slash: "/start/" in the edit is seen here as "/start".
    QCOMPARE(startedAt, m_dir.path() + QStringLiteral("/start"));
    QCOMPARE(chosen, m_dir.path() + QStringLiteral("/start/inner/"));
    QCOMPARE(edit->text(), chosen);

    // A cancelled choice leaves the edit as it was.
    AnswerNextModal<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
    QCOMPARE(picker.BrowseForEdit(edit), QString());
    QCOMPARE(edit->text(), chosen);
}

void FolderPickerTest::chooserSpeaksChinese()
{
    // No language file in the installation: the built-in Chinese, locale zh_CN.
    FakeInstallation install(QStringLiteral("QMBackup"));
    LanguageTable chinese;
    chinese.InitPaths(ProgramKind::Backup);
    chinese.Load(QString());
    // Must come before the dialog is built, since its widgets take their texts at creation.
    QVERIFY(InstallQtTranslations(chinese));
    QString lookIn, choose, title;
    QFileDialog::ViewMode view = QFileDialog::Detail;
    AnswerNextModal<QFileDialog>([&](QFileDialog* dialog) {
        title = dialog->windowTitle();
        view = dialog->viewMode();
        // Looks the label up by the object name inside Qt's own widget dialog. If it is not found,
        // lookIn stays empty and the check below fails.
        if (auto* label = dialog->findChild<QLabel*>(QStringLiteral("lookInLabel")))
            lookIn = label->text();
        if (auto* buttons = dialog->findChild<QDialogButtonBox*>())
            choose =
                buttons->buttons().value(0)->text() + QLatin1Char('|') + buttons->buttons().value(1)->text();
        dialog->reject();
    });
    CFolderPicker picker(ProgramKind::Backup, &chinese);
    picker.Browse(m_dir.path());
    // The program's title; names only, without the type and date columns.
    QCOMPARE(title, QStringLiteral("选择文件夹:"));
    QCOMPARE(view, QFileDialog::List);
    // "Look in:", "Choose" and "Cancel" in Chinese.
    QVERIFY2(!lookIn.isEmpty() && !lookIn.contains(QStringLiteral("Look in")), qPrintable(lookIn));
    // Both captions were joined into one text, so neither the button order nor an added shortcut
    // letter matters.
    QVERIFY2(choose.contains(QStringLiteral("选择")) && choose.contains(QStringLiteral("取消")),
             qPrintable(choose));
}

QTEST_MAIN(FolderPickerTest)
#include "FolderPickerTest.moc"
