#pragma once

#include "OwnThread.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>

#include <functional>

// Work that must not hold up the interface thread (a listing of a remote, the check of a
// backup's files), started from that thread and answered on it. The work runs on an
// OwnThread, for the reason written there: it belongs to no run, has no stop, and is left
// to end when a newer request overtakes it, its answer dropped by the caller. Each call
// has a thread of its own, so an overtaken check never delays the one that replaced it.
// What this adds is the way back: answers reach the application's thread, where the
// receivers live, and never a receiver that is gone.
class BackgroundCall
{
public:
    // Runs `work` on a thread of its own; then, when given, `then` on the application's
    // thread once the work ended, unless `receiver` is gone by then. The handle tells the
    // work's end (the answer is on its way by then); dropping it waits for nothing.
    static OwnThread<void> Start(std::function<void()> work, const QObject* receiver = nullptr,
                                 std::function<void()> then = {});

    // From the work, any thread: `call(receiver)` on the application's thread, where
    // `receiver` lives, unless it is gone by the time the call is made there.
    template <class Receiver, class Call> static void Deliver(const QPointer<Receiver>& receiver, Call call)
    {
        // The application object outlives every receiver; the receiver is looked up again
        // on its own thread, where it may be gone.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [receiver, call = std::move(call)] {
                if (receiver)
                    call(receiver.data());
            },
            Qt::QueuedConnection);
    }
};
