#include "HtmlText.h"

namespace qmrecovery {

QString HtmlEscape(const QString& text)
{
    // Qt's form covers & < > and the double quote; the single quote is added because
    // report lines may end up inside single-quoted attributes.
    return text.toHtmlEscaped().replace(QLatin1Char('\''), QLatin1String("&#39;"));
}

} // namespace qmrecovery
