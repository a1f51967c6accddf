#pragma once

#include "BackupManifest.h"
#include "RetentionRule.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace qmbackup {

// The orders for one database, as the task table or the settings give them.
class CDecisionRule
{
public:
    virtual ~CDecisionRule();

    // Entries of a comma-terminated table list, walked as the list format says: text
    // after the last comma is never an entry, an empty entry ends the walk.
    // Not the wizard's page list: there "%" and "," are escaped, here names are raw
    // and "%" is a name pattern, so the two formats have their own parsers.
    static QStringList SplitTableList(const QString& list);
    // What the orders ask to save, for the manifest: a list without entries is the whole
    // database.
    ManifestScope Scope() const;

    QString m_strDatabase;
    QString m_strTableList;
    int m_nArchive = 0;
    int m_nZip = 0;
    // The rclone remote each run's backup is copied to ("offsite:oa-backups"); none when empty.
    QString m_strCopyTo;
    // Which of the database's time points survive a run that succeeded.
    RetentionRule m_retention;
};

// The orders of one run, owned.
class CDecisionRuleArray
{
public:
    void Clear() { m_rules.clear(); }
    // Appends one rule per "db" element of a task's XML orders; false, with no rule
    // appended, when the text is not well-formed.
    bool ParseTaskRules(const QString& xml);

    void Add(std::unique_ptr<CDecisionRule> rule) { m_rules.push_back(std::move(rule)); }
    int GetSize() const { return int(m_rules.size()); }
    CDecisionRule* GetAt(int index) const { return m_rules[size_t(index)].get(); }

private:
    std::vector<std::unique_ptr<CDecisionRule>> m_rules;
};

} // namespace qmbackup
