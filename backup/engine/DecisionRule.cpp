#include "DecisionRule.h"

namespace qmbackup {

CDecisionRule::~CDecisionRule() = default;

QStringList CDecisionRule::SplitTableList(const QString& list)
{
    // One pass over the list: each entry is copied once, never the rest of the list.
    QStringList entries;
    qsizetype start = 0;
    qsizetype comma = list.indexOf(QLatin1Char(','), start);
    while (comma > start) {
        entries.append(list.mid(start, comma - start));
        start = comma + 1;
        comma = list.indexOf(QLatin1Char(','), start);
    }
    return entries;
}

ManifestScope CDecisionRule::Scope() const
{
    ManifestScope scope;
    scope.tables = SplitTableList(m_strTableList);
    scope.kind = scope.tables.isEmpty() ? ManifestScope::Kind::Database : ManifestScope::Kind::Tables;
    return scope;
}

} // namespace qmbackup
