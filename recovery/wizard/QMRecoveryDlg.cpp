/*
 * Drives the restore wizard as a state machine over m_nStep. Page buttons come in as queued
 * signals from m_view; OnNext checks CanGoOn, does the work of the current step, has the view show
 * the following page and moves m_nStep, and UpdateNavButtons then brings the page's buttons in
 * line. The restore itself runs on the worker's thread; its reports and its end come back through
 * OnRunReport and OnRunEnded, which move to the interface thread and drop events whose run is not
 * m_run. Closing during a run goes through Stopping, so the window outlasts the run it started.
 */
#include "QMRecoveryDlg.h"

#include "AboutDlg.h"
#include "BackupCatalogue.h"
#include "ConnectionFailure.h"
#include "DialogUnits.h"
#include "MessageBox.h"
#include "MySqlSession.h"
#include "OaInstallation.h"
#include "QMRecoveryApp.h"
#include "RestoreWorker.h"
#include "TextFormat.h"

#include <QCloseEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QScreen>

namespace qmrecovery {

namespace {

const QString kPrevStep = QStringLiteral("prev_step");
const QString kNextStep = QStringLiteral("next_step");
// CallScript passes its arguments to the page as texts, so truth values travel as words.
const QString kTrue = QStringLiteral("true");
const QString kFalse = QStringLiteral("false");

QString ProgramName()
{
    QString name;
    CQMUtility::GetProgramFolderAndName(nullptr, &name);
    return name;
}

} // namespace

CQMRecoveryDlg::CQMRecoveryDlg(CQMRecoveryApp& app, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_app(app), m_view(app)
{
    m_inform = [this](const QString& text, const QString& caption) {
        ShowMessageBox(this, QMessageBox::Information, caption, text, QMessageBox::Ok);
    };
    m_askYesNo = [this](const QString& text, const QString& caption) {
        return ShowMessageBox(this, QMessageBox::Question, caption, text,
                              QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };

    // The dialog units below are built from this font, so it has to be set first.
    setFont(DialogUnits::DialogFont());
    const DialogUnits units(font());
    setWindowTitle(Tr(m_app.Language(), "DLG_TITLE_RECOVERY", QStringLiteral("Qimo数据库恢复工具")));
    setFixedSize(units.X(315), units.Y(200));
    setWindowIcon(QIcon(QStringLiteral(":/recovery/icon128.png")));

    auto* placeholder = new QWidget(this);
    placeholder->setObjectName(QStringLiteral("1000"));
    placeholder->setGeometry(units.Rect(0, 0, 315, 202));
    // The visible buttons are those of the pages; these two only carry the commands.
    m_btnPrev = new QPushButton(QStringLiteral("上一步"), this);
    m_btnPrev->setObjectName(QStringLiteral("1001"));
    m_btnPrev->setGeometry(units.Rect(215, 184, 50, 14));
    m_btnPrev->hide();
    m_btnNext = new QPushButton(QStringLiteral("下一步"), this);
    m_btnNext->setObjectName(QStringLiteral("1002"));
    m_btnNext->setGeometry(units.Rect(267, 184, 50, 14));
    m_btnNext->hide();
    connect(m_btnPrev, &QPushButton::clicked, this, &CQMRecoveryDlg::OnPrev);
    connect(m_btnNext, &QPushButton::clicked, this, &CQMRecoveryDlg::OnNext);

    // Choices and page buttons arrive as posted notifications, handled in order.
    connect(&m_view, &CNavHtmlView::NavUpdate, this, &CQMRecoveryDlg::UpdateNavButtons, Qt::QueuedConnection);
    // Being queued, these handlers run after the page's own call has returned, so they can open a
    // modal box or change the page without doing so inside that call.
    connect(&m_view, &CNavHtmlView::PrevCommand, this, &CQMRecoveryDlg::OnPrev, Qt::QueuedConnection);
    connect(&m_view, &CNavHtmlView::NextCommand, this, &CQMRecoveryDlg::OnNext, Qt::QueuedConnection);

    // Finds the placeholder by its name, takes over its geometry and deletes it, so the pointer
    // above is dead from here on. The view becomes a child of this dialog although it is a member;
    // members are destroyed before the QDialog base deletes its children, so it is not deleted
    // twice.
    m_view.CreateInPlace(this);
    // The page shows no browser menu; a right click offers the window's about box.
    connect(&m_view, &QWidget::customContextMenuRequested, this, [this](const QPoint& where) {
        QMenu menu(this);
        menu.addAction(Tr(m_app.Language(), "RECOVERY_ABOUT_MENU", QStringLiteral("关于 QMRecovery(&A)...")),
                       this, &CQMRecoveryDlg::ShowAboutBox);
        menu.exec(m_view.mapToGlobal(where));
    });

    m_btnPrev->setText(Tr(m_app.Language(), "BTN_PREV_TEXT", QStringLiteral("上一步")));
    m_btnNext->setText(Tr(m_app.Language(), "BTN_NEXT_TEXT", QStringLiteral("下一步")));
    UpdateNavButtons();
}

// The worker outlives the dialog. It has to forget this window before the members, m_view among
// them, are destroyed, because its reports are shown through them.
CQMRecoveryDlg::~CQMRecoveryDlg()
{
    if (m_app.Worker())
        m_app.Worker()->SetReportWindow(nullptr);
}

void CQMRecoveryDlg::ShowAboutBox()
{
    CAboutDlg about(m_app.Language(), this);
    about.exec();
}

void CQMRecoveryDlg::keyPressEvent(QKeyEvent* event)
{
    // Neither Return nor Escape may end the wizard.
    switch (event->key()) {
    // Accepted here without reaching QDialog, which would answer Escape with reject() and Return
    // with a click on its default button.
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void CQMRecoveryDlg::closeEvent(QCloseEvent* event)
{
    // A restore never goes on unseen behind a closed window: the window stays until the
    // worker has ended the run, as after 终止.
    if (m_nStep == WizardStep::Running) {
        // Ignored before the question is asked: the message box runs an event loop of its own, in
        // which OnRunEnded can move the step to Finished. A yes given after that falls through to
        // the normal close at the end; a no leaves the window open in either case.
        event->ignore();
        if (!m_askYesNo(Tr(m_app.Language(), "RECOVERY_CLOSE_ASK",
                           QStringLiteral("数据恢复正在进行。终止恢复并关闭窗口吗？")),
                        Tr(m_app.Language(), "RECOVERY_CLOSE_TITLE", QStringLiteral("终止恢复"))))
            return;
        // The answer took its time: the run may have ended meanwhile.
        if (m_nStep == WizardStep::Running) {
            // Read by OnRunEnded, which closes the dialog once the worker has reported the end. It
            // is set before StopRun so that the wish is on record when the end arrives.
            m_bCloseWhenEnded = true;
            StopRun();
            return;
        }
    }
    // A stop is already under way, so closing now needs no second question, just the note to close
    // at the end.
    if (m_nStep == WizardStep::Stopping) {
        m_bCloseWhenEnded = true;
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void CQMRecoveryDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_bPlaced || parentWidget())
        return;
    // Set on the first showing even when nothing is moved, so a window the user has dragged
    // elsewhere stays there when it is shown again.
    m_bPlaced = true;
    const int earlier = m_app.EarlierWizards();
    if (earlier == 0 || !screen())
        return;
    // Centred on the screen, then a step down and right for each wizard already open.
    const QRect area = screen()->availableGeometry();
    // The offset starts over after eight windows: two earlier wizards give 64 pixels, seven give
    // 224, eight give 0 again.
    const int step = 32 * (earlier % 8);
    QPoint place = area.center() - rect().center() + QPoint(step, step);
    // The offset goes right and down, so these are the two edges it could push the window across;
    // the position is held back to keep the window inside them.
    place.setX(qMin(place.x(), area.right() - width()));
    place.setY(qMin(place.y(), area.bottom() - height()));
    move(place);
}

void CQMRecoveryDlg::UpdateNavButtons()
{
    switch (m_nStep) {
    case WizardStep::Folder:
    case WizardStep::Database:
    case WizardStep::Tables:
    case WizardStep::Confirm:
        // The page function takes "true" for disabled, so the answer of CanGoOn goes in reversed.
        m_view.CallScript(QStringLiteral("SetButtonDisable"), {kNextStep, CanGoOn() ? kFalse : kTrue});
        break;
    case WizardStep::Running:
    case WizardStep::Stopping:
        // While the run ends the stop button stays, disabled, and there is no way back.
        m_view.CallScript(QStringLiteral("SetButtonDisable"), {kPrevStep, kTrue});
        m_view.CallScript(QStringLiteral("SetButtonDisable"),
                          {kNextStep, m_nStep == WizardStep::Stopping ? kTrue : kFalse});
        m_view.CallScript(QStringLiteral("SetButtonValue"),
                          {kNextStep, Tr(m_app.Language(), "BTN_STOP_TEXT", QStringLiteral("终止"))});
        break;
    // Nothing to adjust on these two pages: EndRun sets the buttons of Finished itself.
    case WizardStep::Explain:
    case WizardStep::Finished:
        break;
    }
}

// Runs on each Next from the first page, also after the user has come back to it. On success it
// leaves the backup folder in the selection and the save folder in the application; on failure it
// has already logged the reason and told the user, so the caller simply stays on the page.
bool CQMRecoveryDlg::CheckConnection()
{
    CQMSetup& setup = m_app.Setup();
    setup.ReadConnection(ProgramKind::Recovery);
    MySqlSession session;
    // Settings that stand there unread are not replaced by the defaults.
    const bool unreadable = SettingsUnreadable(setup);
    // With unreadable settings the connection is not even tried, and the reason below is then
    // asked for without a session, since there is no connection error to take from it.
    if (unreadable || !ConnectDatabase(&session, setup.m_strHost, setup.m_strUser, setup.m_strPassword,
                                       setup.m_strDBName, setup.m_nPort)) {
        const QString reason =
            ConnectionFailureReason(setup, m_app.Language(), unreadable ? nullptr : &session);
        // The reason is appended after the formatting, so a percent sign in it is not taken for a
        // mark.
        m_app.Log().WriteLog(FormatText(Tr(m_app.Language(), "QMBackup_Execute_Conn_Text",
                                           QStringLiteral("数据库%s连接失败!")),
                                        {setup.m_strDBName}) +
                             reason);
        m_inform(FormatText(Tr(m_app.Language(), "NAV_STATE_EXPLAIN_MESSAGE1",
                               QStringLiteral("数据库参数不正确，请打开%s文件修改数据库参数！")),
                            {CQMUtility::GetProgramFolder() + QStringLiteral("Service.ini")}) +
                     reason,
                 ProgramName());
        return false;
    }
    // The folder is looked up through the open session, so this has to come before Close().
    m_app.Selection().SetFolder(OaInstallation::BackupRootBesideAttachments(&session));
    m_app.SetSaveFolder(CQMSetup::ReadSavePath(ProgramKind::Recovery));
    session.Close();
    return true;
}

void CQMRecoveryDlg::OnNext()
{
    // The page's button may have been pressed twice before it was disabled, or for a
    // page that has gone since: each step checks its own condition again.
    if (!CanGoOn())
        return;
    // Done before the switch, so that a run requested in StartRun finds its receiver already in
    // place.
    if (m_app.Worker())
        m_app.Worker()->SetReportWindow(this);
    switch (m_nStep) {
    case WizardStep::Explain:
        if (!CheckConnection())
            return;
        m_view.ShowFolderPage();
        m_nStep = WizardStep::Folder;
        UpdateNavButtons();
        break;
    case WizardStep::Folder:
        m_view.ShowDatabasePage();
        m_nStep = WizardStep::Database;
        UpdateNavButtons();
        break;
    case WizardStep::Database:
        // A time point on a remote is fetched first, the page saying so meanwhile; its
        // tables are then read as a local one's.
        m_view.FetchChosen([this](const QString& why) {
            // The answer can arrive after the user has gone back. It then belongs to a page that
            // has gone and is dropped, its error message included.
            if (m_nStep != WizardStep::Database)
                return;
            if (!why.isEmpty()) {
                m_inform(why, ProgramName());
                return;
            }
            m_view.ShowTablesPage();
            m_nStep = WizardStep::Tables;
            UpdateNavButtons();
        });
        break;
    case WizardStep::Tables:
        m_view.ShowConfirmPage();
        m_nStep = WizardStep::Confirm;
        UpdateNavButtons();
        break;
    case WizardStep::Confirm:
        if (!m_askYesNo(Tr(m_app.Language(), "AFFIRM_RECOVERY_MESSAGE1",
                           QStringLiteral("数据恢复操作会覆盖现有的数据表，确定继续恢复吗？")),
                        Tr(m_app.Language(), "AFFIRM_RECOVERY_MESSAGE2", QStringLiteral("确认恢复"))))
            return;
        StartRun();
        break;
    // During a run the page's next button carries the text 终止, so the same command means stop
    // here.
    case WizardStep::Running:
        StopRun();
        break;
    case WizardStep::Stopping:
        break;
    case WizardStep::Finished:
        // Posted, so that the dialog ends after this handler has returned.
        QMetaObject::invokeMethod(
            this, [this] { done(QDialog::Accepted); }, Qt::QueuedConnection);
        break;
    }
}

void CQMRecoveryDlg::StartRun()
{
    m_app.Selection().ForgetAnswer();
    m_view.ShowProgressPage();
    // The page and the step have to be set before the run is requested: reports write into the
    // progress page, and OnRunEnded accepts an end in Running or Stopping only.
    m_nStep = WizardStep::Running;
    m_bCloseWhenEnded = false;
    UpdateNavButtons();
    if (m_app.Worker()) {
        m_app.Worker()->SetChoices(m_app.Selection().Choices(m_view.SuspectTables()));
        m_app.Worker()->SetSettings(m_app.Setup());
        // The worker may report before this call has returned, but reports are handled on this
        // thread and so compare against m_run after it has been assigned.
        m_run = m_app.Worker()->RequestRun();
    } else {
        // Without a worker no end would be reported, and the wizard would stay in Running for
        // good.
        EndRun();
    }
}

// Serves both to enable the page's button and to check each press again in OnNext, so the two
// follow the same rule. The checks tied to one step come first, then the view's pending work, then
// the selection's own condition for the step.
bool CQMRecoveryDlg::CanGoOn() const
{
    // A new restore waits until the last run has ended.
    if (m_nStep == WizardStep::Confirm && m_app.Worker() && m_app.Worker()->RunPending())
        return false;
    if (m_nStep == WizardStep::Folder && !m_view.FolderUsable())
        return false;
    if (m_view.Busy())
        return false;
    return m_app.Selection().CanAdvance(m_nStep);
}

// Asks for the stop and returns at once. The step stays Stopping until OnRunEnded moves it to
// Finished, and m_run names the run that is meant.
void CQMRecoveryDlg::StopRun()
{
    if (m_app.Worker())
        m_app.Worker()->RequestStop(m_run);
    m_nStep = WizardStep::Stopping;
    UpdateNavButtons();
}

// Gives both buttons back after the run: the previous one leads to the Confirm page again, the
// next one now closes the wizard.
void CQMRecoveryDlg::EndRun()
{
    m_nStep = WizardStep::Finished;
    m_view.CallScript(QStringLiteral("SetButtonDisable"), {kPrevStep, kFalse});
    m_view.CallScript(QStringLiteral("SetButtonDisable"), {kNextStep, kFalse});
    m_view.CallScript(QStringLiteral("SetButtonValue"),
                      {kNextStep, Tr(m_app.Language(), "BTN_FINISH_TEXT", QStringLiteral("完成"))});
}

void CQMRecoveryDlg::OnPrev()
{
    switch (m_nStep) {
    case WizardStep::Folder:
        m_view.ShowExplainPage();
        m_nStep = WizardStep::Explain;
        break;
    case WizardStep::Database:
        m_view.ShowFolderPage();
        m_nStep = WizardStep::Folder;
        break;
    case WizardStep::Tables:
        m_view.ShowDatabasePage();
        m_nStep = WizardStep::Database;
        break;
    case WizardStep::Confirm:
        m_app.Selection().ForgetAnswer();
        m_view.ShowTablesPage();
        m_nStep = WizardStep::Tables;
        break;
    // Goes back past the progress page to Confirm, from where a restore can be started again.
    case WizardStep::Finished:
        m_view.ShowConfirmPage();
        m_nStep = WizardStep::Confirm;
        break;
    case WizardStep::Running:
    case WizardStep::Stopping:
        return; // no way back into a new restore until the run has ended
    case WizardStep::Explain:
        break;
    }
    UpdateNavButtons();
}

void CQMRecoveryDlg::OnRunReport(RunId run, int percent, const RestoreReport& report)
{
    // The report is captured by reference, which holds because the worker waits until the lambda
    // has run. The run is compared inside it, so m_run is read on the interface thread alone.
    CallAndWait(this, [this, run, percent, &report] {
        if (run == m_run)
            ShowProgress(percent, report);
    });
}

void CQMRecoveryDlg::OnRunEnded(RunId run, RunOutcome outcome)
{
    CallAndWait(this, [this, run, outcome] {
        // The step is checked as well as the run, so an end that comes when the wizard has already
        // left the run changes nothing.
        if (run == m_run && (m_nStep == WizardStep::Running || m_nStep == WizardStep::Stopping)) {
            // The heading follows the worker's outcome and not the step: a run that completed
            // although a stop was asked for is shown as finished.
            ShowEndHeading(outcome == RunOutcome::Stopped);
            EndRun();
            // The worker is still waiting for this call. Posting the close lets it return first,
            // before the dialog's loop ends and InitInstance waits for the worker in turn.
            if (m_bCloseWhenEnded)
                QMetaObject::invokeMethod(
                    this, [this] { done(QDialog::Rejected); }, Qt::QueuedConnection);
        }
    });
}

QString CQMRecoveryDlg::ColourText(RgbValue colour)
{
    // Pads to two digits, without which small parts would shorten the colour: 0xcc0800 gives "cc",
    // "08" and "00", so "#cc0800".
    const auto hex = [](int value) { return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')); };
    return QLatin1Char('#') + hex((colour >> 16) & 0xff) + hex((colour >> 8) & 0xff) + hex(colour & 0xff);
}

void CQMRecoveryDlg::ShowProgress(int percent, const RestoreReport& report)
{
    // The bar's label: items done of all, and the percentage.
    QString count;
    // Without a total the label stays empty and the bar gets the percentage alone. With 3 done of
    // 12 at 25 percent the default text becomes "3/12个文件（25%）"; the percentage is the worker's and
    // is not worked out here.
    if (report.nTotal > 0) {
        // A language with plurals has a text for one item.
        const QString format =
            report.nTotal == 1
                ? Tr(m_app.Language(), "RECOVERY_PROGRESS_COUNT_ONE", QStringLiteral("%d/%d个文件（%d%%）"))
                : Tr(m_app.Language(), "RECOVERY_PROGRESS_COUNT", QStringLiteral("%d/%d个文件（%d%%）"));
        count = FormatText(format, {QString::number(report.nDone), QString::number(report.nTotal),
                                    QString::number(percent)});
    }
    m_view.CallScript(QStringLiteral("SetProgress"), {QString::number(percent), count});
    // The worker has escaped everything from outside the program; the line goes in as it is.
    m_view.CallScript(QStringLiteral("AddLog"), {FormatText(QStringLiteral("<div style='color:%s;'>%s</div>"),
                                                            {ColourText(report.crColor), report.strText})});
}

void CQMRecoveryDlg::ShowEndHeading(bool stopped)
{
    const QString heading =
        stopped ? Tr(m_app.Language(), "RECOVERY_STOPPED_TITLE", QStringLiteral("数据恢复已终止"))
                : Tr(m_app.Language(), "RECOVERY_FINISHED_TITLE", QStringLiteral("数据恢复已完成"));
    // Replaces the element's whole content, so the heading shown during the run gives way instead
    // of being joined by a second one.
    m_view.SetInnerHtml(QStringLiteral("north"), QStringLiteral("<h4>") + heading + QStringLiteral("</h4>"));
}

} // namespace qmrecovery
