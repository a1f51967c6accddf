#pragma once

#include "BackupManifest.h"
#include "ScriptCheck.h"

#include <QString>
#include <QStringList>

namespace qmrecovery {

// What each item of a time point may change: the table its manifest names, or the
// schema item's objects; without a manifest, the table its file name stands for.
class ItemScopes
{
public:
    // `manifest` is the time point's, or null when it has none.
    ItemScopes(const BackupManifest* manifest, const QStringList& schemaItems);

    ScriptScope Of(const QString& item) const;

private:
    QStringList m_schemaItems;
    BackupManifest m_manifest;
    bool m_bHasManifest = false;
};

} // namespace qmrecovery
