#include "options/PageFolder.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "common/ByteText.h"
#include "common/FileCommand.h"
#include "common/FileDialogs.h"
#include "options/ChoiceIndex.h"
#include "options/CommandButtons.h"
#include "options/FolderItemDlg.h"
#include "options/SearchCriteria.h"

namespace {

CFileDialogRequest FolderFileRequest(CFileDialogRequest::Kind kind) {
    CFileDialogRequest request;
    request.kind = kind;
    request.strCaption = kind == CFileDialogRequest::Save ? QStringLiteral("Save Folder List")
                                                          : QStringLiteral("Load Folder List");
    request.strFilter = QStringLiteral("*.fop");
    request.strSuggested = QStringLiteral("FolderOpt.fop");
    request.strDefaultSuffix = QStringLiteral("fop");
    return request;
}

} // namespace

CPageFolder::CPageFolder(QWidget* pParent)
    : QWidget(pParent), m_pMode(new QButtonGroup(this)), m_pList(new QListWidget(this)) {
    m_pList->setObjectName(QStringLiteral("folderList"));
    m_pList->setSelectionMode(QAbstractItemView::SingleSelection);
    // The horizontal scroll range follows the widest entry.
    m_pList->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_pList->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);

    auto* pModes = new QVBoxLayout;
    const char* const arrModes[] = {"Search in all s&ubfolders",
                                    "Search in all but e&xclude:", "&Only search in these:"};
    for (int nMode = 0; nMode < 3; ++nMode) {
        auto* pRadio = new QRadioButton(QString::fromLatin1(arrModes[nMode]), this);
        pRadio->setObjectName(QStringLiteral("folderMode%1").arg(nMode));
        m_pMode->addButton(pRadio, nMode);
        pModes->addWidget(pRadio);
    }
    pModes->addStretch();
    connect(m_pMode, &QButtonGroup::idToggled, this, &CPageFolder::ApplyEnableRule);

    auto* pGroup = new QGroupBox(QStringLiteral("Folders"), this);
    auto* pButtons = new QVBoxLayout;
    m_arrButtons =
        AddCommandButtons<CPageFolder>(pGroup, pButtons, this,
                                       {
                                           {"&Add", "addFolderButton", &CPageFolder::Add},
                                           {"Re&move", "removeFolderButton", &CPageFolder::Remove},
                                           {"&Clear", "clearFoldersButton", &CPageFolder::Clear},
                                           {"&Load", "loadFoldersButton", &CPageFolder::Load},
                                           {"Sa&ve", "saveFoldersButton", &CPageFolder::Save},
                                       });
    connect(m_pList, &QListWidget::itemDoubleClicked, this, &CPageFolder::Edit);

    auto* pGroupLayout = new QHBoxLayout(pGroup);
    m_pList->setParent(pGroup);
    pGroupLayout->addWidget(m_pList, 1);
    pGroupLayout->addLayout(pButtons);

    auto* pLayout = new QHBoxLayout(this);
    pLayout->addLayout(pModes);
    pLayout->addWidget(pGroup, 1);
}

void CPageFolder::Fill(const CSearchCriteria& criteria) {
    if (QAbstractButton* pRadio = m_pMode->button(ChoiceIndex(criteria.m_nFolderMode, 3)))
        pRadio->setChecked(true);
    m_folders.SetItems(criteria.m_arrFolderPatterns);
    Refill(-1);
    ApplyEnableRule();
}

int CPageFolder::GetFolderCount() const {
    return m_folders.GetCount();
}

void CPageFolder::ReadBack(CSearchCriteria& criteria) const {
    criteria.m_nFolderMode = std::max(m_pMode->checkedId(), 0);
    criteria.m_arrFolderPatterns = m_folders.GetItems();
}

void CPageFolder::Refill(int nSelect) {
    m_pList->clear();
    for (const std::string& strFolder : m_folders.GetItems())
        m_pList->addItem(FromBytes(strFolder));
    if (QListWidgetItem* pItem = m_pList->item(nSelect)) {
        m_pList->setCurrentItem(pItem);
        pItem->setSelected(true);
        m_pList->scrollToItem(pItem);
    }
}

void CPageFolder::ApplyEnableRule() {
    const bool bListed = m_pMode->checkedId() > 0;
    m_pList->setEnabled(bListed);
    for (QPushButton* pButton : m_arrButtons)
        pButton->setEnabled(bListed);
}

void CPageFolder::Add() {
    CFolderItemDlg dialog(QStringLiteral("Add Folder Item"), {}, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const int nIndex = m_folders.Add(dialog.GetText());
    if (nIndex != -1)
        Refill(nIndex);
}

int CPageFolder::SelectedIndex() const {
    const QList<QListWidgetItem*> arrSelected = m_pList->selectedItems();
    return arrSelected.isEmpty() ? -1 : m_pList->row(arrSelected.front());
}

void CPageFolder::Edit() {
    const int nIndex = SelectedIndex();
    if (nIndex < 0)
        return;
    CFolderItemDlg dialog(QStringLiteral("Edit Folder Item"), m_folders.GetItems()[size_t(nIndex)],
                          this);
    if (dialog.exec() == QDialog::Accepted)
        Refill(m_folders.Edit(nIndex, dialog.GetText()));
}

void CPageFolder::Remove() {
    const int nIndex = SelectedIndex();
    if (nIndex < 0)
        return;
    Refill(m_folders.Remove(nIndex));
}

void CPageFolder::Clear() {
    m_folders.Clear();
    Refill(-1);
}

void CPageFolder::Load() {
    const QString strPath = AskForFile(this, FolderFileRequest(CFileDialogRequest::Open));
    if (strPath.isEmpty())
        return;
    if (RunFileCommand(this, [&] { m_folders.Load(PathBytes(strPath)); }))
        Refill(-1);
}

void CPageFolder::Save() {
    const QString strPath = AskForFile(this, FolderFileRequest(CFileDialogRequest::Save));
    if (strPath.isEmpty())
        return;
    RunFileCommand(this, [&] { m_folders.Save(PathBytes(strPath)); });
}
