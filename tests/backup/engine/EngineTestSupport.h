#pragma once

#include "TestServer.h"

#include <QStringList>

// A TCP port on 127.0.0.1 that nothing listens on.
int UnusedPort();

// Every file below the folder, relative to it, sorted.
QStringList FilesBelow(const QString& folder);

// Unpacks every entry of a zip archive into the folder (ending with "/"), names as UTF-8.
bool ExtractArchive(const QString& archive, const QString& folder);

#include "BackupContext.h"
#include "BackupManifest.h"
#include "DatabaseSurvey.h"
#include "DecisionRule.h"
#include "RecordingWindow.h"
#include "RunTally.h"

// A backup's context whose lines go to `window` (as run 0, at 0 %), with `jobs` as the
// run's job queue: its stop is the run's.
qmbackup::BackupContext WindowContext(const CQMSetup& setup, const LanguageTable& language,
                                      RecordingWindow* window, JobQueue& jobs);

// One table dumped in a run of its own into `folder` and handed to a time point's sink,
// as a backup run does, counted as the tally's `database` (the rule packs nothing); true
// when it was saved.
bool DumpTableAlone(const qmbackup::BackupContext& context, qmbackup::RunTally* tally, int database,
                    const qmbackup::CDecisionRule& rule, const qmbackup::MYSQL_TABLE& table,
                    const QString& folder);

// A time point of an earlier run in the database folder (ending with "/"): a folder holding
// one script per table (`user` unless named) and a manifest of `outcome` and `scope`
// (the whole database unless given) that records them saved, packed into `<stamp>.zip`
// when `packed`; without a manifest when `outcome` is null. False when it could not be made.
bool SeedTimePoint(const QString& databaseFolder, const QString& stamp,
                   const BackupManifest::Outcome* outcome, bool packed,
                   const QStringList& tables = {QStringLiteral("user")},
                   const ManifestScope& scope = {ManifestScope::Kind::Database, {}});
