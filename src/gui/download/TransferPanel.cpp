/*
 * Shows the transfers table over the CTransfers model, with a delegate that draws the Progress
 * column as a bar, and a row of buttons wired straight to CTransfers slots. Each Changed signal
 * from CTransfers recomputes which buttons are enabled. Open Folder picks a row and passes a
 * folder for it to the desktop opener.
 */
#include "download/TransferPanel.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include "common/DesktopOpen.h"
#include "download/Transfers.h"

namespace {

// Draws the Progress column as a progress bar; a file of unknown size shows none.
class CProgressDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* pPainter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const int nPercent = index.data().toInt();
        // The model gives -1 for an unknown size. Painting with an empty index draws the cell
        // without its data, so neither a bar nor a number appears.
        if (nPercent < 0)
            return QStyledItemDelegate::paint(pPainter, option, QModelIndex());
        QStyleOptionProgressBar bar;
        // The bar is inset 2 px inside the cell and drawn by the application style.
        // State_Horizontal lays it out horizontally.
        bar.rect = option.rect.adjusted(2, 2, -2, -2);
        bar.minimum = 0;
        bar.maximum = 100;
        bar.progress = nPercent;
        bar.text = QStringLiteral("%1%").arg(nPercent);
        bar.textVisible = true;
        bar.state = option.state | QStyle::State_Horizontal;
        QApplication::style()->drawControl(QStyle::CE_ProgressBar, &bar, pPainter);
    }
};

} // namespace

CTransferPanel::CTransferPanel(CTransfers& transfers, QWidget* pParent)
    : QWidget(pParent), m_transfers(transfers) {
    m_pList = new QTableView(this);
    m_pList->setObjectName(QStringLiteral("transferList"));
    m_pList->setModel(transfers.Model());
    // The delegate is parented to the view, so it is deleted along with it.
    m_pList->setItemDelegateForColumn(CTransferModel::Progress, new CProgressDelegate(m_pList));
    m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pList->verticalHeader()->hide();
    m_pList->horizontalHeader()->setStretchLastSection(true);
    m_pList->setColumnWidth(CTransferModel::Name, 220);
    m_pList->setColumnWidth(CTransferModel::Server, 150);
    m_pList->setColumnWidth(CTransferModel::Progress, 120);

    auto button = [this](const char* pszText, const char* pszName) {
        auto* pButton = new QPushButton(QString::fromLatin1(pszText), this);
        pButton->setObjectName(QString::fromLatin1(pszName));
        // Clearing autoDefault keeps Enter from pressing these buttons as a default button.
        pButton->setAutoDefault(false);
        return pButton;
    };
    m_pPause = button("Pause All", "pauseAll");
    m_pResume = button("Resume All", "resumeAll");
    m_pCancel = button("Cancel", "cancelTransfers");
    m_pRetry = button("Retry Failed", "retryFailed");
    m_pOpenFolder = button("Open Folder", "openTransferFolder");
    auto* pButtons = new QHBoxLayout;
    for (QPushButton* pButton : {m_pPause, m_pResume, m_pCancel, m_pRetry})
        pButtons->addWidget(pButton);
    pButtons->addStretch(1);
    pButtons->addWidget(m_pOpenFolder);

    auto* pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(0, 0, 0, 0);
    pLayout->addWidget(m_pList, 1);
    pLayout->addLayout(pButtons);

    // The buttons call the CTransfers slots directly. The panel only reflects the result when
    // CTransfers emits Changed.
    connect(m_pPause, &QPushButton::clicked, &transfers, &CTransfers::PauseAll);
    connect(m_pResume, &QPushButton::clicked, &transfers, &CTransfers::ResumeAll);
    connect(m_pCancel, &QPushButton::clicked, &transfers, &CTransfers::CancelAll);
    connect(m_pRetry, &QPushButton::clicked, &transfers, &CTransfers::RetryFailed);
    connect(m_pOpenFolder, &QPushButton::clicked, this, &CTransferPanel::OnOpenFolder);
    connect(&transfers, &CTransfers::Changed, this, &CTransferPanel::UpdateButtons);
    // Sets the starting enablement before any Changed arrives.
    UpdateButtons();
}

void CTransferPanel::UpdateButtons() {
    using State = CTransferRow::State;
    // Cancel also stays enabled when only paused rows remain, because CancelAll turns paused rows
    // into cancelled failures.
    const bool bPaused = m_transfers.HasRowIn(State::Paused);
    m_pPause->setEnabled(m_transfers.CanPause());
    m_pResume->setEnabled(bPaused);
    m_pCancel->setEnabled(m_transfers.CanPause() || bPaused);
    m_pRetry->setEnabled(m_transfers.HasRowIn(State::Failed));
    // Open Folder is usable as soon as any row exists, since it falls back to the last row.
    m_pOpenFolder->setEnabled(m_transfers.Model()->rowCount() > 0);
}

void CTransferPanel::OnOpenFolder() {
    const CTransferModel& model = *m_transfers.Model();
    if (model.rowCount() == 0)
        return;
    const QModelIndexList selected = m_pList->selectionModel()->selectedRows();
    // With single selection, the first selected row is the only one; with none selected, the
    // newest row is used. For a file that has landed, the folder holding it is opened: with target
    // /dl and strLocal "host/pub/a.txt", that is /dl/host/pub.
    const CTransferRow& row =
        model.Row(selected.isEmpty() ? model.rowCount() - 1 : selected.front().row());
    // A file not yet there: its target folder.
    const QString strFolder =
        row.strLocal.empty() ? row.strTarget : QFileInfo(row.LocalPath()).path();
    // The window is passed as the parent for whatever OpenOrReport shows.
    OpenOrReport(window(), strFolder);
}
