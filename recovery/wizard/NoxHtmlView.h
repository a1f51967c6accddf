#pragma once

#include <QStringList>
#include <QUrl>
#include <QWebEngineView>

#include <functional>

class QWebChannel;

namespace qmrecovery {

class CNoxHtmlPage;

// The browser view that hosts the page template compiled into the program. The
// program changes the page through SetInnerHtml, SetElementValue and CallScript; the
// page calls the program through its `external` object, which the template forwards
// over a web channel to the object given to SetExternal.
//
// The browser runs scripts asynchronously. Each operation answers at once whether it
// could be issued (a document is loaded); the page's own answer (element found,
// function present) arrives later through the optional callback. Calls run in the
// order they were made.
class CNoxHtmlView : public QWebEngineView
{
    Q_OBJECT
public:
    using Result = std::function<void(bool)>;

    explicit CNoxHtmlView(QWidget* parent = nullptr);

    // Takes the place of the placeholder child named "1000" of `dialog`.
    bool CreateInPlace(QWidget* dialog);
    bool NavigateResource();
    bool SetInnerHtml(const QString& id, const QString& html, Result done = nullptr);
    bool SetElementValue(const QString& id, const QString& value, Result done = nullptr);
    bool CallScript(const QString& function, const QStringList& arguments, Result done = nullptr);
    bool CacheDocument();

    // The object whose slots the page reaches as external.<name>(text).
    void SetExternal(QObject* external);
    bool HasDocument() const { return m_bDocument; }
    QUrl CurrentAddress() const { return m_currentAddress; }

    static QUrl TemplateUrl();

    // 0: no browser menu on the page (a right click only emits customContextMenuRequested);
    // 1: the browser's own menu.
    int m_nContextMenuMode = 1;
    QString m_strMessageCaption = QStringLiteral("温馨提示");

signals:
    void DocumentComplete();

protected:
    // Runs once the view is in place: the derived view chooses its settings and loads.
    virtual void OnInitialUpdate();
    virtual void OnDocumentComplete();

private:
    bool Run(const QString& script, Result done);
    void OnLoadFinished(bool ok);

    CNoxHtmlPage* m_page;
    QWebChannel* m_channel;
    bool m_bDocument = false;
    QUrl m_currentAddress;
};

} // namespace qmrecovery
