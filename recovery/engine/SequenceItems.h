#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class TimePoint;

namespace qmrecovery {

// Whether the start of an SQL text is the dump of a sequence: its first line that begins
// with "CREATE " creates a sequence, as the dump program writes one.
bool HeadCreatesSequence(const QByteArray& head);

// The items among `items` of the time point whose SQL text creates a sequence. An item
// that cannot be read is none; its own restore tells why.
QStringList SequenceItems(const TimePoint& point, const QStringList& items);

// The restore order with the sequences moved before every other item: a table may take
// a column's default from one.
QStringList PutSequencesFirst(const QStringList& items, const QStringList& sequences);

} // namespace qmrecovery
