#pragma once

#include "SqlLexer.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

class QFile;
class LanguageTable;

namespace qmrecovery {

// What one restored file may change.
struct ScriptScope
{
    enum class Kind
    {
        Table,        // one table's (or sequence's) dump: that table, its triggers, the routines beside it
        Schema,       // the database's views, routines and events
        TableOrSchema // a file no manifest describes, named like the schema item: either
    };
    Kind kind = Kind::Table;
    QByteArray table; // the table's exact name in UTF-8 (Table, TableOrSchema)
};

// Reads a file as the mysql client would run it and accepts only what the dump program
// writes for the scope, at top level: session settings, the table's own DROP, CREATE,
// LOCK, ALTER ... KEYS and INSERT (whose values are plain literals), its triggers and
// the routines beside it (in DELIMITER ;; blocks, after the data), a sequence's
// CREATE SEQUENCE and SETVAL; for the schema item, views, routines and events. Anything
// else refuses the file: a statement the client would send that is not one of these, a
// client command, a second statement the server would split off, or text that ends
// inside a string or comment. Fed piece by piece; keeps a few bytes across pieces.
class ScriptCheck
{
public:
    // `multibyteClient`: the client reads in a character set such as GBK (SqlLexer).
    ScriptCheck(ScriptScope scope, bool multibyteClient);

    // The next piece of the file; false once refused.
    bool Feed(const char* data, qsizetype size);
    // The file ended; false when refused.
    bool Finish();

    bool Refused() const { return m_bRefused; }
    // Where the refused statement begins (1-based) and its first words.
    qint64 Line() const { return m_nRefusedLine; }
    QString Words() const { return m_strWords; }

private:
    struct Token
    {
        enum class Kind
        {
            Word,
            Name,   // a back-quoted name, unquoted
            String, // its text as written, escapes included
            Punct
        } kind;
        QByteArray text; // a word in upper case; at most kKeptTokenBytes bytes
        QByteArray shown;
        bool spaced = false; // blank or comment before it
    };
    enum class Mode
    {
        Head,       // the statement's first tokens, until they tell what it is
        Literals,   // values: literals, parentheses and commas only
        Definition, // a table's or sequence's definition
        Body        // a view's, routine's, trigger's or event's definition
    };
    enum class Verdict
    {
        Accept,
        Refuse,
        More
    };
    class Matcher;

    const char* Process(const char* p, const char* end, bool final);
    const char* CodeByte(const char* p, const char* end, bool final);
    void EndWord();
    void OnToken(Token token);
    void EndStatement();
    // Refuses the file at the statement being read; its first words are gathered to the
    // end of its line, then Conclude.
    void Refuse();
    void Conclude();
    void EmitText();
    void CountLinesTo(const char* p);
    Verdict Classify(bool final);
    Verdict ClassifyTable(Matcher& m, bool final);
    Verdict ClassifySchema(Matcher& m, bool final);
    Verdict ClassifySet(Matcher& m, bool final);
    Verdict ClassifyRoutine(Matcher& m, bool final, bool schema);
    void InLiterals(const Token& token);
    enum class LiteralWord
    {
        Value,  // a number, NULL, TRUE, FALSE, DEFAULT
        Prefix, // b, x, n or _charset before a string
        Other
    };
    static LiteralWord ClassifyLiteralWord(const char* word, qsizetype size);
    bool LiteralPunct(char c);
    const char* LiteralRun(const char* p, const char* end, bool final);
    void InDefinition(const Token& token);
    void InBody(const Token& token);
    void SetCharset(const QByteArray& name);

    ScriptScope m_scope;
    bool m_bClientMultibyte;
    SqlLexer m_lexer;
    QByteArray m_carry;
    QByteArray m_delimiter = QByteArrayLiteral(";");
    bool m_bAtFileStart = true;
    bool m_bAtLineStart = true;
    bool m_bInVersion = false; // inside "/*!...*/"
    // The line count up to m_pLineCursor in the piece being processed.
    qint64 m_nLines = 1;
    const char* m_pLineCursor = nullptr;

    // The word being read, and the string or name.
    QByteArray m_word;
    bool m_bInWord = false;
    bool m_bInText = false;
    bool m_bSpaceBefore = false;
    bool m_bTextPending = false; // ended, unless a doubled quote goes on with it
    char m_textQuote = '\'';
    Token::Kind m_textKind = Token::Kind::String;
    QByteArray m_text;

    // The statement being read.
    bool m_bInStatement = false;
    qint64 m_nStatementLine = 0;
    QList<Token> m_head;
    Mode m_mode = Mode::Head;
    int m_nDepth = 0; // parentheses (Literals, Definition) or blocks (Body)
    bool m_bEndPending = false;
    bool m_bNeedString = false; // after b, x, n or _charset in values
    bool m_bValueLast = false;  // in values: the last token ended a value
    Token::Kind m_lastKind = Token::Kind::Punct;
    QByteArray m_lastText;

    bool m_bTriggerSeen = false;
    QHash<QByteArray, qint64> m_standIns; // schema: tables dropped or made as a view's stand-in, by line
    QSet<QByteArray> m_views;

    bool m_bRefusing = false;
    bool m_bRefused = false;
    qint64 m_nRefusedLine = 0;
    QString m_strWords;
};

// Reads an open file through a ScriptCheck for `scope` and puts it back at its start.
// Empty when the file is accepted; otherwise the reason, in the language of `language`.
QString CheckScriptFile(QFile& file, const ScriptScope& scope, const QString& clientCharset,
                        const LanguageTable& language);

} // namespace qmrecovery
