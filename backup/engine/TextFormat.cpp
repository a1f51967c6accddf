/*
 * Fills a message format in one left-to-right pass that both FormatText overloads share; they
 * differ in the conversion letter they pass.
 */
#include "TextFormat.h"

namespace qmbackup {

namespace {

QString Fill(const QString& format, QChar conversion, const QString& value)
{
    QString out;
    out.reserve(format.size() + value.size());
    bool used = false;
    for (int i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('%') && i + 1 < format.size()) {
            const QChar next = format.at(i + 1);
            // Checked before the conversion, so "%%s" gives "%s" and takes no value.
            if (next == QLatin1Char('%')) {
                out += QLatin1Char('%');
                ++i;
                continue;
            }
            if (next == conversion && !used) {
                out += value;
                used = true;
                ++i;
                continue;
            }
        }
        // A second conversion, another letter after the percent sign and a percent sign at the
        // very end are copied as they stand.
        out += c;
    }
    return out;
}

} // namespace

QString FormatText(const QString& format, const QString& value)
{
    return Fill(format, QLatin1Char('s'), value);
}

QString FormatText(const QString& format, int value)
{
    return Fill(format, QLatin1Char('d'), QString::number(value));
}

} // namespace qmbackup
