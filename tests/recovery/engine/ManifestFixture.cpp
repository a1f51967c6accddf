/*
 * Builds a backup time point on disk without running a backup, writing each saved item and then a
 * manifest that describes them all.
 */
#include "ManifestFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

bool WriteFile(const QString& path, const QByteArray& content)
{
    // A short write counts as a failure too.
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

} // namespace

bool WriteManifestTimePoint(const QString& folder, const QString& database, const QList<FixtureItem>& items,
                            BackupManifest::Outcome outcome)
{
    if (!QDir().mkpath(folder))
        return false;
    BackupManifest manifest;
    manifest.database = database;
    // The stamp is the last part of the path, so a folder given with a trailing slash would leave
    // it empty.
    manifest.stamp = QFileInfo(folder).fileName();
    manifest.outcome = outcome;
    for (const FixtureItem& fixture : items) {
        ManifestItem item;
        item.file = fixture.file;
        item.kind = fixture.kind;
        item.state = fixture.state;
        // Only the last suffix is dropped: a.b.sql gives the table a.b.
        if (fixture.kind == ManifestItem::Kind::Table)
            item.name = QFileInfo(fixture.file).completeBaseName();
        if (fixture.state == ManifestItem::State::Saved) {
            const QString path = folder + QLatin1Char('/') + fixture.file;
            if (!WriteFile(path, fixture.content))
                return false;
            item.sha256 = Sha256OfFile(path, &item.bytes);
            // Size and hash are already recorded, so the flip breaks the hash but not the size.
            // For example C (0x43) becomes c (0x63). The content must not be empty.
            if (fixture.damaged) {
                QByteArray flipped = fixture.content;
                flipped[0] = char(flipped.at(0) ^ 0x20);
                if (!WriteFile(path, flipped))
                    return false;
            }
        }
        manifest.items.append(item);
    }
    return manifest.Save(folder);
}
