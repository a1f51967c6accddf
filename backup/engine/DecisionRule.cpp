#include "DecisionRule.h"

#include "LanguageTable.h"
#include "MySqlSession.h"
#include "QMSetup.h"
#include "TextFormat.h"

#include <QSet>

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

namespace {

// The server's own reason after a failed connection or statement ("Unknown database …").
QString ServerReason(MySqlSession* session)
{
    const QString reason = session->LastError();
    return reason.isEmpty() ? QString() : QLatin1Char(' ') + reason;
}

} // namespace

CDecisionRule::~CDecisionRule() = default;

int CDecisionRule::Survey(const CQMSetup& setup, const LanguageTable& language)
{
    m_tables.clear();
    m_strMessage.clear();
    MySqlSession session;
    bool listed = ConnectDatabase(&session, setup.m_strHost, setup.m_strUser, setup.m_strPassword,
                                  m_strDatabase, setup.m_nPort);
    if (listed && m_strTableList.isEmpty())
        listed = ReadAllTables(&session);
    else if (listed)
        ReadListedTables(&session);
    if (listed) {
        ReadVersioning(&session);
        ReadSequenceDefaults(&session);
        ReadSchemaFacts(&session);
    } else {
        // Without the list the database's tables would silently count as none.
        m_tables.clear();
        m_strMessage =
            FormatText(Tr(language, "QMBackup_Execute_Err_Text4", QStringLiteral("数据库%s连接失败!")),
                       m_strDatabase) +
            ServerReason(&session);
    }
    session.Close();
    m_nTableCount = int(m_tables.size());
    return m_nTableCount;
}

bool CDecisionRule::ReadAllTables(MySqlSession* session)
{
    if (!session->Query(
            QStringLiteral("SHOW TABLE STATUS FROM %1").arg(MySqlSession::QuoteIdentifier(m_strDatabase)))) {
        session->FreeResult();
        return false;
    }
    while (session->FetchRow()) {
        const QString engine = session->Column(1);
        if (engine.isNull())
            continue; // a view
        m_tables.append(MYSQL_TABLE{session->Column(0), EngineClass(engine)});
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

void CDecisionRule::ReadListedTables(MySqlSession* session)
{
    const QString from = MySqlSession::QuoteIdentifier(m_strDatabase);
    for (const QString& entry : SplitTableList(m_strTableList)) {
        QStringList names;
        if (entry.contains(QLatin1Char('%')))
            ExpandPattern(session, entry, &names);
        else
            names.append(entry);
        for (const QString& name : names) {
            const QString sql = QStringLiteral("SHOW TABLE STATUS FROM %1 WHERE `Name` = '%2'")
                                    .arg(from, session->EscapeString(name));
            if (session->Query(sql) && session->FetchRow()) {
                const QString engine = session->Column(1);
                if (!engine.isNull())
                    m_tables.append(MYSQL_TABLE{session->Column(0), EngineClass(engine)});
            }
            session->FreeResult();
        }
    }
}

void CDecisionRule::ExpandPattern(MySqlSession* session, const QString& pattern, QStringList* names) const
{
    const QString sql =
        QStringLiteral("SHOW TABLES FROM %1 LIKE '%2'")
            .arg(MySqlSession::QuoteIdentifier(m_strDatabase), session->EscapeString(pattern));
    if (session->Query(sql)) {
        while (session->FetchRow())
            names->append(session->Column(0));
    }
    session->FreeResult();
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
        while (session->FetchRow()) {
            const QString name = session->Column(0);
            const bool sequence = session->Column(1) == QLatin1String("SEQUENCE");
            const bool counted =
                session->Column(2).compare(QLatin1String("bigint"), Qt::CaseInsensitive) == 0;
            for (MYSQL_TABLE& table : m_tables) {
                if (table.name != name)
                    continue;
                if (sequence)
                    table.sequence = true;
                else
                    table.versioning = counted ? Versioning::TransactionPrecise : Versioning::Timestamp;
            }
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

} // namespace qmbackup
