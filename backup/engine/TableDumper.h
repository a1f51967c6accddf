#pragma once

#include "BackupItem.h"
#include "DumpRunner.h"
#include "ItemResult.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

namespace qmbackup {

struct BackupContext;
class DumpStream;

// Dumps tables of one database into work files of a folder: several to one dump program
// run where they allow it (a DumpStream per engine class), the others, and those a stream
// gave up, each in a run of its own. Each table's row is begun here ("开始导出"), a
// failure's message and reason told; the table's result goes back as a value.
class TableDumper
{
public:
    TableDumper(const BackupContext& context, QString database, QString folder);

    // Called in table order with each table's result; not for a table the run was stopped
    // before.
    using Done = std::function<void(const BackupItem& item, const ItemResult& result)>;
    void DumpAll(const QList<BackupItem>& items, const Done& done);
    // One dump program run for the item's table; a saved script is hashed on the spot.
    ItemResult DumpAlone(const BackupItem& item) const;
    // How the dump program ends a whole dump of `table` with the table options, taken from
    // a dump of its structure alone; empty when it could not be had. The dump stops early
    // when `stop` says so.
    QByteArray DumpFooter(const MYSQL_TABLE& table,
                          const ChildProcessRunner::StopCheck& stop = ChildProcessRunner::StopCheck()) const;

private:
    // A table of a stream, once the stream saved it or gave it up; dumped on its own when
    // the stream failed (not when the run was stopped).
    ItemResult TakeStreamed(DumpStream& stream, int index, const BackupItem& item,
                            bool* failureReported) const;
    void ReportStreamFailure(const DumpStream& stream) const;
    QString StartLine(const BackupItem& item) const;

    const BackupContext& m_context;
    const QString m_database;
    const QString m_folder;
    const DumpRunner m_runner;
};

} // namespace qmbackup
