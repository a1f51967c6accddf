#include "TextFormat.h"

QString FormatText(const QString& format, const QStringList& values)
{
    QString result;
    result.reserve(format.size());
    qsizetype next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c != QLatin1Char('%') || i + 1 >= format.size()) {
            result += c;
            continue;
        }
        const QChar kind = format.at(i + 1);
        if (kind == QLatin1Char('%')) {
            result += QLatin1Char('%');
            ++i;
        } else if (kind == QLatin1Char('s') || kind == QLatin1Char('d')) {
            if (next < values.size())
                result += values.at(next);
            ++next;
            ++i;
        } else {
            result += c;
        }
    }
    return result;
}

QString FormatText(const QString& format, const QString& value)
{
    return FormatText(format, QStringList{value});
}

QString FormatText(const QString& format, int value)
{
    return FormatText(format, QStringList{QString::number(value)});
}

QString MegabytesText(double bytes)
{
    const double megabytes = bytes / (1024.0 * 1024.0);
    return QString::number(megabytes, 'f', megabytes < 1.0 ? 3 : 1);
}
