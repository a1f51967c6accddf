#pragma once

#include "BackupManifest.h"
#include "ChildProcessRunner.h"
#include "JobQueue.h"
#include "RestoreItem.h"
#include "TableRestore.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>

namespace qmrecovery {

// The text of a dump as the proof compares it, up to the dump program's footer: every
// line but blank lines, comment lines ("--", which hold the host, the server, the date and section
// headings) and the database's routines that the dump program adds beside a table (they
// belong to the database, and another table's file may be re-creating them meanwhile).
// Fed piece by piece, as a file goes to the client or a dump comes from the dump program;
// nothing is kept but the digest and the start of a line.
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
        Held,    // a line's first bytes, that may begin a comment or the footer
        Comment, // skipped to its end
        Line,
        Done // the footer began
    } m_state = State::LineStart;
    bool m_bInRoutines = false; // skipped: the database's routines
    QByteArray m_held;
    QByteArray m_comment; // the start of the comment line being skipped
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
    // `manifest` is the time point's, or null when it has none.
    TableProver(const RestoreTarget& target, const BackupManifest* manifest);

    // `fileHash` is the proof digest of the item's file as it was fed; once `stop` says
    // so, the dump ends and the table is not proven.
    ProofVerdict Prove(const RestoreItem& item, const QByteArray& fileHash,
                       const ChildProcessRunner::StopCheck& stop = ChildProcessRunner::StopCheck()) const;
    // The verdict of a table whose proof a stop of the run ended or never began.
    ProofVerdict Stopped() const;
    const LanguageTable& Language() const { return m_target.language; }

private:
    ProofVerdict NotProven(const QString& reason) const;

    RestoreTarget m_target;
    bool m_bHasManifest = false;
    QString m_strRecordedDumpVersion; // of the dump program that wrote the backup
    QString m_strDumpProgram;
    QString m_strDumpVersion;
};

// Proves restored tables as jobs of the run, so that a table is read back while the next
// ones are being restored; the run's queue takes them one after the other. A stop of the
// run ends the proof under way and leaves the others unproven.
class ProofQueue
{
public:
    ProofQueue(const TableProver& prover, JobQueue& jobs);
    // Ends the proofs not taken.
    ~ProofQueue();
    ProofQueue(const ProofQueue&) = delete;
    ProofQueue& operator=(const ProofQueue&) = delete;

    void Submit(int index, const RestoreItem& item, const QByteArray& fileHash);
    // Waits, proving on this thread too, until no more than `open` proofs are unfinished;
    // a stop of the run ends the wait.
    void WaitWhileMoreThan(int open);
    // The verdict of `index` once it is there; with `wait`, waits for it.
    std::optional<ProofVerdict> Take(int index, bool wait);

private:
    const TableProver& m_prover;
    JobQueue& m_queue;
    std::map<int, Job<ProofVerdict>> m_proofs;
};

} // namespace qmrecovery
