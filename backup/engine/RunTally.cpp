#include "RunTally.h"

#include "DecisionRule.h"
#include "LanguageTable.h"
#include "TextFormat.h"

namespace qmbackup {

void RunTally::TableSaved(CDecisionRule* rule)
{
    ++m_rules->m_nDumpedTables;
    ++rule->m_nDumped;
}

void RunTally::TableKept(CDecisionRule* rule)
{
    ++rule->m_nSkipped;
}

void RunTally::TableFailed(CDecisionRule* rule, const QString& text)
{
    ++m_rules->m_nFailedTables;
    ++rule->m_nFailed;
    m_lastFailure = text;
}

void RunTally::Failed(const QString& text)
{
    ++m_nOtherFailures;
    m_lastFailure = text;
}

void RunTally::RuleFailed(CDecisionRule* rule, const QString& text)
{
    Failed(text);
    const int left = rule->m_nTableCount - rule->m_nDumped - rule->m_nFailed - rule->m_nSkipped;
    if (left > 0) {
        rule->m_nFailed += left;
        m_rules->m_nFailedTables += left;
    }
}

bool RunTally::Succeeded() const
{
    return m_rules->m_nFailedTables == 0 && m_nOtherFailures == 0;
}

QString RunTally::FailureText(const LanguageTable& language) const
{
    if (m_rules->m_nFailedTables == 0)
        return m_lastFailure;
    const QString format =
        Tr(language, "QMBackup_Execute_Outcome_Text", QStringLiteral("%d个表导出失败，最后一个失败：%s"));
    return FormatText(format, {QString::number(m_rules->m_nFailedTables), m_lastFailure});
}

} // namespace qmbackup
