#pragma once

#include "ItemSink.h"

namespace qmbackup {

// The items of a database folder of table archives: each table's (and the views'
// and routines') script packed alone into its own archive, which replaces the archive
// of an earlier run only once it was read back; the settings stay a file beside them.
// A complete archive of an earlier run stands for its table instead of a new dump.
class ArchiveSink : public ItemSink
{
public:
    using ItemSink::ItemSink;

    bool Keep(const BackupItem& item) override;
    // The counts row with the number of tables kept; without tables none follows.
    void Close() override;

protected:
    QString Place(const BackupItem& item, const QString& script, QString* message) override;
    // Without tables no counts follow: the settings line closes the database's row.
    bool SettingsEndRow() const override;
};

} // namespace qmbackup
