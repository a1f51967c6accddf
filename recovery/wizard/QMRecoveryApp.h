#pragma once

#include "LanguageTable.h"
#include "QMSetup.h"
#include "QMUtility.h"
#include "WizardSelection.h"
#include "WizardSlot.h"

#include <QString>

#include <memory>

namespace qmrecovery {

class RestoreWorker;

// The recovery program: its language table, settings and log, the wizard's selection,
// and the restore worker that lives as long as the program.
class CQMRecoveryApp
{
public:
    CQMRecoveryApp();
    ~CQMRecoveryApp();
    CQMRecoveryApp(const CQMRecoveryApp&) = delete;
    CQMRecoveryApp& operator=(const CQMRecoveryApp&) = delete;

    // Start-up: the wizard's slot, language, worker, the wizard dialog run modally, then the
    // worker's end.
    // Returns the process exit status.
    int InitInstance();

    // The language table and, following it, Qt's own texts.
    void PrepareLanguage();
    void StartWorker();
    // Tells the worker to quit and waits, without a time limit, until it has ended
    // (a run in progress is finished first).
    void EndWorker();

    WizardSelection& Selection() { return m_selection; }
    const WizardSelection& Selection() const { return m_selection; }

    LanguageTable& Language() { return m_language; }
    const LanguageTable& Language() const { return m_language; }
    CQMSetup& Setup() { return m_setup; }
    CQMUtility& Log() { return m_log; }
    // Where the backup program's window saves, offered beside the OA's backup folder.
    QString SaveFolder() const { return m_strSaveFolder; }
    void SetSaveFolder(const QString& folder) { m_strSaveFolder = folder; }
    // How many other wizards were open when this one started (none before InitInstance).
    int EarlierWizards() const { return m_pSlot ? m_pSlot->Earlier() : 0; }
    // The restore worker between StartWorker() and EndWorker(), otherwise null.
    RestoreWorker* Worker() const { return m_pWorker.get(); }

private:
    LanguageTable m_language;
    CQMSetup m_setup;
    CQMUtility m_log;
    QString m_strSaveFolder;
    std::unique_ptr<RestoreWorker> m_pWorker;
    std::unique_ptr<WizardSlot> m_pSlot; // held for the program's life once taken
    WizardSelection m_selection;
};

} // namespace qmrecovery
