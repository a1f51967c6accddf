#pragma once

#include <QStringList>

// Listing order of file and folder names: Windows lists them sorted by name, Linux in
// no useful order. Sorts by name ignoring letter case, the exact name breaking ties,
// so that the order never depends on the file system (time-point names sort by time).
void SortNames(QStringList* names);
