#pragma once

#include <QString>
#include <QStringList>

// printf-style filling of messages and page fragments: each "%s" or "%d" takes the
// next value, "%%" gives one percent sign, any other "%" stays as it is. Formats come
// from language files, which may hold any text: values are inserted as they stand and
// never read as a format, and a placeholder with no value left becomes empty text.
QString FormatText(const QString& format, const QStringList& values);
QString FormatText(const QString& format, const QString& value);
QString FormatText(const QString& format, int value);

// A byte count or rate in megabytes for a progress line, with enough decimals that a small
// copy does not read as nothing ("0.014" for 14 KB, "163.8" for 164 MB).
QString MegabytesText(double bytes);
