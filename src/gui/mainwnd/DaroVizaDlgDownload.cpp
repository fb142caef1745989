// The main window's downloads: Download of the selected server results, Open of files on
// servers (fetched into the cache folder first), the transfers panel at the bottom and the
// download totals in the status bar.
#include <QDockWidget>
#include <QStandardPaths>
#include <QStatusBar>

#include "common/DesktopOpen.h"
#include "common/MessageBox.h"
#include "common/Settings.h"
#include "download/DownloadDlg.h"
#include "download/TransferPanel.h"
#include "download/Transfers.h"
#include "engine/DownloadSelection.h"
#include "mainwnd/DaroVizaDlg.h"
#include "mainwnd/ResultList.h"
#include "mainwnd/StatusPane.h"

// Creates the transfers object, its dock and the download pane. OnDownload, OpenRemoteFiles and
// MayStopDownloads use m_pTransfers and m_pTransfersDock without a null check, so this has to run
// before any of them.
void CDaroVizaDlg::BuildTransfers() {
    m_pTransfers = new CTransfers(this);
    m_pTransfersDock = new QDockWidget(QStringLiteral("Transfers"), this);
    m_pTransfersDock->setObjectName(QStringLiteral("transfersDock"));
    m_pTransfersDock->setAllowedAreas(Qt::BottomDockWidgetArea);
    m_pTransfersDock->setFeatures(QDockWidget::DockWidgetClosable);
    m_pTransfersDock->setWidget(new CTransferPanel(*m_pTransfers, m_pTransfersDock));
    addDockWidget(Qt::BottomDockWidgetArea, m_pTransfersDock);
    m_pTransfersDock->hide(); // until the first download

    m_pDownloadPane = new CStatusPane(statusBar());
    m_pDownloadPane->setObjectName(QStringLiteral("downloadPane"));
    statusBar()->addWidget(m_pDownloadPane, 1);
    m_pDownloadPane->hide();
    // Each path that a transfer reports as arrived is handed to the desktop to open, and a failure
    // to open it is reported there.
    connect(m_pTransfers, &CTransfers::FileThere, this,
            [this](const QString& strPath) { OpenOrReport(this, strPath); });
    // The pane follows the transfers' status text and hides when that text is empty, so an idle
    // status bar keeps no blank pane.
    connect(m_pTransfers, &CTransfers::Changed, this, [this] {
        const QString strText = m_pTransfers->StatusText();
        m_pDownloadPane->SetText(strText);
        m_pDownloadPane->setVisible(!strText.isEmpty());
    });
}

// Rows are gathered in view order across all selected ranges. Server entries are collected from
// them, and the user is only asked where to download when at least one server entry was found.
void CDaroVizaDlg::OnDownload() {
    std::vector<int> arrRows;
    for (const CViewRange& range : m_pList->SelectedRanges())
        for (int nRow = range.nFirst; nRow < range.nEnd; ++nRow)
            arrRows.push_back(nRow);
    const CFtpServerList* pServers = &m_engine.GetRunValues().m_ftpServers;
    CDownloadSelection selection = CollectDownloads(m_engine, arrRows, false, pServers);
    if (selection.arrServers.empty()) {
        ShowMessage(this, QStringLiteral("The selection holds no file or folder on a server."));
        return;
    }
    CDownloadChoice choice;
    // The stored folder is suggested in the dialog and written back only after the user confirms,
    // so cancelling leaves the stored folder unchanged.
    choice.strFolder = ReadDownloadFolder();
    if (!AskDownloadChoice(this, choice))
        return;
    WriteDownloadFolder(choice.strFolder);
    if (choice.bFlat)
        MakeFlat(selection.arrServers);
    QString strError;
    // On failure, strError fills the message and the dock stays as it was. The dock is shown only
    // when Start succeeds.
    if (!m_pTransfers->Start(selection.arrServers, choice, strError)) {
        ShowMessage(this, QStringLiteral("Cannot download into %1").arg(strError),
                    QMessageBox::Warning);
        return;
    }
    m_pTransfersDock->show();
}

// Fetches server files into a fixed "trawlex" folder under the cache location, with no dialog, so
// that OnOpen can open them once they arrive.
void CDaroVizaDlg::OpenRemoteFiles(const std::vector<int>& arrRows) {
    const CDownloadSelection selection =
        CollectDownloads(m_engine, arrRows, false, &m_engine.GetRunValues().m_ftpServers);
    CDownloadChoice choice;
    choice.strFolder =
        QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/trawlex";
    choice.existing = EExisting::Overwrite; // a stale copy in the cache is replaced
    QString strError;
    if (!m_pTransfers->Start(selection.arrServers, choice, strError, true)) {
        ShowMessage(this, QStringLiteral("Cannot download into %1").arg(strError),
                    QMessageBox::Warning);
        return;
    }
    m_pTransfersDock->show();
}

// Returns true without asking when nothing runs or no file is unfinished. Otherwise the user's
// answer decides whether closeEvent may go on.
bool CDaroVizaDlg::MayStopDownloads() {
    const int nUnfinished = m_pTransfers->UnfinishedCount();
    if (!m_pTransfers->IsRunning() || nUnfinished == 0)
        return true;
    return AskYesNo(this, QStringLiteral("%1 file(s) are still downloading. Stop them and close? "
                                         "What has arrived stays in their \".part\" files for a "
                                         "later download.")
                              .arg(nUnfinished));
}
