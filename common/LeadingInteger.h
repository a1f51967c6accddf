#pragma once

#include <QString>

// The integer at the start of a text, as the C library's decimal conversion reads it:
// leading blanks skipped, an optional sign, digits up to the first other character; 0
// when there are none. Used for INI values, task numbers, XML attributes and typed
// answers. A number beyond the int range saturates at its nearest limit rather than
// wrapping, so a huge value never turns into a small or negative one.
int LeadingInteger(const QString& text);
