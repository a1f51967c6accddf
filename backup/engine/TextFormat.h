#pragma once

#include <QString>

namespace qmbackup {

// printf-style filling of a message format with one argument: the first "%s" (or
// "%d") takes the value and "%%" gives one percent sign. Formats come from language
// files, so the value is inserted as it stands and never read as a format itself.
QString FormatText(const QString& format, const QString& value);
QString FormatText(const QString& format, int value);

} // namespace qmbackup
