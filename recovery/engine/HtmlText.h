#pragma once

#include <QString>

namespace qmrecovery {

// The text with & < > " ' replaced by their HTML character references, for pieces of
// a report line that come from outside the program.
QString HtmlEscape(const QString& text);

} // namespace qmrecovery
