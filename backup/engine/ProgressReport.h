#pragma once

#include "ReportColors.h"

#include <QString>

namespace qmbackup {

// One report line of the backup worker, as the window shows it.
struct ProgressReport
{
    RgbValue crColor = ReportColor::Black;
    int bReplace = 0; // the line replaces the whole log view (the engine never sets it)
    int bTime = 0;    // the window puts the local time and a blank in front
    int bNoBreak = 0; // a blank instead of a line break follows, the next line continues the row
    QString strText;
};

// The window a worker reports to. The worker calls OnExecProgress on its own thread and
// waits until it returns; the record lives only for the duration of the call, so an
// implementation copies what it keeps. The percentage is 0 to 100.
class IReportWindow
{
public:
    virtual ~IReportWindow();
    virtual void OnExecProgress(int percent, const ProgressReport& report) = 0;
};

} // namespace qmbackup
