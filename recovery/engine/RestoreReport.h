#pragma once

#include "ReportColors.h"
#include "RunProtocol.h"

#include <QString>

namespace qmrecovery {

// One report line of the restore worker. The text is an HTML fragment: everything in
// it that came from outside the program (table names, paths, the client's output) is
// already escaped, so the window inserts it into its page as it stands.
struct RestoreReport
{
    RgbValue crColor = ReportColor::Black;
    QString strText;
    int nDone = 0;  // the run's items ended, the one the line is about included
    int nTotal = 0; // the run's items
};

// The wizard's side of the worker protocol.
using IReportWindow = IRunWindow<RestoreReport>;

} // namespace qmrecovery
