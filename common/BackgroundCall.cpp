#include "BackgroundCall.h"

#include <QThread>

void BackgroundCall::Start(std::function<void()> work, const QObject* receiver, std::function<void()> then)
{
    QThread* thread = QThread::create(std::move(work));
    if (receiver && then)
        QObject::connect(thread, &QThread::finished, receiver, std::move(then));
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}
