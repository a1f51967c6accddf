#include "ScriptTail.h"

#include <cstring>

namespace qmrecovery {

namespace {

// A "delimiter" line longer than this is taken as it stands, without waiting for its end.
constexpr qsizetype kLongestDelimiterLine = 4096;

} // namespace

void ScriptTail::Feed(const char* data, qsizetype size)
{
    ScanWithCarry(m_carry, data, size,
                  [this](const char* p, const char* end) { return Process(p, end, false); });
}

ScriptTail::Open ScriptTail::Finish()
{
    const QByteArray rest = m_carry;
    Process(rest.constData(), rest.constData() + rest.size(), true);
    Open open = Open::None;
    switch (m_lexer.Current()) {
    case SqlLexer::State::SingleQuoted:
    case SqlLexer::State::DoubleQuoted:
        open = Open::String;
        break;
    case SqlLexer::State::BackQuoted:
        open = Open::Name;
        break;
    case SqlLexer::State::BlockComment:
        open = Open::Comment;
        break;
    case SqlLexer::State::LineComment: // the line break before the restore's statements ends it
    case SqlLexer::State::Code:
        break;
    }
    if (open == Open::None && m_bInVersion)
        open = Open::Comment;
    // The restore's statements begin with "DELIMITER ;", which ";;" does not split.
    if (open == Open::None && (m_bDelimiterCommand || (m_delimiter != ";" && m_delimiter != ";;")))
        open = Open::Delimiter;
    *this = ScriptTail();
    return open;
}

const char* ScriptTail::Process(const char* p, const char* end, bool final)
{
    while (p < end) {
        if (!m_lexer.InCode()) {
            const char* q = m_lexer.SkipText(p, end, final);
            if (q == p)
                break;
            p = q;
            continue;
        }
        const char c = *p;
        if (c == '*' && m_bInVersion) {
            if (p + 1 >= end && !final)
                break;
            if (p + 1 < end && p[1] == '/') {
                m_bInVersion = false;
                p += 2;
                continue;
            }
            ++p;
            continue;
        }
        if (c == 'd' || c == 'D') {
            // The client takes "delimiter " anywhere in code for its command.
            if (end - p < 10 && !final)
                break;
            if (end - p >= 10 && qstrnicmp(p, "delimiter ", 10) == 0) {
                const char* eol = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
                if (eol == nullptr && !final && end - p < kLongestDelimiterLine)
                    break;
                const QByteArray line = QByteArray(p + 10, (eol ? eol : end) - p - 10).simplified();
                const qsizetype space = line.indexOf(' ');
                m_delimiter = space < 0 ? line : line.left(space);
                p = eol ? eol + 1 : end;
                continue;
            }
            ++p;
            continue;
        }
        if (c == '\\') {
            // Of the client's commands only "\d" changes the delimiter; the dump's first
            // line holds "\-", which turns the sandbox on.
            if (p + 1 >= end && !final)
                break;
            if (p + 1 < end && p[1] == 'd')
                m_bDelimiterCommand = true;
            ++p;
            continue;
        }
        if (c == '/') {
            if (end - p < 4 && !final)
                break;
            const bool executable =
                p + 2 < end && p[1] == '*' && (p[2] == '!' || (p + 3 < end && p[2] == 'M' && p[3] == '!'));
            if (executable) {
                m_bInVersion = true;
                p += p[2] == '!' ? 3 : 4;
                continue;
            }
        }
        const char* q = m_lexer.Open(p, end, final);
        if (q == nullptr)
            break;
        p = q == p ? p + 1 : q;
    }
    return p;
}

} // namespace qmrecovery
