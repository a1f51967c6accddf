#pragma once

#include "ProgramKind.h"

#include <QList>
#include <QString>

// Reader and writer for INI files with the rules of the Windows profile functions:
// sections and keys match without regard to case; a value is the text after the
// first "=" with surrounding blanks removed and one pair of enclosing double quotes
// dropped; a missing file, section or key gives the default; an empty value gives
// the empty text. Writes keep every other line and go through a temporary file, so
// a crash never leaves a half-written file.
namespace IniFile {

// Why a file cannot be read: 0 when it can, the errno of the failing call (ENOENT when it
// is missing), or kNotRegularFile.
constexpr int kNotRegularFile = -1;
int ReadError(const QString& file);

// bufferSize mirrors the read buffer of the profile API: at most bufferSize - 1
// units are kept, counted in GBK bytes for the backup program and in UTF-16 units for
// the recovery program.
QString Read(const QString& file, const QString& section, const QString& key, const QString& defaultValue,
             int bufferSize, ProgramKind program);

// Integer read: leading blanks, an optional sign, then decimal digits up to the first
// non-digit; text without leading digits gives 0.
int ReadInt(const QString& file, const QString& section, const QString& key, int defaultValue, int bufferSize,
            ProgramKind program);

// Replaces the key's value in place, adds a missing key at the end of its section,
// a missing section at the end of the file, and creates a missing file. False when
// the file could not be written or stands there and cannot be read.
bool Write(const QString& file, const QString& section, const QString& key, const QString& value);

struct Entry
{
    QString section;
    QString key;
    QString value;
};

// Several writes, in order, as one replacement of the file.
bool Write(const QString& file, const QList<Entry>& entries);

} // namespace IniFile
