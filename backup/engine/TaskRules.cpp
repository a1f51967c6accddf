#include "DecisionRule.h"
#include "LeadingInteger.h"

#include <QXmlStreamReader>

namespace qmbackup {

namespace {

struct DbElement
{
    QString name;
    int archive = 0;
    int zip = 0;
    QString copyTo;
    RetentionRule retention;
    QString text;
    bool hasChildElement = false;
};

// Reads the rest of a "db" element: its text, unless it holds an element of its own.
void ReadDbContent(QXmlStreamReader* reader, DbElement* db)
{
    int depth = 1;
    while (depth > 0 && !reader->atEnd()) {
        switch (reader->readNext()) {
        case QXmlStreamReader::StartElement:
            db->hasChildElement = true;
            ++depth;
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::Characters:
            if (depth == 1)
                db->text += reader->text();
            break;
        default:
            break;
        }
    }
}

// A count of the retention rule; a negative one counts as not given.
int RetentionCount(const QXmlStreamAttributes& attributes, const char* name)
{
    return qMax(0, LeadingInteger(attributes.value(QLatin1String(name)).toString()));
}

} // namespace

bool CDecisionRuleArray::ParseTaskRules(const QString& xml)
{
    QXmlStreamReader reader(xml);
    QList<DbElement> found;
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            // Only children of the document element named exactly "db" count; a prefixed
            // name such as "x:db" is another name.
            if (depth == 2 && reader.qualifiedName() == QLatin1String("db")) {
                const QXmlStreamAttributes attributes = reader.attributes();
                DbElement db;
                db.name = attributes.value(QLatin1String("name")).toString();
                db.archive = LeadingInteger(attributes.value(QLatin1String("archive")).toString());
                db.zip = LeadingInteger(attributes.value(QLatin1String("zip")).toString());
                db.copyTo = attributes.value(QLatin1String("copy")).toString().trimmed();
                db.retention = {RetentionCount(attributes, "keep"), RetentionCount(attributes, "days"),
                                RetentionCount(attributes, "weeks"), RetentionCount(attributes, "months")};
                ReadDbContent(&reader, &db);
                --depth;
                found.append(db);
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    // A document that is not well-formed gives no rules at all, and says so.
    if (reader.hasError())
        return false;
    for (const DbElement& db : std::as_const(found)) {
        auto rule = std::make_unique<CDecisionRule>();
        rule->m_strDatabase = db.name;
        rule->m_nArchive = db.archive;
        rule->m_nZip = db.zip;
        rule->m_strCopyTo = db.copyTo;
        rule->m_retention = db.retention;
        // Without whitespace preservation the blanks around the list are not part of it.
        rule->m_strTableList = db.hasChildElement ? QString() : db.text.trimmed();
        Add(std::move(rule));
    }
    return true;
}

} // namespace qmbackup
