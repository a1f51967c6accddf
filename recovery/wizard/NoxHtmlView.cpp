#include "NoxHtmlView.h"

#include "NoxHtmlPage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QWebChannel>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

namespace qmrecovery {

namespace {

// A JavaScript literal holding the texts, safe for any character inside them.
QString ScriptArray(const QStringList& values)
{
    return QString::fromUtf8(
        QJsonDocument(QJsonArray::fromStringList(values)).toJson(QJsonDocument::Compact));
}

// Element value rules of the host: text fields and text areas take the text, check
// boxes and radio buttons are ticked by exactly "1", lists take an index.
const char kSetValueScript[] = R"JS((function (a) {
    var e = document.getElementById(a[0]);
    if (!e) return false;
    var tag = e.tagName.toUpperCase();
    if (tag === "INPUT") {
        var type = String(e.type).toUpperCase();
        if (type === "TEXT" || type === "HIDDEN") { e.value = a[1]; return true; }
        if (type === "CHECKBOX" || type === "RADIO") { e.checked = (a[1] === "1"); return true; }
        return false;
    }
    if (tag === "SELECT") { e.selectedIndex = parseInt(a[1], 10); return true; }
    if (tag === "TEXTAREA") { e.value = a[1]; return true; }
    return false;
})(%1))JS";

const char kInnerHtmlScript[] = R"JS((function (a) {
    var e = document.getElementById(a[0]);
    if (!e) return false;
    e.innerHTML = a[1];
    return true;
})(%1))JS";

const char kCallScript[] = R"JS((function (name, args) {
    var f = window[name];
    if (typeof f !== "function") return false;
    try { f.apply(window, args); } catch (e) {}
    return true;
})(%1, %2))JS";

// The template was drawn for the Windows browser control, which shows a page without a
// document type in its old rendering mode: widths and heights include padding and
// border. The host restores that box model so the template's boxes keep their sizes.
const char kBoxModelScript[] = R"JS((function () {
    var style = document.createElement("style");
    style.textContent = "* { box-sizing: border-box; }";
    document.head.appendChild(style);
})())JS";

} // namespace

CNoxHtmlView::CNoxHtmlView(QWidget* parent)
    : QWebEngineView(parent), m_page(new CNoxHtmlPage(this)), m_channel(new QWebChannel(this))
{
    m_page->SetTemplateUrl(TemplateUrl());
    m_page->SetMessageCaption(m_strMessageCaption);
    m_page->setWebChannel(m_channel);
    setPage(m_page);
    // The browser control's default page font on the target systems was 宋体, which maps
    // to the CJK sans font here.
    const QString pageFont = QStringLiteral("Noto Sans CJK SC");
    settings()->setFontFamily(QWebEngineSettings::StandardFont, pageFont);
    settings()->setFontFamily(QWebEngineSettings::SansSerifFont, pageFont);
    QWebEngineScript boxModel;
    boxModel.setName(QStringLiteral("box-model"));
    boxModel.setInjectionPoint(QWebEngineScript::DocumentReady);
    boxModel.setWorldId(QWebEngineScript::MainWorld);
    boxModel.setSourceCode(QString::fromLatin1(kBoxModelScript));
    m_page->scripts().insert(boxModel);
    connect(this, &QWebEngineView::loadFinished, this, &CNoxHtmlView::OnLoadFinished);
}

QUrl CNoxHtmlView::TemplateUrl()
{
    return QUrl(QStringLiteral("qrc:/recovery/html129.html"));
}

bool CNoxHtmlView::CreateInPlace(QWidget* dialog)
{
    QWidget* placeholder = dialog ? dialog->findChild<QWidget*>(QStringLiteral("1000")) : nullptr;
    if (!placeholder)
        return false;
    const QRect area = placeholder->geometry();
    delete placeholder;
    setParent(dialog);
    setObjectName(QStringLiteral("1000"));
    setGeometry(area);
    show();
    OnInitialUpdate();
    return true;
}

void CNoxHtmlView::OnInitialUpdate()
{
    NavigateResource();
}

bool CNoxHtmlView::NavigateResource()
{
    // Mode 0: the browser's own menu never shows. A right click is announced instead
    // (customContextMenuRequested), so that the window can offer a menu of its own.
    setContextMenuPolicy(m_nContextMenuMode == 0 ? Qt::CustomContextMenu : Qt::DefaultContextMenu);
    m_page->SetMessageCaption(m_strMessageCaption);
    m_currentAddress = TemplateUrl();
    m_bDocument = false;
    load(m_currentAddress);
    return true;
}

void CNoxHtmlView::SetExternal(QObject* external)
{
    m_channel->registerObject(QStringLiteral("external"), external);
}

void CNoxHtmlView::OnLoadFinished(bool ok)
{
    if (!ok)
        return;
    CacheDocument();
    OnDocumentComplete();
    emit DocumentComplete();
}

bool CNoxHtmlView::CacheDocument()
{
    m_bDocument = m_page->url().adjusted(QUrl::RemoveFragment) == TemplateUrl();
    return m_bDocument;
}

void CNoxHtmlView::OnDocumentComplete() {}

bool CNoxHtmlView::Run(const QString& script, Result done)
{
    if (!m_bDocument)
        return false;
    m_page->runJavaScript(script, [done](const QVariant& answer) {
        if (done)
            done(answer.toBool());
    });
    return true;
}

bool CNoxHtmlView::SetInnerHtml(const QString& id, const QString& html, Result done)
{
    return Run(QString::fromLatin1(kInnerHtmlScript).arg(ScriptArray({id, html})), std::move(done));
}

bool CNoxHtmlView::SetElementValue(const QString& id, const QString& value, Result done)
{
    return Run(QString::fromLatin1(kSetValueScript).arg(ScriptArray({id, value})), std::move(done));
}

bool CNoxHtmlView::CallScript(const QString& function, const QStringList& arguments, Result done)
{
    return Run(QString::fromLatin1(kCallScript)
                   .arg(ScriptArray({function}).mid(1).chopped(1), ScriptArray(arguments)),
               std::move(done));
}

} // namespace qmrecovery
