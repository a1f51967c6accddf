#pragma once

#include <QString>

namespace qmrecovery {

// The text with & < > " ' replaced by their HTML character references, for pieces of
// a report line that come from outside the program.
QString HtmlEscape(const QString& text);

// The text a reader sees in a report line: tags removed, character references
// (named &amp; &lt; &gt; &quot; &apos; &nbsp;, decimal and hexadecimal) decoded. For
// the log file and the command line, which show text, not markup.
QString HtmlToPlainText(const QString& html);

} // namespace qmrecovery
