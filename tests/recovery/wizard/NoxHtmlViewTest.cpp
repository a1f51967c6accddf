// The browser host with the real page template: the template's script functions, the
// element and script operations of the host, the external object, and what the host
// keeps the page from doing.
#include "NoxHtmlView.h"
#include "ProgramKind.h"
#include "WebTestSupport.h"

#include <QApplication>
#include <QMessageBox>
#include <QSignalSpy>
#include <QtTest>

using namespace qmrecovery;

// Stands in for the program's external object and records every call.
class ExternalRecorder : public QObject
{
    Q_OBJECT
public:
    // Shared by the whole run and never emptied by itself. A test that checks it clears it first,
    // or it would see calls left by earlier tests.
    QStringList calls;

public slots:
    // Every slot takes its argument as text, so a number passed by the page is recorded by its
    // digits: SelectFolder(0) becomes SelectFolder:0. The name in front lets one list show which
    // method was called and in what order.
    void SelectFolder(const QString& v) { calls << QStringLiteral("SelectFolder:") + v; }
    void SelectDatabase(const QString& v) { calls << QStringLiteral("SelectDatabase:") + v; }
    void SelectTimer(const QString& v) { calls << QStringLiteral("SelectTimer:") + v; }
    void SelectTable(const QString& v) { calls << QStringLiteral("SelectTable:") + v; }
    void SetVerifyValue(const QString& v) { calls << QStringLiteral("SetVerifyValue:") + v; }
    void OnPrev(const QString& v) { calls << QStringLiteral("OnPrev:") + v; }
    void OnNext(const QString& v) { calls << QStringLiteral("OnNext:") + v; }
};

// All tests share one view with the template loaded once, and most replace the body's content
// before they start. Qt Test runs the slots in the order they are declared, which matters for
// templateHead: it expects an empty body and has to stay ahead of the first SetBody.
class NoxHtmlViewTest : public QObject
{
    Q_OBJECT

    CNoxHtmlView* m_view = nullptr;
    // A member, so it outlives the view, which holds a pointer to it and is deleted in
    // cleanupTestCase.
    ExternalRecorder m_external;

    // Gives the value of the script's last expression, so a script may run statements first, as
    // the scroll check in addLog does with its variable.
    QVariant Js(const QString& script) { return EvalJs(m_view->page(), script); }

    // Waits until the page confirms the change, so the caller can look at the new elements at
    // once. A failed compare returns from this helper only: it marks the test as failed, but the
    // calling test runs on.
    void SetBody(const QString& html)
    {
        QCOMPARE(WaitForAnswer(
                     [&](auto done) { return m_view->SetInnerHtml(QStringLiteral("NAV_BODY"), html, done); }),
                 QVariant(true));
    }

    // Turns the host's callback into a return value. The result tells whether the page had such a
    // function, not what the function returned or changed.
    QVariant Call(const QString& function, const QStringList& arguments)
    {
        return WaitForAnswer([&](auto done) { return m_view->CallScript(function, arguments, done); });
    }

private slots:
    void initTestCase()
    {
        m_view = new CNoxHtmlView();
        m_view->SetExternal(&m_external);
        // The page needs a real size and a shown window, since the tests for the progress bar and
        // the log measure laid out widths and scroll positions.
        m_view->resize(480, 380);
        m_view->show();
        m_view->m_nContextMenuMode = 0;
        // The spy is set up before the navigation starts, so the signal cannot slip by before
        // anyone listens.
        QSignalSpy loaded(m_view, &CNoxHtmlView::DocumentComplete);
        QVERIFY(m_view->NavigateResource());
        // The minute is an upper limit for a slow first start of the browser engine; the wait ends
        // as soon as the signal arrives.
        QVERIFY(loaded.wait(60000));
        QVERIFY(m_view->HasDocument());
    }

    // The view has no parent to delete it. It goes here, while the application object still
    // exists, and deleting is harmless if initTestCase never created it.
    void cleanupTestCase() { delete m_view; }

    void templateHead()
    {
        QCOMPARE(Js(QStringLiteral("document.querySelector('meta').getAttribute('content')")).toString(),
                 QStringLiteral("text/html; charset=utf8"));
        // Joins id and content with a bar so that one compare covers both. Nothing after the bar
        // means that the template's body is empty until a page is put in.
        QCOMPARE(Js(QStringLiteral("document.body.id + '|' + document.body.innerHTML.trim()")).toString(),
                 QStringLiteral("NAV_BODY|"));
        // The order counts, not just the set: among rules of equal weight the later one wins,
        // which is how the second #progress rule can add to or override the first. The index used
        // below depends on the order as well.
        const QStringList selectors{"a:link", "a:visited", "a:hover", "a:active", "#progress", "#percent",
                                    "#logs", "#logs div", "*", "body", "table", "div", "#north", "#center",
                                    "#center_left", "#center_right", "#south", "#south .button",
                                    // Added after the template's own rules: widths inside the
                                    // window, hints, boxes, the time points' hanging indent, the answer
                                    // field, the log's scroll bar and the bar's label.
                                    "#north, #center, #south, #progress, #logs", ".hint",
                                    "input[type=\"radio\"], input[type=\"checkbox\"]",
                                    "#center_right > div:not(.hint)", "#FileSelectInput", "#busyState",
                                    "#textPath", "#textPath.answer", "#logs::-webkit-scrollbar",
                                    "#logs::-webkit-scrollbar-track", "#logs::-webkit-scrollbar-thumb",
                                    "#logs::-webkit-scrollbar-thumb:hover",
                                    // The label over the progress bar.
                                    "#progress", "#count"};
        QCOMPARE(Js(QStringLiteral(
                        "Array.from(document.styleSheets[0].cssRules).map(r => r.selectorText).join('|')"))
                     .toString(),
                 selectors.join(QLatin1Char('|')));
        // Index 13 is the #center rule, counted from a:link as 0. New rules go to the end of the
        // sheet, since one inserted before it would shift the index. The text is the browser's own
        // spelling of the rule, so colours appear as rgb values whatever the template wrote.
        QCOMPARE(Js(QStringLiteral("document.styleSheets[0].cssRules[13].style.cssText")).toString(),
                 QStringLiteral(
                     "width: 100%; height: 270px; background: rgb(245, 245, 245); border-top: 1px solid "
                     "rgb(255, 255, 255); border-bottom: 1px solid rgb(204, 204, 204); overflow: hidden "
                     "auto; position: relative; padding: 10px;"));
    }

    // The page has the boxes a, ab and b, names that contain one another, so that a plain text
    // search in the list would tick too many.
    void setSelectedTables_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("ticked");
        QTest::newRow("prefix of another is not ticked") << "ab,"
                                                         << "ab";
        // The unknown x is passed over, and the ticked boxes are reported in page order, a then b,
        // not in the order of the list.
        QTest::newRow("two in the middle") << "x,b,a,"
                                           << "a b";
        QTest::newRow("first item") << "a,x,"
                                    << "a";
        // The text xa, contains a followed by a comma, yet box a must not match: a name counts
        // only as a whole item.
        QTest::newRow("suffix of another") << "xa,"
                                           << "";
        QTest::newRow("empty") << ""
                               << "";
    }

    void setSelectedTables()
    {
        QFETCH(QString, list);
        QFETCH(QString, ticked);
        // Box a starts ticked, so the rows that do not name it also show that the call removes old
        // ticks instead of just adding new ones.
        SetBody(
            QStringLiteral("<input type='checkbox' name='TABLES' value='a' checked><input type='checkbox' "
                           "name='TABLES' value='ab'><input type='checkbox' name='TABLES' value='b'>"));
        QCOMPARE(Call(QStringLiteral("SetSelectedTables"), {list}), QVariant(true));
        QCOMPARE(Js(QStringLiteral("Array.from(document.getElementsByName('TABLES')).filter(t => t.checked)"
                                   ".map(t => t.value).join(' ')"))
                     .toString(),
                 ticked);
    }

    void tableSelection()
    {
        // The select-all box and a single box report the ticked list to the program.
        SetBody(QStringLiteral(
            "<input type='checkbox' id='ALL_TABLES' onclick='TableSelectAll(this);'>"
            "<input type='checkbox' name='TABLES' value='a.sql' onclick='TableSelectOne(this)'>"
            "<input type='checkbox' name='TABLES' value='b.sql' onclick='TableSelectOne(this)'>"));
        m_external.calls.clear();
        Js(QStringLiteral("document.getElementById('ALL_TABLES').click()"));
        // The page's call reaches the program some time after the click, so the test polls for it.
        // Both names come in one report, each followed by a comma, the form that
        // NavPages::ParsePageList reads.
        QTRY_COMPARE(m_external.calls, QStringList{QStringLiteral("SelectTable:a.sql,b.sql,")});
        // The box was ticked by select-all, so this click unticks it. The report then holds b.sql
        // alone, and the select-all box loses its tick because the selection is no longer
        // complete.
        Js(QStringLiteral("document.getElementsByName('TABLES')[0].click()"));
        QTRY_COMPARE(m_external.calls.size(), 2);
        QCOMPARE(m_external.calls.at(1), QStringLiteral("SelectTable:b.sql,"));
        QCOMPARE(Js(QStringLiteral("document.getElementById('ALL_TABLES').checked")), QVariant(false));
        QCOMPARE(Js(QStringLiteral("GetSelectedTables()")).toString(), QStringLiteral("b.sql,"));
    }

    void setProgress()
    {
        SetBody(QStringLiteral("<div id='center'><div id='progress'><div id='percent'></div><div "
                               "id='count'></div></div></div>"));
        // Reads the inline style, which is the percentage as set and not a width in pixels.
        const auto width = [&] {
            return Js(QStringLiteral("document.getElementById('percent').style.width"));
        };
        QCOMPARE(Call(QStringLiteral("SetProgress"), {QStringLiteral("33")}), QVariant(true));
        QCOMPARE(width().toString(), QStringLiteral("33%"));
        // Values outside 0 to 100 are ignored, not clamped: after 101 and after -1 the bar still
        // stands at 33%, where clamping would show 100% or 0%.
        Call(QStringLiteral("SetProgress"), {QStringLiteral("101")});
        QCOMPARE(width().toString(), QStringLiteral("33%"));
        Call(QStringLiteral("SetProgress"), {QStringLiteral("-1")});
        QCOMPARE(width().toString(), QStringLiteral("33%"));
        Call(QStringLiteral("SetProgress"), {QStringLiteral("100")});
        QCOMPARE(width().toString(), QStringLiteral("100%"));
        // The label over the bar takes the text given with the percentage.
        Call(QStringLiteral("SetProgress"), {QStringLiteral("40"), QStringLiteral("2 of 5 files (40%)")});
        QCOMPARE(width().toString(), QStringLiteral("40%"));
        QCOMPARE(Js(QStringLiteral("document.getElementById('count').textContent")).toString(),
                 QStringLiteral("2 of 5 files (40%)"));
        // Fills the bar again after the 40, this time without a label text, so the pixel
        // measurement that follows sees a full bar.
        Call(QStringLiteral("SetProgress"), {QStringLiteral("100")});
        QCOMPARE(width().toString(), QStringLiteral("100%"));
        // Full means the whole inner width of the bar.
        QCOMPARE(Js(QStringLiteral("document.getElementById('percent').offsetWidth + 4 == "
                                   "document.getElementById('progress').clientWidth")),
                 QVariant(true));
    }

    // Only the exact lower-case text true disables the button. TRUE, 1 and an empty text enable
    // it, so callers have to pass true or false spelled just so.
    void setButtonDisable_data()
    {
        QTest::addColumn<QString>("flag");
        QTest::addColumn<bool>("disabled");
        QTest::newRow("true") << "true" << true;
        QTest::newRow("false") << "false" << false;
        QTest::newRow("TRUE") << "TRUE" << false;
        QTest::newRow("1") << "1" << false;
        QTest::newRow("empty") << "" << false;
    }

    void setButtonDisable()
    {
        QFETCH(QString, flag);
        QFETCH(bool, disabled);
        SetBody(QStringLiteral("<input type='button' id='next_step' value='x' disabled>"));
        // Puts the button into the opposite of the expected state, so a call that did nothing
        // would fail the row.
        if (!disabled)
            Js(QStringLiteral("document.getElementById('next_step').disabled = true"));
        else
            Js(QStringLiteral("document.getElementById('next_step').disabled = false"));
        QCOMPARE(Call(QStringLiteral("SetButtonDisable"), {QStringLiteral("next_step"), flag}),
                 QVariant(true));
        QCOMPARE(Js(QStringLiteral("document.getElementById('next_step').disabled")), QVariant(disabled));
        Call(QStringLiteral("SetButtonValue"), {QStringLiteral("next_step"), QStringLiteral("终止")});
        QCOMPARE(Js(QStringLiteral("document.getElementById('next_step').value")).toString(),
                 QStringLiteral("终止"));
    }

    // The busy line sits in the button bar, its text as given (never markup), once; an
    // empty text takes it away.
    void showBusy()
    {
        SetBody(QStringLiteral("<div id='south'><input type='button' id='next_step'></div>"));
        // Called twice with different texts: the second must replace the first in the same
        // element, not add another line. The angle brackets have to show as typed, which the count
        // of b elements, zero, confirms.
        Call(QStringLiteral("ShowBusy"), {QStringLiteral("reading <b>x</b>")});
        Call(QStringLiteral("ShowBusy"), {QStringLiteral("reading <b>y</b>")});
        QCOMPARE(Js(QStringLiteral("document.querySelectorAll('#south > #busyState').length")).toInt(), 1);
        QCOMPARE(Js(QStringLiteral("document.getElementById('busyState').textContent")).toString(),
                 QStringLiteral("reading <b>y</b>"));
        QCOMPARE(Js(QStringLiteral("document.getElementsByTagName('b').length")).toInt(), 0);
        Call(QStringLiteral("ShowBusy"), {QString()});
        QCOMPARE(Js(QStringLiteral("document.getElementById('busyState') === null")), QVariant(true));
        // Removing the busy line must leave the button beside it in place.
        QCOMPARE(Js(QStringLiteral("document.getElementById('next_step') !== null")), QVariant(true));
    }

    void addLog()
    {
        SetBody(QStringLiteral("<div id='center'><div id='logs'></div></div>"));
        // Thirty lines are more than the log box can show, so it has to scroll. Here each text is
        // markup and becomes an element of its own, unlike the text given to ShowBusy.
        for (int i = 0; i < 30; ++i)
            Call(QStringLiteral("AddLog"),
                 {QStringLiteral("<div style='color:#ff0000;'>line %1</div>").arg(i)});
        QCOMPARE(Js(QStringLiteral("document.getElementById('logs').children.length")).toInt(), 30);
        QCOMPARE(
            Js(QStringLiteral("document.getElementById('logs').lastElementChild.textContent")).toString(),
            QStringLiteral("line 29"));
        // A position above zero shows that the box moved by itself, and the next check that it
        // reached the end. That one allows a pixel, because scroll positions can be fractional.
        QVERIFY(Js(QStringLiteral("document.getElementById('logs').scrollTop")).toInt() > 0);
        QCOMPARE(Js(QStringLiteral("var l = document.getElementById('logs'); "
                                   "l.scrollTop + l.clientHeight >= l.scrollHeight - 1")),
                 QVariant(true));
    }

    void callScript()
    {
        // An unknown function answers false. The body left by the test before has no next_step,
        // yet the call to SetButtonValue that follows answers true: the answer is about the
        // function, not about an element being found.
        QCOMPARE(Call(QStringLiteral("NoSuchFunction"), {QStringLiteral("x")}), QVariant(false));
        // Arguments arrive as strings whatever they hold.
        QCOMPARE(Call(QStringLiteral("SetButtonValue"),
                      {QStringLiteral("next_step"), QStringLiteral("\"');</script>\\")}),
                 QVariant(true));
        SetBody(QStringLiteral("<input type='button' id='next_step'>"));
        // The text has what could break out of a script literal: both quotes, a closing script
        // tag, a backslash and U+2028, which ended a line inside JavaScript strings before ES2019.
        // It must come back unchanged.
        Call(QStringLiteral("SetButtonValue"),
             {QStringLiteral("next_step"), QStringLiteral("\"');</script>\\\u2028")});
        QCOMPARE(Js(QStringLiteral("document.getElementById('next_step').value")).toString(),
                 QStringLiteral("\"');</script>\\\u2028"));
        // A view without a document refuses at once.
        CNoxHtmlView empty;
        // The refusal is the return value itself, so no callback is needed and nothing has to be
        // waited for.
        QVERIFY(!empty.CallScript(QStringLiteral("AddLog"), {QStringLiteral("x")}));
        QVERIFY(!empty.SetInnerHtml(QStringLiteral("NAV_BODY"), QStringLiteral("x")));
    }

    // The column changed is the answer expected from the host, and probe is a script that reads
    // the element back, so a row checks both what was reported and what really happened.
    void setElementValue_data()
    {
        QTest::addColumn<QString>("element");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<QString>("probe");
        QTest::addColumn<QVariant>("expected");
        const QString checkbox = QStringLiteral("<input type='checkbox' id='e'>");
        const QString checked = QStringLiteral("document.getElementById('e').checked");
        const QString value = QStringLiteral("document.getElementById('e').value");
        QTest::newRow("checkbox 1 ticks") << checkbox << "1" << true << checked << QVariant(true);
        // For a tick box the text 1 means ticked, while true unticks it. This box starts ticked,
        // so the change is visible.
        QTest::newRow("checkbox true unticks") << "<input type='checkbox' id='e' checked>"
                                               << "true" << true << checked << QVariant(false);
        QTest::newRow("radio 1 ticks") << "<input type='radio' id='e'>"
                                       << "1" << true << checked << QVariant(true);
        QTest::newRow("text") << "<input type='text' id='e'>"
                              << "/srv/bak/" << true << value << QVariant(QStringLiteral("/srv/bak/"));
        QTest::newRow("hidden") << "<input type='hidden' id='e'>"
                                << "h" << true << value << QVariant(QStringLiteral("h"));
        QTest::newRow("textarea") << "<textarea id='e'></textarea>"
                                  << "t" << true << value << QVariant(QStringLiteral("t"));
        // A select takes the value as a position counted from 0: 2 picks the third option, c, and
        // not an option with that text.
        QTest::newRow("select index")
            << "<select id='e'><option>a</option><option>b</option><option>c</option></select>"
            << "2" << true << QStringLiteral("document.getElementById('e').selectedIndex") << QVariant(2);
        // Buttons are not filled this way. The answer is false and the caption stays;
        // SetButtonValue is the call that changes it.
        QTest::newRow("button unchanged") << "<input type='button' id='e' value='v'>"
                                          << "x" << false << value << QVariant(QStringLiteral("v"));
        QTest::newRow("div unchanged")
            << "<div id='e'>d</div>"
            << "x" << false << QStringLiteral("document.getElementById('e').textContent")
            << QVariant(QStringLiteral("d"));
        // There is no element to read back, so the probe is a constant and the row rests on the
        // answer false alone.
        QTest::newRow("missing element") << "<div></div>"
                                         << "x" << false << QStringLiteral("1") << QVariant(1);
    }

    void setElementValue()
    {
        QFETCH(QString, element);
        QFETCH(QString, value);
        QFETCH(bool, changed);
        QFETCH(QString, probe);
        QFETCH(QVariant, expected);
        SetBody(element);
        QCOMPARE(WaitForAnswer(
                     [&](auto done) { return m_view->SetElementValue(QStringLiteral("e"), value, done); }),
                 QVariant(changed));
        // Compared as text because a script's number may come back as another numeric type than
        // the one in the row; either way 2 reads as 2.
        QCOMPARE(Js(probe).toString(), expected.toString());
    }

    void externalObject()
    {
        // Each method reaches the program with its argument as a string, the numbers of
        // the page buttons included.
        m_external.calls.clear();
        // The answer text keeps its leading blank and the letter behind the number. The page does
        // not tidy it; WizardSelection::CheckAnswer is what reads the number out of such input.
        Js(QStringLiteral(
            "external.SelectFolder(0); external.SelectDatabase(\"it's\"); external.SelectTimer('2024');"
            "external.SelectTable('a,b,'); external.SetVerifyValue(' 7x'); external.OnPrev(0);"
            "external.OnNext(0);"));
        QTRY_COMPARE(m_external.calls.size(), 7);
        QCOMPARE(m_external.calls,
                 (QStringList{"SelectFolder:0", "SelectDatabase:it's", "SelectTimer:2024", "SelectTable:a,b,",
                              "SetVerifyValue: 7x", "OnPrev:0", "OnNext:0"}));
    }

    void navigationAwayRefused()
    {
        // Offers two ways out of the page, a link and a form; the script below adds a third by
        // setting the location.
        SetBody(QStringLiteral("<a id='away' href='https://example.invalid/'>x</a><form id='f' "
                               "action='file:///etc/passwd'></form>"));
        Js(QStringLiteral("document.getElementById('away').click()"));
        Js(QStringLiteral("document.getElementById('f').submit()"));
        Js(QStringLiteral("location.href = 'file:///etc/hostname'"));
        // A refused navigation gives no signal to wait for, so the test allows time in which a
        // permitted one would have changed the address.
        QTest::qWait(500);
        QCOMPARE(m_view->url(), CNoxHtmlView::TemplateUrl());
        // The address alone would not reveal a reload of the template. The link was put in by this
        // test, so finding it shows that the same document is still there.
        QCOMPARE(Js(QStringLiteral("document.getElementById('away') !== null")), QVariant(true));
    }

    void scriptErrorsSwallowed()
    {
        // The page's error handler reports every error as handled; the page keeps working.
        QCOMPARE(Js(QStringLiteral("window.onerror('boom', 'x', 1)")), QVariant(true));
        SetBody(
            QStringLiteral("<input type='button' id='b' onclick='noSuchFunction()'><div id='after'></div>"));
        // The handler calls a function that does not exist. The error stays in the page, and the
        // next host call has to succeed as if nothing had happened.
        Js(QStringLiteral("document.getElementById('b').click()"));
        QVERIFY(WaitForAnswer([&](auto done) {
                    return m_view->SetInnerHtml(QStringLiteral("after"), QStringLiteral("ok"), done);
                }).toBool());
    }

    void noBrowserContextMenu()
    {
        // A right click on the page opens no browser menu; it is only announced.
        QCOMPARE(m_view->contextMenuPolicy(), Qt::CustomContextMenu);
        // Set up before the click, so the request is counted even if it comes at once.
        QSignalSpy announced(m_view, &QWidget::customContextMenuRequested);
        // The click goes to the focus proxy, the inner widget that takes the browser's input; sent
        // to the view itself it would not reach the page.
        QTest::mouseClick(m_view->focusProxy(), Qt::RightButton, {}, QPoint(30, 30));
        QTRY_COMPARE(announced.count(), 1);
        QVERIFY(!QApplication::activePopupWidget());
    }

    void messageBoxCaption()
    {
        QString caption;
        QString text;
        QTimer closer;
        // The alert opens a modal box that would wait for a user for ever. The timer looks for it
        // every 50 ms, notes its texts and accepts it. The lambda refers to locals, which is sound
        // because the timer is a local too and stops with them.
        connect(&closer, &QTimer::timeout, this, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                caption = box->windowTitle();
                text = box->text();
                box->accept();
            }
        });
        closer.start(50);
        // Started without waiting for a result, since the script cannot finish before the box is
        // closed. The timer is already running at this point.
        m_view->page()->runJavaScript(QStringLiteral("alert('请先选择')"));
        // Polling keeps the event loop going, in which the box opens and the timer fires. Caption
        // and text are stored in one go, so the text can be compared as soon as the caption is
        // there.
        QTRY_COMPARE(caption, QStringLiteral("温馨提示"));
        QCOMPARE(text, QStringLiteral("请先选择"));
    }
};

// Needs the full widget application, as the view is a real window and the tests look for popups
// and message boxes.
QTEST_MAIN(NoxHtmlViewTest)
#include "NoxHtmlViewTest.moc"
