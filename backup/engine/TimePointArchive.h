#pragma once

#include <QString>

#include <memory>

class JobQueue;

namespace qmbackup {

struct BackupContext;
class FolderPacker;

// Where a time-point folder is packed: the archive beside it and the work name it is
// written under first.
struct TimePointArchive
{
    QString archive;
    QString work;
};
TimePointArchive TimePointArchiveOf(const QString& folder);

// Starts packing the folder beside the dumps, as a job; none when an archive of that name
// exists.
std::unique_ptr<FolderPacker> StartPacking(const QString& folder, JobQueue& jobs);

// Packs the time-point folder, or finishes the packing started beside the dumps; the
// folder goes only once its archive was read back completely. Its line ends the row.
// Empty when packed, otherwise the failure text.
QString PackDumpFolder(const BackupContext& context, const QString& folder, FolderPacker* started = nullptr);

} // namespace qmbackup
