#pragma once

#include "ProgressReport.h"
#include "skin/CustDialog.h"

class QTextEdit;

namespace qmbackup {

class CGradientProgressCtrl;
class CQMBackupApp;
class CSkinBtn;
class CStaticLink;

// The interactive backup window: a round start button, then a progress bar, a coloured
// log of the worker's reports and an action button that cancels the run and later
// leads back. Links open the settings dialog and start the recovery program.
class CQMBackupDlg : public CCustDialog, public IReportWindow
{
    Q_OBJECT
public:
    enum class Mode
    {
        Idle,
        Running,
        Finished
    };

    explicit CQMBackupDlg(CQMBackupApp& app, QWidget* parent = nullptr);
    // Detaches from the worker first, so no report can reach a window that is gone.
    ~CQMBackupDlg() override;

    // Called by the worker on its own thread: the report is shown on the interface
    // thread while the worker waits, so the record stays valid throughout.
    void OnExecProgress(int percent, const ProgressReport& report) override;
    // Shows one report: position of the bar, the line in the log, Finished at 100.
    void ShowReport(int percent, const ProgressReport& report);

    Mode CurrentMode() const { return m_mode; }
    QString FooterText() const;

    CSkinBtn* StartButton() const { return m_btnStart; }
    CSkinBtn* ActionButton() const { return m_btnAction; }
    CGradientProgressCtrl* Progress() const { return m_progress; }
    QTextEdit* Log() const { return m_log; }
    CStaticLink* SettingLink() const { return m_linkSetting; }
    CStaticLink* RecoveryLink() const { return m_linkRecovery; }

protected:
    void OnPaintExtra(QPainter& painter) override;
    void OnCloseCommand() override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void OnStart();
    void OnAction();
    void OnLinkClicked(CStaticLink* link);
    void EnterMode(Mode mode);
    void ShowAbout();

    CQMBackupApp& m_app;
    CGradientProgressCtrl* m_progress;
    QTextEdit* m_log;
    CStaticLink* m_linkSetting;
    CStaticLink* m_linkRecovery;
    CSkinBtn* m_btnStart;
    CSkinBtn* m_btnAction;
    QString m_strActionText;
    Mode m_mode = Mode::Idle;
};

} // namespace qmbackup
