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
    };

    void OnExecProgress(int percent, const qmbackup::ProgressReport& report) override
    {
        QMutexLocker locker(&m_lock);
        m_lines.append(Line{percent, report});
        if (m_hook)
            m_hook(m_lines.last());
    }

    void SetHook(std::function<void(const Line&)> hook) { m_hook = std::move(hook); }

    QList<Line> Lines() const
    {
        QMutexLocker locker(&m_lock);
        return m_lines;
    }

    // The lines as the window would lay them out: rows joined at bNoBreak.
    QStringList Rows() const
    {
        QStringList rows;
        QString row;
        for (const Line& line : Lines()) {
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
    std::function<void(const Line&)> m_hook;
};
