/*
 * Two stateless text helpers: one fills the %s and %d marks of a format, the other reads a number
 * from typed text.
 */
#include "PageText.h"

#include <limits>

namespace qmrecovery {

// Walks the format once and copies arguments straight into the result, so a percent sign inside an
// argument is not read as a mark. "%d/%d (%d%%)" with 3, 12 and 25 gives "3/12 (25%)".
QString FormatText(const QString& format, const QStringList& arguments)
{
    QString result;
    result.reserve(format.size());
    int next = 0;
    for (int i = 0; i < format.size(); ++i) {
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
            // A mark without an argument leaves nothing behind; surplus arguments are ignored.
            if (next < arguments.size())
                result += arguments.at(next);
            ++next;
            ++i;
        } else {
            result += c;
        }
    }
    return result;
}

int LeadingInteger(const QString& text)
{
    int i = 0;
    while (i < text.size() && (text.at(i) == QLatin1Char(' ') ||
                               (text.at(i) >= QLatin1Char('\t') && text.at(i) <= QLatin1Char('\r'))))
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-')))
        negative = text.at(i++) == QLatin1Char('-');
    qint64 value = 0;
    for (; i < text.size() && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'); ++i) {
        // Saturates like the C library instead of overflowing.
        value = qMin<qint64>(value * 10 + (text.at(i).unicode() - '0'),
                             qint64(std::numeric_limits<int>::max()) + 1);
    }
    // The cap of 2147483648 lies one above the largest int, so "-2147483648" survives the negation
    // exactly, while a positive value is cut to 2147483647 below.
    if (negative)
        value = -value;
    const qint64 lowest = std::numeric_limits<int>::min();
    const qint64 highest = std::numeric_limits<int>::max();
    return int(qBound(lowest, value, highest));
}

} // namespace qmrecovery
