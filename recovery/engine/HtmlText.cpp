#include "HtmlText.h"

#include <QHash>

namespace qmrecovery {

QString HtmlEscape(const QString& text)
{
    // Qt's form covers & < > and the double quote; the single quote is added because
    // report lines may end up inside single-quoted attributes.
    return text.toHtmlEscaped().replace(QLatin1Char('\''), QLatin1String("&#39;"));
}

namespace {

// The character a reference stands for; an unknown or malformed one stays as written.
QString DecodeReference(const QString& name)
{
    static const QHash<QString, QString> named{
        {QStringLiteral("amp"), QStringLiteral("&")},  {QStringLiteral("lt"), QStringLiteral("<")},
        {QStringLiteral("gt"), QStringLiteral(">")},   {QStringLiteral("quot"), QStringLiteral("\"")},
        {QStringLiteral("apos"), QStringLiteral("'")}, {QStringLiteral("nbsp"), QStringLiteral(" ")}};
    if (named.contains(name))
        return named.value(name);
    if (name.size() > 1 && name.front() == QLatin1Char('#')) {
        const bool hex = name.at(1) == QLatin1Char('x') || name.at(1) == QLatin1Char('X');
        bool ok = false;
        const uint code = name.mid(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
        if (ok && code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF)) {
            const char32_t c = code;
            return QString::fromUcs4(&c, 1);
        }
    }
    return QLatin1Char('&') + name + QLatin1Char(';');
}

} // namespace

QString HtmlToPlainText(const QString& html)
{
    QString text;
    text.reserve(html.size());
    for (qsizetype i = 0; i < html.size(); ++i) {
        const QChar c = html.at(i);
        if (c == QLatin1Char('<')) {
            const qsizetype end = html.indexOf(QLatin1Char('>'), i);
            if (end < 0) {
                text += html.mid(i);
                break;
            }
            i = end;
        } else if (c == QLatin1Char('&')) {
            const qsizetype end = html.indexOf(QLatin1Char(';'), i);
            // References are short; a lone "&" stays as it is.
            if (end < 0 || end - i > 10) {
                text += c;
                continue;
            }
            text += DecodeReference(html.mid(i + 1, end - i - 1));
            i = end;
        } else {
            text += c;
        }
    }
    return text;
}

} // namespace qmrecovery
