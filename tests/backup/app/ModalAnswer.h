#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

// Answers the next modal window of type T that opens (a message box, the folder
// chooser) from the event loop it runs in; the answer receives the window.
template <class T> void AnswerNextModal(std::function<void(T*)> answer)
{
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answer] {
        if (T* window = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            answer(window);
        }
    });
    timer->start(20);
}

// Closes the next message box and hands back its text through *text.
inline void CloseNextMessageBox(QString* text, QString* title = nullptr)
{
    AnswerNextModal<QMessageBox>([text, title](QMessageBox* box) {
        if (text)
            *text = box->text();
        if (title)
            *title = box->windowTitle();
        box->accept();
    });
}
