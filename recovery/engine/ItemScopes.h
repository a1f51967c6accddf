#pragma once

#include "ScriptCheck.h"
#include "TimePoint.h"

#include <QString>

namespace qmrecovery {

// What an item of a time point may change: the table its manifest names, or the schema
// item's objects; without a manifest, the table its file name stands for.
ScriptScope ItemScope(const TimePoint& point, const QString& item);

} // namespace qmrecovery
