#pragma once

#include "RestoreChoices.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace qmrecovery {

enum class WizardStep;

// What the operator has chosen in the wizard: backup folder, database, time point, the
// tables as exact item names, and whether the confirmation question was answered. It
// keeps the chain consistent (a new folder clears the database, a new database the time
// point, a new time point the tables) and decides whether a step may be left forward.
class WizardSelection
{
public:
    QString Folder() const { return m_strFolder; }
    // Where the chosen time point is read: the folder, or for a remote folder the local
    // folder its time point was fetched into (empty until then).
    QString Root() const;
    void SetFetchedRoot(const QString& root)
    {
        m_strFetchedRoot = root;
        m_point.reset();
    }
    QString Database() const { return m_strDatabase; }
    QString TimePoint() const { return m_strTimePoint; }
    // The chosen time point as read from Root(), once its tables are to be shown; null
    // before, and again once an earlier choice changes.
    const class TimePoint* ChosenPoint() const { return m_point ? &*m_point : nullptr; }
    void SetChosenPoint(const class TimePoint& point) { m_point = point; }
    QStringList Tables() const { return m_tables; }
    bool Verified() const { return m_bVerified; }
    int Answer() const { return m_nAnswer; }
    // Whether the run reads each restored table back and compares it (on unless unticked).
    bool Prove() const { return m_bProve; }
    void SetProve(bool prove) { m_bProve = prove; }
    // The database restored into: empty (or the chosen one's name) for the chosen one.
    QString Into() const { return m_strInto.isEmpty() ? m_strDatabase : m_strInto; }
    void SetInto(const QString& database);

    // Each clears the later choices when the value differs from the one held.
    void SetFolder(const QString& folder);
    void SetDatabase(const QString& database);
    void SetTimePoint(const QString& timePoint);
    void SetTables(const QStringList& tables);

    // A new question: its answer, and nothing answered yet.
    void NewQuestion(int answer);
    // The typed text answers the question when its leading number is the answer.
    void CheckAnswer(const QString& typed);
    // Leaving the confirmation: an answer counts only for the question it was given to.
    void ForgetAnswer() { m_bVerified = false; }

    // Whether 下一步 may be pressed on that step.
    bool CanAdvance(WizardStep step) const;

    // What a run restores: the chosen tables of the chosen time point, `suspect` being those
    // that failed their check. Only once the time point was read.
    RestoreChoices Choices(const QStringList& suspect) const;

private:
    QString m_strFolder;
    QString m_strFetchedRoot;
    QString m_strDatabase;
    QString m_strTimePoint;
    std::optional<class TimePoint> m_point;
    QStringList m_tables;
    int m_nAnswer = 0;
    bool m_bVerified = false;
    bool m_bProve = true;
    QString m_strInto;
};

} // namespace qmrecovery
