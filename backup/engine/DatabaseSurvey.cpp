#include "DatabaseSurvey.h"

#include "ConnectionFailure.h"
#include "DecisionRule.h"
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

namespace {

// Reads one database's survey on one session.
class Surveyor
{
public:
    Surveyor(MySqlSession* session, const QString& database, DatabaseSurvey* survey)
        : m_session(session), m_database(database), m_survey(survey)
    {
    }

    // The database's tables with one statement, in the server's order, and the names of
    // its views and of tables the server cannot open; false when the server gave no list.
    bool ReadCatalogue(QSet<QString>* others);
    // Keeps the listed tables of the catalogue, each once in the order of the list,
    // matched in memory; each pattern is one more statement. False when a pattern could
    // not be expanded.
    bool SelectListed(const QString& list, const QSet<QString>& others);
    // Sets the versioning of the surveyed tables that keep a history and marks sequences.
    void ReadVersioning();
    // Marks the surveyed tables with a column whose default draws from a sequence.
    void ReadSequenceDefaults();
    // The views and the server's version.
    void ReadSchemaFacts();

private:
    MySqlSession* const m_session;
    const QString& m_database;
    DatabaseSurvey* const m_survey;
};

bool Surveyor::ReadCatalogue(QSet<QString>* others)
{
    // One statement however many tables there are or the orders name. Byte order of the
    // names, as the server lists them itself.
    const QString sql = QStringLiteral("SELECT TABLE_NAME, ENGINE, DATA_LENGTH + INDEX_LENGTH "
                                       "FROM information_schema.TABLES "
                                       "WHERE TABLE_SCHEMA = '%1' ORDER BY BINARY TABLE_NAME")
                            .arg(m_session->EscapeString(m_database));
    if (!m_session->Query(sql)) {
        m_session->FreeResult();
        return false;
    }
    while (m_session->FetchRow()) {
        const QString engine = m_session->Column(1);
        // No engine: a view (saved with the schema objects) or a table the server cannot open.
        if (engine.isNull())
            others->insert(m_session->Column(0));
        else
            m_survey->tables.append(MYSQL_TABLE{m_session->Column(0), EngineClass(engine), Versioning::None,
                                                false, false, m_session->Column(2).toLongLong()});
    }
    m_session->FreeResult();
    return true;
}

bool Surveyor::SelectListed(const QString& list, const QSet<QString>& others)
{
    constexpr qsizetype kNotTable = -1;
    const QList<MYSQL_TABLE> all = std::exchange(m_survey->tables, {});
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
            if (m_session->Query(QStringLiteral("SELECT @@lower_case_table_names")) &&
                m_session->FetchRow() && m_session->Column(0).toInt() != 0) {
                for (auto it = position.cbegin(); it != position.cend(); ++it)
                    folded->insert(it.key().toLower(), it.value());
            }
            m_session->FreeResult();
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
        m_survey->tables.append(all.at(index));
    };
    QSet<QString> seen; // entries already handled
    const QString from = MySqlSession::QuoteIdentifier(m_database);
    for (const QString& entry : CDecisionRule::SplitTableList(list)) {
        if (seen.contains(entry))
            continue;
        seen.insert(entry);
        if (!entry.contains(QLatin1Char('%'))) {
            if (const std::optional<qsizetype> index = find(entry))
                take(*index);
            else
                m_survey->missing.append(entry);
            continue;
        }
        const QString sql =
            QStringLiteral("SHOW TABLES FROM %1 LIKE '%2'").arg(from, m_session->EscapeString(entry));
        if (!m_session->Query(sql)) {
            m_session->FreeResult();
            return false;
        }
        bool matched = false;
        while (m_session->FetchRow()) {
            matched = true;
            take(position.value(m_session->Column(0), kNotTable));
        }
        m_session->FreeResult();
        if (!matched)
            m_survey->unmatched.append(entry);
    }
    return true;
}

void Surveyor::ReadVersioning()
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
            .arg(m_session->EscapeString(m_database));
    if (m_session->Query(sql)) {
        QHash<QString, qsizetype> position;
        while (m_session->FetchRow()) {
            if (position.isEmpty()) {
                position.reserve(m_survey->tables.size());
                for (qsizetype i = 0; i < m_survey->tables.size(); ++i)
                    position.insert(m_survey->tables.at(i).name, i);
            }
            const auto found = position.constFind(m_session->Column(0));
            if (found == position.cend())
                continue;
            MYSQL_TABLE& table = m_survey->tables[*found];
            if (m_session->Column(1) == QLatin1String("SEQUENCE"))
                table.sequence = true;
            else if (m_session->Column(2).compare(QLatin1String("bigint"), Qt::CaseInsensitive) == 0)
                table.versioning = Versioning::TransactionPrecise;
            else
                table.versioning = Versioning::Timestamp;
        }
    }
    m_session->FreeResult();
}

void Surveyor::ReadSequenceDefaults()
{
    const QString sql = QStringLiteral("SELECT DISTINCT TABLE_NAME FROM information_schema.COLUMNS WHERE "
                                       "TABLE_SCHEMA = '%1' AND (COLUMN_DEFAULT LIKE '%nextval(%' OR "
                                       "COLUMN_DEFAULT LIKE '%lastval(%')")
                            .arg(m_session->EscapeString(m_database));
    QSet<QString> names;
    if (m_session->Query(sql)) {
        while (m_session->FetchRow())
            names.insert(m_session->Column(0));
    }
    m_session->FreeResult();
    for (MYSQL_TABLE& table : m_survey->tables)
        table.sequenceDefault = names.contains(table.name);
}

void Surveyor::ReadSchemaFacts()
{
    const QString sql =
        QStringLiteral("SELECT TABLE_NAME FROM information_schema.VIEWS WHERE TABLE_SCHEMA = '%1' "
                       "ORDER BY TABLE_NAME")
            .arg(m_session->EscapeString(m_database));
    if (m_session->Query(sql)) {
        while (m_session->FetchRow())
            m_survey->views.append(m_session->Column(0));
    }
    m_session->FreeResult();
    if (m_session->Query(QStringLiteral("SELECT VERSION()")) && m_session->FetchRow())
        m_survey->serverVersion = m_session->Column(0);
    m_session->FreeResult();
}

} // namespace

DatabaseSurvey DatabaseSurvey::Of(const CDecisionRule& rule, const CQMSetup& setup,
                                  const LanguageTable& language)
{
    DatabaseSurvey survey;
    MySqlSession session;
    Surveyor surveyor(&session, rule.m_strDatabase, &survey);
    QSet<QString> others;
    bool listed = ConnectDatabase(&session, setup.m_strHost, setup.m_strUser, setup.m_strPassword,
                                  rule.m_strDatabase, setup.m_nPort) &&
                  surveyor.ReadCatalogue(&others);
    if (listed && !rule.m_strTableList.isEmpty())
        listed = surveyor.SelectListed(rule.m_strTableList, others);
    if (listed) {
        surveyor.ReadVersioning();
        surveyor.ReadSequenceDefaults();
        surveyor.ReadSchemaFacts();
    } else {
        // Without the list the database's tables would silently count as none.
        survey = DatabaseSurvey();
        survey.failure =
            FormatText(Tr(language, "QMBackup_Execute_Err_Text4", QStringLiteral("数据库%s连接失败!")),
                       rule.m_strDatabase) +
            ConnectionFailureReason(setup, language, &session);
    }
    session.Close();
    return survey;
}

} // namespace qmbackup
