#include "ItemScopes.h"

#include "BackupCatalogue.h"

#include <QRegularExpression>

namespace qmrecovery {

ScriptScope ItemScope(const TimePoint& point, const QString& item)
{
    ScriptScope scope;
    const BackupManifest* manifest = point.Manifest();
    const ManifestItem* recorded = manifest ? manifest->Find(item) : nullptr;
    if (recorded && recorded->kind == ManifestItem::Kind::Schema) {
        scope.kind = ScriptScope::Kind::Schema;
        return scope;
    }
    if (recorded && recorded->kind == ManifestItem::Kind::Table && !recorded->name.isEmpty()) {
        scope.table = recorded->name.toUtf8();
        return scope;
    }
    // An archive entry may sit in a folder of its archive.
    const QString label = TableLabel(item.section(QLatin1Char('/'), -1));
    scope.table = label.toUtf8();
    // Without a manifest the schema item is known by its name alone, which a table
    // may have too.
    static const QRegularExpression schemaName(QStringLiteral("^_schema_objects_(~[0-9]+)?$"));
    if (!manifest && schemaName.match(label).hasMatch())
        scope.kind = ScriptScope::Kind::TableOrSchema;
    return scope;
}

} // namespace qmrecovery
