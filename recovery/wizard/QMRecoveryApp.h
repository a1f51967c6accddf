#pragma once

#include "LanguageTable.h"
#include "QMSetup.h"
#include "QMUtility.h"
#include "RestoreChoices.h"

#include <QString>

namespace qmrecovery {

class CExecuteThread;

// The recovery program: its language table, settings and log, the wizard's choices,
// and the restore worker that lives as long as the program.
class CQMRecoveryApp
{
public:
    CQMRecoveryApp();
    ~CQMRecoveryApp();
    CQMRecoveryApp(const CQMRecoveryApp&) = delete;
    CQMRecoveryApp& operator=(const CQMRecoveryApp&) = delete;

    // Start-up: language, worker, the wizard dialog run modally, then the worker's end.
    // Returns the process exit status.
    int InitInstance();

    // The language table and, following it, Qt's own texts.
    void PrepareLanguage();
    void StartWorker();
    // Tells the worker to quit and waits, without a time limit, until it has ended
    // (a run in progress is finished first).
    void EndWorker();

    RestoreChoices Choices() const;

    LanguageTable m_language;
    CQMSetup m_setup;
    CQMUtility m_log;

    QString m_strBackupFolder;
    // Where the backup program's window saves, offered beside the OA's backup folder.
    QString m_strSaveFolder;
    QString m_strDatabase;
    QString m_strTimePoint;
    QString m_strTables;
    int m_bVerified = 0;

    CExecuteThread* m_pExecuteThread = nullptr;
};

} // namespace qmrecovery
