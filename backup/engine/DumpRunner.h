#pragma once

#include "ChildProcessRunner.h"
#include "DumpCommand.h"
#include "ItemResult.h"

namespace qmbackup {

struct BackupContext;

// Runs the dump program for a backup, with the run's texts and its watch of the server,
// and tells in the run's words why a run did not save its file.
class DumpRunner
{
public:
    explicit DumpRunner(const BackupContext& context) : m_context(context) {}

    // The run's dump program: the installation's client folder first, then beside this
    // program, then PATH. Empty, reported and with the text in *failure, when there is none.
    static QString FindProgram(const BackupContext& context, QString* failure);

    // Runs one dump into its result file. `startLine` begins the item's row once the
    // program's output shows it began; output without that is the program's error text,
    // reported in red. Saved only when the program exited 0 within the time limit and
    // its result file is complete; otherwise the reason.
    ItemResult Run(const DumpCommand& command, const QString& startLine) const;

    // A runner of the dump program with the run's texts and its watch of the server.
    ChildProcessRunner Runner(ChildProcessRunner::LineFn report) const;
    RunnerTexts Texts() const;
    // Why a program that ended did not save: a signal, its exit status, an incomplete
    // result file; empty when it saved.
    QString FailureReason(const ChildRunResult& result, const QString& resultFile) const;
    // Why a dump that did not end by itself failed: the time limit, or a silent server.
    QString UnendedReason(const ChildRunResult& result) const;
    // The program's own message and the reason, in red, the row going on.
    void ReportFailure(const QString& output, const QString& reason) const;

private:
    const BackupContext& m_context;
};

} // namespace qmbackup
