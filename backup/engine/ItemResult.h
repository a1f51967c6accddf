#pragma once

#include "DumpSplitter.h"

#include <QString>

namespace qmbackup {

// How the making of one item ended: saved, with its complete work file (script.path)
// and what the manifest records of it, or not, with the reason its failure text gives.
struct ItemResult
{
    bool saved = false;
    TableScript script;
    QString failure; // may be empty: the rows already told why

    static ItemResult Saved(TableScript script) { return ItemResult{true, std::move(script), QString()}; }
    static ItemResult Failed(QString failure) { return ItemResult{false, TableScript(), std::move(failure)}; }
};

} // namespace qmbackup
