#pragma once

#include <QString>

namespace qmbackup {

// What a run that died (killed, power lost) left in a database folder: work files that
// never got their final name, and manifests still saying "running".
struct DeadRunLeftovers
{
    int workFiles = 0;  // work files removed
    int timePoints = 0; // manifests marked interrupted
};

// Removes the work files below the database folder (in it and in its time-point
// folders) and marks every manifest there still saying "running" as interrupted. Only
// for the holder of the folder's lock: no live run then owns any of them.
DeadRunLeftovers ClearDeadRunLeftovers(const QString& databaseFolder);

} // namespace qmbackup
