#include "BackupCatalogue.h"

#include "NameOrder.h"
#include "TableFileName.h"

#include <QDirIterator>
#include <QFileInfo>

namespace qmrecovery {

QStringList ListDatabases(const QString& root)
{
    // Hidden folders count too; a link counts as what it leads to.
    QStringList names;
    QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    while (it.hasNext()) {
        it.next();
        if (it.fileInfo().isDir())
            names << it.fileName();
    }
    SortNames(&names);
    return names;
}

QString TableLabel(const QString& item)
{
    const QString table = TableFileName::TableOf(item);
    return table.isEmpty() ? item : table;
}

} // namespace qmrecovery
