#pragma once

#include <QList>
#include <QtGlobal>

namespace qmbackup {

// The most InnoDB dump streams a run opens at once: each is a dump program and a session
// on the server, and the run's job queue has a thread for each.
constexpr int kMaxSnapshotStreams = 8;

// What a table costs beyond its rows (its structure, its triggers, a round trip or two of
// the dump program), as if it held this many bytes more.
constexpr qint64 kTableCostBytes = 64 * 1024;

// How many InnoDB streams share one snapshot: as many as the cores, at least two, never
// more than the tables (nor kMaxSnapshotStreams).
int SnapshotStreamCount(int cores, qsizetype tables);

// The tables (by their sizes in bytes, in table order) spread over `streams` streams so
// that each has about the same work: the largest first, each to the stream with the
// least so far. A table costs its bytes and a fixed share for its own statements, so
// that many small tables spread as evenly as a few large ones. Each stream's indexes are
// in table order; a stream may be empty when there are fewer tables.
QList<QList<qsizetype>> SpreadBySize(const QList<qint64>& sizes, int streams);

} // namespace qmbackup
