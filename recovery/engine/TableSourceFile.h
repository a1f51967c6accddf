#pragma once

#include "TableRestore.h"
#include "TimePoint.h"

#include <QString>

namespace qmrecovery {

// Whether the item's file or archive is, after following links, outside its backup
// folder (or a link that leads nowhere).
bool LeadsOutsideRoot(const TableSource& source);

// The SQL file of one item: the table file itself, or its archive entry extracted into
// the run's folder and removed again with this object.
class TableSourceFile
{
public:
    TableSourceFile() = default;
    ~TableSourceFile();
    TableSourceFile(const TableSourceFile&) = delete;
    TableSourceFile& operator=(const TableSourceFile&) = delete;

    // False, with the line "<item>导入失败:<why>" reported, when the file leads outside
    // the backup folder or is no regular file, or the entry cannot be extracted (or there
    // is no run folder to extract it into).
    bool Prepare(const RestoreTarget& target, const QString& runFolder, const TableSource& source,
                 const QString& currentItem, const ReportFn& report);
    const QString& Path() const { return m_strPath; }
    // Removes an extracted file now.
    void Release();

private:
    QString m_strPath;
    bool m_bExtracted = false;
};

} // namespace qmrecovery
