#pragma once

#include "ProgramKind.h"

#include <QString>

// Fills a report line's item with "." up to a column; a longer item is returned as is.
// The backup program measures the column in GBK bytes (a Chinese character counts two),
// the recovery program in characters.
QString PadWithDots(const QString& text, ProgramKind program, int width = 40);
