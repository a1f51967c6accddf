#pragma once

#include <QString>
#include <QStringList>

namespace qmrecovery {

// printf-style filling of the page fragments and language texts: each "%s" and "%d"
// takes the next argument, "%%" gives one percent sign. A format with more
// conversions than arguments (a language file may have any text) gets empty texts.
QString FormatText(const QString& format, const QStringList& arguments);

} // namespace qmrecovery
