#pragma once
#include <QMainWindow>
#include <QTimer>
#include <memory>

#include "engine/SearchEngine.h"
#include "mainwnd/FileTypeCatalog.h"
#include "mainwnd/MainActions.h"
#include "mainwnd/SearchBridge.h"
#include "options/SearchCriteria.h"

class CBusyIcon;
class CTransfers;
class QDockWidget;
class COptionSheet;
class CResultList;
class CResultModel;
class CSearchNotifier;
class CStatusPane;
class QMenu;
class QMimeData;
class QPushButton;

// The program's window: menu bar, toolbar, the option sheet with the search buttons beside it,
// the result list below, the transfers panel (a dock at the bottom, shown from the first
// download on) and a status bar of two panes (0: what is going on now, 1: the run state) with
// the download totals between them while there are downloads. It owns the criteria record and the
// search engine, drives a search from Search Now to its finish and carries every command of its
// menus and toolbar.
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
    // True when no result would be lost, or the user agrees to lose the results that no file
    // has taken ("Discard the N unsaved results?", No the default).
    bool MayDiscardResults();
    // True when no download runs, or the user agrees to stop them ("N file(s) are still
    // downloading...", No the default). Closing then pauses them: their ".part" files stay.
    bool MayStopDownloads();
    // Open Configuration without the dialog: the pages show the file's criteria. A file that
    // cannot be read is reported and changes nothing (false).
    bool OpenConfigurationFile(const QString& strPath);
    // Open Result without the dialog: the list shows the file's result. False, after saying
    // why, while a search runs (nothing changed) or when the file cannot be read (empty list).
    bool OpenResultFile(const QString& strPath);

    CSearchEngine& Engine() { return m_engine; }
    QAction* Action(ECommand command) const { return m_pActions->Get(command); }
    QString StatusText(int nPane) const;
    // A search has started and not yet finished.
    bool IsSearching() const { return m_searchTimer.isActive(); }

    // The context menu for the selection (file, folder or several items), or nullptr when
    // nothing is selected. The caller owns it.
    QMenu* CreateContextMenu(QWidget* pParent);
    // The selected local items as files for the clipboard or a drag (a URI list, and the same
    // list marked "copy" for file managers), or nullptr when there are none or they are FTP
    // results. The caller owns it.
    QMimeData* CreateFileMimeData() const;
    QString FindText() const { return m_strFindText; }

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
    void OnColumnClicked(int nColumn);
    void OnSelectAll();
    void OnInvertSelection();
    void OnFind();
    void OnFindNext();
    void OnOpen();
    void OnOpenFolder();
    void OnShortcutOnDesktop();
    void OnShortcutTo();
    void OnCopy();
    void OnCopyUrl();
    void OnDownload();

protected:
    // The window's own events (DaroVizaDlgFrame.cpp).
    bool event(QEvent* pEvent) override;
    void closeEvent(QCloseEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    QMenu* createPopupMenu() override;

private:
    // Whether the focused widget selects and copies on its own (a list, a read-only text), so
    // that Ctrl+A and Ctrl+C are its keys rather than the window's commands on the results
    // (DaroVizaDlgFrame.cpp).
    bool FocusKeepsEditKey(const QKeyEvent& key) const;
    void BuildLayout();
    void BuildBars();
    void ConnectCommands();
    void SetStatus(int nPane, const QString& strText);
    void UpdateCommands();
    void UpdateDefaultButton();
    // The panes and the commands describe the view now shown: a result (bHasResult) says how
    // many rows it has; no result is "Ready", with nothing to save, export or find.
    void DescribeView(bool bHasResult);
    // True when the lists are empty or the user agrees to empty them.
    bool ConfirmReset();
    void OnSearchEvents();
    // Asks whether an SFTP server's unknown host key is to be trusted (Yes, No; No is the
    // default button).
    bool TrustHostKey(const CHostKeyQuestion& question);
    void OnSearchTimer();
    void GoToLevel(bool (CSearchEngine::*pGo)(bool));
    void Export(int nKind);

    // The result list (DaroVizaDlgResults.cpp).
    void ConnectResultList();
    void OnSelectionChanged();
    void OnTypeAhead(const QString& strText, int nStart);
    void OnContextMenu(const QPoint& position);
    void UpdateSortIndicator();
    // The actions on results (DaroVizaDlgActions.cpp).
    // Above 10 items, asks strQuestion (with %1 the count); true when the user agrees.
    bool ConfirmMany(const char* pszQuestion, int nCount);
    // The address the desktop opens for the item at a view row (its folder's when bFolder): a
    // file:// URI or an ftp:// URL with the server's login; empty when the row does not exist.
    std::string ItemUrl(int nViewIndex, bool bFolder) const;
    // Hands that address to the desktop; a failure is reported unless *pReported says one was.
    void OpenItemUrl(int nViewIndex, bool bFolder, const std::shared_ptr<bool>& pReported);
    void CreateShortcuts(const QString& strFolder);
    // The transfers panel and the status bar's download pane (DaroVizaDlgDownload.cpp).
    void BuildTransfers();
    // Downloads the files at the view rows into the cache folder, then opens each with the
    // desktop (a copy there of the same size and time is not fetched again).
    void OpenRemoteFiles(const std::vector<int>& arrRows);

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
    CSearchNotifier* m_pNotifier = nullptr; // the desktop's badge and notification
    CTransfers* m_pTransfers = nullptr;
    QDockWidget* m_pTransfersDock = nullptr;
    CStatusPane* m_pDownloadPane = nullptr; // the download totals, while there are downloads

    // Command state, refreshed by RefreshCommandState and by a search's start.
    bool m_bHasResult = false;
    bool m_bFindEnabled = false;
    bool m_bCanBack = false;
    bool m_bCanForward = false;
    bool m_bCanTop = false;
    int m_nSelected = 0;

    QString m_strFindText; // kept while the program runs

    QTimer m_searchTimer; // 250 ms while a search runs
    int m_nTick = 0;
    QTimer m_rowTimer; // grows the list to the newest reported count
};
