#pragma once

#include "DumpSplitter.h"

#include <QString>

namespace qmbackup {

// Work names inside a backup folder. A result is written under one of these and moved
// onto its final name only when complete, so a final name never holds a half file. The
// names are hidden and hold neither ".sql" nor ".zip" nor a leading digit, so the restore
// catalogue never offers them; one run at a time uses a folder (FolderLock).
QString DumpWorkFile(const QString& folder);
// The work file of the views-and-routines dump, made while tables are dumped.
QString SchemaWorkFile(const QString& folder);
// The work file of the dump that shows how the program ends a table's dump.
QString FooterWorkFile(const QString& folder);
// The work file of one table of a dump stream.
QString DumpWorkFile(const QString& folder, int stream, int table);
QString ArchiveWorkFile(const QString& folder);
// Where one of the packing's deflate jobs deflates a file before it goes into the archive.
QString DeflateWorkFile(const QString& folder, int job);
QString CopyWorkFile(const QString& folder);

// The dump program closes every complete result file with its "-- Dump completed"
// comment; only the file's tail is read.
bool DumpFileComplete(const QString& path);

// Moves a finished work file onto its final name in one step, replacing a file there.
bool CommitWorkFile(const QString& workFile, const QString& finalFile);

// The dump program's own messages from its captured output: the verbose progress
// comments left out, bounded to the last few KB.
QString DumpProgramMessage(const QString& output);

} // namespace qmbackup
