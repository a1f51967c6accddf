#pragma once

#include <QString>

namespace qmrecovery {

// How many other processes of this user run the program file `program` (compared after
// resolving links): a new wizard window steps aside from the windows they show.
int CountEarlierInstances(const QString& program);

} // namespace qmrecovery
