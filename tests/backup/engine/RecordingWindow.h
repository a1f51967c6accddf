#pragma once

#include "ProgressReport.h"

#include <QList>
#include <QMutex>
#include <QMutexLocker>

#include <functional>

// A report window for tests: keeps every line with its percentage, colour and flags.
// An optional hook sees each line as it arrives (on the worker thread).
class RecordingWindow : public qmbackup::IReportWindow
{
public:
    struct Line
    {
        int percent;
        qmbackup::ProgressReport report;
        RunId run = 0;
    };
    // A run's start ("started") or end (its outcome), in the order they came.
    struct Event
    {
        RunId run;
        QString what;
    };

    void OnRunStarted(RunId run) override
    {
        QMutexLocker locker(&m_lock);
        m_events.append(Event{run, QStringLiteral("started")});
    }

    void OnRunReport(RunId run, int percent, const qmbackup::ProgressReport& report) override
    {
        QMutexLocker locker(&m_lock);
        m_lines.append(Line{percent, report, run});
        if (m_hook)
            m_hook(m_lines.last());
    }

    void OnRunEnded(RunId run, RunOutcome outcome) override
    {
        static const char* const names[] = {"succeeded", "failed", "stopped"};
        QMutexLocker locker(&m_lock);
        m_events.append(Event{run, QLatin1String(names[int(outcome)])});
    }

    QList<Event> Events() const
    {
        QMutexLocker locker(&m_lock);
        return m_events;
    }

    void SetHook(std::function<void(const Line&)> hook) { m_hook = std::move(hook); }

    QList<Line> Lines() const
    {
        QMutexLocker locker(&m_lock);
        return m_lines;
    }

    // The lines as the window would lay them out: rows joined at bNoBreak, those that only
    // move the bar left out.
    QStringList Rows() const
    {
        QStringList rows;
        QString row;
        for (const Line& line : Lines()) {
            if (line.report.bBarOnly)
                continue;
            row += line.report.strText;
            if (line.report.bNoBreak) {
                row += QLatin1Char(' ');
            } else {
                rows << row;
                row.clear();
            }
        }
        if (!row.isEmpty())
            rows << row;
        return rows;
    }

private:
    mutable QMutex m_lock;
    QList<Line> m_lines;
    QList<Event> m_events;
    std::function<void(const Line&)> m_hook;
};
