/*
 * Keeps the wizard's choices as a chain: a changed folder, database or time point passes an empty
 * value to the next setter, so whatever was read or picked under the old value goes too. Those
 * three setters return at once for the value already held, so setting it again loses nothing.
 * CanAdvance judges this state for each step, and Choices turns it into the input of a run.
 */
#include "WizardSelection.h"

#include "LeadingInteger.h"
#include "MySqlSession.h"
#include "QMRecoveryDlg.h"
#include "RemoteStore.h"

namespace qmrecovery {

void WizardSelection::SetFolder(const QString& folder)
{
    if (folder == m_strFolder)
        return;
    m_strFolder = folder;
    SetDatabase(QString());
}

void WizardSelection::SetDatabase(const QString& database)
{
    if (database == m_strDatabase)
        return;
    m_strDatabase = database;
    // An empty target makes Into() follow the newly chosen database.
    m_strInto.clear();
    SetTimePoint(QString());
}

void WizardSelection::SetTimePoint(const QString& timePoint)
{
    if (timePoint == m_strTimePoint)
        return;
    m_strTimePoint = timePoint;
    m_strFetchedRoot.clear();
    m_point.reset();
    m_tables.clear();
}

QString WizardSelection::Root() const
{
    return RemoteStore::IsRemote(m_strFolder) ? m_strFetchedRoot : m_strFolder;
}

void WizardSelection::SetInto(const QString& database)
{
    const QString name = database.trimmed();
    // With "shop" chosen, " shop " is stored as empty and " copy " as "copy".
    m_strInto = name == m_strDatabase ? QString() : name;
}

void WizardSelection::SetTables(const QStringList& tables)
{
    m_tables = tables;
}

void WizardSelection::NewQuestion(int answer)
{
    m_nAnswer = answer;
    m_bVerified = false;
}

void WizardSelection::CheckAnswer(const QString& typed)
{
    // Each call replaces the verdict, so changing a right answer to a wrong one blocks the step
    // again.
    m_bVerified = LeadingInteger(typed) == m_nAnswer;
}

bool WizardSelection::CanAdvance(WizardStep step) const
{
    switch (step) {
    case WizardStep::Folder:
        return !m_strFolder.isEmpty();
    case WizardStep::Database:
        return !m_strDatabase.isEmpty() && !m_strTimePoint.isEmpty();
    case WizardStep::Tables:
        return !m_tables.isEmpty();
    case WizardStep::Confirm:
        return m_bVerified && !m_tables.isEmpty() && !MySqlSession::IsServerSchema(m_strInto);
    case WizardStep::Explain:
    case WizardStep::Running:
    case WizardStep::Stopping:
    case WizardStep::Finished:
        return true;
    }
    return false;
}

RestoreChoices WizardSelection::Choices(const QStringList& suspect) const
{
    RestoreChoices choices;
    choices.bProve = m_bProve;
    choices.strInto = m_strInto;
    // Until the point is read, only the proof flag and the target are filled in.
    if (m_point) {
        choices.timePoint = *m_point;
        choices.items = MakeRestoreItems(*m_point, m_tables, suspect);
    }
    return choices;
}

} // namespace qmrecovery
