#pragma once

#include "BackupManifest.h"

#include <QByteArray>
#include <QList>
#include <QString>

// One item of a time point written for a test, as a backup run would have left it.
struct FixtureItem
{
    QString file;
    QByteArray content;
    ManifestItem::Kind kind = ManifestItem::Kind::Table;
    ManifestItem::State state = ManifestItem::State::Saved;
    bool damaged = false; // one byte flipped after the manifest described it
};

// Writes the saved items into `folder` (made when missing) and a manifest of the given
// outcome describing every item; failed and unsaved items are recorded only. False
// when a file or the manifest could not be written.
bool WriteManifestTimePoint(const QString& folder, const QString& database, const QList<FixtureItem>& items,
                            BackupManifest::Outcome outcome);
