#pragma once

#include "RemoteStore.h"

#include <QString>
#include <QStringList>

class LanguageTable;

namespace qmrecovery {

// A backup folder that is an rclone remote (RemoteStore::IsRemote), laid out like a local
// one. Databases and time points are read from listings; the one time point chosen is
// fetched into a local folder laid out like a backup root, where the catalogue, the check
// against the manifest and the restore read it as they read a local backup.
class RemoteBackup
{
public:
    // Failure texts in `language`, the built-in Chinese ones without it.
    explicit RemoteBackup(const QString& location, const LanguageTable* language = nullptr);

    // Sorted like the local catalogue. False with a reason when the remote cannot be read.
    bool ListDatabases(QStringList* databases, QString* reason);
    // `holdsTables`, when given, tells whether the folder holds table items of its own (the
    // form without time points); names under copy are neither.
    bool ListTimePoints(const QString& database, QStringList* points, QString* reason,
                        bool* holdsTables = nullptr);
    // Fetches the time point (TimePoint::kTableArchives: the database folder's table files and its
    // manifest) into localRoot/<database>/, localRoot ending with "/". `bytes` receives
    // the size fetched.
    bool Fetch(const QString& database, const QString& timePoint, const QString& localRoot, qint64* bytes,
               QString* reason);

private:
    RemoteStore m_store;
};

} // namespace qmrecovery
