#pragma once

#include "BackupManifest.h"
#include "RestoreChoices.h"
#include "TableRestore.h"

#include <QByteArray>
#include <QString>

namespace qmrecovery {

// The text of a dump as the proof compares it: every line but the comment lines ("--"),
// which hold the host, the server, the date and section headings. Fed piece by piece, as
// a file goes to the client or a dump comes from the dump program; nothing is kept but
// the digest and the start of a line.
class ProofHasher
{
public:
    void Add(const char* data, qsizetype size);
    // The hex digest, once.
    QByteArray Result();

private:
    enum class State
    {
        LineStart,
        OneDash, // a line that began with "-", held back
        Comment, // skipped to its end
        Line
    } m_state = State::LineStart;
    Sha256Hasher m_hash;
};

// The proof digest of a whole file; empty when it cannot be read.
QByteArray ProofHashOfFile(const QString& path);

// What the proof found for one restored table.
struct ProofVerdict
{
    enum class Kind
    {
        Proven,    // the server holds exactly what the file holds
        NotProven, // no honest comparison could be made; `reason` says why
        Different  // the restored table differs from the file
    };
    Kind kind = Kind::NotProven;
    QString reason;
};

// Proves restored tables of one time point: dumps each table again with the dump program
// and the options its backup recorded, and compares that dump's proof digest with the
// file's. The same program with the same options over the same rows writes the same text.
class TableProver
{
public:
    TableProver(const RestoreTarget& target, const RestoreChoices& choices);

    // `item` is the catalogue item, `fileHash` the proof digest of the file that was fed.
    ProofVerdict Prove(const QString& item, const QByteArray& fileHash) const;
    const LanguageTable& Language() const { return m_target.language; }

private:
    ProofVerdict NotProven(const QString& reason) const;

    RestoreTarget m_target;
    BackupManifest m_manifest;
    bool m_bHasManifest = false;
    QString m_strDumpProgram;
    QString m_strDumpVersion;
};

} // namespace qmrecovery
