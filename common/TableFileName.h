#pragma once

#include <QString>

// Table names as file names in a backup folder. A name that can stand as a file name
// keeps its form. The characters that cannot ('/' and NUL) are written as MariaDB
// writes them in its own data folder: '@' and the four lower-case hex digits of the
// character ("con/bar" -> "con@002fbar"). An '@' that four lower-case hex digits follow
// is written so too ("x@002f" -> "x@0040002f"), so that every file name reads back as
// the one table it was made from.
namespace TableFileName {

QString Encode(const QString& table);
// The table a file name (its extension taken off) stands for.
QString Decode(const QString& stem);
// The table a backup's file or archive entry stands for: the name without its ".sql" or
// ".zip", decoded; empty for a name without either (or nothing before it).
QString TableOf(const QString& file);

} // namespace TableFileName
