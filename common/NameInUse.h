#pragma once

#include <QString>

// True when something carries the name: a file, a folder or a link, a link leading
// nowhere included (QFileInfo::exists follows links and misses those). A name in use is
// never replaced by a backup and never reused for a new one.
bool NameInUse(const QString& path);
