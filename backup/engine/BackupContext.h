#pragma once

#include "ProgressReport.h"

#include <QString>

#include <functional>
#include <memory>

class CQMSetup;
class CQMUtility;
class LanguageTable;
class ServerWatch;

namespace qmbackup {

// What the work of a backup run takes from the run: settings and texts, the programs and
// folders found for it, the server watch, where its report lines go and whether a stop
// was asked for. The run owns it; the work only reads it.
struct BackupContext
{
    using ReportFn = std::function<void(const ProgressReport&)>;
    using StopFn = std::function<bool()>;

    BackupContext(const CQMSetup& setup, const LanguageTable& language, ReportFn report,
                  StopFn stop = StopFn());

    void Report(const QString& text, RgbValue color, bool bTime = false, bool bNoBreak = false) const;
    bool StopRequested() const { return m_stop && m_stop(); }

    const CQMSetup& setup;
    const LanguageTable& language;
    QString dumpProgram;                // found before the first dump
    QString mySqlBaseDir;               // where the server's settings file is looked for first
    std::shared_ptr<ServerWatch> watch; // pings the server while a dump is quiet; may be none
    CQMUtility* log = nullptr;          // switched to a database's own log in a task run; may be none
    int lockWaitMs = 10 * 60 * 1000;    // how long a database folder locked by another run is waited for

private:
    ReportFn m_report;
    StopFn m_stop;
};

} // namespace qmbackup
