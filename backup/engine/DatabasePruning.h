#pragma once

#include "TimePointPruning.h"

#include <QString>

class LanguageTable;
class RemoteStore;

namespace qmbackup {

struct BackupContext;
class CDecisionRule;
class RunTally;

// Applies the rule's retention to the time points of its database folder, and to those of
// its copy on `remote` when there is one, after a run of the database that succeeded, with
// the folder locked by the caller; `stamp` is the time point the run made. Nothing goes
// when that time point holds no table. `copied` tells, when the rule asks for an off-site
// copy, which time points have a verified one. A time point whose copy on the remote could
// not be deleted stays here too, so that the next run still knows its state; when the
// remote cannot be listed nothing is deleted. Each deletion, and each time point the rule
// lets go that stays all the same, with its reasons, is a line of the report, and the
// summary counts those for each reason; a deletion that failed is a failure of the run.
void PruneTimePoints(const BackupContext& context, RunTally* tally, const CDecisionRule& rule,
                     const QString& databaseFolder, const QString& stamp, const CopyVerified& copied,
                     RemoteStore* remote = nullptr);

// PruneTimePoints after a successful run: on the remote of the rule's copy too when it
// asks for one, where a time point without a verified copy to that remote on record stays.
void PruneAfterRun(const BackupContext& context, RunTally* tally, const CDecisionRule& rule,
                   const QString& databaseFolder, const QString& stamp);

// How many time points stay beyond the rule, for each reason ("超出保留规则而保留的时间点：
// 异地复制未校验（3个）"); empty when the rule keeps every one that stays.
QString KeptBeyondRuleText(const LanguageTable& language, const RetentionPlan& plan);

// The reasons a time point stays, as a short text ("最新的完整时间点、每日"), with the
// tables of a last copy, or the word for one that goes.
QString RetainReasonText(const LanguageTable& language, const RetentionPlan::Entry& entry);

} // namespace qmbackup
