#include "TableProof.h"

#include "BackupCatalogue.h"
#include "BackupVerifier.h"
#include "DumpProgram.h"
#include "OaInstallation.h"
#include "TextFormat.h"

#include <QFile>

#include <cstring>

namespace qmrecovery {

void ProofHasher::Add(const char* data, qsizetype size)
{
    const char* p = data;
    const char* const end = data + size;
    while (p < end) {
        switch (m_state) {
        case State::LineStart:
            if (*p == '-') {
                m_state = State::OneDash;
                ++p;
            } else {
                m_state = State::Line;
            }
            break;
        case State::OneDash:
            if (*p == '-') {
                m_state = State::Comment;
                ++p;
            } else {
                m_hash.Add("-", 1);
                m_state = State::Line;
            }
            break;
        case State::Comment: {
            const void* nl = std::memchr(p, '\n', size_t(end - p));
            if (nl == nullptr)
                return;
            p = static_cast<const char*>(nl) + 1;
            m_state = State::LineStart;
            break;
        }
        case State::Line: {
            const void* nl = std::memchr(p, '\n', size_t(end - p));
            const char* stop = nl == nullptr ? end : static_cast<const char*>(nl) + 1;
            m_hash.Add(p, stop - p);
            p = stop;
            if (nl != nullptr)
                m_state = State::LineStart;
            break;
        }
        }
    }
}

QByteArray ProofHasher::Result()
{
    if (m_state == State::OneDash)
        m_hash.Add("-", 1);
    m_state = State::LineStart;
    return m_hash.Result();
}

QByteArray ProofHashOfFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    ProofHasher hasher;
    for (;;) {
        const QByteArray chunk = file.read(1 << 20);
        if (chunk.isEmpty())
            break;
        hasher.Add(chunk.constData(), chunk.size());
    }
    return file.error() == QFileDevice::NoError ? hasher.Result() : QByteArray();
}

TableProver::TableProver(const RestoreTarget& target, const RestoreChoices& choices) : m_target(target)
{
    const QString folder = choices.strBackupFolder + choices.strDatabase + QLatin1Char('/');
    const QString path = choices.strTimePoint.contains(kNoTimePoint) ? folder : folder + choices.strTimePoint;
    m_bHasManifest = BackupVerifier::LoadManifest(path, &m_manifest);
    m_strDumpProgram = OaInstallation::FindClientProgram(QStringLiteral("mysqldump"));
    if (!m_strDumpProgram.isEmpty())
        m_strDumpVersion = TraitsOfDumpProgram(m_strDumpProgram).strVersion;
}

ProofVerdict TableProver::NotProven(const QString& reason) const
{
    return ProofVerdict{ProofVerdict::Kind::NotProven, reason};
}

ProofVerdict TableProver::Prove(const QString& item, const QByteArray& fileHash) const
{
    if (!m_bHasManifest)
        return NotProven(Tr(m_target.language, "RECOVERY_PROOF_NO_MANIFEST", QStringLiteral("备份没有清单")));
    const ManifestItem* recorded = m_manifest.Find(item);
    if (recorded == nullptr || recorded->kind != ManifestItem::Kind::Table || recorded->name.isEmpty() ||
        recorded->dumpOptions.isEmpty())
        return NotProven(Tr(m_target.language, "RECOVERY_PROOF_NO_OPTIONS",
                            QStringLiteral("备份清单没有记录此表的导出方式")));
    if (m_strDumpProgram.isEmpty())
        return NotProven(
            Tr(m_target.language, "RECOVERY_PROOF_NO_DUMP", QStringLiteral("找不到程序文件mysqldump")));
    if (m_strDumpVersion.isEmpty() || m_strDumpVersion != m_manifest.dumpVersion)
        return NotProven(
            Tr(m_target.language, "RECOVERY_PROOF_OTHER_DUMP", QStringLiteral("导出程序的版本与备份时不同")));
    if (fileHash.isEmpty())
        return NotProven(
            Tr(m_target.language, "RECOVERY_PROOF_FILE_UNREAD", QStringLiteral("备份文件没有读完")));

    QStringList arguments = recorded->dumpOptions;
    // Long forms with "=": an empty host or user cannot swallow the next argument; names
    // after "--" cannot be taken for options.
    arguments << QStringLiteral("--host=") + m_target.strHost << QStringLiteral("--user=") + m_target.strUser
              << QStringLiteral("--port=") + QString::number(m_target.nPort) << QStringLiteral("--")
              << m_target.strDatabase << recorded->name;
    ProofHasher dumped;
    ChildProcessRunner runner([](const RunnerLine&) {}, ClientRunnerTexts(m_target.language, item));
    runner.SetServerWatch(m_target.watch);
    const ChildRunResult run = runner.Stream(m_strDumpProgram, arguments, m_target.strPassword,
                                             [&dumped](const char* data, qsizetype size) {
                                                 dumped.Add(data, size);
                                                 return true;
                                             });
    if (!run.ExitedCleanly()) {
        const QString first = run.output.section(QLatin1Char('\n'), 0, 0).trimmed();
        return NotProven(FormatText(
            Tr(m_target.language, "RECOVERY_PROOF_DUMP_FAILED", QStringLiteral("无法导出恢复后的数据表：%s")),
            {first}));
    }
    if (dumped.Result() != fileHash)
        return ProofVerdict{ProofVerdict::Kind::Different, QString()};
    return ProofVerdict{ProofVerdict::Kind::Proven, QString()};
}

} // namespace qmrecovery
