#pragma once
#include <QMainWindow>
#include <QTimer>
#include <exception>
#include <functional>

#include "options/SearchCriteria.h"
#include "engine/SearchEngine.h"
#include "mainwnd/FileTypeCatalog.h"
#include "mainwnd/MainActions.h"
#include "mainwnd/SearchBridge.h"

class CBusyIcon;
class COptionSheet;
class CResultList;
class CResultModel;
class CStatusPane;
class QPushButton;

// The program's window: menu bar, toolbar, the option sheet with the search buttons beside it,
// the result list below and a status bar of two panes (0: what is going on now, 1: the run
// state). It owns the criteria record and the search engine, drives a search from Search Now to
// its finish and carries every command of its menus and toolbar.
//
// UI thread only. The engine reports through the bridge, which outlives it; no exception leaves
// a command: file errors are shown in a message box.
class CDaroVizaDlg : public QMainWindow {
    Q_OBJECT
public:
    explicit CDaroVizaDlg(QWidget* pParent = nullptr);
    ~CDaroVizaDlg() override;

    // Ends the run once every thread of it has ended: the count in pane 1, "Search finished,"
    // in the log, the commands enabled again. False (and nothing changed) while one still runs.
    bool FinishSearch();
    // Sets the result-dependent command state and refreshes every command.
    void RefreshCommandState(bool bHasResult);
    // False, after saying so, while a search runs.
    bool CanClose();

    CSearchEngine& Engine() { return m_engine; }
    QAction* Action(ECommand command) const { return m_pActions->Get(command); }
    QString StatusText(int nPane) const;
    // A search has started and not yet finished.
    bool IsSearching() const { return m_searchTimer.isActive(); }

public Q_SLOTS:
    void OnSearchNow();
    void OnStop();
    void OnReset();
    void OnNewSearch();
    void OnOpenResult();
    void OnSaveResult();
    void OnExportText();
    void OnExportHtml();
    void OnOpenConfiguration();
    void OnSaveConfiguration();
    void OnBack();
    void OnForward();
    void OnTopLevel();

protected:
    bool event(QEvent* pEvent) override;
    void closeEvent(QCloseEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    QMenu* createPopupMenu() override;

private:
    void BuildLayout();
    void BuildBars();
    void ConnectCommands();
    void SetStatus(int nPane, const QString& strText);
    void UpdateCommands();
    void UpdateDefaultButton();
    void OnSearchEvents();
    void OnSearchTimer();
    void GoToLevel(bool (CSearchEngine::*pGo)(bool));
    void Export(int nKind);
    // Runs a file command with the wait cursor, pane 1 showing strBusyText meanwhile (unless
    // empty) and put back afterwards; a failure is shown in a message box. False on failure.
    bool RunFileCommand(const QString& strBusyText, const std::function<void()>& command);
    void ShowFileError(const std::exception& error);

    // Declared before the engine: the engine's threads report to it until the engine is gone.
    CSearchBridge m_bridge;
    CFileTypeCatalog m_types;
    CSearchCriteria m_criteria;
    CSearchEngine m_engine;

    CMainActions* m_pActions = nullptr;
    COptionSheet* m_pSheet = nullptr;
    QPushButton* m_pSearchNow = nullptr;
    QPushButton* m_pStop = nullptr;
    QPushButton* m_pReset = nullptr;
    CBusyIcon* m_pBusyIcon = nullptr;
    CResultList* m_pList = nullptr;
    CResultModel* m_pModel = nullptr;
    CStatusPane* m_pPanes[2] = {};

    // Command state, refreshed by RefreshCommandState and by a search's start.
    bool m_bHasResult = false;
    bool m_bFindEnabled = false;
    bool m_bCanBack = false;
    bool m_bCanForward = false;
    bool m_bCanTop = false;
    int m_nSelected = 0;

    QTimer m_searchTimer; // 250 ms while a search runs
    int m_nTick = 0;
};
