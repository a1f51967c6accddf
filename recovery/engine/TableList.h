#pragma once

#include <QString>
#include <QStringList>

namespace qmrecovery {

// Restore order of the chosen table items: ordinary items in reverse list order, then
// the items naming crm_sys_list_view or crm_sys_report in list order.
QStringList OrderTableList(const QStringList& tables);

} // namespace qmrecovery
