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
