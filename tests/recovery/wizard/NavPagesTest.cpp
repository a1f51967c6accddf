// The page generators, the question and the small text rules of the wizard pages,
// checked against the literal HTML the pages must produce, and the lock by which wizards
// find each other.
#include "NavPages.h"
#include "LanguageTable.h"
#include "ProgramKind.h"
#include "QMRecoveryDlg.h"
#include "TestFolders.h"
#include "WizardSelection.h"
#include "WizardSlot.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

using namespace qmrecovery;

namespace {

// The two south bars as the pages write them.
const QString kSouthDisabled = QStringLiteral(
    "<div id='south'>\n\t\t\t\t\t\t\t<input type='button' class='button' name='prev_step' id='prev_step' "
    "value='上一步' onclick='external.OnPrev(0)'>&nbsp;\n\t\t\t\t\t\t\t<input type='button' class='button' "
    "name='next_step' id='next_step' value='下一步' disabled "
    "onclick='external.OnNext(0)'>\n\t\t\t\t\t\t\t</div>\n");
// Differs from the disabled bar in one word, the attribute on the next button. Of the pages below
// only the progress page starts with both buttons usable; the others with a back button hold the
// next one until a choice or an answer is made.
const QString kSouthBoth = QStringLiteral(
    "<div id='south'>\n\t\t\t\t\t\t\t<input type='button' class='button' name='prev_step' id='prev_step' "
    "value='上一步' onclick='external.OnPrev(0)'>&nbsp;\n\t\t\t\t\t\t\t<input type='button' class='button' "
    "name='next_step' id='next_step' value='下一步' onclick='external.OnNext(0)'>\n\t\t\t\t\t\t\t</div>\n");

// Leaves the table row open. The expected text of a table page adds the second cell, or an empty
// one when the count is odd, and then the closing tag itself.
QString Row(const QString& cells)
{
    return QStringLiteral("<tr style='font-size:9pt'>") + cells;
}

// Takes value and label already escaped, as they must stand in the page, so that a row spells out
// the escaping it expects instead of computing it with the code under test.
QString Cell(int i, const QString& value, const QString& label)
{
    // Every arg call fills the lowest marker still present, so the order is value, index, label,
    // and the index lands in both the box's id and the label's target. A value holding a percent
    // sign and a digit would be hit by the later calls; the values used here hold none.
    return QStringLiteral(
               "<td width='50%'><input type='checkbox' name='TABLES' value='%1' "
               "onclick='TableSelectOne(this)' id='TABLE_%2'><label for='TABLE_%2'>%3</label></td>")
        .arg(value)
        .arg(i)
        .arg(label);
}

// A complete row with its own closing tag, unlike what Row returns. It stands at the top of the
// table whatever the number of tables, even none.
const QString kSelectAll = QStringLiteral(
    "<tr style='font-size:9pt'><td width='50%'><input type='checkbox' name='ALL_TABLES' id='ALL_TABLES' "
    "value='###' onclick='TableSelectAll(this);'><label for='ALL_TABLES'>全选</label></td></tr>\n");

} // namespace

// Checks page text without a browser. The generators return plain strings, so markup, escaping and
// button states can be compared literally here, while the template's scripts that act on the same
// element ids are exercised in NoxHtmlViewTest.
class NavPagesTest : public QObject
{
    Q_OBJECT

private slots:
    // The generators run here, while the rows are built, and pages() only compares the two
    // strings. A crash in a generator therefore shows up in this function and not under the name
    // of a row.
    void pages_data()
    {
        const LanguageTable language; // no language file: the built-in texts
        // The text and the answer travel together, but the confirm page may show only the text:
        // the 8 appears nowhere in the expected HTML.
        const VerifyQuestion question{QStringLiteral("3 + 5 ="), 8};
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("expected");

        // The first page has nothing to go back to and nothing to choose, so its bar holds a next
        // button alone, enabled from the start. Its tabs and line breaks are part of the
        // comparison as well.
        QTest::newRow("explain")
            << NavPages::ExplainPage(language)
            << QStringLiteral(
                   "<div id='north'><h4>数据库恢复说明：</h4></div>\n<div id='center'>\n\t\t\t\t\t  "
                   "<div style='padding-top:20px;color:#ff0000;'>\n\t\t\t\t\t  "
                   "<h5>数据库恢复仅用于由于数据库损坏等导致OA不可用时的恢复操作！</h5>\n\t\t\t\t\t  "
                   "<h5>恢复数据后会覆盖现有数据，可能会造成现有数据丢失，请谨慎使用！</h5>\n\t\t\t\t\t  "
                   "</div>\n\t\t\t\t\t  </div><div id='south'>\n\t\t\t\t\t\t\t<input "
                   "type='button' class='button' name='next_step' id='next_step' value='下一步' "
                   "onclick='external.OnNext(0)'>\n\t\t\t\t\t\t\t</div>\n");

        // The path stands in an attribute quoted with apostrophes. Unescaped, the one in o'a would
        // end the value after /srv/o and the rest would be read as further attributes, so
        // apostrophe, ampersand and angle brackets must all come out as entities.
        const QString folderHead = QStringLiteral(
            "<div id='north'><h4>请选择备份文件所在的文件夹：</h4></div>\n<div id='center'><div>\n\t\t"
            "<input type='text' id='textPath' size='50' name='savePath' "
            "value='/srv/o&#39;a &amp; &lt;b&gt;/bak/' oninput='external.SetFolderPath(this.value)'/> "
            "\n\t\t<input type='button' id='FileSelectInput' name='choosefolderbutton' value='选择...' "
            "onclick='external.SelectFolder(0)'>\n\t\t</div>");
        // Also closes the centre div that folderHead opened, so anything offered between the path
        // field and the hint has to be inserted between these two strings.
        const QString folderHint =
            QStringLiteral("<div class='hint'>默认为OA系统备份文件夹，"
                           "如需导入其他数据库备份请指定备份文件路径，选择成功后请点击下一步"
                           "</div><div id='folderState' class='hint' style='color:#ff0000;'></div></div>");
        // When the backup program's save folder is the folder already in the field, offering it
        // would change nothing, so no link is expected.
        QTest::newRow("folder, path escaped, save folder the same")
            << NavPages::FolderPage(language, QStringLiteral("/srv/o'a & <b>/bak/"),
                                    QStringLiteral("/srv/o'a & <b>/bak/"))
            << folderHead + folderHint + kSouthDisabled;
        // A different save folder appears twice, as data for the script and as the link's text,
        // escaped in both. The click handler passes the element and not the path, so the path
        // never has to be quoted for JavaScript as well.
        QTest::newRow("folder, save folder offered and escaped")
            << NavPages::FolderPage(language, QStringLiteral("/srv/o'a & <b>/bak/"),
                                    QStringLiteral("/home/o'a/QMOA/"))
            << folderHead +
                   "<div>备份程序的保存目录： <a href='#' id='saveFolder' data-path='/home/o&#39;a/QMOA/' "
                   "onclick='UseFolder(this); return false;'>/home/o&#39;a/QMOA/</a></div>" +
                   folderHint + kSouthDisabled;
        // An empty save folder gives no link. The expected text is made from copies, because
        // replace changes the string it is called on. The double closing tag occurs once in the
        // hint, at its end, so the state text lands inside the folderState div.
        QTest::newRow("folder, its state escaped")
            << NavPages::FolderPage(language, QStringLiteral("/srv/bak/"), QString(),
                                    QStringLiteral("<b>gone</b>"))
            << QString(folderHead)
                       .replace(QStringLiteral("/srv/o&#39;a &amp; &lt;b&gt;/bak/"),
                                QStringLiteral("/srv/bak/")) +
                   QString(folderHint)
                       .replace(QStringLiteral("</div></div>"),
                                QStringLiteral("&lt;b&gt;gone&lt;/b&gt;</div></div>")) +
                   kSouthDisabled;

        // Only the row equal to the third argument is checked, and the name is escaped in the id,
        // the value, the label's target and its text. The unchecked row has three spaces before
        // onclick because the place of the checked attribute stays empty. The right column starts
        // out empty although a database is chosen.
        QTest::newRow("database, apostrophe chosen")
            << NavPages::DatabasePage(language, {QStringLiteral("QM_OA"), QStringLiteral("it's")},
                                      QStringLiteral("it's"))
            << QStringLiteral(
                   "<div id='north'><h4>请选择要恢复的数据库和要恢复到的时间点：</h4></div>\n<div "
                   "id='center'><div id='center_left'>"
                   "<div><input type='radio' name='DB_NAME' id='DB_NAME_QM_OA' value='QM_OA'   "
                   "onclick='external.SelectDatabase(this.value)'><label "
                   "for='DB_NAME_QM_OA'>QM_OA</label></div>\n"
                   "<div><input type='radio' name='DB_NAME' id='DB_NAME_it&#39;s' value='it&#39;s' "
                   "checked='checked'  onclick='external.SelectDatabase(this.value)'><label "
                   "for='DB_NAME_it&#39;s'>it&#39;s</label></div>\n"
                   "</div><div id='center_right'></div></div>") +
                   kSouthDisabled;

        // Without databases both columns must still be in the page, since the element ids are part
        // of its fixed frame, and the next button stays disabled.
        QTest::newRow("database, none")
            << NavPages::DatabasePage(language, {}, QString())
            << QStringLiteral("<div id='north'><h4>请选择要恢复的数据库和要恢复到的时间点："
                              "</h4></div>\n<div id='center'><div id='center_left'></div>"
                              "<div id='center_right'></div></div>") +
                   kSouthDisabled;

        // The points keep the order given: the one of 2017 stays last. The label is built from the
        // fourteen digits, so 20240103090000.zip reads 2024-01-03 09:00:00, while the value keeps
        // the ending, because that is the name sent back on a click. The last closing tag has no
        // opening one in this string.
        QTest::newRow("time points")
            << NavPages::TimePointColumn({QStringLiteral("20240102090507"),
                                          QStringLiteral("20240103090000.zip"),
                                          QStringLiteral("20171231235959")},
                                         QStringLiteral("20240103090000.zip"))
            << QStringLiteral(
                   "<div><input type='radio' name='TIMER' value='20240102090507'  "
                   "onclick='external.SelectTimer(this.value)'id='TIMER_0'><label for='TIMER_0'>2024-01-02 "
                   "09:05:07</label></div>\n"
                   "<div><input type='radio' name='TIMER' value='20240103090000.zip' checked='checked' "
                   "onclick='external.SelectTimer(this.value)'id='TIMER_1'><label for='TIMER_1'>2024-01-03 "
                   "09:00:00</label></div>\n"
                   "<div><input type='radio' name='TIMER' value='20171231235959'  "
                   "onclick='external.SelectTimer(this.value)'id='TIMER_2'><label "
                   "for='TIMER_2'>2017-12-31 23:59:59</label></div>\n</div>");

        // Two tables share a row: indexes 0, 2 and 4 open one, 1 and 3 close it. With five the
        // last row has a single table and needs the empty cell to stay complete. The label drops
        // .sql or .zip; the value keeps it, so the page reports the exact item name.
        QTest::newRow("five tables: three rows, closing empty cell")
            << NavPages::TablesPage(language, {QStringLiteral("a.sql"), QStringLiteral("b.sql"),
                                               QStringLiteral("c.sql"), QStringLiteral("d.zip"),
                                               QStringLiteral("<b>&x.sql")})
            << QStringLiteral(
                   "<div id='north'><h4>选择需要恢复的数据表：(共5个)</h4></div>\n<div id='center'>\n"
                   "<table border='0' width='100%'>\n") +
                   kSelectAll + Row(Cell(0, "a.sql", "a")) + "\n" + Cell(1, "b.sql", "b") + "</tr>\n" +
                   Row(Cell(2, "c.sql", "c")) + "\n" + Cell(3, "d.zip", "d") + "</tr>\n" +
                   Row(Cell(4, "&lt;b&gt;&amp;x.sql", "&lt;b&gt;&amp;x")) + "\n" +
                   "<td width='50%'></td></tr>\n</table></div>" + kSouthDisabled;

        // An even count fills its last row, so no empty cell may follow. In QM_OA/user.sql only
        // the ending is dropped from the label; the part before the slash stays.
        QTest::newRow("four tables: two rows")
            << NavPages::TablesPage(language, {QStringLiteral("a.sql"), QStringLiteral("b.sql"),
                                               QStringLiteral("c.sql"), QStringLiteral("QM_OA/user.sql")})
            << QStringLiteral(
                   "<div id='north'><h4>选择需要恢复的数据表：(共4个)</h4></div>\n<div id='center'>\n"
                   "<table border='0' width='100%'>\n") +
                   kSelectAll + Row(Cell(0, "a.sql", "a")) + "\n" + Cell(1, "b.sql", "b") + "</tr>\n" +
                   Row(Cell(2, "c.sql", "c")) + "\n" + Cell(3, "QM_OA/user.sql", "QM_OA/user") + "</tr>\n" +
                   "</table></div>" + kSouthDisabled;

        // With no tables the count reads 0 and the select-all row is still written, with nothing
        // under it.
        QTest::newRow("no tables")
            << NavPages::TablesPage(language, {})
            << QStringLiteral(
                   "<div id='north'><h4>选择需要恢复的数据表：(共0个)</h4></div>\n<div id='center'>\n"
                   "<table border='0' width='100%'>\n") +
                   kSelectAll + "</table></div>" + kSouthDisabled;

        // Leaves the centre div open. A confirm page is this head, its own detail rows, intoRow
        // with name and state filled in, and answerRow, which closes the div. A change to the
        // frame therefore has to keep these pieces in balance.
        const QString confirmHead =
            QStringLiteral("<div id='north'><h4>请确认要恢复的数据信息：</h4></div>\n<div id='center'>");
        // The database restored into, the chosen one unless changed.
        const QString intoRow = QStringLiteral(
            "<div><strong>恢复到：</strong><input type='text' id='intoName' size='20' value='%1' "
            "oninput='external.SetInto(this.value)' /> <span "
            "class='hint'>改为新的名称则恢复到新数据库，原数据库不变"
            "</span></div>\n<div id='intoState' style='color:#ff0000;'>%2</div>\n");
        // The proof's tick box, on by default, comes before the question.
        const QString answerRow = QStringLiteral(
            "<div><label><input type='checkbox' id='proof' checked onclick='external.SetProof(this.checked)' "
            "/> "
            "恢复后读回每个数据表，核实服务器中的数据与备份一致</label></div>\n"
            "<div><strong>确认信息：</strong> <span style='color:#ff0000;'>3 + 5 =</span> <input type='text' "
            "id='textPath' class='answer' size='3' maxlength='3' name='savePath' value='' "
            "onfocus='this.select()' onmouseup='return false' onkeyup='external.SetVerifyValue(this.value)' "
            "onkeydown='AnswerKey(this, event)' /> "
            "请输入确认信息后点击“下一步”按钮进行数据恢复</div>\n"
            "<div id='verifyHint' class='hint' style='visibility:hidden;color:#ff0000;'>"
            "答案不正确，请重新计算后输入</div>\n</div>");
        // Two names are listed in full, without a count and without their endings. The time point
        // is shown as a date although it ends in .zip. The next button stays disabled because
        // nothing has been answered yet.
        QTest::newRow("confirm, two tables")
            << NavPages::ConfirmPage(language, QStringLiteral("QM_OA"), QStringLiteral("20240102090507.zip"),
                                     {QStringLiteral("user.sql"), QStringLiteral("dept.zip")}, question)
            << confirmHead + "<div><strong>数 据 库：</strong>QM_OA</div>\n" +
                   "<div><strong>备份时间：</strong>2024-01-02 09:05:07</div>\n" +
                   "<div><strong>数 据 表：</strong>user、dept</div>\n" +
                   intoRow.arg(QStringLiteral("QM_OA"), QString()) + answerRow + kSouthDisabled;
        // From five tables the first two are named and the total follows. The marker ### in place
        // of a time point is shown as the newest backup of each table and not as a date. The names
        // are escaped in the text and in the field for the target database.
        QTest::newRow("confirm, five tables, no time point, hostile names")
            << NavPages::ConfirmPage(language, QStringLiteral("it's"), QStringLiteral("###"),
                                     {QStringLiteral("<b>&x.sql"), QStringLiteral("b.sql"),
                                      QStringLiteral("c.sql"), QStringLiteral("d.sql"),
                                      QStringLiteral("e.sql")},
                                     question)
            << confirmHead + "<div><strong>数 据 库：</strong>it&#39;s</div>\n" +
                   "<div><strong>备份时间：</strong>每个表的最新备份</div>\n" +
                   "<div><strong>数 据 表：</strong>&lt;b&gt;&amp;x、b ......等5个</div>\n" +
                   intoRow.arg(QStringLiteral("it&#39;s"), QString()) + answerRow + kSouthDisabled;
        // The schema item is no table: its own row, by its display name, after the tables, whose
        // names are the tables' own (file-name form read back).
        QTest::newRow("confirm, schema item beside tables")
            << NavPages::ConfirmPage(language, QStringLiteral("QM_OA"), QStringLiteral("20240102090507"),
                                     {QStringLiteral("_schema_objects_.sql"), QStringLiteral("FLOW_RUN.sql"),
                                      QStringLiteral("con@002fbar.sql"), QStringLiteral("USER.sql")},
                                     question, QString(), {QStringLiteral("_schema_objects_.sql")})
            << confirmHead + "<div><strong>数 据 库：</strong>QM_OA</div>\n" +
                   "<div><strong>备份时间：</strong>2024-01-02 09:05:07</div>\n" +
                   "<div><strong>数 据 表：</strong>FLOW_RUN、con/bar ......等3个</div>\n" +
                   "<div><strong>同时恢复：</strong>视图、存储过程和事件</div>\n" +
                   intoRow.arg(QStringLiteral("QM_OA"), QString()) + answerRow + kSouthDisabled;

        // The target is recognised as the server's own schema although it is written with a
        // capital M. The message names it as typed, the field keeps it, and the line of the chosen
        // database still shows QM_OA.
        QTest::newRow("confirm, into the server's own schema")
            << NavPages::ConfirmPage(language, QStringLiteral("QM_OA"), QStringLiteral("20240102090507.zip"),
                                     {QStringLiteral("user.sql")}, question, QString(), QStringList(), true,
                                     QStringLiteral("Mysql"))
            << confirmHead + "<div><strong>数 据 库：</strong>QM_OA</div>\n" +
                   "<div><strong>备份时间：</strong>2024-01-02 09:05:07</div>\n" +
                   "<div><strong>数 据 表：</strong>user</div>\n" +
                   intoRow.arg(QStringLiteral("Mysql"),
                               QStringLiteral("Mysql是数据库服务器自己的数据库，不能恢复到其中")) +
                   answerRow + kSouthDisabled;
        // The ids percent, count and logs are what the template's SetProgress and AddLog write
        // into, so renaming one here means changing the script too.
        QTest::newRow("progress")
            << NavPages::ProgressPage(language)
            << QStringLiteral(
                   "<div id='north'><h4>正在恢复数据，请稍候......</h4></div>\n<div id='center'><div "
                   "id='progress'><div id='percent'></div><div id='count'></div></div><div "
                   "id='logs'></div></div>") +
                   kSouthBoth;
    }

    // Compares character by character, so a changed space, tab or attribute order fails a row just
    // as a missing element does.
    void pages()
    {
        QFETCH(QString, html);
        QFETCH(QString, expected);
        QCOMPARE(html, expected);
    }

    void languageTextsGoInAsTheyAre()
    {
        // A language file may carry markup; it is the program's own text and is not escaped.
        FakeInstallation install(QStringLiteral("QMRecovery"));
        // The folder is made before the file is written into it, and the file exists before the
        // table is loaded further down.
        QDir(install.ProgramFolder()).mkpath(QStringLiteral("Language"));
        // The table count goes through a printf-like format: with one table, %d becomes 1 and %% a
        // single percent sign, giving Tables (1) 100%.
        WriteWholeFile(install.ProgramFolder() + QStringLiteral("Language/Multi_eng.ini"),
                       "[Setting]\nLanguage=English\n[String]\nBTN_NEXT_TEXT=Next <i>&gt;</i>\n"
                       "SELECT_TABLES_STATIC_TEXT1=Tables (%d) 100%%\n");
        LanguageTable language;
        language.InitPaths(ProgramKind::Recovery);
        language.Load(QString());
        // Escaping the button text would turn its ampersand into an entity of its own, and the
        // reader would see the entity's letters instead of an angle bracket.
        const QString explain = NavPages::ExplainPage(language);
        QVERIFY2(explain.contains(QStringLiteral("value='Next <i>&gt;</i>'")), qPrintable(explain));
        const QString tables = NavPages::TablesPage(language, {QStringLiteral("a.sql")});
        QVERIFY2(tables.startsWith(QStringLiteral("<div id='north'><h4>Tables (1) 100%</h4></div>")),
                 qPrintable(tables));
    }

    // A comma ends each name, the last one included. Inside a name the percent sign becomes %25
    // and the comma %2C, so a bare comma in the list can only be an end mark.
    void pageList_data()
    {
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("list");
        QTest::newRow("two") << QStringList{"a.sql", "b.sql"} << "a.sql,b.sql,";
        // Unencoded, the first name would read back as two, x and user.sql, and the second of
        // these is a real table in the same list, so the wrong table would be picked.
        QTest::newRow("comma in a name") << QStringList{"x,user.sql", "user.sql"} << "x%2Cuser.sql,user.sql,";
        // A name that literally contains %2C must not come back with a comma. Its percent sign is
        // encoded first, which gives %252C, and decoding that restores %2C.
        QTest::newRow("percent signs")
            << QStringList{"100%.sql", "%2C.sql", "%,.sql"} << "100%25.sql,%252C.sql,%25%2C.sql,";
        // Left bare, the leading comma would look like an empty part, which the reader skips, and
        // the name would come back as a.sql.
        QTest::newRow("leading comma") << QStringList{",a.sql"} << "%2Ca.sql,";
        // No items give an empty text, and that must read back as an empty list, not as a list
        // holding one empty name.
        QTest::newRow("empty") << QStringList{} << "";
    }

    // The page's comma form round-trips every name exactly.
    void pageList()
    {
        QFETCH(QStringList, items);
        QFETCH(QString, list);
        // Writing and reading are both held against the literal text. A round trip alone would
        // also pass if the two shared the same mistake.
        QCOMPARE(NavPages::PageList(items), list);
        QCOMPARE(NavPages::ParsePageList(list), items);
    }

    // Each choice clears the later ones when it changes, and 下一步 follows the choices.
    void selectionChain()
    {
        // Follows a single selection through the wizard, so each step below starts from the state
        // the earlier ones left.
        WizardSelection selection;
        QVERIFY(!selection.CanAdvance(WizardStep::Folder));
        selection.SetFolder(QStringLiteral("/bak/"));
        selection.SetDatabase(QStringLiteral("db"));
        // Leaving the folder step needs a folder, but leaving the database step needs a time point
        // too, because both are chosen on that page.
        QVERIFY(selection.CanAdvance(WizardStep::Folder));
        QVERIFY(!selection.CanAdvance(WizardStep::Database));
        selection.SetTimePoint(QStringLiteral("t1"));
        QVERIFY(selection.CanAdvance(WizardStep::Database));
        QVERIFY(!selection.CanAdvance(WizardStep::Tables));
        selection.SetTables({QStringLiteral("x,user.sql")});
        QVERIFY(selection.CanAdvance(WizardStep::Tables));

        selection.SetTimePoint(QStringLiteral("t1")); // the same: kept
        QCOMPARE(selection.Tables(), QStringList{QStringLiteral("x,user.sql")});
        // A different time point may hold other tables, so the ticked ones are dropped. Setting t1
        // again just above kept them.
        selection.SetTimePoint(QStringLiteral("t2"));
        QCOMPARE(selection.Tables(), QStringList{});
        selection.SetTables({QStringLiteral("a.sql")});
        // A new database clears both later choices, the time point and the tables. A new folder, a
        // few lines on, clears the database as well.
        selection.SetDatabase(QStringLiteral("other"));
        QCOMPARE(selection.TimePoint(), QString());
        QCOMPARE(selection.Tables(), QStringList{});
        selection.SetTimePoint(QStringLiteral("t1"));
        selection.SetFolder(QStringLiteral("/elsewhere/"));
        QCOMPARE(selection.Database(), QString());
        QCOMPARE(selection.TimePoint(), QString());

        // The folder change emptied the later choices, so they are set again from the top down. In
        // another order, setting the database would wipe a time point set before it.
        selection.SetDatabase(QStringLiteral("db"));
        selection.SetTimePoint(QStringLiteral("t1"));
        selection.SetTables({QStringLiteral("a.sql")});
        // A new question starts unanswered, so the confirm step is closed even though every other
        // choice is made.
        selection.NewQuestion(5);
        QVERIFY(!selection.CanAdvance(WizardStep::Confirm));
        // Only the leading number counts: the blank before the 5 and the x after it are ignored.
        selection.CheckAnswer(QStringLiteral(" 5x"));
        QVERIFY(selection.CanAdvance(WizardStep::Confirm));
        // A wrong answer takes back an earlier right one, so the button follows what the field
        // holds now.
        selection.CheckAnswer(QStringLiteral("4"));
        QVERIFY(!selection.CanAdvance(WizardStep::Confirm));
        selection.CheckAnswer(QStringLiteral("5"));
        // The 5 was right for the old question and must not carry over to one whose answer is 7.
        selection.NewQuestion(7);
        QVERIFY(!selection.Verified());
        selection.CheckAnswer(QStringLiteral("7"));
        // Closes the step again without a new question, straight after a right answer.
        selection.ForgetAnswer();
        QVERIFY(!selection.CanAdvance(WizardStep::Confirm));
        // What a run restores is the time point read from where it was fetched.
        QVERIFY(!selection.ChosenPoint());
        // The point is read with the selection's own folder, database and time point, and the
        // choices for the run then carry its root, /elsewhere/, the folder set last.
        selection.SetChosenPoint(
            TimePoint::Read(selection.Root(), selection.Database(), selection.TimePoint()));
        const RestoreChoices choices = selection.Choices({});
        QCOMPARE(choices.timePoint.Root(), QStringLiteral("/elsewhere/"));
        QCOMPARE(choices.items.size(), 1);
        QCOMPARE(choices.items.first().strItem, QStringLiteral("a.sql"));
    }

    // Splitting this text gives an empty part, a.sql, an empty part and b.sql. The empty ones are
    // dropped, and the last name counts although no comma ends it.
    void pageListSkipsEmptyParts()
    {
        QCOMPARE(NavPages::ParsePageList(QStringLiteral(",a.sql,,b.sql")), (QStringList{"a.sql", "b.sql"}));
    }

    void question()
    {
        // The same second gives the same question; every question is one of the two forms
        // with operands 1 to 8 and the matching answer.
        for (unsigned int seed = 1700000000; seed < 1700000400; ++seed) {
            // Drawn twice with the same seed to show that the result depends on nothing else, such
            // as a generator's state left by the call before.
            const VerifyQuestion q = NavPages::DrawQuestion(seed);
            QCOMPARE(NavPages::DrawQuestion(seed).text, q.text);
            // A text such as 3 + 5 = splits at its blanks into exactly four parts, and the checks
            // below rely on those positions.
            const QStringList parts = q.text.split(QLatin1Char(' '));
            QCOMPARE(parts.size(), 4);
            QCOMPARE(parts.at(3), QStringLiteral("="));
            const int a = parts.at(0).toInt();
            const int b = parts.at(2).toInt();
            // toInt gives 0 for anything that is no number, so the lower bound also catches a
            // malformed operand.
            QVERIFY(a >= 1 && a <= 8 && b >= 1 && b <= 8);
            // The sign follows from the operands: a larger first one means subtraction. The answer
            // is thus 1 to 7 for a difference and 2 to 16 for a sum, never zero or negative, and
            // fits the three characters of the answer field.
            if (parts.at(1) == QLatin1String("-")) {
                QVERIFY(a > b);
                QCOMPARE(q.answer, a - b);
            } else {
                QCOMPARE(parts.at(1), QStringLiteral("+"));
                QVERIFY(a <= b);
                QCOMPARE(q.answer, a + b);
            }
        }
    }

    // Each wizard takes the lowest free slot and counts the slots others hold; a slot is
    // free again once its holder is gone, though its file stays.
    void wizardSlotsAreFoundByTheirLocks()
    {
        QTemporaryDir folder;
        // Held by pointer so that it can be let go in the middle of the test. All holders live in
        // this one process, so the lock has to shut out a second object in the same process and
        // not just another program.
        auto first = std::make_unique<WizardSlot>(folder.path());
        QCOMPARE(first->Slot(), 0);
        QCOMPARE(first->Earlier(), 0);
        {
            // The inner scope ends this holder while the first still has slot 0, so slot 1 becomes
            // free again before the next part.
            const WizardSlot second(folder.path());
            QCOMPARE(second.Slot(), 1);
            QCOMPARE(second.Earlier(), 1);
        }
        first.reset();
        // The file outlives its holder, so its presence must not be read as a slot in use; only a
        // held lock counts. That is also why a wizard that ended badly does not block its slot.
        QVERIFY(QFile::exists(WizardSlot::SlotFile(folder.path(), 0)));
        const WizardSlot again(folder.path());
        QCOMPARE(again.Slot(), 0);
        QCOMPARE(again.Earlier(), 0);

        // Keeps the holders alive. As plain locals in the loop they would be gone after each turn,
        // and every turn would get slot 1 again.
        std::vector<std::unique_ptr<WizardSlot>> more;
        // Starts at 1 because again still holds slot 0, and runs until the last slot is taken.
        for (int i = 1; i < WizardSlot::kSlots; ++i) {
            more.push_back(std::make_unique<WizardSlot>(folder.path()));
            QCOMPARE(more.back()->Slot(), i);
            QCOMPARE(more.back()->Earlier(), i);
        }
        // With every slot held a wizard still starts, placed after all the others.
        const WizardSlot beyond(folder.path());
        // Slot -1 means no slot of its own, while Earlier still counts the full kSlots held by
        // others.
        QCOMPARE(beyond.Slot(), -1);
        QCOMPARE(beyond.Earlier(), WizardSlot::kSlots);
    }

    // A folder that cannot hold the slot files (here under a plain file) gives no slot.
    void wizardSlotWithoutFolder()
    {
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("file"));
        WriteWholeFile(file, QByteArray());
        // The path runs through a plain file, so no folder can be made there. The slot is -1 as
        // when all are held, but Earlier is 0; callers need both values to tell the two cases
        // apart.
        const WizardSlot slot(file + QStringLiteral("/runtime"));
        QCOMPARE(slot.Slot(), -1);
        QCOMPARE(slot.Earlier(), 0);
        // The braces matter: with round brackets this line would declare a function named none
        // instead of creating an object.
        const WizardSlot none{QString()};
        QCOMPARE(none.Slot(), -1);
    }
};

// Runs with a core application only, so the tests need no display, and none of them may create a
// widget.
QTEST_GUILESS_MAIN(NavPagesTest)
#include "NavPagesTest.moc"
