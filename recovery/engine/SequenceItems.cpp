#include "SequenceItems.h"

#include "ArchiveEntry.h"
#include "BackupState.h"
#include "RegularFile.h"
#include "TimePoint.h"

#include <QFile>
#include <QHash>
#include <QSet>

namespace qmrecovery {

namespace {

// The dump program's header and a sequence's comment and DROP fit many times over.
constexpr int kHeadBytes = 16 * 1024;

} // namespace

bool HeadCreatesSequence(const QByteArray& head)
{
    for (const QByteArray& line : head.split('\n')) {
        if (line.startsWith("CREATE "))
            return line.startsWith("CREATE SEQUENCE ");
    }
    return false;
}

QStringList SequenceItems(const TimePoint& point, const QStringList& items)
{
    // An archive is read once for all its items.
    QHash<QString, QSet<QString>> entriesOf;
    QHash<QString, TableSource> sources;
    for (const QString& item : items) {
        const TableSource source = point.SourceOf(item);
        sources.insert(item, source);
        if (source.bArchive)
            entriesOf[source.strPath].insert(source.strEntry);
    }
    QHash<QString, QHash<QString, QByteArray>> heads;
    for (auto it = entriesOf.cbegin(); it != entriesOf.cend(); ++it)
        heads.insert(it.key(), ReadEntryHeads(it.key(), it.value(), kHeadBytes));

    QStringList sequences;
    for (const QString& item : items) {
        const TableSource& source = sources[item];
        QByteArray head;
        if (source.bArchive) {
            head = heads.value(source.strPath).value(source.strEntry);
        } else {
            // Only a regular file: opening a pipe would wait for a writer.
            QFile file;
            if (OpenRegularFile(source.strPath, &file) == RegularOpen::Opened)
                head = file.read(kHeadBytes);
        }
        if (HeadCreatesSequence(head))
            sequences << item;
    }
    return sequences;
}

QStringList PutSequencesFirst(const QStringList& items, const QStringList& sequences)
{
    const auto [first, rest] = SplitItems(items, sequences);
    return first + rest;
}

} // namespace qmrecovery
