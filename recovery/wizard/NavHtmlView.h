#pragma once

#include "BackupState.h"
#include "NavPages.h"
#include "NoxHtmlView.h"
#include "RunFolder.h"

#include <atomic>
#include <functional>
#include <memory>

namespace qmrecovery {

class CQMRecoveryApp;

// The page view of the recovery wizard: builds each page from the language texts, the
// backup catalogue and the choices kept in the application, and turns the page's calls
// to its external object into choices and commands for the wizard dialog.
class CNavHtmlView : public CNoxHtmlView
{
    Q_OBJECT
public:
    // The folder picker: a folder ending with "/", or empty when cancelled.
    using FolderPicker = std::function<QString(const QString& startFolder)>;

    explicit CNavHtmlView(CQMRecoveryApp& app, QWidget* parent = nullptr);

    void ShowExplainPage();
    void ShowFolderPage();
    void ShowDatabasePage();
    void ShowTimePoints();
    void ShowTablesPage();
    void ShowConfirmPage();
    void ShowProgressPage();

    // Handlers of the page's external object. A choice the current page does not offer
    // (a click on a radio button the page has just replaced) is ignored.
    void SelectFolder(const QString& ignored);
    // A folder typed into the path field or taken from the offered save folder.
    void SetFolderPath(const QString& typed);
    void SelectDatabase(const QString& database);
    void SelectTimer(const QString& timePoint);
    void SelectTable(const QString& tables);
    void SetVerifyValue(const QString& typed);
    // The confirmation's tick box: "true" when the restored tables are to be proven.
    void SetProof(const QString& checked);
    // The confirmation's target field: the database the tables go into.
    void SetInto(const QString& database);
    void OnPrev(const QString& ignored);
    void OnNext(const QString& ignored);

    void SetFolderPicker(FolderPicker picker) { m_folderPicker = std::move(picker); }

    // Whether the chosen folder has not been found unusable: 下一步 waits while it is shown in red.
    bool FolderUsable() const;
    // Whether the page waits on a remote being listed or fetched; 下一步 waits too.
    bool Busy() const { return m_bBusy; }
    // Whether the chosen time point's items have been checked against its manifest.
    bool TablesChecked() const;
    // The chosen items that failed that check.
    QStringList SuspectTables() const;
    // For a remote folder: fetches the chosen time point into a private folder of its
    // own, where it is checked and restored from, on a thread of its own while the page says
    // so. `done` gets why it could not be, or the empty text; at once for a local folder, and
    // never when another choice or page came first.
    void FetchChosen(std::function<void(const QString& why)> done);

signals:
    // Connected queued by the dialog: a choice changed, or a page button was pressed.
    void NavUpdate();
    void PrevCommand();
    void NextCommand();
    // The chosen time point's check ended and the tables page, when shown, has its marks.
    void CheckFinished();

protected:
    void OnInitialUpdate() override;
    void OnDocumentComplete() override;

private:
    void ShowBody(const QString& html);
    // Why the chosen folder offers nothing to restore, or empty.
    QString FolderState() const;
    // The chosen folder's databases and the chosen database's time points; a remote's as
    // last read from its listings.
    QStringList Databases() const;
    QStringList TimePoints() const;
    // The database page with the databases known; for a remote, as last listed.
    void ShowDatabaseList();
    // The time point column of the chosen database, its time points known.
    void ShowTimePointColumn(bool holdsTables);
    // Runs `work` on a thread of its own while the page's button bar shows `busy`; `then`
    // follows on the interface thread unless another page or choice came first.
    void RunBusy(const QString& busy, std::function<void()> work, std::function<void()> then);
    void EndBusy();
    // Drops the result of the work under way.
    void CancelBusy();
    // Lets the fetched time point go once another folder, database or time point is chosen.
    void ReleaseStaleFetch();
    // The chosen time point, as the key of its check.
    // The items of the chosen time point as read for the tables page.
    QStringList ChosenItems() const;
    QString CheckKey() const;
    // Checks the chosen time point on a thread of its own; the page stays usable meanwhile.
    void StartCheck();
    void OnCheckProgress(int run, int done, int total);
    void OnCheckDone(int run, const TimePointCheck& check);
    // Checks the items of the listed time points whose runs saved everything, on a
    // thread of its own, so that their state says 完整 only once every item is.
    void StartTimePointChecks(const QList<TimePoint>& points);
    void OnTimePointChecked(int run, const QString& point, const TimePointState& state);
    TableMarks Marks() const;
    // Why the chosen items are not all verified (HTML), or empty.
    QString ConfirmWarning() const;

    CQMRecoveryApp& m_app;
    FolderPicker m_folderPicker;
    bool m_bTablesShown = false;
    int m_nCheckRun = 0;      // the latest check started; results of older ones are dropped
    QString m_strCheckingKey; // the time point being checked
    QString m_strCheckedKey;  // the time point m_check describes
    TimePointCheck m_check;
    // The time points the column lists.
    QStringList m_timePoints;
    bool m_bTimePointsShown = false;
    // The latest time point checks; a run that is no longer the latest stops early.
    std::shared_ptr<std::atomic<int>> m_pointCheckRun = std::make_shared<std::atomic<int>>(0);
    QStringList m_remoteDatabases;
    QStringList m_remoteTimePoints;
    QString m_strRemoteError;
    std::shared_ptr<RunFolder> m_fetched; // the remote time point fetched last
    int m_nBusyRun = 0;                   // the latest work started; results of older ones are dropped
    bool m_bBusy = false;
};

// The page's external object on the web channel: the seven methods, in the order the
// page knows them, each with its argument already turned into a string.
class CNavExternal : public QObject
{
    Q_OBJECT
public:
    explicit CNavExternal(CNavHtmlView* view) : QObject(view), m_view(view) {}

public slots:
    void SelectFolder(const QString& value) { m_view->SelectFolder(value); }
    void SetFolderPath(const QString& value) { m_view->SetFolderPath(value); }
    void SelectDatabase(const QString& value) { m_view->SelectDatabase(value); }
    void SelectTimer(const QString& value) { m_view->SelectTimer(value); }
    void SelectTable(const QString& value) { m_view->SelectTable(value); }
    void SetVerifyValue(const QString& value) { m_view->SetVerifyValue(value); }
    void SetProof(const QString& value) { m_view->SetProof(value); }
    void SetInto(const QString& value) { m_view->SetInto(value); }
    void OnPrev(const QString& value) { m_view->OnPrev(value); }
    void OnNext(const QString& value) { m_view->OnNext(value); }

private:
    CNavHtmlView* m_view;
};

} // namespace qmrecovery
