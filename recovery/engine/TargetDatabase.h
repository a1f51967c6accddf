#pragma once

#include <QString>

class CQMSetup;

namespace qmrecovery {

// Makes the database a restore goes into when it is not there yet, with the default
// character set and collation of `source` (the database the backup was made of) when the
// server still has that one, otherwise the server's defaults. False with the server's
// reason when the connection or the statement failed.
bool EnsureTargetDatabase(const CQMSetup& setup, const QString& source, const QString& target,
                          QString* error);

} // namespace qmrecovery
