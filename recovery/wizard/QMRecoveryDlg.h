#pragma once

#include "NavHtmlView.h"
#include "RestoreReport.h"

#include <QDialog>

#include <functional>

class QPushButton;

namespace qmrecovery {

class CQMRecoveryApp;

// The wizard's steps, in order.
enum class WizardStep
{
    Explain,
    Folder,
    Database,
    Tables,
    Confirm,
    Running,
    Stopping, // stop asked for; the worker still ends the run
    Finished
};

// The recovery wizard: walks through the steps, checks each before going on, starts the
// restore and shows its progress. The pages' own buttons drive it through the page view.
class CQMRecoveryDlg : public QDialog, public IReportWindow
{
    Q_OBJECT
public:
    explicit CQMRecoveryDlg(CQMRecoveryApp& app, QWidget* parent = nullptr);
    ~CQMRecoveryDlg() override;

    void OnNext();
    void OnPrev();
    void UpdateNavButtons();
    // Called by the worker on its thread; handled on the interface thread while the
    // worker waits. Events of any run but the wizard's own are ignored.
    void OnRunReport(RunId run, int percent, const RestoreReport& report) override;
    void OnRunEnded(RunId run, RunOutcome outcome) override;
    void ShowAboutBox();

    WizardStep Step() const { return m_nStep; }
    RunId CurrentRun() const { return m_run; }
    CNavHtmlView& View() { return m_view; }

    // The message boxes of the wizard, replaceable so that tests can answer them.
    std::function<void(const QString& text, const QString& caption)> m_inform;
    std::function<bool(const QString& text, const QString& caption)> m_askYesNo;

    // "#rrggbb" of a report colour.
    static QString ColourText(RgbValue colour);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // The close box during a restore asks, stops the run and closes once it has ended.
    void closeEvent(QCloseEvent* event) override;
    // A second wizard opens beside the first, not exactly over it.
    void showEvent(QShowEvent* event) override;

private:
    bool CheckConnection();
    bool CanGoOn() const;
    void ShowProgress(int percent, const RestoreReport& report);
    void StartRun();
    void StopRun();
    void EndRun();
    // The progress page's heading: the restore finished, or it was stopped.
    void ShowEndHeading(bool stopped);

    CQMRecoveryApp& m_app;
    CNavHtmlView m_view;
    QPushButton* m_btnPrev;
    QPushButton* m_btnNext;
    WizardStep m_nStep = WizardStep::Explain;
    RunId m_run = 0;
    bool m_bCloseWhenEnded = false; // the close box was confirmed during the run
    bool m_bPlaced = false;
};

} // namespace qmrecovery
