#pragma once

#include "BackupItem.h"
#include "BackupManifest.h"
#include "DumpRunner.h"
#include "ItemResult.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace qmbackup {

struct BackupContext;
class DumpStream;

// Dumps tables of one database into work files of a folder: several to one dump program
// run where they allow it (the InnoDB tables over a few streams that share one snapshot,
// the others in one more), the others, and those a stream gave up, each in a run of its
// own. Each table's row is begun here ("开始导出"), a failure's message and reason told;
// the table's result goes back as a value.
class TableDumper
{
public:
    TableDumper(const BackupContext& context, QString database, QString folder);

    // Called in table order with each table's result; not for a table the run was stopped
    // before.
    using Done = std::function<void(const BackupItem& item, const ItemResult& result)>;
    // `begun` is called once the InnoDB streams have their snapshot, before the first
    // table is taken: other dumps of the database start there, so that no session of
    // theirs is taken for a stream's. Tells how the saved InnoDB tables came to one state.
    ManifestConsistency DumpAll(const QList<BackupItem>& items, const Done& done,
                                const std::function<void()>& begun = {});
    // One dump program run for the item's table; a saved script is hashed on the spot.
    ItemResult DumpAlone(const BackupItem& item) const;
    // How the dump program ends a whole dump of `table` with the table options, taken from
    // a dump of its structure alone; empty when it could not be had. The dump stops early
    // when `stop` says so.
    // `silent`, when given, tells whether the dump was given up because the server was silent.
    QByteArray DumpFooter(const MYSQL_TABLE& table,
                          const ChildProcessRunner::StopCheck& stop = ChildProcessRunner::StopCheck(),
                          bool* silent = nullptr) const;

private:
    using Streams = std::vector<std::unique_ptr<DumpStream>>;
    // The InnoDB streams that began inside one snapshot, and the statement that held
    // commits for it.
    struct SharedSnapshot
    {
        Streams streams; // none when they could not share one
        QString method;
    };

    // The stream's next item, once the stream saved it or gave it up; failed, the
    // stream's reason told when its output had begun, when the stream ended first.
    ItemResult TakeStreamed(DumpStream& stream, const BackupItem& item) const;
    // Starts the InnoDB items over `count` streams sharing one snapshot; no streams, the
    // reason told once, when they could not.
    SharedSnapshot StartSharedSnapshot(const QList<BackupItem>& innoDb, int count,
                                       const DumpSplitter::FooterSource& footer) const;
    // Starts a stream for each list of items that is not empty, numbered from `first` on;
    // an item whose name would overfill the command line is left for a run of its own.
    Streams StartStreams(const QList<QList<BackupItem>>& plan, int engine,
                         const DumpSplitter::FooterSource& footer, int first) const;
    void ReportStreamFailure(const DumpStream& stream) const;
    QString StartLine(const BackupItem& item) const;

    const BackupContext& m_context;
    const QString m_database;
    const QString m_folder;
    const DumpRunner m_runner;
};

} // namespace qmbackup
