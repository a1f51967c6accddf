#pragma once

#include <QByteArray>
#include <QString>

#include <unzip.h>

// Entry names in the archives: written as UTF-8 with general-purpose flag bit 11 set;
// read as UTF-8 when an entry carries that bit, otherwise as GBK (archives made by
// tools that do not set it).
namespace ZipEntryName {

constexpr unsigned long kUtf8Flag = 1u << 11;

struct Encoded
{
    QByteArray bytes;
    unsigned long flag = 0; // to be or-ed into the entry's general-purpose flags
};

QString Decode(const QByteArray& raw, unsigned long flag);
Encoded Encode(const QString& name);

// Name of the entry the archive currently points at; false when it cannot be read.
bool ReadCurrent(unzFile archive, QString* name);

} // namespace ZipEntryName
