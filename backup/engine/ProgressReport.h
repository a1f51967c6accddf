#pragma once

#include "ReportColors.h"
#include "RunProtocol.h"

#include <QString>

namespace qmbackup {

// One report line of the backup worker, as the window shows it.
struct ProgressReport
{
    RgbValue crColor = ReportColor::Black;
    int bTime = 0;    // the window puts the local time and a blank in front
    int bNoBreak = 0; // a blank instead of a line break follows, the next line continues the row
    int bBarOnly = 0; // moves the progress bar alone: no row, no log line
    QString strText;
};

// The backup window's side of the worker protocol.
using IReportWindow = IRunWindow<ProgressReport>;

} // namespace qmbackup
