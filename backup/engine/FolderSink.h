#pragma once

#include "ItemSink.h"

#include <memory>

namespace qmbackup {

class CDecisionRule;
class FolderPacker;

// The items of a time point: each a file of the time-point folder. With packing, each
// file is handed to the packer as it is placed, and the folder becomes its archive when
// the sink closes.
class FolderSink : public ItemSink
{
public:
    // `countsRow`: the database's table counts get a row of their own (a task run).
    // The rule tells whether the time point is packed.
    FolderSink(const BackupContext& context, RunTally* tally, int database, const CDecisionRule& rule,
               RunManifest* manifest, QString folder, bool countsRow);
    ~FolderSink() override;

    // The counts row, then packing (or the line saying there is none), which ends the
    // database's row.
    void Close() override;

protected:
    QString Place(const BackupItem& item, const QString& script, QString* message) override;
    bool SettingsEndRow() const override { return false; }

private:
    const bool m_bPack;
    const bool m_bCountsRow;
    const std::unique_ptr<FolderPacker> m_packer; // packs beside the dumps; none without packing
};

} // namespace qmbackup
