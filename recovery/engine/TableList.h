#pragma once

#include <QString>
#include <QStringList>

namespace qmrecovery {

// Restore order of the wizard's table list ("a.sql,b.sql,", every item followed by a
// comma): ordinary items in reverse list order, then the items naming
// crm_sys_list_view or crm_sys_report in list order. A rest that is left without a
// closing comma, or that begins with a comma, becomes one last item as it stands.
QStringList OrderTableList(const QString& tables);

} // namespace qmrecovery
