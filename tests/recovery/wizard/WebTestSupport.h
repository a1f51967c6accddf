#pragma once

#include <QEventLoop>
#include <QTimer>
#include <QVariant>
#include <QWebEnginePage>

#include <functional>

// Runs a script in the page and waits for its value (invalid after the time limit).
inline QVariant EvalJs(QWebEnginePage* page, const QString& script, int timeoutMs = 10000)
{
    QVariant result;
    bool done = false;
    QEventLoop loop;
    page->runJavaScript(script, [&](const QVariant& value) {
        result = value;
        done = true;
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (!done)
        loop.exec();
    return result;
}

// Waits for an operation of the browser view that answers through a callback.
inline QVariant WaitForAnswer(const std::function<bool(std::function<void(bool)>)>& operation,
                              int timeoutMs = 10000)
{
    QVariant result;
    QEventLoop loop;
    const bool issued = operation([&](bool answer) {
        result = answer;
        loop.quit();
    });
    if (!issued)
        return QStringLiteral("not issued");
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (!result.isValid())
        loop.exec();
    return result;
}
