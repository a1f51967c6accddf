#include "DecisionRule.h"

#include "ConnectionFailure.h"
#include "LanguageTable.h"
#include "MySqlSession.h"
#include "QMSetup.h"
#include "TextFormat.h"

#include <QHash>
#include <QSet>

#include <optional>
#include <utility>
#include <vector>

namespace qmbackup {

int EngineClass(const QString& engine)
{
    if (engine.compare(QLatin1String("MYISAM"), Qt::CaseInsensitive) == 0)
        return kEngineMyIsam;
    if (engine.compare(QLatin1String("MEMORY"), Qt::CaseInsensitive) == 0)
        return kEngineMemory;
    if (engine.compare(QLatin1String("INNODB"), Qt::CaseInsensitive) == 0)
        return kEngineInnoDb;
    return kEngineMyIsam;
}

CDecisionRule::~CDecisionRule() = default;

int CDecisionRule::Survey(const CQMSetup& setup, const LanguageTable& language)
{
    m_tables.clear();
    m_missing.clear();
    m_unmatched.clear();
    m_strMessage.clear();
    MySqlSession session;
    QSet<QString> others;
    bool listed = ConnectDatabase(&session, setup.m_strHost, setup.m_strUser, setup.m_strPassword,
                                  m_strDatabase, setup.m_nPort) &&
                  ReadCatalogue(&session, &others);
    if (listed && !m_strTableList.isEmpty())
        listed = SelectListed(&session, others);
    if (listed) {
        ReadVersioning(&session);
        ReadSequenceDefaults(&session);
        ReadSchemaFacts(&session);
    } else {
        // Without the list the database's tables would silently count as none.
        m_tables.clear();
        m_missing.clear();
        m_unmatched.clear();
        m_strMessage =
            FormatText(Tr(language, "QMBackup_Execute_Err_Text4", QStringLiteral("数据库%s连接失败!")),
                       m_strDatabase) +
            ConnectionFailureReason(setup, language, &session);
    }
    session.Close();
    m_nTableCount = int(m_tables.size() + m_missing.size());
    return m_nTableCount;
}

bool CDecisionRule::ReadCatalogue(MySqlSession* session, QSet<QString>* others)
{
    // One statement however many tables there are or the orders name. Byte order of the
    // names, as the server lists them itself.
    const QString sql = QStringLiteral("SELECT TABLE_NAME, ENGINE, DATA_LENGTH + INDEX_LENGTH "
                                       "FROM information_schema.TABLES "
                                       "WHERE TABLE_SCHEMA = '%1' ORDER BY BINARY TABLE_NAME")
                            .arg(session->EscapeString(m_strDatabase));
    if (!session->Query(sql)) {
        session->FreeResult();
        return false;
    }
    while (session->FetchRow()) {
        const QString engine = session->Column(1);
        // No engine: a view (saved with the schema objects) or a table the server cannot open.
        if (engine.isNull())
            others->insert(session->Column(0));
        else
            m_tables.append(MYSQL_TABLE{session->Column(0), EngineClass(engine), Versioning::None, false,
                                        false, session->Column(2).toLongLong()});
    }
    session->FreeResult();
    return true;
}

QStringList CDecisionRule::SplitTableList(const QString& list)
{
    // One pass over the list: each entry is copied once, never the rest of the list.
    QStringList entries;
    qsizetype start = 0;
    qsizetype comma = list.indexOf(QLatin1Char(','), start);
    while (comma > start) {
        entries.append(list.mid(start, comma - start));
        start = comma + 1;
        comma = list.indexOf(QLatin1Char(','), start);
    }
    return entries;
}

ManifestScope CDecisionRule::Scope() const
{
    ManifestScope scope;
    scope.tables = SplitTableList(m_strTableList);
    scope.kind = scope.tables.isEmpty() ? ManifestScope::Kind::Database : ManifestScope::Kind::Tables;
    return scope;
}

bool CDecisionRule::SelectListed(MySqlSession* session, const QSet<QString>& others)
{
    constexpr qsizetype kNotTable = -1;
    const QList<MYSQL_TABLE> all = std::exchange(m_tables, {});
    QHash<QString, qsizetype> position; // every name of the database: its table, or kNotTable
    position.reserve(all.size() + others.size());
    for (qsizetype i = 0; i < all.size(); ++i)
        position.insert(all.at(i).name, i);
    for (const QString& name : others)
        position.insert(name, kNotTable);

    // A server that folds table names finds "User" as "user"; asked only when a name is
    // not found as written.
    std::optional<QHash<QString, qsizetype>> folded;
    const auto find = [&](const QString& name) -> std::optional<qsizetype> {
        const auto exact = position.constFind(name);
        if (exact != position.cend())
            return *exact;
        if (!folded) {
            folded.emplace();
            if (session->Query(QStringLiteral("SELECT @@lower_case_table_names")) && session->FetchRow() &&
                session->Column(0).toInt() != 0) {
                for (auto it = position.cbegin(); it != position.cend(); ++it)
                    folded->insert(it.key().toLower(), it.value());
            }
            session->FreeResult();
        }
        const auto lower = folded->constFind(name.toLower());
        return lower == folded->cend() ? std::nullopt : std::optional<qsizetype>(*lower);
    };

    // A table named twice, or by a name and a pattern, is backed up once.
    std::vector<bool> taken(size_t(all.size()), false);
    const auto take = [&](qsizetype index) {
        if (index == kNotTable || taken[size_t(index)])
            return;
        taken[size_t(index)] = true;
        m_tables.append(all.at(index));
    };
    QSet<QString> seen; // entries already handled
    const QString from = MySqlSession::QuoteIdentifier(m_strDatabase);
    for (const QString& entry : SplitTableList(m_strTableList)) {
        if (seen.contains(entry))
            continue;
        seen.insert(entry);
        if (!entry.contains(QLatin1Char('%'))) {
            if (const std::optional<qsizetype> index = find(entry))
                take(*index);
            else
                m_missing.append(entry);
            continue;
        }
        const QString sql =
            QStringLiteral("SHOW TABLES FROM %1 LIKE '%2'").arg(from, session->EscapeString(entry));
        if (!session->Query(sql)) {
            session->FreeResult();
            return false;
        }
        bool matched = false;
        while (session->FetchRow()) {
            matched = true;
            take(position.value(session->Column(0), kNotTable));
        }
        session->FreeResult();
        if (!matched)
            m_unmatched.append(entry);
    }
    return true;
}

void CDecisionRule::ReadVersioning(MySqlSession* session)
{
    // A row-start column of an integer type counts transactions, not time. A server
    // without system versioning or sequences answers with no rows.
    const QString sql =
        QStringLiteral(
            "SELECT t.TABLE_NAME, t.TABLE_TYPE, (SELECT c.DATA_TYPE FROM information_schema.COLUMNS c "
            "WHERE c.TABLE_SCHEMA = t.TABLE_SCHEMA AND c.TABLE_NAME = t.TABLE_NAME "
            "AND c.GENERATION_EXPRESSION = 'ROW START' LIMIT 1) "
            "FROM information_schema.TABLES t WHERE t.TABLE_SCHEMA = '%1' "
            "AND t.TABLE_TYPE IN ('SYSTEM VERSIONED', 'SEQUENCE')")
            .arg(session->EscapeString(m_strDatabase));
    if (session->Query(sql)) {
        QHash<QString, qsizetype> position;
        while (session->FetchRow()) {
            if (position.isEmpty()) {
                position.reserve(m_tables.size());
                for (qsizetype i = 0; i < m_tables.size(); ++i)
                    position.insert(m_tables.at(i).name, i);
            }
            const auto found = position.constFind(session->Column(0));
            if (found == position.cend())
                continue;
            MYSQL_TABLE& table = m_tables[*found];
            if (session->Column(1) == QLatin1String("SEQUENCE"))
                table.sequence = true;
            else if (session->Column(2).compare(QLatin1String("bigint"), Qt::CaseInsensitive) == 0)
                table.versioning = Versioning::TransactionPrecise;
            else
                table.versioning = Versioning::Timestamp;
        }
    }
    session->FreeResult();
}

void CDecisionRule::ReadSequenceDefaults(MySqlSession* session)
{
    const QString sql = QStringLiteral("SELECT DISTINCT TABLE_NAME FROM information_schema.COLUMNS WHERE "
                                       "TABLE_SCHEMA = '%1' AND (COLUMN_DEFAULT LIKE '%nextval(%' OR "
                                       "COLUMN_DEFAULT LIKE '%lastval(%')")
                            .arg(session->EscapeString(m_strDatabase));
    QSet<QString> names;
    if (session->Query(sql)) {
        while (session->FetchRow())
            names.insert(session->Column(0));
    }
    session->FreeResult();
    for (MYSQL_TABLE& table : m_tables)
        table.sequenceDefault = names.contains(table.name);
}

void CDecisionRule::ReadSchemaFacts(MySqlSession* session)
{
    m_views.clear();
    m_strServerVersion.clear();
    const QString sql =
        QStringLiteral("SELECT TABLE_NAME FROM information_schema.VIEWS WHERE TABLE_SCHEMA = '%1' "
                       "ORDER BY TABLE_NAME")
            .arg(session->EscapeString(m_strDatabase));
    if (session->Query(sql)) {
        while (session->FetchRow())
            m_views.append(session->Column(0));
    }
    session->FreeResult();
    if (session->Query(QStringLiteral("SELECT VERSION()")) && session->FetchRow())
        m_strServerVersion = session->Column(0);
    session->FreeResult();
}

void CDecisionRuleArray::Clear()
{
    m_rules.clear();
    m_nTotalTables = 0;
    m_nDumpedTables = 0;
    m_nFailedTables = 0;
}

void CDecisionRuleArray::CountTables(const CQMSetup& setup, const LanguageTable& language)
{
    m_nTotalTables = 0;
    for (const auto& rule : m_rules)
        m_nTotalTables += rule->Survey(setup, language);
}

int CDecisionRuleArray::PercentDone() const
{
    double work = m_nTotalTables;
    double done = m_nDumpedTables + m_nFailedTables;
    for (const auto& rule : m_rules) {
        if (rule->m_strCopyTo.isEmpty())
            continue;
        work += rule->m_nTableCount;
        done += rule->m_nTableCount * rule->m_fCopied;
    }
    return work > 0 ? int(done * 100 / work) : 0;
}

} // namespace qmbackup
