#pragma once

#include <QUrl>
#include <QWebEnginePage>

namespace qmrecovery {

// The page of the browser view: keeps the browser on the template, keeps script
// errors quiet and shows the page's message boxes under the program's caption.
class CNoxHtmlPage : public QWebEnginePage
{
    Q_OBJECT
public:
    explicit CNoxHtmlPage(QObject* parent = nullptr);

    void SetTemplateUrl(const QUrl& url) { m_templateUrl = url; }
    void SetMessageCaption(const QString& caption) { m_strMessageCaption = caption; }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceID) override;
    void javaScriptAlert(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptPrompt(const QUrl& securityOrigin, const QString& msg, const QString& defaultValue,
                          QString* result) override;

private:
    QUrl m_templateUrl;
    QString m_strMessageCaption;
};

} // namespace qmrecovery
