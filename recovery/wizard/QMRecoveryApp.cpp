/*
 * Runs the recovery program from start to end: the language is loaded and the worker started
 * before the dialog is built, and the worker is ended after the dialog has been destroyed.
 */
#include "QMRecoveryApp.h"

#include "QMRecoveryDlg.h"
#include "QtTranslations.h"
#include "RestoreWorker.h"

namespace qmrecovery {

CQMRecoveryApp::CQMRecoveryApp() = default;

CQMRecoveryApp::~CQMRecoveryApp()
{
    EndWorker();
}

int CQMRecoveryApp::InitInstance()
{
    m_pSlot = std::make_unique<WizardSlot>();
    PrepareLanguage();
    StartWorker();
    {
        CQMRecoveryDlg dialog(*this);
        dialog.exec();
        // Reports still on their way are delivered before the window goes; later ones
        // only reach the log.
        if (m_pWorker)
            m_pWorker->SetReportWindow(nullptr);
    }
    EndWorker();
    return 0;
}

void CQMRecoveryApp::PrepareLanguage()
{
    m_language.InitPaths(ProgramKind::Recovery);
    m_language.Load(QString());
    InstallQtTranslations(m_language);
}

void CQMRecoveryApp::StartWorker()
{
    if (m_pWorker)
        return;
    m_pWorker = std::make_unique<RestoreWorker>();
    m_pWorker->start();
}

void CQMRecoveryApp::EndWorker()
{
    if (!m_pWorker)
        return;
    // Moving the worker out first makes Worker() answer null during the wait and turns the
    // destructor's later call into a no-op.
    const std::unique_ptr<RestoreWorker> worker = std::move(m_pWorker);
    worker->SetReportWindow(nullptr);
    worker->QuitAndWait();
}

} // namespace qmrecovery
