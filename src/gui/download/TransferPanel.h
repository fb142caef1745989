#pragma once
#include <QWidget>

class CTransfers;
class QPushButton;
class QTableView;

// The transfers panel: a row per file (name, server, size, a progress bar, rate, state) and the
// buttons Pause All, Resume All, Cancel, Retry Failed and Open Folder, each enabled when it has
// something to do. Open Folder opens the folder of the selected file (of the last one when none
// is selected) with the desktop.
class CTransferPanel : public QWidget {
    Q_OBJECT
public:
    CTransferPanel(CTransfers& transfers, QWidget* pParent = nullptr);

private:
    void UpdateButtons();
    void OnOpenFolder();

    CTransfers& m_transfers;
    QTableView* m_pList = nullptr;
    QPushButton* m_pPause = nullptr;
    QPushButton* m_pResume = nullptr;
    QPushButton* m_pCancel = nullptr;
    QPushButton* m_pRetry = nullptr;
    QPushButton* m_pOpenFolder = nullptr;
};
