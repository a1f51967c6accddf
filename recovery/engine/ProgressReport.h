#pragma once

#include "ReportColors.h"

#include <QString>

namespace qmrecovery {

// One report line of the restore worker. The text is an HTML fragment: everything in
// it that came from outside the program (table names, paths, the client's output) is
// already escaped, so the window inserts it into its page as it stands.
struct ProgressReport
{
    RgbValue crColor = ReportColor::Black;
    QString strText;
};

// The window the restore worker reports to. The worker calls OnExecProgress on its own
// thread and waits until it returns; the record lives only for the duration of the
// call, so an implementation copies what it keeps. The percentage is 0 to 100.
class IReportWindow
{
public:
    virtual ~IReportWindow();
    virtual void OnExecProgress(int percent, const ProgressReport& report) = 0;
};

} // namespace qmrecovery
