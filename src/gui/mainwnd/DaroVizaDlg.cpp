/*
 * Builds the main window and drives a search through it. The constructor lays out the widgets,
 * bars and commands, loads the criteria and connection settings into the sheet and engine, and
 * ends in the New Search state. Search Now hands the criteria to the engine and starts the 250 ms
 * search timer, whose activity is what IsSearching reports. The engine's reports then arrive
 * through the bridge, rows are batched by a single-shot timer, and FinishSearch, called from
 * either path, closes the run. The command flags are gathered in fields and applied together by
 * UpdateCommands.
 */
#include "mainwnd/DaroVizaDlg.h"

#include <QApplication>
#include <QGridLayout>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

#include "accessories/HelpCommands.h"
#include "common/ByteText.h"
#include "common/MessageBox.h"
#include "common/Settings.h"
#include "desktop/SearchNotifier.h"
#include "engine/CellText.h"
#include "engine/StatusTexts.h"
#include "log/Log.h"
#include "mainwnd/BusyIcon.h"
#include "mainwnd/ResultList.h"
#include "mainwnd/ResultModel.h"
#include "mainwnd/StatusPane.h"
#include "options/OptionSheet.h"

namespace {

// Pane 1 holds the run state ("Ready", the found count, the thread count) at this fixed width;
// pane 0 takes the rest of the bar.
constexpr int kStatusPane1Width = 150;
constexpr int kTimerPeriodMs = 250;
constexpr int kTicksPerCheck = 8; // the timer checks the engine every 2 seconds
// Rows reported by a running search reach the list at most this often: each growth repaints the
// list, and the UI thread keeps its time for the user.
constexpr int kRowBatchMs = 100;

} // namespace

// The engine is given the bridge to report to; the bridge is declared first, so it is built before
// the engine and destroyed after it. The action set must exist before BuildBars fills the menus,
// and every widget before ConnectCommands wires it.
CDaroVizaDlg::CDaroVizaDlg(QWidget* pParent) : QMainWindow(pParent), m_engine(&m_bridge) {
    setWindowTitle(QStringLiteral("Trawlex"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/trawlex.svg")));
    // The provider captures this, so the destructor clears it before the window goes.
    SetTypeNameProvider([this](const std::string& strName) { return m_types.TypeName(strName); });

    m_pActions = new CMainActions(this);
    m_pNotifier = new CSearchNotifier(this);
    BuildLayout();
    BuildBars();
    BuildTransfers();
    ConnectCommands();

    // With false the stored criteria are shown in the sheet; OnSearchNow passes true to take them
    // back from it.
    m_pSheet->ExchangeCriteria(m_criteria, false);
    // The saved connection count goes to both the sheet and the engine, so the first search uses
    // the same number the sheet shows.
    const int nConnections = ReadConnectionsPerServer();
    m_pSheet->SetConnectionsPerServer(nConnections);
    m_engine.SetFtpConnections(nConnections);
    m_engine.SetFtpInsecure(ReadFtpInsecure());
    m_searchTimer.setInterval(kTimerPeriodMs);
    connect(&m_searchTimer, &QTimer::timeout, this, &CDaroVizaDlg::OnSearchTimer);
    connect(&m_bridge, &CSearchBridge::EventsPending, this, &CDaroVizaDlg::OnSearchEvents);
    m_rowTimer.setSingleShot(true);
    m_rowTimer.setInterval(kRowBatchMs);
    connect(&m_rowTimer, &QTimer::timeout, this, [this] {
        // The run may have finished while the 100 ms passed; FinishSearch then sizes the list
        // itself.
        if (!IsSearching())
            return;
        // TakeCount gives the newest number of rows reported, so several reports within one batch
        // cost one growth of the list.
        m_pModel->GrowTo(m_bridge.TakeCount());
        m_pNotifier->SearchProgress(m_pModel->rowCount());
    });

    // Puts the window into the New Search state: reset sheet, empty list, "Ready" and the commands
    // that follow from having no result.
    OnNewSearch();

    QSize minimum = minimumSizeHint();
    // At least 400 pixels high, and opened at no less than 860 by 620.
    setMinimumSize(minimum.width(), std::max(400, minimum.height()));
    resize(sizeHint().expandedTo(QSize(860, 620)));
}

CDaroVizaDlg::~CDaroVizaDlg() {
    // The children still report focus and selection changes while QWidget tears them down.
    m_pList->disconnect(this);
    m_pList->selectionModel()->disconnect(this);
    m_pModel->disconnect(this);
    SetTypeNameProvider({});
    // Asks the engine's threads to stop before the members are destroyed, the engine before the
    // bridge.
    m_engine.RequestStop();
}

// Row 0 holds the sheet (column 0, which takes the spare width) and the button column; row 1,
// which takes the spare height, is the result list across both columns.
void CDaroVizaDlg::BuildLayout() {
    auto* pCentral = new QWidget(this);
    auto* pGrid = new QGridLayout(pCentral);

    m_pSheet = new COptionSheet(pCentral);
    m_pSheet->setObjectName(QStringLiteral("optionSheet"));

    auto* pButtons = new QVBoxLayout;
    m_pSearchNow = new QPushButton(QStringLiteral("&Search Now"), pCentral);
    m_pSearchNow->setObjectName(QStringLiteral("searchNow"));
    m_pStop = new QPushButton(QStringLiteral("Sto&p Search"), pCentral);
    m_pStop->setObjectName(QStringLiteral("stopSearch"));
    m_pReset = new QPushButton(QStringLiteral("&Reset"), pCentral);
    m_pReset->setObjectName(QStringLiteral("reset"));
    m_pBusyIcon = new CBusyIcon(pCentral);
    m_pBusyIcon->setObjectName(QStringLiteral("busyIcon"));
    pButtons->addSpacing(16);
    for (QPushButton* pButton : {m_pSearchNow, m_pStop, m_pReset}) {
        pButtons->addWidget(pButton);
        pButtons->addSpacing(8);
    }
    pButtons->addWidget(m_pBusyIcon, 0, Qt::AlignHCenter);
    pButtons->addStretch(1);

    m_pList = new CResultList(pCentral);
    m_pList->setObjectName(QStringLiteral("resultList"));
    m_pModel = new CResultModel(m_engine, m_types, this);
    m_pList->setModel(m_pModel);

    pGrid->addWidget(m_pSheet, 0, 0);
    pGrid->addLayout(pButtons, 0, 1);
    pGrid->addWidget(m_pList, 1, 0, 1, 2);
    pGrid->setColumnStretch(0, 1);
    pGrid->setRowStretch(1, 1);
    setCentralWidget(pCentral);
}

void CDaroVizaDlg::BuildBars() {
    m_pActions->FillMenuBar(menuBar());

    auto* pToolBar = new QToolBar(QStringLiteral("Toolbar"), this);
    pToolBar->setObjectName(QStringLiteral("toolBar"));
    pToolBar->setMovable(false);
    pToolBar->setFloatable(false);
    pToolBar->setIconSize(QSize(22, 22));
    m_pActions->FillToolBar(pToolBar);
    addToolBar(Qt::TopToolBarArea, pToolBar);

    // Pane 0 stretches across the bar; pane 1 is a permanent widget, so it stays at the right
    // edge.
    for (int nPane = 0; nPane < 2; ++nPane) {
        m_pPanes[nPane] = new CStatusPane(statusBar());
        m_pPanes[nPane]->setObjectName(QStringLiteral("statusPane%1").arg(nPane));
    }
    m_pPanes[1]->setFixedWidth(kStatusPane1Width);
    m_pPanes[1]->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    statusBar()->addWidget(m_pPanes[0], 1);
    statusBar()->addPermanentWidget(m_pPanes[1]);
}

void CDaroVizaDlg::ConnectCommands() {
    // Connects a command's action to a slot of this window that takes no arguments.
    auto on = [this](ECommand command, void (CDaroVizaDlg::*pSlot)()) {
        connect(Action(command), &QAction::triggered, this, pSlot);
    };
    on(ECommand::NewSearch, &CDaroVizaDlg::OnNewSearch);
    on(ECommand::OpenResult, &CDaroVizaDlg::OnOpenResult);
    on(ECommand::SaveResult, &CDaroVizaDlg::OnSaveResult);
    on(ECommand::ExportText, &CDaroVizaDlg::OnExportText);
    on(ECommand::ExportHtml, &CDaroVizaDlg::OnExportHtml);
    on(ECommand::OpenConfiguration, &CDaroVizaDlg::OnOpenConfiguration);
    on(ECommand::SaveConfiguration, &CDaroVizaDlg::OnSaveConfiguration);
    on(ECommand::Back, &CDaroVizaDlg::OnBack);
    on(ECommand::Forward, &CDaroVizaDlg::OnForward);
    on(ECommand::TopLevel, &CDaroVizaDlg::OnTopLevel);
    // Exit goes through close(), so closeEvent decides just as for the window's own close button.
    connect(Action(ECommand::Exit), &QAction::triggered, this, &QWidget::close);
    on(ECommand::SelectAll, &CDaroVizaDlg::OnSelectAll);
    on(ECommand::InvertSelection, &CDaroVizaDlg::OnInvertSelection);
    on(ECommand::Find, &CDaroVizaDlg::OnFind);
    on(ECommand::FindNext, &CDaroVizaDlg::OnFindNext);
    on(ECommand::Open, &CDaroVizaDlg::OnOpen);
    on(ECommand::OpenFolder, &CDaroVizaDlg::OnOpenFolder);
    on(ECommand::ShortcutOnDesktop, &CDaroVizaDlg::OnShortcutOnDesktop);
    on(ECommand::ShortcutTo, &CDaroVizaDlg::OnShortcutTo);
    on(ECommand::Copy, &CDaroVizaDlg::OnCopy);
    on(ECommand::CopyUrl, &CDaroVizaDlg::OnCopyUrl);
    on(ECommand::Download, &CDaroVizaDlg::OnDownload);

    // Each page is captured by value, so every action opens its own page.
    auto help = [this](ECommand command, EHelpPage page) {
        connect(Action(command), &QAction::triggered, this,
                [this, page] { OpenHelpPage(this, page); });
    };
    help(ECommand::HelpContents, EHelpPage::Contents);
    help(ECommand::GettingStarted, EHelpPage::GettingStarted);
    help(ECommand::CustomSupport, EHelpPage::CustomSupport);
    connect(Action(ECommand::TipOfTheDay), &QAction::triggered, this,
            [this] { ShowTipOfTheDay(this, false); });
    connect(Action(ECommand::WebPage), &QAction::triggered, this,
            [this] { OpenProductWebPage(this); });
    connect(Action(ECommand::About), &QAction::triggered, this, [this] { ShowAboutBox(this); });

    connect(m_pSearchNow, &QPushButton::clicked, this, &CDaroVizaDlg::OnSearchNow);
    connect(m_pStop, &QPushButton::clicked, this, &CDaroVizaDlg::OnStop);
    connect(m_pReset, &QPushButton::clicked, this, &CDaroVizaDlg::OnReset);

    ConnectResultList();
}

// nPane is 0 or 1, the index into m_pPanes.
QString CDaroVizaDlg::StatusText(int nPane) const {
    return m_pPanes[nPane]->Text();
}

void CDaroVizaDlg::SetStatus(int nPane, const QString& strText) {
    m_pPanes[nPane]->SetText(strText);
}

// The one place that decides which commands are enabled, run on every change of the state.
void CDaroVizaDlg::UpdateCommands() {
    // Copy and Download exclude each other by where the result came from: Copy for local results,
    // Download for FTP ones; Copy URL needs exactly one selected item, the shortcuts at least one.
    const bool bSearching = IsSearching();
    const bool bFromFtp = m_engine.HasFtpResults();
    auto enable = [this](ECommand command, bool bEnabled) {
        Action(command)->setEnabled(bEnabled);
    };
    enable(ECommand::SaveResult, m_bHasResult);
    enable(ECommand::ExportText, m_bHasResult);
    enable(ECommand::ExportHtml, m_bHasResult);
    enable(ECommand::ShortcutOnDesktop, m_nSelected >= 1);
    enable(ECommand::ShortcutTo, m_nSelected >= 1);
    enable(ECommand::CopyUrl, m_nSelected == 1);
    enable(ECommand::Find, m_bFindEnabled);
    enable(ECommand::FindNext, m_bFindEnabled);
    enable(ECommand::Back, m_bCanBack);
    enable(ECommand::Forward, m_bCanForward);
    enable(ECommand::TopLevel, m_bCanTop);
    enable(ECommand::Copy, m_nSelected >= 1 && !bFromFtp);
    enable(ECommand::Download, m_nSelected >= 1 && bFromFtp);
    // Search Now is the only button disabled during a run; Stop stays enabled and OnStop ignores
    // it when nothing runs.
    m_pSearchNow->setEnabled(!bSearching);
    UpdateDefaultButton();
}

// Enter presses Search Now while idle and Stop while a search runs; no button while the result
// list has the focus and something to act on.
void CDaroVizaDlg::UpdateDefaultButton() {
    // Example: with the list focused and 5 rows, neither button is default, so Enter goes to the
    // list; with 0 rows the default button takes it.
    const bool bListTakesEnter = m_pList->hasFocus() && m_pModel->rowCount() > 0;
    m_pSearchNow->setDefault(!bListTakesEnter && !IsSearching());
    m_pStop->setDefault(!bListTakesEnter && IsSearching());
}

void CDaroVizaDlg::RefreshCommandState(bool bHasResult) {
    m_bHasResult = m_bFindEnabled = bHasResult;
    // Called with true, these give whether Back, Forward and Top Level could move; GoToLevel calls
    // them with false to move.
    m_bCanBack = m_engine.GoBack(true);
    m_bCanForward = m_engine.GoForward(true);
    m_bCanTop = m_engine.GoTopLevel(true);
    m_nSelected = m_pList->SelectedRowCount();
    UpdateCommands();
}

void CDaroVizaDlg::DescribeView(bool bHasResult) {
    // Pane 0 is cleared of any run message such as "Stop Searching...".
    SetStatus(0, {});
    SetStatus(1, bHasResult ? FromBytes(FoundCountText(m_engine.GetResultCount()))
                            : QStringLiteral("Ready"));
    RefreshCommandState(bHasResult);
}

void CDaroVizaDlg::OnSearchNow() {
    // A second press while running does nothing; a sheet that ExchangeCriteria rejects also starts
    // nothing.
    if (m_engine.IsRunning())
        return;
    if (!m_pSheet->ExchangeCriteria(m_criteria, true))
        return;
    // The number a search used is kept for the next start of the program.
    const int nConnections = m_pSheet->GetConnectionsPerServer();
    m_engine.SetFtpConnections(nConnections);
    WriteConnectionsPerServer(nConnections);
    m_engine.SetCriteria(m_criteria);
    ClearLog();
    const int nTarget = m_engine.GetRunValues().m_nTarget;
    const std::string strSearching = StartStatusText(nTarget);
    AppendLog(strSearching);
    // Only FTP and LAN targets bring the log page forward; other targets leave the sheet on its
    // current page.
    if (nTarget == TARGET_FTP || nTarget == TARGET_LAN)
        m_pSheet->ShowLogPage();

    // Zeroed before the start, so no count left from the previous run grows the new list.
    m_bridge.ResetCount();
    bool bStarted = false;
    // The engine starts inside the model's Reload, so the reload brackets the engine's change of
    // its results.
    m_pModel->Reload([&] { bStarted = m_engine.Start(); });
    if (!bStarted) {
        // Every target but the last result clears the result shown before it can fail.
        DescribeView(m_engine.GetResultCount() > 0);
        return;
    }
    SetStatus(0, {});
    SetStatus(1, FromBytes(strSearching));
    m_bFindEnabled = true;
    // A running search has no levels to move between and no selection, whatever the last result
    // allowed.
    m_bCanTop = m_bCanForward = m_bCanBack = false;
    m_nSelected = 0;
    m_nTick = 0;
    // Starting the timer is what makes IsSearching true, so it comes only after the failed-start
    // return.
    m_searchTimer.start();
    m_pNotifier->SearchStarted();
    UpdateCommands();
}

// Only asks the engine to stop; the run ends later, when an event or the timer's check finds that
// FinishSearch succeeds.
void CDaroVizaDlg::OnStop() {
    if (!m_engine.IsRunning())
        return;
    m_engine.RequestStop();
    SetStatus(0, QStringLiteral("Stop Searching..."));
    AppendLog("Stop Searching...");
}

void CDaroVizaDlg::OnSearchEvents() {
    CSearchBridge::CEvents events = m_bridge.TakeEvents();
    // A connection waits for each answer (a stop or the end of the run ends the wait).
    for (const CSearchBridge::CHostKeyAsked& asked : events.arrHostKeys)
        asked.pAnswer->Give(IsSearching() && TrustHostKey(asked.question));
    if (!IsSearching())
        return; // reports that arrive after the finish are already counted
    // Rows arrive in batches: the timer takes the newest count, and the first report after that
    // posts again. Started on every event, so a posted count is always taken.
    if (!m_rowTimer.isActive())
        m_rowTimer.start();
    if (events.strStatus)
        SetStatus(0, FromBytes(*events.strStatus));
    // Pane 1 shows the live thread count during a run, and the found count once FinishSearch has
    // run.
    if (events.bWorkersChanged)
        SetStatus(1, QStringLiteral("Active thread(s): %1").arg(m_engine.GetActiveWorkerCount()));
    // FinishSearch returns false while threads remain; the timer's two-second check then tries
    // again.
    if (events.bRunMayBeOver)
        FinishSearch();
}

bool CDaroVizaDlg::TrustHostKey(const CHostKeyQuestion& question) {
    // Any answer other than Yes, the default No included, means the key is not trusted.
    CMessageRequest request;
    request.strText = QStringLiteral("The server's host key is not known:\n\n%1 port %2\n%3 %4\n\n"
                                     "Trust it and go on? Yes adds it to ~/.ssh/known_hosts.")
                          .arg(FromBytes(question.strHost))
                          .arg(question.nPort)
                          .arg(FromBytes(question.strKeyType), FromBytes(question.strFingerprint));
    request.icon = QMessageBox::Question;
    request.buttons = QMessageBox::Yes | QMessageBox::No;
    request.defaultButton = QMessageBox::No;
    return ShowMessage(this, request) == QMessageBox::Yes;
}

void CDaroVizaDlg::OnSearchTimer() {
    m_pBusyIcon->Step();
    // Example: ticks 1 to 7 return here after moving the icon; the 8th resets m_nTick and checks
    // the engine.
    if (++m_nTick < kTicksPerCheck)
        return;
    m_nTick = 0;
    if (FinishSearch())
        return;
    // While a stop is pending, pane 0 is set back to the stop message at every check, over any
    // status the events wrote.
    if (m_engine.IsStopRequested())
        SetStatus(0, QStringLiteral("Stop Searching..."));
}

bool CDaroVizaDlg::FinishSearch() {
    if (!m_engine.Finish())
        return false;
    const bool bSearchEnded = IsSearching(); // not so when Back, Forward or Top Level show a level
    const int nCount = m_engine.GetResultCount();
    // With 80 rows shown and 120 results the list only grows; with 120 rows shown and 80 results
    // it is reloaded.
    if (nCount >= m_pModel->rowCount())
        m_pModel->GrowTo(nCount);
    else
        m_pModel->Reload();
    AppendLog(SearchFinishedText(nCount));
    // Stopping the timer ends IsSearching, so DescribeView enables the commands of a finished
    // result.
    m_searchTimer.stop();
    m_pBusyIcon->GoHome();
    DescribeView(true);
    if (bSearchEnded)
        m_pNotifier->SearchFinished(nCount);
    return true;
}

bool CDaroVizaDlg::ConfirmReset() {
    // Example: 0 servers and 0 folders resets without asking; 3 servers and 0 folders asks,
    // quoting both counts.
    const int nServers = m_pSheet->GetServerCount();
    const int nFolders = m_pSheet->GetFolderCount();
    if (nServers == 0 && nFolders == 0)
        return true;
    return AskYesNo(this, QStringLiteral("Reset every option and empty the server list (%1) and "
                                         "the folder list (%2)?")
                              .arg(nServers)
                              .arg(nFolders));
}

void CDaroVizaDlg::OnReset() {
    if (!ConfirmReset())
        return;
    // Default criteria, shown in the sheet; the engine and the result list are left as they are.
    m_criteria = CSearchCriteria();
    m_pSheet->ExchangeCriteria(m_criteria, false);
    UpdateDefaultButton();
}

void CDaroVizaDlg::OnNewSearch() {
    if (!CanClose())
        return;
    // The wait cursor covers the sheet reset and the engine reset, which runs inside the model's
    // Reload.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_pSheet->ResetSheet();
    m_pModel->Reload([this] { m_engine.Reset(false); });
    DescribeView(false);
    QApplication::restoreOverrideCursor();
}

// The move runs inside the model's Reload; when the engine does not move, the log and panes are
// left alone.
void CDaroVizaDlg::GoToLevel(bool (CSearchEngine::*pGo)(bool)) {
    bool bMoved = false;
    m_pModel->Reload([&] { bMoved = (m_engine.*pGo)(false); });
    if (!bMoved)
        return;
    ClearLog();
    // The log is off while FinishSearch runs, so showing a stored level adds no "Search finished"
    // line; when the engine's Finish succeeds the panes and commands describe that level, and the
    // search timer, already stopped, keeps the notifier silent.
    SetLogEnabled(false);
    FinishSearch();
    SetLogEnabled(true);
}

// Back, Forward and Top Level differ only in which engine move GoToLevel runs.
void CDaroVizaDlg::OnBack() {
    GoToLevel(&CSearchEngine::GoBack);
}

void CDaroVizaDlg::OnForward() {
    GoToLevel(&CSearchEngine::GoForward);
}

void CDaroVizaDlg::OnTopLevel() {
    GoToLevel(&CSearchEngine::GoTopLevel);
}
