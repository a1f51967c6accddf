#pragma once

#include <QString>

class LanguageTable;

namespace qmbackup {

class CDecisionRule;
class CDecisionRuleArray;

// The counts and failures of one backup run, kept in one place so that every layout
// counts alike: each table saved, kept from an earlier run or failed (on its rule and in
// the run's totals), each failure that is not one table's, and the last failure, which
// the run's outcome tells. Reports nothing: the rows are the caller's.
class RunTally
{
public:
    // The run's totals are kept in `rules`, which outlives the tally.
    explicit RunTally(CDecisionRuleArray* rules) : m_rules(rules) {}

    void TableSaved(CDecisionRule* rule);
    void TableKept(CDecisionRule* rule);
    // `text` is the table's failure text ("<table>导出失败：<reason>").
    void TableFailed(CDecisionRule* rule, const QString& text);
    // A failure that is not one table's.
    void Failed(const QString& text);
    // A failure that ends the rule: the rule's tables not yet done count as failed.
    void RuleFailed(CDecisionRule* rule, const QString& text);

    // No table failed and nothing else did.
    bool Succeeded() const;
    // The failures that were no table's so far: a step that adds none did not fail.
    int OtherFailures() const { return m_nOtherFailures; }
    QString LastFailure() const { return m_lastFailure; }
    // The "-ERR" text of a run that did not save everything: the count of failed tables
    // and the last failure, or the last failure alone.
    QString FailureText(const LanguageTable& language) const;

private:
    CDecisionRuleArray* m_rules;
    int m_nOtherFailures = 0;
    QString m_lastFailure;
};

} // namespace qmbackup
