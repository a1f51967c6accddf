#include "TableList.h"

namespace qmrecovery {

namespace {

bool RestoredLast(const QString& item)
{
    return item.contains(QLatin1String("crm_sys_list_view")) ||
           item.contains(QLatin1String("crm_sys_report"));
}

} // namespace

QStringList OrderTableList(const QString& tables)
{
    QStringList ordinary; // collected in list order, restored in reverse
    QStringList last;
    QString rest = tables;
    int comma;
    while ((comma = rest.indexOf(QLatin1Char(','))) >= 1) {
        const QString item = rest.left(comma);
        rest = rest.mid(comma + 1);
        if (RestoredLast(item))
            last << item;
        else
            ordinary.prepend(item);
    }
    if (!rest.isEmpty())
        last << rest;
    return ordinary + last;
}

} // namespace qmrecovery
