#pragma once

#include "RestoreItem.h"
#include "TimePoint.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace qmrecovery {

// What a restore run works on: the time point and its chosen items, made once when the
// choice is made. The worker takes its own copy when a run starts, so changing the
// choice afterwards (going back in the wizard during a stopped run) never alters what a
// run restores.
struct RestoreChoices
{
    TimePoint timePoint;
    QList<RestoreItem> items; // in restore order
    bool bProve = true;       // read each restored table back and compare it with its file
    QString strInto{};        // the database restored into when not the time point's; empty: that one

    // `chosen` are items of the time point; `suspect` those of them that failed their check.
    static RestoreChoices Of(const TimePoint& point, const QStringList& chosen, bool prove = true,
                             const QString& into = QString(), const QStringList& suspect = QStringList())
    {
        return RestoreChoices{point, MakeRestoreItems(point, chosen, suspect), prove, into};
    }
    QString TargetDatabase() const { return strInto.isEmpty() ? timePoint.Database() : strInto; }
};

} // namespace qmrecovery
