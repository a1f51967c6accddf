#pragma once

#include "FormatText.h"

#include <QString>

namespace qmrecovery {

// The integer at the start of a typed text, as the C library's decimal conversion
// reads it: leading blanks skipped, an optional sign, digits up to the first other
// character; 0 when there are none.
int LeadingInteger(const QString& text);

} // namespace qmrecovery
