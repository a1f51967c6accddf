#pragma once

#include "BackupManifest.h"
#include "RestoreChoices.h"
#include "ScriptCheck.h"

#include <QString>
#include <QStringList>

namespace qmrecovery {

// What each item of a time point may change: the table its manifest names, or the
// schema item's objects; without a manifest, the table its file name stands for.
class ItemScopes
{
public:
    ItemScopes(const RestoreChoices& choices, const QStringList& schemaItems);

    ScriptScope Of(const QString& item) const;

private:
    QStringList m_schemaItems;
    BackupManifest m_manifest;
    bool m_bHasManifest = false;
};

} // namespace qmrecovery
